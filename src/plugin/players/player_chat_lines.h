#pragma once
// The console lines of the plug-in's player_chat listener: a chat command of the plug-in
// ("!vorelix_" and more) that a chat handler consumed for a resolved player gets a "handled"
// line; the same text from a player id that does not resolve gets a "rejected" line with the
// resolution's sentence ("player lookup failed" when there is none). Every other chat line is
// silent. The player's text reaches the console only in its console-safe form, so a typed CR,
// LF or escape can neither end the line nor forge another.
//
//   "[VORELIX] player_chat command handled: slot=S userId=U text=T."
//   "[VORELIX] player_chat command rejected: playerId=P text=T error=E."
//
// Game thread only (the PlayerService's checks refuse any other). Nothing here throws beyond
// std::bad_alloc.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "players/player_service.h"
#include "plugin/console/console_printf.h"

namespace vorelix::plugin {

inline constexpr std::string_view kChatCommandPrefix = "!vorelix_";

// One chat line as the game's player_chat event gives it.
struct PlayerChat {
    std::int32_t playerId = -1;  // the event's "userid": a player slot, or anything else
    bool teamOnly = false;
    std::string_view text;
};

// The text starts with "!vorelix_".
constexpr bool IsChatCommand(std::string_view text) noexcept {
    return text.starts_with(kChatCommandPrefix);
}

class PlayerChatLines {
  public:
    // The chat handlers: true when one consumed the line of `player`.
    using Dispatch = std::function<bool(const players::PlayerRef& player, const PlayerChat& chat)>;

    // `players` must outlive the lines.
    PlayerChatLines(players::PlayerService& players, ConsolePrintf print) noexcept
        : players_(players), print_(print) {}

    // The listener's steps after reading the event: an empty text ends them; the player id is
    // resolved; a resolved player's line goes to `dispatch` (always, prefix or not) and a
    // consumed chat command prints the handled line with the engine's user id; an unresolved
    // chat command prints the rejected line. Returns the resolved player, if any.
    std::optional<players::PlayerRef> Handle(const PlayerChat& chat, const Dispatch& dispatch);

    void PrintHandled(std::int32_t slot, std::int32_t user_id, std::string_view text) const;
    // An empty `error` reads "player lookup failed".
    void PrintRejected(std::int32_t player_id, std::string_view text, std::string_view error) const;

  private:
    players::PlayerService& players_;
    ConsolePrintf print_;
};

}  // namespace vorelix::plugin
