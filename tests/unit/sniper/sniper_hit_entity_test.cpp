// Whether a traced entity is the training player's, on the simulated engine: his pawn, a player
// pawn he owns, or his controller count; another player's pawn or controller, a removed entity,
// the handle -1, a reference of an older connection and a missing player service do not.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/entities/entity_handle.h"
#include "sniper/sniper_text.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using players::sim_fixture::SimPlayer;

class SniperHitEntityTest : public players::sim_fixture::PlayerServiceSimTest {};

TEST_F(SniperHitEntityTest, OnlyThePlayersOwnPawnOrControllerIsHim) {
    const SimPlayer ann = AddPlayer(2);
    const SimPlayer bob = AddPlayer(5);
    // A second pawn Ann owns (the one the controller names is the first).
    const std::uint32_t owned = CreateEntity("CCSPlayerPawn", "player", 260);
    SetField<std::uint32_t>(owned, "CBasePlayerPawn", "m_hController", ann.controller);
    const std::uint32_t removed = CreateEntity("CCSPlayerPawn", "player", 261);
    SetField<std::uint32_t>(removed, "CBasePlayerPawn", "m_hController", ann.controller);
    ASSERT_TRUE(engine_->Entities().Remove(removed));
    const players::PlayerRef older{ann.ref.slot, ann.ref.sessionId + 1000};

    const struct {
        const char* name;
        bool withPlayers;
        entities::EntityHandle traced;
        players::PlayerRef player;
        bool hit;
    } rows[] = {
        {"his pawn", true, ann.pawn, ann.ref, true},
        {"a pawn he owns", true, owned, ann.ref, true},
        {"his controller", true, ann.controller, ann.ref, true},
        {"another player's pawn", true, bob.pawn, ann.ref, false},
        {"another player's controller", true, bob.controller, ann.ref, false},
        {"a removed pawn", true, removed, ann.ref, false},
        {"the handle -1", true, entities::kNoEntityHandle, ann.ref, false},
        {"an older connection's reference", true, ann.pawn, older, false},
        {"no player service", false, ann.pawn, ann.ref, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsHitEntityOfPlayer(row.withPlayers ? &players_ : nullptr, entitySystem_.get(),
                                      row.traced, row.player),
                  row.hit)
            << row.name;
    }
    EXPECT_FALSE(IsHitEntityOfPlayer(&players_, nullptr, ann.pawn, ann.ref));
}

}  // namespace
}  // namespace vorelix::sniper
