/*
 * Turns three section bodies and a list of recorded references into the bytes of a complete DLL
 * file. Callers append contents, get places back and queue references between those places;
 * nothing is patched until Build, because addresses exist only once the bodies have their final
 * sizes. Build then works in a fixed order: it lays out the three bodies, patches the references
 * into them, derives the relocation section from the same list, and writes the headers, the
 * section table and the bodies. A certificate, when given, is added last, after the final section.
 */
#include "sim/game/pe_image_builder.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vorelix::sim::game {
namespace {

constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kNtOffset = 0x80;  // e_lfanew: DOS header plus a 64-byte stub
constexpr std::uint32_t kOptionalHeaderSize = 240;
constexpr std::uint32_t kSectionCount = 4;  // .text .rdata .data .reloc
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint16_t kRelocationDir64 = 10;

constexpr std::uint32_t kTextFlags = 0x60000020;   // code, execute, read
constexpr std::uint32_t kRdataFlags = 0x40000040;  // initialised data, read
constexpr std::uint32_t kDataFlags = 0xC0000040;   // initialised data, read, write
constexpr std::uint32_t kRelocFlags = 0x42000040;  // initialised data, discardable, read

// Rounds up by integer division, so the alignment need not be a power of two but must not be zero.
// With an alignment of 0x200, the value 0x201 becomes 0x400, while 0 and 0x200 stay as they are.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Copies with memcpy because a fixup may sit at an offset that is not aligned for T. The bytes
// land in host order, which matches the file format on a little-endian host. The caller must
// ensure that offset + sizeof(T) lies within the vector, which is not grown here.
template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

}  // namespace

// The place is taken after the padding, so it names the first appended byte and not the old end.
// With a body of 5 bytes, an alignment of 8 and 3 new bytes, three fill bytes go in, the place has
// offset 8 and the body ends at 11. The span must not point into the same section's body, since
// the resize may move that storage.
PePlace PeImageBuilder::Append(PeSection section, std::span<const std::uint8_t> bytes,
                               std::uint32_t alignment, std::uint8_t fill) {
    std::vector<std::uint8_t>& body = Bytes(section);
    body.resize(AlignUp(static_cast<std::uint32_t>(body.size()), alignment), fill);
    const PePlace place{section, static_cast<std::uint32_t>(body.size())};
    body.insert(body.end(), bytes.begin(), bytes.end());
    return place;
}

PePlace PeImageBuilder::AppendZeros(PeSection section, std::uint32_t size,
                                    std::uint32_t alignment) {
    const std::vector<std::uint8_t> zeros(size, 0);
    return Append(section, zeros, alignment);
}

// The text is copied first because a string_view need not be followed by a NUL. A NUL inside the
// text is kept.
PePlace PeImageBuilder::AppendString(PeSection section, std::string_view text,
                                     std::uint32_t alignment) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Append(section, bytes, alignment);
}

// Only queues the request. The 8 bytes may be appended later, as long as they exist when Build
// checks the range.
void PeImageBuilder::Pointer64(PePlace at, PePlace target, std::int64_t addend) {
    fixups_.push_back({FixupKind::kPointer64, at, target, addend});
}

void PeImageBuilder::Rva32(PePlace at, PePlace target) {
    fixups_.push_back({FixupKind::kRva32, at, target, 0});
}

// The processor counts a displacement from the end of the instruction, while this rule counts from
// the start of the field. A call or jump whose last 4 bytes are the field therefore needs an
// addend of -4 to reach the target itself.
void PeImageBuilder::Rel32(PePlace at, PePlace target, std::int64_t addend) {
    fixups_.push_back({FixupKind::kRel32, at, target, addend});
}

void PeImageBuilder::FileOffset32(PePlace at, PePlace target) {
    fixups_.push_back({FixupKind::kFileOffset32, at, target, 0});
}

// A second call for the same directory replaces the first. Build overwrites the base relocation
// entry when pointers were recorded, and the certificate entry when the options carry one.
void PeImageBuilder::SetDirectory(PeDirectory directory, PePlace start, std::uint32_t size) {
    directories_[static_cast<int>(directory)] = {true, start, size};
}

// Uses the section starts that Build stores. Before that they are zero, and the result would be
// the bare offset.
std::uint32_t PeImageBuilder::Rva(PePlace place) const {
    return sectionRva_[static_cast<int>(place.section)] + place.offset;
}

std::uint32_t PeImageBuilder::FileOffset(PePlace place) const {
    return sectionFileOffset_[static_cast<int>(place.section)] + place.offset;
}

