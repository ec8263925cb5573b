/*
 * Reduces a raw chat line to the part handlers see.
 */
#include "commands/chat_message.h"

#include "commands/chat_text.h"

namespace vorelix::commands {

std::string_view TrimChatLine(std::string_view line) noexcept {
    std::string_view text = TrimBlanks(line);
    // The size test keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace vorelix::commands
