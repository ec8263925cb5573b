#pragma once
// Numbered placeholders ("{0}", "{1}", doubled braces for literal ones), shared by the strict
// filler of Localizer::Format and the lenient one of FormatPlaceholders.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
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

enum class PlaceholderMode : std::uint8_t {
    // The first unusable placeholder fails the fill.
    kStrict,
    // An unusable placeholder stays as written; an unterminated or empty one ends the fill
    // with the rest of the pattern copied as it stands.
    kLenient,
};

// Appends `pattern` to `out` with each "{N}" replaced by args[N] and "{{", "}}" by one brace.
// False only in strict mode, at the first unusable placeholder (`out` then holds a prefix).
bool FillPlaceholders(std::string_view pattern, std::span<const std::string_view> args,
                      PlaceholderMode mode, std::string& out);

}  // namespace vorelix::i18n
