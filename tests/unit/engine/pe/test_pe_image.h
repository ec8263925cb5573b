/*
 * BuildPe lays out a complete PE32+ file in memory and records in PeFile where each part landed,
 * so that a test can patch a single field. File offsets and virtual addresses are handed out
 * separately, in steps of 0x200 and 0x1000. MappedPe copies such a file's headers and sections to
 * their virtual addresses, then sets protections, then registers the result. It reads raw sizes
 * and access flags from the bytes but addresses and the image size from the PeFile fields, so
 * patched bytes do not move the mapping.
 */
#pragma once
// Small PE32+ images for tests: a file layout to hash and normalise, and the same image mapped
// the way the simulated game's loader maps it, registered with os/ while the object lives.
// Both go through os/ only, so they serve the Linux and the Windows build alike.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/executable_memory.h"
#include "os/module_registry.h"

namespace vorelix::testing {

inline constexpr std::uint32_t kText = 0x60000020;   // code, execute, read
inline constexpr std::uint32_t kRdata = 0x40000040;  // initialised data, read
inline constexpr std::uint32_t kData = 0xC0000040;   // initialised data, read, write

// The size of `data` becomes the section's virtual size; a name longer than 8 bytes is cut to 8 in
// the header.
struct PeSection {
    std::string name;
    std::uint32_t characteristics = kText;
    std::vector<std::uint8_t> data;
};

struct PeOptions {
    std::uint32_t timestamp = 0x5F000000;
    std::uint32_t checksum = 0x00012345;
    std::uint8_t stubByte = 0x90;
    bool debug = true;  // a debug directory with one CodeView record, in its own ".rdata"
    std::uint32_t debugTimestamp = 0x60000000;
    std::array<std::uint8_t, 16> guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint32_t age = 1;
    std::string pdbPath = "server.pdb";
    std::vector<std::uint8_t> certificate;  // contents of one WIN_CERTIFICATE; empty for none
};

struct PeFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t ntOffset = 0;
    std::uint32_t sectionTable = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0;
    // Parallel lists in section order; the builder's debug section, when present, comes last.
    std::vector<std::uint32_t> rawOffsets;
    std::vector<std::uint32_t> virtualAddresses;
    std::uint32_t debugDirectory = 0;  // file offsets, 0 when absent
    std::uint32_t codeView = 0;
    std::uint32_t certificate = 0;

    // Copies in host byte order, which on x64 is the little-endian order PE uses. `at` is a file
    // offset, and the whole value has to fit inside `bytes`.
    void Put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void Put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    std::uint32_t SectionHeader(std::size_t index) const {
        return sectionTable + 40 * static_cast<std::uint32_t>(index);
    }
};

// Rounds up to a multiple: 0x250 with 0x200 gives 0x400, and a value of 0 stays 0.
inline std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

