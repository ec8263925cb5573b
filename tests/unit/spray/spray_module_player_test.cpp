// The Spray training player's preparation on the simulated server in the test process, in a
// session started on de_dust2's "catwalk": the whole preparation (vitals, loadout, the bots
// hidden and the player at the scenario's spawn, ready), the loadout reused on the same pawn, a
// map without a hide pose, a dead player, each stage's refusal of a bot, and a ready stage on a
// player who left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_view.h"
#include "spray/spray_control_module.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayPlayerAccess = SprayControlModuleAccess;

// The scenario name picks the spawn below, and the map's hide pose is where the bots go. Both are
// compared exactly, so changing either position in the shipped data means changing it here too.
constexpr std::string_view kSprayPlayerTestScenario = "catwalk";
constexpr players::PlayerVector kSprayPlayerTestSpawn{410.0F, 730.0F, 144.0F};
// de_dust2's hide pose in our shipped hide positions.
constexpr players::PlayerVector kSprayPlayerTestHide{-1938.0F, 2938.0F, 32.0F};
// Neither the spawn nor the hide pose, so a player found here afterwards was certainly not
// teleported, and one found at the spawn certainly was.
constexpr players::PlayerVector kSprayPlayerTestElsewhere{50.0F, 60.0F, 70.0F};

// Runs the preparation stages against a started session and reads the results from the simulated
// pawn's memory, not just from what the module reports. The helpers look the pawn up on every
// call, so they keep no handle that could go stale.
class SprayPlayerStagesTest : public SprayModuleSimTest {
  protected:
    // A session on "catwalk" (generation 1) with Alice, a human on CT, bound as the training
    // player.
    void StartTraining() {
        // Stops this helper when the session could not be started. A test that calls it still goes
        // on, since a fatal failure leaves just the function it happens in.
        ASSERT_NO_FATAL_FAILURE(StartWithTrainingPlayer(kSprayPlayerTestScenario, alice_));
    }

    std::uint32_t PawnOf(const players::PlayerRef& player) {
        // A failed lookup leaves -1, which becomes 0xFFFFFFFF as an unsigned handle; the EXPECT
        // has reported the cause by then.
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, pawn, error)) << error;
        return static_cast<std::uint32_t>(pawn);
    }
    std::int32_t Health(const players::PlayerRef& player) {
        return GetField<std::int32_t>(PawnOf(player), "CBaseEntity", "m_iHealth");
    }
    std::int32_t Armor(const players::PlayerRef& player) {
        return GetField<std::int32_t>(PawnOf(player), "CCSPlayerPawn", "m_ArmorValue");
    }
    std::uint8_t Helmet(const players::PlayerRef& player) {
        // The helmet flag is not a field of the pawn itself. It takes two reads: first the pawn's
        // pointer to its item services, then the flag in that object.
        void* items = Read<void*>(Memory(PawnOf(player)), "CBasePlayerPawn", "m_pItemServices");
        return Read<std::uint8_t>(items, "CCSPlayer_ItemServices", "m_bHasHelmet");
    }
    void Wound(const players::PlayerRef& player) {
        // 37 and 0 are both away from the 100 the vitals stage writes, so a test that finds 100
        // afterwards knows the stage ran.
        SetField<std::int32_t>(PawnOf(player), "CBaseEntity", "m_iHealth", 37);
        SetField<std::int32_t>(PawnOf(player), "CCSPlayerPawn", "m_ArmorValue", 0);
    }
    players::PlayerVector Position(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }
    void MoveTo(const players::PlayerRef& player, const players::PlayerVector& position) {
        std::string error;
        ASSERT_TRUE(players_.TeleportWithAngles(players::IdentityOf(player), position, {}, error))
            << error;
    }
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // The decal clean-up messages posted to `slot` alone.
    std::size_t DecalsTo(std::int32_t slot) const {
        std::size_t count = 0;
        for (const auto& post : engine_->NetworkMessages().Posts()) {
            const bool decal =
                post.messageId == sim::engine::SimNetworkMessages::kClearWorldDecals ||
                post.messageId == sim::engine::SimNetworkMessages::kClearEntityDecals;
            // The recipients are a bit mask, so slot 2 alone is 0x4. A message sent to further
            // players carries more bits and is not counted, which keeps the clean-up private to
            // one player.
            if (decal && post.recipients == (std::uint64_t{1} << slot)) {
                ++count;
            }
        }
        return count;
    }
    const SprayModuleStatus& Status() const { return module_->Status(); }

    players::PlayerRef alice_;
};

