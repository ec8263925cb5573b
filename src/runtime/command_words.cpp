/*
 * Trims and splits command lines by narrowing views over the caller's text; only the three public
 * functions copy, each into the string it returns. CommandArguments reuses TextAfterFirstWord on
 * the text without its marker.
 */
#include "runtime/command_words.h"

#include <cstddef>

namespace vorelix::runtime {
namespace {

constexpr bool IsWhiteSpace(char c) noexcept {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character, 0x80 and
    // up, would be negative and count as white space.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trimmed(std::string_view text) noexcept {
    while (!text.empty() && IsWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Trimmed, without one leading command marker.
std::string_view WithoutMarker(std::string_view text) noexcept {
    text = Trimmed(text);
    // Removes one marker at most: "!!menu" keeps its second '!'.
    if (!text.empty() && (text.front() == '!' || text.front() == '.' || text.front() == '/')) {
        text.remove_prefix(1);
    }
    return text;
}

std::size_t FirstWordLength(std::string_view text) noexcept {
    std::size_t length = 0;
    while (length < text.size() && !IsWhiteSpace(text[length])) {
        ++length;
    }
    return length;
}

}  // namespace

std::string TextAfterFirstWord(std::string_view text) {
    text = Trimmed(text);
    return std::string(Trimmed(text.substr(FirstWordLength(text))));
}

std::string CommandWord(std::string_view text) {
    text = WithoutMarker(text);
    return std::string(text.substr(0, FirstWordLength(text)));
}

std::string CommandArguments(std::string_view text) {
    return TextAfterFirstWord(WithoutMarker(text));
}

}  // namespace vorelix::runtime
