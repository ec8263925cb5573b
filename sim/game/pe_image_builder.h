#pragma once
// Writes a PE32+ x86-64 DLL from three section bodies (.text RX, .rdata R, .data RW) plus the
// .reloc section it derives itself. Contents refer to each other through symbolic places
// (section + offset) that Build resolves once the layout is known: absolute pointers (each
// one also gets a DIR64 base relocation), RVAs, rel32 displacements and file offsets.
//
// The output depends only on what was appended and on the header options: the same calls
// give the same bytes. Not thread-safe; one builder per image.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::game {

enum class PeSection : std::uint8_t { kText = 0, kRdata = 1, kData = 2 };

struct PePlace {
    PeSection section = PeSection::kText;
    std::uint32_t offset = 0;
};

// Data directory indexes that the builder's callers fill.
enum class PeDirectory : std::uint8_t {
    kExport = 0,
    kImport = 1,
    kCertificate = 4,
    kBaseRelocation = 5,
    kDebug = 6,
    kImportAddressTable = 12,
};

struct PeHeaderOptions {
    std::uint64_t imageBase = 0x180000000;
    std::uint32_t timeDateStamp = 0x5F5E1000;
    std::uint32_t checksum = 0;
    std::uint8_t dosStubFill = 0;  // the DOS stub's padding byte after its message
    // When not empty, appended as one WIN_CERTIFICATE record (revision 2.0, PKCS#7 type).
    std::vector<std::uint8_t> certificate;
};

class PeImageBuilder {
  public:
    static constexpr std::uint32_t kSectionAlignment = 0x1000;
    static constexpr std::uint32_t kFileAlignment = 0x200;

    std::vector<std::uint8_t>& Bytes(PeSection section) {
        return bodies_[static_cast<int>(section)];
    }
    std::uint32_t Size(PeSection section) const {
        return static_cast<std::uint32_t>(bodies_[static_cast<int>(section)].size());
    }

    // Pads the section to `alignment` with `fill`, then appends `bytes`.
    PePlace Append(PeSection section, std::span<const std::uint8_t> bytes,
                   std::uint32_t alignment = 1, std::uint8_t fill = 0);
    PePlace AppendZeros(PeSection section, std::uint32_t size, std::uint32_t alignment = 1);
    // The text and its NUL.
    PePlace AppendString(PeSection section, std::string_view text, std::uint32_t alignment = 1);

    // The 8 bytes at `at` become the absolute address of `target` plus `addend`.
    void Pointer64(PePlace at, PePlace target, std::int64_t addend = 0);
    // The 4 bytes at `at` become the RVA of `target`.
    void Rva32(PePlace at, PePlace target);
    // The 4 bytes at `at` become RVA(target) + addend - RVA(at): the ELF PC32 rule.
    void Rel32(PePlace at, PePlace target, std::int64_t addend);
    // The 4 bytes at `at` become the file offset of `target`.
    void FileOffset32(PePlace at, PePlace target);

    void SetDirectory(PeDirectory directory, PePlace start, std::uint32_t size);

    // Lays the image out, resolves every reference and writes the file. False with a sentence
    // when a displacement does not fit or a place lies outside its section.
    bool Build(const PeHeaderOptions& options, std::vector<std::uint8_t>& file, std::string& error);

    // After Build: the RVA of a place and the RVA at which a section starts.
    std::uint32_t Rva(PePlace place) const;
    std::uint32_t SectionRva(PeSection section) const {
        return sectionRva_[static_cast<int>(section)];
    }
    std::uint32_t SizeOfImage() const { return sizeOfImage_; }

  private:
    enum class FixupKind : std::uint8_t { kPointer64, kRva32, kRel32, kFileOffset32 };
    struct Fixup {
        FixupKind kind;
        PePlace at;
        PePlace target;
        std::int64_t addend;
    };
    struct Directory {
        bool set = false;
        PePlace start;
        std::uint32_t size = 0;
    };

    std::uint32_t FileOffset(PePlace place) const;

    std::array<std::vector<std::uint8_t>, 3> bodies_;
    std::vector<Fixup> fixups_;
    std::array<Directory, 16> directories_;
    std::array<std::uint32_t, 3> sectionRva_{};
    std::array<std::uint32_t, 3> sectionFileOffset_{};
    std::uint32_t sizeOfImage_ = 0;
};

}  // namespace vorelix::sim::game