TEST_F(SprayPlayerStagesTest, APreparationArmsThePlayerAtTheSpawnWithTheLiveBotsHidden) {
    StartTraining();
    const players::PlayerRef live_bot = JoinSpawned("Bot1", true, 2);
    const players::PlayerRef dead_bot = JoinSpawned("Bot2", true, 2);
    // Read before the kill, so that the comparison at the end shows the preparation left the dead
    // bot alone.
    const players::PlayerVector dead_bot_at = Position(dead_bot);
    Kill(dead_bot);
    Wound(alice_);
    // Wounded and moved away first, so that the full vitals and the spawn position below can come
    // only from the preparation.
    MoveTo(alice_, kSprayPlayerTestElsewhere);

    std::string error;
    ASSERT_TRUE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error)) << error;

    EXPECT_EQ(Health(alice_), 100);
    EXPECT_EQ(Armor(alice_), 100);
    EXPECT_EQ(Helmet(alice_), 1);
    const std::vector<std::string> weapons = Weapons(alice_);
    EXPECT_NE(std::find(weapons.begin(), weapons.end(), Status().primaryWeapon), weapons.end())
        << "the primary is given";
    EXPECT_EQ(Position(alice_), kSprayPlayerTestSpawn);
    EXPECT_EQ(Position(live_bot), kSprayPlayerTestHide);
    EXPECT_EQ(Position(dead_bot), dead_bot_at) << "a dead bot is left where it fell";
    EXPECT_EQ(DecalsTo(alice_.slot), 2u) << "world and entity decals cleared";
    // The ready stage.
    EXPECT_TRUE(Status().playerPawnPrepared);
    EXPECT_TRUE(Status().lastPlayerSetupError.empty());
    // The two counters belong to different ends of the preparation: playerPreparations goes up in
    // the vitals stage and playerReadies in the last one. A run that fails in between raises just
    // the first.
    EXPECT_EQ(Status().playerPreparations, 1u);
    EXPECT_EQ(Status().playerReadies, 1u);
}

TEST_F(SprayPlayerStagesTest, ASecondPreparationOfTheSamePawnReusesItsWeapons) {
    StartTraining();
    others_.diagnostics.enabled = true;
    // With a threshold of 0 even the fastest stage is logged. The log is where a reused loadout
    // can be told from a freshly applied one, so this has to be set before the first preparation.
    others_.diagnostics.slowThresholdUs = 0;
    std::string error;
    ASSERT_TRUE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error)) << error;
    const std::vector<std::string> given = Weapons(alice_);
    // The wound between the two runs shows that reusing the weapons does not skip the vitals,
    // which must be written again.
    Wound(alice_);
    ASSERT_TRUE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error)) << error;

    // The space at the end of the search text keeps out operations whose names merely begin with
    // this one.
    const testing::DrillsSimLines loadouts = LogWith("operation=prepare.player.loadout ");
    ASSERT_EQ(loadouts.size(), 2u);
    EXPECT_NE(loadouts[0].find("result=applied"), std::string::npos) << loadouts[0];
    EXPECT_NE(loadouts[1].find("result=reused"), std::string::npos) << loadouts[1];
    // An equal list, order included, means the second run neither dropped a weapon nor gave one
    // twice.
    EXPECT_EQ(Weapons(alice_), given);
    EXPECT_EQ(Health(alice_), 100);
    EXPECT_EQ(Armor(alice_), 100);
    // Every stage traced once a preparation, for the player.
    for (const std::string_view operation :
         {"operation=prepare.player.vitals ", "operation=prepare.player.teleport "}) {
        const testing::DrillsSimLines lines = LogWith(operation);
        ASSERT_EQ(lines.size(), 2u) << operation;
        EXPECT_NE(lines[1].find("result=ok"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find("reason=prepare-player"), std::string::npos) << lines[1];
    }
    EXPECT_EQ(Status().playerReadies, 2u);
}

TEST_F(SprayPlayerStagesTest, AMapWithoutAHidePoseFailsThePlacementAfterVitalsAndLoadout) {
    StartTraining();
    // The map name is swapped after the session started, so the scenario and its spawn stay loaded
    // and the hide pose lookup is the step that fails.
    SprayPlayerAccess::Status(*module_).mapName = "de_nowhere";
    Wound(alice_);
    MoveTo(alice_, kSprayPlayerTestElsewhere);

    std::string error;
    EXPECT_FALSE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error));
    EXPECT_EQ(error, "No global Bot hide position exists for this map.");
    // The stages run in the order vitals, loadout, placement, and a later failure does not undo
    // the earlier ones. The player is healed and armed but not marked as prepared.
    EXPECT_EQ(Health(alice_), 100) << "the vitals stay applied";
    const std::vector<std::string> weapons = Weapons(alice_);
    EXPECT_NE(std::find(weapons.begin(), weapons.end(), Status().primaryWeapon), weapons.end())
        << "the loadout stays given";
    // The hide pose is needed before the player is moved, so the failure leaves the player where
    // they stood.
    EXPECT_EQ(Position(alice_), kSprayPlayerTestElsewhere);
    EXPECT_FALSE(Status().playerPawnPrepared);
    EXPECT_EQ(Status().playerReadies, 0u);
}

