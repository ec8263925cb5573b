#pragma once
// What the fuzzers of the modules' chat lines assert of a line's words, stated on their own
// rather than through the parsers' rules: a line in upper case (the same request in any ASCII
// case), and whether a word a parser read as a number writes that number.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::fuzz {

// `text` with its ASCII letters in upper case; every other byte as it was.
inline std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper;
}

// Whether `word` is `value` written in decimal, perhaps with leading zeros after the sign: a '-'
// before a negative value or before zero, none before a positive one.
inline bool WritesNumber(std::string_view word, std::int64_t value) {
    const bool negative = !word.empty() && word.front() == '-';
    if (negative) {
        word.remove_prefix(1);
    }
    while (word.size() > 1 && word.front() == '0') {
        word.remove_prefix(1);
    }
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    return word == std::to_string(magnitude) && (negative ? value <= 0 : value >= 0);
}

}  // namespace vorelix::fuzz
