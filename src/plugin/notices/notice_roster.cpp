#include "plugin/notices/notice_roster.h"

#include <string>

#include "players/player_service.h"

namespace vorelix::plugin::notices {
namespace {

std::uint64_t SlotSession(const players::PlayerService& players, std::int32_t slot) {
    const players::PlayerSession* session = players.GetSession(slot);
    return session != nullptr ? session->sessionId : 0;
}

bool IsCurrentHumanPlayer(players::PlayerService& players, const players::PlayerRef& player) {
    if (!players.IsReady() || !player.IsComplete() ||
        SlotSession(players, player.slot) != player.sessionId) {
        return false;
    }
    const players::PlayerIdentity identity = players.CurrentIdentity(player);
    void* pawn = nullptr;
    bool valid = false;
    std::string error;
    return players.CheckPlayerValidity(identity, pawn, valid, error) && valid &&
           players.IsHuman(player);
}

}  // namespace

NoticeRoster RosterOf(players::PlayerService& players) {
    NoticeRoster roster;
    roster.slotSession = [&players](std::int32_t slot) { return SlotSession(players, slot); };
    roster.isCurrentHuman = [&players](const players::PlayerRef& player) {
        return IsCurrentHumanPlayer(players, player);
    };
    roster.firstHuman = [&players]() {
        std::string error;
        return players.FindFirstHuman(error);
    };
    roster.isBot = [&players](const players::PlayerRef& player) { return players.IsBot(player); };
    roster.list = [&players](std::vector<players::PlayerRef>& listed) {
        std::string error;
        return players.ListPlayers(listed, error);
    };
    return roster;
}

}  // namespace vorelix::plugin::notices
