/*
 * Loads a whole PE32+ file into memory, checks its headers once, and then answers questions from
 * those bytes. Read has to succeed first: it fills a local image with the sections, the symbol
 * count and the import and resource RVAs, and moves it to the caller at the end. The import and
 * resource walks turn RVAs into file bytes through AtRva and step through them with ReadAt, which
 * gives nullopt where the span ends. Spans handed out point into the image's own buffer, so they
 * must not outlive it.
 */
#include "package/pe_image.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vorelix::tests::package {
namespace {

// The offset is compared with the size before the subtraction, so the unsigned difference cannot
// wrap: with 10 bytes, a 4-byte read passes at offset 6 and fails at 7. Copying with memcpy allows
// offsets that are not aligned for T.
template <class T>
std::optional<T> ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool Fail(std::string& error, const std::filesystem::path& path, const char* what) {
    error = path.string() + ": " + what;
    return false;
}

constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint64_t kImportDescriptorSize = 20;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000U;
constexpr std::uint64_t kSymbolSize = 18;

}  // namespace

bool PeImage::Read(const std::filesystem::path& path, PeImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fail(error, path, "cannot be opened.");
    }
    // Everything is gathered here first, so a failed read leaves the caller's image as it was.
    PeImage read;
    read.bytes_.assign(std::istreambuf_iterator<char>(in), {});
    const std::span<const std::uint8_t> file(read.bytes_);
    const auto mz = ReadAt<std::uint16_t>(file, 0);
    const auto peOffset = ReadAt<std::uint32_t>(file, 0x3C);
    // An empty optional compares unequal to a number, so a signature past the end of the file is
    // refused by the same test as a wrong one.
    if (!mz || *mz != 0x5A4D || !peOffset || ReadAt<std::uint32_t>(file, *peOffset) != 0x4550U) {
        return Fail(error, path, "is not a PE image.");
    }
    // The COFF header follows the signature; the optional header follows the COFF header.
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = ReadAt<std::uint16_t>(file, coff + 2);
    const auto symbolTable = ReadAt<std::uint32_t>(file, coff + 8);
    const auto symbolCount = ReadAt<std::uint32_t>(file, coff + 12);
    const auto optionalSize = ReadAt<std::uint16_t>(file, coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = ReadAt<std::uint16_t>(file, optional);
    // In the PE32+ layout the directory count sits at 108 and the 8-byte directories start at 112,
    // so the import RVA is read at 120 and the resource RVA at 128. PE32 places them elsewhere.
    const auto directoryCount = ReadAt<std::uint32_t>(file, optional + 108);
    if (!sectionCount || !symbolTable || !symbolCount || !optionalSize || magic != kPe32PlusMagic ||
        !directoryCount) {
        return Fail(error, path, "is not a PE32+ image.");
    }
    read.symbolCount_ = *symbolCount;
    // Both RVAs are read when there are at least 3 directories; otherwise they stay 0, which the
    // queries take as absent.
    if (*directoryCount > kResourceDirectory) {
        const auto imports = ReadAt<std::uint32_t>(file, optional + 112 + kImportDirectory * 8);
        const auto resources = ReadAt<std::uint32_t>(file, optional + 112 + kResourceDirectory * 8);
        if (!imports || !resources) {
            return Fail(error, path, "has a data directory that ends past the file.");
        }
        read.importRva_ = *imports;
        read.resourceRva_ = *resources;
    }
    // The string table, which holds names longer than 8 bytes, follows the symbol table.
    const std::uint64_t strings = *symbolTable + *symbolCount * kSymbolSize;
    const std::uint64_t sectionTable = optional + *optionalSize;
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t header = sectionTable + i * 40ULL;
        if (header > file.size() || file.size() - header < 40) {
            return Fail(error, path, "has a section table that ends past the file.");
        }
        SectionEntry section;
        const char* shortName = reinterpret_cast<const char*>(file.data() + header);
        // A name of exactly 8 bytes has no terminator, hence the bounded length.
        section.name.assign(shortName, strnlen(shortName, 8));
        // A long name is stored as a slash and a decimal offset into the string table: "/4" with 2
        // symbols at 1000 leads to 1000 + 2 * 18 + 4 = 1040. Without a symbol table the short name
        // stays as it is.
        if (section.name.starts_with('/') && *symbolTable != 0) {
            std::uint32_t index = 0;
            const char* digits = section.name.data() + 1;
            const char* digitsEnd = section.name.data() + section.name.size();
            const auto parsed = std::from_chars(digits, digitsEnd, index);
            const std::uint64_t at = strings + index;
            const void* end =
                at < file.size() ? std::memchr(file.data() + at, 0, file.size() - at) : nullptr;
            // The digits must fill the rest of the field, so "/4x" is refused, and the name must
            // end in a NUL before the file does.
            if (parsed.ec != std::errc() || parsed.ptr != digitsEnd || end == nullptr) {
                return Fail(error, path, "has a section name outside its string table.");
            }
            section.name.assign(reinterpret_cast<const char*>(file.data() + at),
                                static_cast<const char*>(end));
        }
        section.virtualSize = *ReadAt<std::uint32_t>(file, header + 8);
        section.virtualAddress = *ReadAt<std::uint32_t>(file, header + 12);
        section.rawSize = *ReadAt<std::uint32_t>(file, header + 16);
        section.rawOffset = *ReadAt<std::uint32_t>(file, header + 20);
        // Comparing the size with what remains after the offset avoids a sum that could overflow;
        // AtRva relies on this bound when it cuts its spans.
        if (section.rawSize != 0 && (section.rawOffset > file.size() ||
                                     file.size() - section.rawOffset < section.rawSize)) {
            return Fail(error, path, "has a section whose data ends past the file.");
        }
        read.sections_.push_back(std::move(section));
    }
    image = std::move(read);
    error.clear();
    return true;
}

