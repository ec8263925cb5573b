#include "plugin/usage/usage_player_facts.h"

#include <string>

namespace vorelix::plugin {

UsagePlayerFacts ReadUsagePlayerFacts(players::PlayerService& players,
                                      const players::PlayerIdentity& player) noexcept {
    UsagePlayerFacts facts;
    if (!player.IsComplete() || !players.IsReady()) {
        return facts;
    }
    const players::PlayerSession* session = players.GetSession(player.slot);
    if (session == nullptr || session->sessionId != player.sessionId) {
        return facts;
    }
    facts.current = true;
    const players::PlayerRef ref{player.slot, player.sessionId};
    facts.human = players.IsHuman(ref);
    std::string error;
    void* pawn = nullptr;
    bool valid = false;
    facts.valid = players.CheckPlayerValidity(player, pawn, valid, error) && valid;
    facts.teamKnown = players.GetTeam(ref, facts.team, error);
    return facts;
}

}  // namespace vorelix::plugin
