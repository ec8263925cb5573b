#pragma once
// What the fuzzers of the modules' chat lines assert of a line's words, stated on their own
// rather than through the parsers' rules: the words of a line written the long way, whether a
// word lies in the line, a line in upper case (the same request in any ASCII case), and whether
// a word a parser read as a number writes that number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::fuzz {

// The C library's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsChatBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether `part` is empty or lies within `whole`'s bytes.
inline bool LiesIn(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

// The words of a chat line written the long way: white space trimmed, one leading '.', '!' or
// '/' dropped (`prefixed` tells whether one was), runs of non-blanks, at most `maxWords`.
inline std::vector<std::string_view> ReferenceChatWords(std::string_view line, std::size_t maxWords,
                                                        bool& prefixed) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && IsChatBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && IsChatBlank(line[end - 1])) {
        --end;
    }
    prefixed = begin < end && (line[begin] == '.' || line[begin] == '!' || line[begin] == '/');
    if (prefixed) {
        ++begin;
    }
    std::vector<std::string_view> words;
    std::size_t at = begin;
    while (words.size() < maxWords) {
        while (at < end && IsChatBlank(line[at])) {
            ++at;
        }
        if (at == end) {
            break;
        }
        std::size_t stop = at;
        while (stop < end && !IsChatBlank(line[stop])) {
            ++stop;
        }
        words.push_back(line.substr(at, stop - at));
        at = stop;
    }
    return words;
}
inline std::vector<std::string_view> ReferenceChatWords(std::string_view line,
                                                        std::size_t maxWords) {
    bool prefixed = false;
    return ReferenceChatWords(line, maxWords, prefixed);
}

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
