/*
 * Asks the PlayerService a chain of questions that stops at the first no, so a query runs only
 * once those before it have passed.
 */
#include "training/loadout/equipment_player_check.h"

#include <cstdint>

#include "players/player_service.h"

namespace vorelix::training {

bool CheckLiveEquipmentPlayer(players::PlayerService& players, const players::PlayerRef& player,
                              std::string& error) noexcept {
    error.clear();
    const players::PlayerIdentity identity = players::IdentityOf(player);
    void* pawn_object = nullptr;
    bool valid = false;
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn = -1;
    // IsAlive and GetTeam report success apart from their answer, so alive and team are read only
    // after the call that fills them returned true.
    return players.ResolvePlayerObject(identity, error).has_value() && players.IsHuman(player) &&
           players.CheckPlayerValidity(identity, pawn_object, valid, error) && valid &&
           players.IsAlive(player, alive, error) && alive && players.GetTeam(player, team, error) &&
           players::IsPlayingTeam(team) && players.GetPlayerPawnHandle(player, pawn, error) &&
           pawn != -1 && players.LookupEntity(pawn);
}

}  // namespace vorelix::training
