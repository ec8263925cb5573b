#pragma once
// The chat-command tokenizer the modules' chat handlers use to split a line into a command word
// and its arguments: "!nades  save  a" gives "nades", "save", "a".

#include <array>
#include <cstddef>
#include <string_view>

namespace vorelix::commands {

inline constexpr std::size_t kMaxChatCommandTokens = 8;

struct ChatCommandTokens {
    std::array<std::string_view, kMaxChatCommandTokens> tokens{};  // views into the line
    std::size_t count = 0;
};

// The line without blanks (the C library's isspace) at either end and without one leading
// '!', '.' or '/', split at runs of blanks into at most kMaxChatCommandTokens tokens; text after
// the last of them is ignored. No quoting: '"' is an ordinary byte of a token. A blank line, or
// one of the prefix alone, gives no tokens.
ChatCommandTokens ParseChatCommandTokens(std::string_view line) noexcept;

// The first of ParseChatCommandTokens' tokens (empty when it gives none), without splitting the
// rest of the line: the cheap test of whether a line names a command word at all.
std::string_view FirstChatCommandToken(std::string_view line) noexcept;

// Whether the line begins, after blanks, with the '!', '.' or '/' that ParseChatCommandTokens
// drops: the marks of a typed command, as against a command word said in ordinary chat.
bool HasChatCommandPrefix(std::string_view line) noexcept;

}  // namespace vorelix::commands
