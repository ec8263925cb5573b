#pragma once
// ASCII text helpers shared by the scenario readers, the modules and their menus: one definition
// each. Only 'A'..'Z' and 'a'..'z' are folded; every other byte (UTF-8 sequences included) is
// compared as it stands. Pure functions; any thread.

#include <cstddef>
#include <string_view>

namespace vorelix::runtime {

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsTrimmedSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without white space at either end: a sub-range of the same storage, empty when nothing
// else is left.
constexpr std::string_view TrimWhitespace(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmedSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsTrimmedSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

constexpr char AsciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when both texts have the same length and equal bytes after mapping 'A'..'Z' to 'a'..'z'.
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::runtime
