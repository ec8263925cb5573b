// The PlayerService's weapons on the simulated server's own players (joined on CT and alive):
// the weapon in hand and what a weapon is.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_weapons.h"
#include "unit/players/sim/player_motion_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;

class PlayerWeaponsSimTest : public ServerPlayerSimTest {
  protected:
    sim::server::SimWeapons& Weapons() { return engine_->Server().Weapons(); }
};

TEST_F(PlayerWeaponsSimTest, TheActiveWeaponNameIsTheItemInHandOrEmptyWithTheReason) {
    const ServerPlayer ann = Join("Ann");
    std::string name = "stale";
    std::string error;
    EXPECT_FALSE(players_.GetActiveWeaponName(ann.ref, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "Player has no active weapon.");

    // The silenced rifle is an m4a1 entity told apart by its item definition index.
    const std::uint32_t rifle = Weapons().Give(ann.pawn, "weapon_m4a1_silencer");
    ASSERT_EQ(Weapons().ActiveWeapon(ann.pawn), rifle);
    ASSERT_TRUE(players_.GetActiveWeaponName(ann.ref, name, error)) << error;
    EXPECT_EQ(name, "weapon_m4a1_silencer");
    EXPECT_EQ(error, "");
    std::int32_t handle = -1;
    ASSERT_TRUE(players_.GetActiveWeapon(ann.ref, handle, error)) << error;
    EXPECT_EQ(handle, static_cast<std::int32_t>(rifle));

    const std::uint32_t knife = Weapons().Give(ann.pawn, "weapon_knife");
    ASSERT_TRUE(Weapons().Select(ann.pawn, knife));
    ASSERT_TRUE(players_.GetActiveWeaponName(ann.ref, name, error)) << error;
    EXPECT_EQ(name, "weapon_knife");

    // A reference to an earlier connection of the slot.
    players_.BeginSession(ann.slot, kHumanSteamBase + 99, false);
    EXPECT_FALSE(players_.GetActiveWeaponName(ann.ref, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_FALSE(players_.GetActiveWeapon(ann.ref, handle, error));
    EXPECT_EQ(handle, -1);
}

TEST_F(PlayerWeaponsSimTest, WeaponLookupsNeedTheServiceAndALiveWeapon) {
    const ServerPlayer ann = Join("Ann");
    const std::uint32_t knife = Weapons().Give(ann.pawn, "weapon_knife");
    WeaponIdentity identity{7, "x"};
    std::string error;
    ASSERT_TRUE(players_.GetWeaponIdentity(static_cast<std::int32_t>(knife), identity, error));
    EXPECT_EQ(identity.handle, static_cast<std::int32_t>(knife));
    EXPECT_EQ(identity.className, "weapon_knife");

    std::string name = "x";
    EXPECT_FALSE(players_.GetWeaponDesignerName(-1, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "Weapon identity rejected a stale weapon handle.");

    // Without a weapon service every lookup refuses with its own sentence.
    players_.Shutdown();
    PlayerEntityServices none;
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), none, &schema_,
                        os::CurrentThreadId());
    EXPECT_FALSE(players_.GetWeaponIdentity(static_cast<std::int32_t>(knife), identity, error));
    EXPECT_EQ(identity.handle, -1);
    EXPECT_EQ(identity.className, "");
    EXPECT_EQ(error, "Weapon identity requires active game-thread player services.");
    std::int32_t handle = 5;
    EXPECT_FALSE(players_.GetActiveWeapon(ann.ref, handle, error));
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(error, "Active weapon lookup requires a ready game-thread player.");
}

}  // namespace
}  // namespace vorelix::players
