#pragma once
// Blanks as chat text counts them: the C library's isspace in the "C" locale, whatever the
// process locale is (a chat line is bytes of UTF-8, never the locale's characters).

#include <string_view>

namespace vorelix::commands {

constexpr bool IsChatBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without blanks at either end.
constexpr std::string_view TrimBlanks(std::string_view text) noexcept {
    while (!text.empty() && IsChatBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsChatBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace vorelix::commands
