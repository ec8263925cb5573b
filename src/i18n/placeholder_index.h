#pragma once
// The index of a numbered placeholder, shared by the strict and the lenient filler.

#include <cstdint>
#include <limits>
#include <string_view>

namespace vorelix::i18n {

// Reads the bytes between "{" and "}" as a decimal index. False when they are empty, hold a
// non-digit, or name a number above 2^64-1: a wrapped value would pick a real argument.
inline bool ParsePlaceholderIndex(std::string_view digits, std::uint64_t& index) noexcept {
    if (digits.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    index = value;
    return true;
}

}  // namespace vorelix::i18n
