#pragma once
// What a chat handler is given and answers. A chat line reaches handlers trimmed by
// TrimChatLine; a handler's `Consume` suppresses the game's say command for the line.

#include <cstdint>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::commands {

struct ChatMessage {
    players::PlayerIdentity speaker;
    bool teamOnly = false;  // "say_team"
    // The trimmed line, a view into the text the line came in (the engine's command or the
    // chat event); valid only during the handler call.
    std::string_view text;
};

// Only Consume counts as taking the line.
enum class ChatDecision : std::uint8_t {
    Pass = 0,
    Consume = 1,
};

// The line a handler sees: without the blanks (the C library's isspace) at either end, then
// without one pair of outer double quotes when it starts and ends with one (blanks inside the
// quotes stay). Empty when nothing is left, as for a blank line or a line of two quotes; such a
// line goes to no handler. The result is a view into `line`.
std::string_view TrimChatLine(std::string_view line) noexcept;

}  // namespace vorelix::commands