inline PeFile BuildPe(std::vector<PeSection> sections, const PeOptions& options = {}) {
    constexpr std::uint32_t kNt = 0x80;
    // 112 bytes of fixed fields and 16 data directories of 8 bytes each.
    constexpr std::uint16_t kOptionalSize = 240;
    // Taken before the debug section is appended, so it is that section's index.
    std::size_t debugSection = sections.size();
    std::uint32_t codeViewSize = 0;
    if (options.debug) {
        // Signature, GUID, age, path and its ending zero: 4 + 16 + 4 + 10 + 1 = 35 with the
        // default path. The 64 bytes in front of the record hold the 28-byte directory entry.
        codeViewSize = static_cast<std::uint32_t>(4 + 16 + 4 + options.pdbPath.size() + 1);
        sections.push_back(
            PeSection{".rdata", kRdata, std::vector<std::uint8_t>(64 + codeViewSize)});
    }
    PeFile pe;
    pe.ntOffset = kNt;
    pe.sectionTable = kNt + 24 + kOptionalSize;
    pe.sizeOfHeaders =
        AlignUp(pe.sectionTable + 40 * static_cast<std::uint32_t>(sections.size()), 0x200);
    std::uint32_t raw = pe.sizeOfHeaders;
    std::uint32_t va = 0x1000;
    for (const PeSection& section : sections) {
        pe.rawOffsets.push_back(raw);
        pe.virtualAddresses.push_back(va);
        raw += AlignUp(static_cast<std::uint32_t>(section.data.size()), 0x200);
        // An empty section still takes a page, so that no two sections share an address; its raw
        // size stays 0.
        va += AlignUp(static_cast<std::uint32_t>(std::max<std::size_t>(section.data.size(), 1)),
                      0x1000);
    }
    pe.sizeOfImage = va;
    pe.bytes.assign(raw, 0);
    std::memset(&pe.bytes[64], options.stubByte, kNt - 64);
    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.Put32(60, kNt);
    std::memcpy(&pe.bytes[kNt], "PE\0\0", 4);
    pe.Put16(kNt + 4, 0x8664);
    pe.Put16(kNt + 6, static_cast<std::uint16_t>(sections.size()));
    pe.Put32(kNt + 8, options.timestamp);
    pe.Put16(kNt + 20, kOptionalSize);
    pe.Put16(kNt + 22, 0x2022);
    const std::uint32_t opt = kNt + 24;
    pe.Put16(opt, 0x20B);
    pe.Put32(opt + 32, 0x1000);  // SectionAlignment
    pe.Put32(opt + 36, 0x200);   // FileAlignment
    pe.Put32(opt + 56, pe.sizeOfImage);
    pe.Put32(opt + 60, pe.sizeOfHeaders);
    pe.Put32(opt + 64, options.checksum);
    pe.Put32(opt + 108, 16);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::uint32_t header = pe.SectionHeader(i);
        std::memcpy(&pe.bytes[header], sections[i].name.data(),
                    std::min<std::size_t>(8, sections[i].name.size()));
        // The virtual size is exact and the raw size is rounded: 0x20 bytes of data give 0x20 and
        // 0x200.
        pe.Put32(header + 8, static_cast<std::uint32_t>(sections[i].data.size()));
        pe.Put32(header + 12, pe.virtualAddresses[i]);
        pe.Put32(header + 16, AlignUp(static_cast<std::uint32_t>(sections[i].data.size()), 0x200));
        pe.Put32(header + 20, pe.rawOffsets[i]);
        pe.Put32(header + 36, sections[i].characteristics);
        std::copy(sections[i].data.begin(), sections[i].data.end(),
                  pe.bytes.begin() + pe.rawOffsets[i]);
    }
    if (options.debug) {
        pe.debugDirectory = pe.rawOffsets[debugSection];
        pe.codeView = pe.debugDirectory + 64;
        const std::uint32_t directoryVa = pe.virtualAddresses[debugSection];
        // The debug directory is number 6, so its entry lies at 112 + 6 * 8 = 160.
        pe.Put32(opt + 160, directoryVa);
        pe.Put32(opt + 164, 28);
        pe.Put32(pe.debugDirectory + 4, options.debugTimestamp);
        pe.Put32(pe.debugDirectory + 12, 2);
        pe.Put32(pe.debugDirectory + 16, codeViewSize);
        // The entry gives the record's place twice, as a virtual address and as a file offset.
        pe.Put32(pe.debugDirectory + 20, directoryVa + 64);
        pe.Put32(pe.debugDirectory + 24, pe.codeView);
        std::memcpy(&pe.bytes[pe.codeView], "RSDS", 4);
        std::memcpy(&pe.bytes[pe.codeView + 4], options.guid.data(), 16);
        pe.Put32(pe.codeView + 20, options.age);
        std::memcpy(&pe.bytes[pe.codeView + 24], options.pdbPath.c_str(),
                    options.pdbPath.size() + 1);
    }
    if (!options.certificate.empty()) {
        pe.certificate = static_cast<std::uint32_t>(pe.bytes.size());
        // The length includes the 8-byte header but not the padding: 5 bytes of contents give a
        // length of 13 in a block of 16.
        const auto length = static_cast<std::uint32_t>(8 + options.certificate.size());
        pe.bytes.resize(pe.certificate + AlignUp(length, 8), 0);
        pe.Put32(pe.certificate, length);
        pe.Put16(pe.certificate + 4, 0x0200);
        pe.Put16(pe.certificate + 6, 2);
        std::copy(options.certificate.begin(), options.certificate.end(),
                  pe.bytes.begin() + pe.certificate + 8);
        // Unlike the other directories, this one holds a file offset; the certificate lies after
        // the last section and is not mapped.
        pe.Put32(opt + 144, pe.certificate);
        pe.Put32(opt + 148, static_cast<std::uint32_t>(pe.bytes.size()) - pe.certificate);
    }
    return pe;
}