std::vector<std::string> PeImage::SectionNames() const {
    std::vector<std::string> names;
    for (const SectionEntry& section : sections_) {
        names.push_back(section.name);
    }
    return names;
}

std::optional<std::span<const std::uint8_t>> PeImage::Section(const std::string& name) const {
    for (const SectionEntry& section : sections_) {
        if (section.name == name) {
            return std::span<const std::uint8_t>(bytes_).subspan(section.rawOffset,
                                                                 section.rawSize);
        }
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> PeImage::AtRva(std::uint32_t rva) const {
    for (const SectionEntry& section : sections_) {
        // The first test keeps the subtraction from wrapping. Raw data alone counts: in a section
        // at 0x2000 with 0x200 raw bytes, 0x2010 yields 0x1F0 bytes, while 0x2200 is outside even
        // if the section is larger in memory.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
            const std::uint32_t into = rva - section.virtualAddress;
            return std::span<const std::uint8_t>(bytes_).subspan(section.rawOffset + into,
                                                                 section.rawSize - into);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> PeImage::ImportedLibraries(std::string& error) const {
    std::vector<std::string> names;
    if (importRva_ == 0) {
        return names;
    }
    const auto table = AtRva(importRva_);
    if (!table) {
        error = "the import directory does not lie in the file";
        return std::nullopt;
    }
    // IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the DLL's name RVA at 12; an all-zero one ends the table.
    for (std::uint64_t at = 0;; at += kImportDescriptorSize) {
        const auto lookup = ReadAt<std::uint32_t>(*table, at);
        const auto nameRva = ReadAt<std::uint32_t>(*table, at + 12);
        const auto thunks = ReadAt<std::uint32_t>(*table, at + 16);
        // No count limits the loop; it ends at the zero descriptor or here, when the section's raw
        // data runs out. With two DLLs, descriptors at 0 and 20 are used and the one at 40 ends
        // it.
        if (!lookup || !nameRva || !thunks) {
            error = "the import directory ends past its section";
            return std::nullopt;
        }
        if (*lookup == 0 && *nameRva == 0 && *thunks == 0) {
            return names;
        }
        const auto name = AtRva(*nameRva);
        const void* end = name ? std::memchr(name->data(), 0, name->size()) : nullptr;
        if (end == nullptr) {
            error = "an imported DLL's name does not lie in the file";
            return std::nullopt;
        }
        names.emplace_back(reinterpret_cast<const char*>(name->data()),
                           static_cast<const char*>(end));
    }
}

std::optional<std::span<const std::uint8_t>> PeImage::Resource(std::uint32_t type, std::uint32_t id,
                                                               std::string& error) const {
    const auto tree = resourceRva_ != 0 ? AtRva(resourceRva_) : std::nullopt;
    if (!tree) {
        error = "the image has no resource section";
        return std::nullopt;
    }
    // Three levels (type, id, language), each an IMAGE_RESOURCE_DIRECTORY of 16 bytes and its
    // 8-byte entries; offsets count from the tree's start, the top bit marking a subdirectory.
    std::uint32_t directory = 0;
    // Two ids for three levels: the level test comes first in the condition below, so wanted[2] is
    // not read.
    const std::uint32_t wanted[] = {type, id};
    for (int level = 0; level < 3; ++level) {
        const auto named = ReadAt<std::uint16_t>(*tree, directory + 12ULL);
        const auto ids = ReadAt<std::uint16_t>(*tree, directory + 14ULL);
        if (!named || !ids) {
            error = "a resource directory ends past the section";
            return std::nullopt;
        }
        std::optional<std::uint32_t> next;
        // Named entries come before numbered ones and both are scanned; a named one has its top
        // bit set, so it cannot equal an id below 0x80000000.
        for (std::uint32_t i = 0; i < std::uint32_t{*named} + *ids && !next; ++i) {
            const std::uint64_t entry = directory + 16ULL + i * 8ULL;
            const auto name = ReadAt<std::uint32_t>(*tree, entry);
            const auto offset = ReadAt<std::uint32_t>(*tree, entry + 4);
            if (!name || !offset) {
                error = "a resource entry ends past the section";
                return std::nullopt;
            }
            // The language level takes the first entry; the others the wanted id.
            if (level == 2 || *name == wanted[level]) {
                next = *offset;
            }
        }
        if (!next) {
            error = level == 2 ? "the resource has no language" : "the resource is not there";
            return std::nullopt;
        }
        const bool subdirectory = (*next & kSubdirectoryBit) != 0;
        // The bit must be set on the first two levels and clear on the third. The fixed depth also
        // ends the walk when a damaged tree points back at itself.
        if (subdirectory != (level < 2)) {
            error = "the resource tree is not three levels deep";
            return std::nullopt;
        }
        // 0x80000018 becomes 0x18, the place right after a root with one entry (16 + 8). After the
        // last level this is the offset of a data entry, not of a directory.
        directory = *next & ~kSubdirectoryBit;
    }
    // IMAGE_RESOURCE_DATA_ENTRY: the data's RVA and size.
    const auto dataRva = ReadAt<std::uint32_t>(*tree, directory);
    const auto size = ReadAt<std::uint32_t>(*tree, directory + 4ULL);
    // Unlike the offsets inside the tree, this is an RVA in the image, so it goes through AtRva
    // again.
    const auto data = dataRva ? AtRva(*dataRva) : std::nullopt;
    if (!size || !data || data->size() < *size) {
        error = "the resource's data does not lie in the file";
        return std::nullopt;
    }
    return data->first(*size);
}

}  // namespace vorelix::tests::package
