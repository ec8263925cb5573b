#pragma once
// The ".devbot" chat line: its words, its sub-command and its count. Pure; any thread; never
// throws, never allocates; the views point into the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelix::dev {

// At most four words of a line.
struct DevbotTokens {
    std::array<std::string_view, 4> tokens{};
    std::size_t count = 0;
};

// Trimmed of C-locale white space, one leading '!', '.' or '/' dropped, cut at runs of white
// space; the fifth word and what follows are ignored. No words for an empty line or a lone
// prefix.
DevbotTokens SplitDevbotCommand(std::string_view text) noexcept;

// Whether the first word is "devbot" or "dbp", in any ASCII case.
bool IsDevbotCommand(const DevbotTokens& tokens) noexcept;

enum class DevbotSubCommand : std::uint8_t {
    kUsage = 0,  // "help", "?", an unknown word
    kStatus = 1,
    kSub = 2,    // "sub"
    kState = 3,  // "state": "sub" by another name
    kAdd = 4,
    kRespawn = 5,
    kRespawnAll = 6,  // "respawnall", or "respawn all"
};

// The sub-command of a ".devbot" line: the second word in any ASCII case, "help" without one.
DevbotSubCommand ClassifyDevbotSubCommand(const DevbotTokens& tokens) noexcept;

// A count word: digits only, no sign, at least 1, within 64 bits.
std::optional<std::uint64_t> ParseDevbotCount(std::string_view word) noexcept;

}  // namespace vorelix::dev