TEST_F(SprayPlayerStagesTest, ADeadPlayerFailsBeforeAnyStageAndBeforeTheDecals) {
    StartTraining();
    Kill(alice_);
    // The messages are compared with the count from before the call, so clean-ups posted earlier
    // cannot hide or fake one.
    const std::size_t decals = DecalsTo(alice_.slot);

    std::string error = "stale";
    EXPECT_FALSE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error));
    EXPECT_EQ(error, "SprayControl player setup requires a live human player.");
    EXPECT_EQ(DecalsTo(alice_.slot), decals);
    EXPECT_EQ(Status().playerPreparations, 0u) << "no vitals stage ran";
    EXPECT_FALSE(Status().playerPawnPrepared);
}

TEST_F(SprayPlayerStagesTest, EveryStageRefusesABotWithItsOwnText) {
    StartTraining();
    // This bot is alive, so being a bot is the one reason for each refusal, and not its health.
    const players::PlayerRef bot = JoinSpawned("Bot1", true, 2);
    using Stage = std::function<bool(std::string&)>;
    // Each stage checks the player for itself, because each can be called without the whole
    // preparation. Its own text tells which one refused.
    const struct {
        const char* text;
        Stage stage;
    } cases[] = {
        {"SprayControl player setup requires a live human player.",
         [&](std::string& e) {
             return SprayPlayerAccess::PrepareTrainingPlayer(*module_, bot, e);
         }},
        {"SprayControl player vitals setup requires a live human player.",
         [&](std::string& e) {
             return SprayPlayerAccess::ApplyTrainingPlayerVitals(*module_, bot, e);
         }},
        {"SprayControl player loadout setup requires a live human player.",
         [&](std::string& e) {
             return SprayPlayerAccess::ApplyTrainingPlayerLoadout(*module_, bot, e);
         }},
        {"SprayControl player placement requires a live human player.",
         [&](std::string& e) { return SprayPlayerAccess::PlaceTrainingPlayer(*module_, bot, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error = "stale";
        EXPECT_FALSE(c.stage(error));
        EXPECT_EQ(error, c.text);
    }
    // The refusal comes before the vitals stage counts itself, unlike the missing engine in the
    // next test, where the count does go up.
    EXPECT_EQ(Status().playerPreparations, 0u);
}

TEST_F(SprayPlayerStagesTest, TheVitalsAndTheLoadoutNeedTheEngineForTheAttackLock) {
    StartTraining();
    // Unbound after the session started, so the player is still a live human and the refusal has
    // to come from the attack lock.
    SprayPlayerAccess::UnbindEngine(*module_);
    for (const bool vitals : {true, false}) {
        SCOPED_TRACE(vitals ? "vitals" : "loadout");
        std::string error;
        EXPECT_FALSE(vitals
                         ? SprayPlayerAccess::ApplyTrainingPlayerVitals(*module_, alice_, error)
                         : SprayPlayerAccess::ApplyTrainingPlayerLoadout(*module_, alice_, error));
        EXPECT_EQ(error, "Spray player attack lock has no engine service.");
    }
    // The vitals stage counts once it reached the freeze.
    EXPECT_EQ(Status().playerPreparations, 1u);
}

TEST_F(SprayPlayerStagesTest, AReadyStageOnAPlayerWhoLeftKeepsTheReason) {
    StartTraining();
    std::string error;
    ASSERT_TRUE(SprayPlayerAccess::PrepareTrainingPlayer(*module_, alice_, error)) << error;
    ASSERT_TRUE(Status().playerPawnPrepared);

    // The test keeps its reference after the player's session has ended, as a stage finishing late
    // would.
    players_.EndSession(alice_.slot);
    // The ready stage is called by itself and its answer is read from the status: the prepared
    // flag set by the earlier run must be cleared, and the lookup's own error text kept as the
    // reason.
    SprayPlayerAccess::MarkTrainingPlayerReady(*module_, alice_);
    EXPECT_FALSE(Status().playerPawnPrepared);
    EXPECT_EQ(Status().lastPlayerSetupError,
              "PlayerObject lookup found no registered PlayerObject.");
    // This 1 is from the successful preparation above; the failed ready stage adds nothing.
    EXPECT_EQ(Status().playerReadies, 1u);
}

}  // namespace
}  // namespace vorelix::spray
