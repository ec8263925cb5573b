#pragma once
// Byte patterns of game code: tokens of two hexadecimal digits, or "?"/"??" for a byte that
// matches anything, separated by runs of space, tab, carriage return or line feed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorelix::engine {

struct PatternByte {
    std::uint8_t value = 0;  // 0 for a wildcard
    bool wildcard = false;
};

struct BytePattern {
    std::vector<PatternByte> bytes;

    // The pattern of `text`; empty when any token is malformed or there is no token at all.
    static std::optional<BytePattern> Parse(std::string_view text);

    std::size_t size() const noexcept { return bytes.size(); }
};

}  // namespace vorelix::engine
