#pragma once
// A validated snapshot of a 64-bit Windows module image loaded in the process, and the address
// operations on it: byte-pattern scans of its executable sections, RIP-relative targets, the
// executable-code check and the audited-address check.
//
// A snapshot stays valid while the module stays loaded (the game's libraries stay loaded for
// the process's life). The loaded headers are read through guarded reads, so a module that is
// not a PE image (or not wholly mapped) is refused, never faulted on. Every page of the kept
// sections is checked readable once, at the look-up, through the memory query: a module with
// an unreadable page is refused ("The Server module <file> has an unreadable page in its
// section <name> at offset 0x<offset>."), so that the scans, which read the sections directly
// for speed, cannot fault while the pages keep the access they had then. Operations that report
// a reason clear the caller's error text on entry and write one sentence on failure; none
// throws. No state of its own; reentrant; the game thread in practice.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/pe/byte_pattern.h"

namespace vorelix::engine {

struct CompatibilityDescriptor;

inline constexpr std::uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE

struct ModuleSection {
    std::uint64_t start = 0;   // VirtualAddress, an offset from the image base
    std::uint64_t length = 0;  // min(max(VirtualSize, SizeOfRawData), size - start)
    std::uint32_t characteristics = 0;

    bool IsExecutable() const noexcept { return (characteristics & kSectionExecute) != 0; }
};

// A data directory of the optional header, as the image states it; zero when the header has
// no such entry.
struct ModuleDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct ModuleImage {
    std::uintptr_t base = 0;
    std::uint64_t size = 0;  // SizeOfImage of the loaded optional header
    std::filesystem::path path;
    std::vector<ModuleSection> sections;  // section-header order, empty ones left out
    ModuleDirectory exports;              // data directory 0

    // The module that contains `address`.
    static std::optional<ModuleImage> FromAddress(const void* address, std::string& error);
    // The loaded module of that file name ("engine2.dll").
    static std::optional<ModuleImage> FromName(const std::filesystem::path& name,
                                               std::string& error);

    // `address` lies inside the image and inside one of its executable sections.
    static bool ContainsExecutable(const ModuleImage& image, std::uintptr_t address) noexcept;

    // Offsets from `base` of the pattern's matches in the executable sections, in section and
    // address order; the scan stops once `limit` offsets are found. Reads the sections as they
    // are: `image` comes from a look-up (FromAddress, FromName), which checked them readable.
    static std::vector<std::uint64_t> FindPattern(const ModuleImage& image,
                                                  const BytePattern& pattern, std::uint64_t limit);

    // Target offset of the 7-byte instruction at `offset` whose 32-bit displacement sits at
    // byte 3; empty when the instruction or its target lies outside the image.
    static std::optional<std::uint64_t> ResolveRipRelative(const ModuleImage& image,
                                                           std::uint64_t offset) noexcept;

    // `function` is the descriptor's audited address (base + rva) and executable code of the
    // image. Call only after the module's digest equalled the descriptor's digest.
    static bool MatchesAuditedRva(const ModuleImage& image,
                                  const CompatibilityDescriptor& descriptor,
                                  std::uintptr_t function) noexcept;

    // `function` is base + one of `offsets` and executable code of the image. The offsets are
    // tried in order; 0, one not below the image's size and one whose sum with the base would
    // overflow are skipped. Call only after the module's digest equalled the audited one.
    static bool MatchesAuditedOffsets(const ModuleImage& image,
                                      const std::array<std::uint64_t, 3>& offsets,
                                      std::uintptr_t function) noexcept;
};

}  // namespace vorelix::engine
