#pragma once
// The audited bindings to undocumented parts of the game's libraries, one constant record
// each, and the resolution of a pattern record to an address.
//
// A pattern binding is used when its pattern matches exactly the expected number of times
// (scanned with a limit of expected + 1) and the match is executable code, whatever the
// module's digest. A virtual-table binding (slot plus audited relative address) is used only
// after the module's digest equalled the record's digest (ModuleImage::MatchesAuditedRva).
// Constant data and free functions; reentrant; the game thread in practice.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pe/module_image.h"

namespace vorelix::engine {

enum class DescriptorForm : std::uint8_t { kPattern = 0, kVirtualTable = 1 };

enum class PatternResolveResult : std::uint8_t {
    Resolved = 0,
    InvalidPattern = 1,
    CountMismatch = 2,
    TargetNotExecutable = 3,
};

struct CompatibilityDescriptor {
    std::string_view id{};
    std::string_view module{};    // "server.dll" or "engine2.dll"
    std::string_view platform{};  // carried, never tested
    std::string_view digest{};    // audited digest of the module, 64 upper-case hex digits
    std::string_view capability{};
    std::string_view policy{};
    std::string_view auditNote{};
    DescriptorForm form = DescriptorForm::kPattern;

    // Pattern form. The RIP fields are 3, 7, 1 for a match that loads a global through a
    // 32-bit RIP-relative displacement (ModuleImage::ResolveRipRelative), else 0.
    std::string_view pattern{};
    std::uint64_t expectedMatches = 0;
    std::uint64_t ripDisplacementOffset = 0;
    std::uint64_t ripInstructionLength = 0;
    std::uint64_t dereferenceCount = 0;

    // Virtual-table form.
    std::string_view className{};
    std::string_view methodName{};
    std::uint64_t slot = 0;
    std::uint64_t rva = 0;

    // Resolves a pattern record in `image`: `address` is base + first match offset when
    // Resolved. `address` and `matchCount` are 0 on entry; `error` is cleared on entry and
    // names the record on failure.
    static PatternResolveResult ResolvePattern(const ModuleImage& image,
                                               const CompatibilityDescriptor& descriptor,
                                               std::uintptr_t& address, std::uint64_t& match_count,
                                               std::string& error);
};

}  // namespace vorelix::engine