// On failure the output file is left empty, because it is filled only after every fixup has
// passed. Patches overwrite their fields instead of adding to them, so a later Build with another
// image base computes each value afresh from the recorded list.
bool PeImageBuilder::Build(const PeHeaderOptions& options, std::vector<std::uint8_t>& file,
                           std::string& error) {
    file.clear();
    error.clear();
    // An empty section would have no extent; every body gets at least one aligned slot.
    for (auto& body : bodies_) {
        if (body.empty()) {
            body.resize(16, 0);
        }
    }
    // 128 + 24 + 240 + 4 * 40 gives 552 bytes, rounded up to 0x400. The 24 bytes are the NT
    // signature and the file header.
    const std::uint32_t sizeOfHeaders = AlignUp(
        kNtOffset + 24 + kOptionalHeaderSize + kSectionCount * kSectionHeaderSize, kFileAlignment);

    // The headers occupy the first page, so .text starts at RVA 0x1000. Memory and file positions
    // advance by different alignments: a .text of 0x1234 bytes puts .rdata at RVA 0x3000 but at
    // file offset 0x1800. The values left after the loop become the start of .reloc, whose size is
    // not known until the fixups have been walked.
    std::uint32_t rva = kSectionAlignment;
    std::uint32_t fileOffset = sizeOfHeaders;
    for (int i = 0; i < 3; ++i) {
        sectionRva_[i] = rva;
        sectionFileOffset_[i] = fileOffset;
        const auto size = static_cast<std::uint32_t>(bodies_[i].size());
        rva += AlignUp(size, kSectionAlignment);
        fileOffset += AlignUp(size, kFileAlignment);
    }

    for (const Fixup& fixup : fixups_) {
        std::vector<std::uint8_t>& body = Bytes(fixup.at.section);
        const std::uint32_t width = fixup.kind == FixupKind::kPointer64 ? 8 : 4;
        // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap past the
        // check. The patched field must lie wholly inside its section, but a target may equal the
        // section's size, which lets a reference name the section's end.
        if (fixup.at.offset + std::uint64_t{width} > body.size() ||
            fixup.target.offset > Size(fixup.target.section)) {
            error = "A reference of the image lies outside its section.";
            return false;
        }
        switch (fixup.kind) {
            case FixupKind::kPointer64:
                // The sum is unsigned and wraps modulo 2^64, so a negative addend still subtracts.
                Put<std::uint64_t>(body, fixup.at.offset,
                                   options.imageBase + Rva(fixup.target) + fixup.addend);
                break;
            case FixupKind::kRva32:
                Put<std::uint32_t>(body, fixup.at.offset, Rva(fixup.target));
                break;
            case FixupKind::kRel32: {
                // Signed 64-bit arithmetic keeps backward references negative: a field at RVA
                // 0x1010 with its target at 0x1000 and an addend of -4 gives -0x14.
                const std::int64_t value =
                    std::int64_t{Rva(fixup.target)} + fixup.addend - std::int64_t{Rva(fixup.at)};
                if (value < INT32_MIN || value > INT32_MAX) {
                    error = "A rel32 displacement of the image does not fit in 32 bits.";
                    return false;
                }
                Put<std::int32_t>(body, fixup.at.offset, static_cast<std::int32_t>(value));
                break;
            }
            case FixupKind::kFileOffset32:
                Put<std::uint32_t>(body, fixup.at.offset, FileOffset(fixup.target));
                break;
        }
    }

    // Base relocations: one block per 4 KiB page, entries sorted, each block padded to 4 bytes.
    std::map<std::uint32_t, std::vector<std::uint16_t>> pages;
    // The map yields the pages in ascending order, whatever the order of the calls. A pointer at
    // RVA 0x2018 goes to page 0x2000 as entry 0xA018, with the type in the top four bits and the
    // offset within the page in the low twelve.
    for (const Fixup& fixup : fixups_) {
        if (fixup.kind == FixupKind::kPointer64) {
            const std::uint32_t at = Rva(fixup.at);
            pages[at & ~0xFFFu].push_back(
                static_cast<std::uint16_t>((kRelocationDir64 << 12) | (at & 0xFFF)));
        }
    }
    std::vector<std::uint8_t> relocations;
    for (auto& [page, entries] : pages) {
        std::sort(entries.begin(), entries.end());
        // An odd count would put the next block's header off its 4-byte boundary. Three entries
        // become four, and the block takes 8 + 4 * 2 = 16 bytes. The padding is added after the
        // sort so that it stays last.
        if (entries.size() % 2 != 0) {
            entries.push_back(0);  // IMAGE_REL_BASED_ABSOLUTE: padding
        }
        const std::size_t start = relocations.size();
        relocations.resize(start + 8 + entries.size() * 2);
        Put<std::uint32_t>(relocations, start, page);
        Put<std::uint32_t>(relocations, start + 4,
                           static_cast<std::uint32_t>(8 + entries.size() * 2));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Put<std::uint16_t>(relocations, start + 8 + i * 2, entries[i]);
        }
    }
    const bool hasRelocations = !relocations.empty();
    if (!hasRelocations) {
        relocations.resize(8, 0);  // the section keeps an extent; the directory stays empty
    }
    const std::uint32_t relocRva = rva;
    const std::uint32_t relocFileOffset = fileOffset;
    const auto relocSize = static_cast<std::uint32_t>(relocations.size());
    sizeOfImage_ = relocRva + AlignUp(relocSize, kSectionAlignment);
    const std::uint32_t fileSize = relocFileOffset + AlignUp(relocSize, kFileAlignment);

    // Zeroing the whole file first gives a defined value to header fields not written below, to
    // directories that were not set and to the slack after each body.
    file.assign(fileSize, 0);
    // DOS header and stub.
    Put<std::uint16_t>(file, 0, 0x5A4D);
    Put<std::uint16_t>(file, 2, 0x90);
    Put<std::uint16_t>(file, 4, 3);
    Put<std::uint16_t>(file, 8, 4);
    Put<std::uint16_t>(file, 12, 0xFFFF);
    Put<std::uint16_t>(file, 16, 0xB8);
    Put<std::uint16_t>(file, 24, 0x40);
    Put<std::uint32_t>(file, 60, kNtOffset);
    static constexpr std::uint8_t kStubCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                                 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    static constexpr std::string_view kStubText = "This program cannot be run in DOS mode.\r\r\n$";
    // The fill goes in before the code and the text, which then cover 14 and 43 of the 64 bytes,
    // so only the last 7 keep the fill value.
    std::fill(file.begin() + kDosHeaderSize, file.begin() + kNtOffset, options.dosStubFill);
    std::memcpy(file.data() + kDosHeaderSize, kStubCode, sizeof(kStubCode));
    std::memcpy(file.data() + kDosHeaderSize + sizeof(kStubCode), kStubText.data(),
                kStubText.size());

    // NT signature and file header.
    const std::uint32_t nt = kNtOffset;
    Put<std::uint32_t>(file, nt, 0x00004550);
    Put<std::uint16_t>(file, nt + 4, 0x8664);
    Put<std::uint16_t>(file, nt + 6, kSectionCount);
    Put<std::uint32_t>(file, nt + 8, options.timeDateStamp);
    Put<std::uint16_t>(file, nt + 20, kOptionalHeaderSize);
    Put<std::uint16_t>(file, nt + 22, 0x2022);  // executable image, large address aware, DLL

    // Optional header (PE32+).
    const std::uint32_t opt = nt + 24;
    // These totals use file-aligned sizes, the same ones the section table gives as raw sizes.
    const std::uint32_t textRaw = AlignUp(Size(PeSection::kText), kFileAlignment);
    const std::uint32_t dataRaw = AlignUp(Size(PeSection::kRdata), kFileAlignment) +
                                  AlignUp(Size(PeSection::kData), kFileAlignment) +
                                  AlignUp(relocSize, kFileAlignment);
    Put<std::uint16_t>(file, opt, 0x20B);
    file[opt + 2] = 14;  // linker version
    Put<std::uint32_t>(file, opt + 4, textRaw);
    Put<std::uint32_t>(file, opt + 8, dataRaw);
    Put<std::uint32_t>(file, opt + 20, sectionRva_[0]);  // BaseOfCode
    Put<std::uint64_t>(file, opt + 24, options.imageBase);
    Put<std::uint32_t>(file, opt + 32, kSectionAlignment);
    Put<std::uint32_t>(file, opt + 36, kFileAlignment);
    Put<std::uint16_t>(file, opt + 40, 6);  // operating system version
    Put<std::uint16_t>(file, opt + 48, 6);  // subsystem version
    Put<std::uint32_t>(file, opt + 56, sizeOfImage_);
    Put<std::uint32_t>(file, opt + 60, sizeOfHeaders);
    Put<std::uint32_t>(file, opt + 64, options.checksum);
    Put<std::uint16_t>(file, opt + 68, 2);       // subsystem: Windows GUI, as DLLs have
    Put<std::uint16_t>(file, opt + 70, 0x0160);  // high-entropy VA, dynamic base, NX
    Put<std::uint64_t>(file, opt + 72, 0x100000);
    Put<std::uint64_t>(file, opt + 80, 0x1000);
    Put<std::uint64_t>(file, opt + 88, 0x100000);
    Put<std::uint64_t>(file, opt + 96, 0x1000);
    Put<std::uint32_t>(file, opt + 108, 16);  // NumberOfRvaAndSizes
    // Each entry takes 8 bytes, RVA then size, and its index is the numeric value of PeDirectory.
    // The import directory, index 1, therefore has its RVA at opt + 120 and its size at opt + 124.
    for (int i = 0; i < 16; ++i) {
        const Directory& directory = directories_[i];
        if (directory.set) {
            Put<std::uint32_t>(file, opt + 112 + i * 8, Rva(directory.start));
            Put<std::uint32_t>(file, opt + 116 + i * 8, directory.size);
        }
    }
    // Without pointers, .reloc holds only placeholder zeros, which must not be announced as a
    // relocation block. The size written is the exact one without file padding, so a reader stops
    // after the last block.
    if (hasRelocations) {
        Put<std::uint32_t>(file, opt + 112 + 5 * 8, relocRva);
        Put<std::uint32_t>(file, opt + 116 + 5 * 8, relocSize);
    }

    // Section table and bodies.
    struct Row {
        const char* name;
        std::uint32_t virtualSize;
        std::uint32_t rva;
        std::uint32_t fileOffset;
        std::uint32_t flags;
        const std::vector<std::uint8_t>* body;
    };
    // The rows follow the layout order, so RVAs and file offsets both rise from row to row.
    // Indexes 0 to 2 must keep matching the values of PeSection.
    const Row rows[kSectionCount] = {
        {".text", Size(PeSection::kText), sectionRva_[0], sectionFileOffset_[0], kTextFlags,
         &bodies_[0]},
        {".rdata", Size(PeSection::kRdata), sectionRva_[1], sectionFileOffset_[1], kRdataFlags,
         &bodies_[1]},
        {".data", Size(PeSection::kData), sectionRva_[2], sectionFileOffset_[2], kDataFlags,
         &bodies_[2]},
        {".reloc", relocSize, relocRva, relocFileOffset, kRelocFlags, &relocations},
    };
    for (std::uint32_t i = 0; i < kSectionCount; ++i) {
        const Row& row = rows[i];
        const std::uint32_t at = opt + kOptionalHeaderSize + i * kSectionHeaderSize;
        // The name field is 8 bytes wide and already zero, so copying a shorter name without its
        // NUL leaves it padded.
        std::memcpy(file.data() + at, row.name, std::strlen(row.name));
        Put<std::uint32_t>(file, at + 8, row.virtualSize);
        Put<std::uint32_t>(file, at + 12, row.rva);
        // The virtual size stays exact while the raw size is rounded: a body of 0x234 bytes is
        // listed with 0x234 and 0x400.
        Put<std::uint32_t>(file, at + 16, AlignUp(row.virtualSize, kFileAlignment));
        Put<std::uint32_t>(file, at + 20, row.fileOffset);
        Put<std::uint32_t>(file, at + 36, row.flags);
        std::copy(row.body->begin(), row.body->end(), file.begin() + row.fileOffset);
    }

    // The certificate table is the file's last part, outside every section.
    if (!options.certificate.empty()) {
        // The record's length covers its 8-byte header but not the padding, while the directory
        // entry covers both: a 13-byte certificate gives a length of 21 and a directory size of
        // 24.
        const auto length = static_cast<std::uint32_t>(8 + options.certificate.size());
        const std::uint32_t padded = AlignUp(length, 8);
        const auto start = static_cast<std::uint32_t>(file.size());
        file.resize(start + padded, 0);
        Put<std::uint32_t>(file, start, length);
        Put<std::uint16_t>(file, start + 4, 0x0200);
        Put<std::uint16_t>(file, start + 6, 2);
        std::copy(options.certificate.begin(), options.certificate.end(), file.begin() + start + 8);
        // This directory holds a file offset where the others hold an RVA, because the certificate
        // is not mapped into memory.
        Put<std::uint32_t>(file, opt + 112 + 4 * 8, start);
        Put<std::uint32_t>(file, opt + 116 + 4 * 8, padded);
    }
    return true;
}

}  // namespace vorelix::sim::game