// A new folder under the system's temporary folder, named `prefix` and a random suffix, so that
// test programs of several builds running at once never share one.
inline std::filesystem::path NewScratchFolder(const std::string& prefix) {
    std::random_device random;
    const std::uint64_t suffix = (std::uint64_t{random()} << 32) | random();
    auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(suffix));
    std::filesystem::create_directories(path);
    return path;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers it too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The image mapped section by section with its protections, registered under `path`'s name.
// A non-zero `noAccessRva` leaves the page that holds it without any access, set before the
// image is registered (the registry's contract), as in an image the loader mapped in part.
class MappedPe {
  public:
    MappedPe(const PeFile& pe, std::filesystem::path path, std::uint32_t no_access_rva = 0)
        : size_(pe.sizeOfImage) {
        base_ = static_cast<std::uint8_t*>(os::MapPages(size_));
        if (base_ == nullptr) {
            throw std::runtime_error("cannot map the image's pages");
        }
        // Contents go in first, while the pages are still writable; the protections below would
        // make these copies fault.
        std::memcpy(base_, pe.bytes.data(), pe.sizeOfHeaders);
        for (std::size_t i = 0; i < pe.rawOffsets.size(); ++i) {
            std::uint32_t rawSize = 0;
            std::memcpy(&rawSize, &pe.bytes[pe.SectionHeader(i) + 16], 4);
            std::memcpy(base_ + pe.virtualAddresses[i], &pe.bytes[pe.rawOffsets[i]], rawSize);
        }
        Protect(0, pe.virtualAddresses.front(), os::kReadAccess);
        for (std::size_t i = 0; i < pe.rawOffsets.size(); ++i) {
            std::uint32_t characteristics = 0;
            std::memcpy(&characteristics, &pe.bytes[pe.SectionHeader(i) + 36], 4);
            // The range runs up to the next section, so the padding after the data gets the same
            // access.
            const std::uint32_t end =
                i + 1 < pe.rawOffsets.size() ? pe.virtualAddresses[i + 1] : pe.sizeOfImage;
            os::PageAccess access = os::kReadAccess;
            access = access | ((characteristics & 0x20000000) ? os::kExecuteAccess : os::kNoAccess);
            access = access | ((characteristics & 0x80000000) ? os::kWriteAccess : os::kNoAccess);
            Protect(pe.virtualAddresses[i], end - pe.virtualAddresses[i], access);
        }
        // Comes after the loop, which would otherwise give the page its access back. The address
        // is rounded down to its page: 0x1234 becomes 0x1000.
        if (no_access_rva != 0) {
            Protect(no_access_rva / 0x1000 * 0x1000, 0x1000, os::kNoAccess);
        }
        // A refused registration is kept and not thrown, so tests ask Registered() first.
        registered_ =
            os::RegisterModule(os::ModuleInfo{Base(), size_, path, path.filename().string()});
    }
    ~MappedPe() {
        // Unregistered before the pages go, so that the registry does not name memory that is
        // gone.
        if (registered_) {
            os::UnregisterModule(Base());
        }
        os::UnmapPages(base_, size_);
    }
    // A copy would unmap the same pages twice.
    MappedPe(const MappedPe&) = delete;
    MappedPe& operator=(const MappedPe&) = delete;

    std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(base_); }
    bool Registered() const { return registered_; }

  private:
    void Protect(std::uint32_t rva, std::uint32_t size, os::PageAccess access) {
        if (!os::ProtectPages(base_ + rva, size, access)) {
            // The constructor is the caller, and a constructor that throws runs no destructor, so
            // the pages are released here.
            os::UnmapPages(base_, size_);
            throw std::runtime_error("cannot protect the image's pages");
        }
    }

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    bool registered_ = false;
};

}  // namespace vorelix::testing
