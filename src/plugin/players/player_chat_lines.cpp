/*
 * Turns one chat event into a resolved player, a call to the chat handlers and at most one console
 * line. Handle does the look-up and chooses between the two print helpers; the object keeps no
 * state between lines.
 */
#include "plugin/players/player_chat_lines.h"

#include <string>

#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

std::optional<players::PlayerRef> PlayerChatLines::Handle(const PlayerChat& chat,
                                                          const Dispatch& dispatch) {
    if (chat.text.empty()) {
        return std::nullopt;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        players_.ResolveEventPlayer(chat.playerId, error);
    if (player) {
        // Calling an empty std::function throws, so an unset dispatch is tested first and counts
        // as not handled, which prints nothing.
        const bool handled = dispatch && dispatch(*player, chat);
        if (handled && IsChatCommand(chat.text)) {
            PrintHandled(player->slot, players_.GetUserId(*player), chat.text);
        }
    } else if (IsChatCommand(chat.text)) {
        PrintRejected(chat.playerId, chat.text, error);
    }
    return player;
}

void PlayerChatLines::PrintHandled(std::int32_t slot, std::int32_t user_id,
                                   std::string_view text) const {
    const std::string safe = runtime::ConsoleSafeText(text);
    // The "%.*s" precision must be an int, hence the casts, and the escaped copy is a named local
    // because its bytes must live until the call returns.
    print_("[VORELIX] player_chat command handled: slot=%d userId=%d text=%.*s.\n", slot, user_id,
           static_cast<int>(safe.size()), safe.data());
}

void PlayerChatLines::PrintRejected(std::int32_t player_id, std::string_view text,
                                    std::string_view error) const {
    const std::string safe = runtime::ConsoleSafeText(text);
    const std::string_view reason =
        error.empty() ? std::string_view("player lookup failed") : error;
    print_("[VORELIX] player_chat command rejected: playerId=%d text=%.*s error=%.*s.\n", player_id,
           static_cast<int>(safe.size()), safe.data(), static_cast<int>(reason.size()),
           reason.data());
}

}  // namespace vorelix::plugin
