/*
 * Splits a chat line into a command word and arguments as views into the caller's text, copying
 * nothing, so the tokens live no longer than that text.
 */
#include "commands/chat_command_tokens.h"

#include "commands/chat_text.h"

namespace vorelix::commands {

bool HasChatCommandPrefix(std::string_view line) noexcept {
    const std::string_view text = TrimBlanks(line);
    return !text.empty() && (text.front() == '!' || text.front() == '.' || text.front() == '/');
}

std::string_view FirstChatCommandToken(std::string_view line) noexcept {
    std::size_t start = 0;
    while (start < line.size() && IsChatBlank(line[start])) {
        ++start;
    }
    if (start < line.size() && (line[start] == '!' || line[start] == '.' || line[start] == '/')) {
        ++start;
    }
    // Blanks after the mark are skipped too, so "! save" gives "save" here as in
    // ParseChatCommandTokens.
    while (start < line.size() && IsChatBlank(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !IsChatBlank(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

ChatCommandTokens ParseChatCommandTokens(std::string_view line) noexcept {
    ChatCommandTokens result;
    std::string_view text = TrimBlanks(line);
    // The text is already trimmed, so the mark is its first byte and remove_prefix(1) drops
    // exactly that; of "!!a" the token "!a" remains.
    if (HasChatCommandPrefix(text)) {
        text.remove_prefix(1);
    }
    while (result.count < kMaxChatCommandTokens) {
        std::size_t start = 0;
        while (start < text.size() && IsChatBlank(text[start])) {
            ++start;
        }
        if (start == text.size()) {
            break;
        }
        std::size_t end = start;
        while (end < text.size() && !IsChatBlank(text[end])) {
            ++end;
        }
        result.tokens[result.count++] = text.substr(start, end - start);
        // Cutting through the token's end makes the next round's offsets start from zero again.
        text.remove_prefix(end);
    }
    return result;
}

}  // namespace vorelix::commands
