#pragma once
// Readable names for the rows of parametrised tests: the test name a row's generator returns
// (GoogleTest allows letters, digits and '_' only) and the short text its PrintTo writes, which
// GoogleTest shows after "GetParam() =" in a failure and in the test listing.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace vorelix::param_names {

// The row's index, then the letters and digits of `text` with every other run of bytes as one
// '_', at most 40 of them: "7_ws_127_0_0_1_0" for row 7 of "ws://127.0.0.1:0/". The index keeps
// the names unique where two texts differ only in punctuation.
inline std::string Name(std::size_t index, std::string_view text) {
    constexpr std::size_t kMaxWords = 40;
    std::string words;
    for (const char ch : text) {
        if (words.size() == kMaxWords) {
            break;
        }
        const bool letter_or_digit =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (letter_or_digit) {
            words += ch;
        } else if (!words.empty() && words.back() != '_') {
            words += '_';
        }
    }
    while (!words.empty() && words.back() == '_') {
        words.pop_back();
    }
    std::string name = std::to_string(index);
    if (!words.empty()) {
        name += '_';
        name += words;
    }
    return name;
}

// `text` in angle brackets, control and non-ASCII bytes as \xNN; a text over `limit` bytes
// shows its first and last limit / 2 bytes around "...", where long rows tend to differ.
inline void PrintExcerpt(std::string_view text, std::ostream* os, std::size_t limit = 48) {
    const auto print = [os](std::string_view part) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char ch : part) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x20 || byte >= 0x7F) {
                *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0x0F];
            } else {
                *os << ch;
            }
        }
    };
    *os << '<';
    if (text.size() <= limit) {
        print(text);
    } else {
        print(text.substr(0, limit / 2));
        *os << "...";
        print(text.substr(text.size() - limit / 2));
    }
    *os << '>';
}

}  // namespace vorelix::param_names
