// The target's sight of the player and the duel's start on the simulated server, with the
// process clock held and the trace world live: the game's own bot state answers first, then the
// eye and chest sight lines within 5120 units and the 70 degree half cone, passing through buy
// zones, triggers and entity blockers and stopped by anything else; the replay's trace summary
// line; the duel start turning the bot to the player, stopping its path, selecting its weapon
// (and again one tick later unless the round moved on), applying the tree and opening the
// shooting gate; and the duel's centre text and progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trace/trace_service.h"
#include "os/clock.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "training/services/bot_path_movement_service.h"
#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;
using EngageTestPoint = std::array<float, 3>;

// Compared with the raw m_MoveType byte of the bot's pawn once the duel has started.
constexpr std::uint8_t kEngageTestWalkMoveType = 2;

// Each test starts with a running session on the duel path, a bound player, a prepared bot and a
// ready trace world. The tests then move the two, put up boxes and call the module's steps
// directly through Access.
class SniperEngagementTest : public SniperHeldClockSimTest {
  protected:
    void SetUp() override {
        SniperModuleSimTest::SetUp();
        // A fatal failure in the base SetUp merely returns from it, so it has to be asked for here
        // before the fixture's members are used.
        if (HasFatalFailure()) {
            return;
        }
        // One duel scenario: path "d0" (duel, sight traces, "Watcher") and "r1" (a duel replay).
        const std::filesystem::path dir = scenes_ / "sniper" / "de_inferno";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Start loads the scenarios. The directory must exist already, as ofstream does not
        // create one.
        std::ofstream(dir / "duel.json")
            << R"({"map":"de_inferno","scenarios":[{"id":"duel","name":"Long",)"
            << R"("playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[)"
            << R"({"id":"d0","name":"Watcher","mode":"duel","trace":true,)"
            << R"("points":["setpos 0 0 0;setang 0 0 0","setpos 0 100 0;setang 0 90 0"]}]}]})";
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "duel";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        Access::SetEntryGates(*module_, false, true, false);
        // The two join on opposite sides, 3 and 2. The bot's own state accepts only an enemy, so
        // with equal teams its answer would not count.
        player_ = JoinSpawned("Ann", false, 3);
        bot_ = JoinSpawned("Bot", true, 2);
        sniperClock_.Advance(1'000'000'000);
        players::PlayerIdentity bound;
        ASSERT_TRUE(Access::ResolveTrainingPlayer(*module_, bound, error)) << error;
        ASSERT_TRUE(Access::SelectPath(*module_, 0, error)) << error;
        // One variable serves twice: it goes in as the player's identity and comes back holding
        // the bot's, which the slot check below confirms.
        ASSERT_TRUE(Access::EnsureTrainingBot(*module_, bound, true, &bound))
            << module_->State().lastBotError;
        ASSERT_EQ(bound.slot, bot_.slot);
        // The duel test reads its weapon handle from this prepared bot, so a missing one has to
        // stop the set-up here.
        ASSERT_TRUE(Access::PreparedBot(*module_).has_value());
        // Both stand with their eyes 64 units above their feet, as the game's pawns do.
        EyeHeight(player_, 64.0f);
        EyeHeight(bot_, 64.0f);
        // The trace world on the started map.
        ASSERT_TRUE(others_.trace.Prepare(interfaces_.ServerCodeAnchor(), entitySystem_.get(),
                                          os::CurrentThreadId(), error))
            << error;
        engine_->Traces().StartPhysics();
        // The generation must not be 0 for the service to be ready; a test sets it back to 0 to
        // take the sight lines away.
        others_.trace.SetMapGeneration(1);
        ASSERT_TRUE(others_.trace.IsReady());
    }

    // Refers to the module's own active path. Tests that alter a field, or drop the active path,
    // work on a copy.
    const content::SniperPath& Path() const { return Access::ActivePath(*module_); }

    // The pawn's view offset; far off the map the eye cannot be read.
    void EyeHeight(const players::PlayerRef& who, float z) {
        // Finds the pawn through the slot's entity handle and writes the height straight into its
        // memory, so the module reads it as it would a game field. The null check has to come
        // before the offset is added.
        void* pawn = engine_->Entities().Find(engine_->Server().Players().Entities(who.slot).pawn);
        ASSERT_NE(pawn, nullptr);
        Write(static_cast<std::uint8_t*>(pawn) + Offset("CBaseModelEntity", "m_vecViewOffset"),
              "CNetworkViewOffsetVector", "z", z);
    }

    void Place(const players::PlayerRef& who, EngageTestPoint origin, float yaw = 0.0f,
               float pitch = 0.0f) {
        // Engine angles run pitch, yaw, roll, while the parameters take yaw first because most
        // callers set only that.
        const EngageTestPoint angles{pitch, yaw, 0.0f};
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(who.slot, origin, &angles, error)) << error;
    }
    // The game's bot sees `enemy` (none: nobody), visible or not.
    void BotSees(std::optional<players::PlayerRef> enemy, bool visible) {
        // An empty optional tells the simulated server that the bot has no enemy, which is
        // different from an enemy it has but does not see.
        std::optional<std::int32_t> slot;
        if (enemy) {
            slot = enemy->slot;
        }
        std::string error;
        ASSERT_TRUE(engine_->Server().SetBotEnemy(bot_.slot, slot, visible, error)) << error;
    }
    void Box(EngageTestPoint mins, EngageTestPoint maxs, std::string_view designer = {}) {
        // Without a designer name the box has no entity and counts as a wall. With one it belongs
        // to a new entity, whose class decides whether a sight line passes through it.
        if (designer.empty()) {
            engine_->Traces().AddBox({nullptr, mins, maxs});
            return;
        }
        const std::uint32_t handle = engine_->Game().AddEntityBox(designer, mins, maxs);
        // 0xFFFFFFFF is the invalid handle. Valid ones are kept so that ClearBoxes can remove the
        // entities too.
        ASSERT_NE(handle, 0xFFFFFFFFu) << designer;
        boxEntities_.push_back(handle);
    }
    // The world's boxes and the entities made with one gone.
    void ClearBoxes() {
        engine_->Traces().ClearBoxes();
        for (const std::uint32_t handle : boxEntities_) {
            EXPECT_TRUE(engine_->EntityLifecycle().Remove(handle));
        }
        // Emptied so that the next call does not try to remove the same entities again, which
        // would fail the check above.
        boxEntities_.clear();
    }

    // The check's answer and reason.
    std::pair<bool, std::string> Check(const content::SniperPath& path) {
        // Starts with a leftover value, so a check that refuses a path early must be seen to clear
        // it: the expected reason is then "" and not "old".
        std::string reason = "old";
        const bool seen = Access::CheckBotEngagement(*module_, bot_, player_, path, reason);
        return {seen, reason};
    }
    std::pair<bool, std::string> Check() { return Check(Path()); }

    // A knife for the bot besides its path weapon, the one in hand left as it was.
    std::int32_t GiveKnife() {
        // Giving an item may change the weapon in hand, so the one held before is remembered and
        // selected again at the end.
        const std::int32_t held = ActiveWeapon(bot_);
        std::string error;
        const std::optional<std::int32_t> knife =
            players_.GiveNamedItem(players::IdentityOf(bot_), "weapon_knife", error);
        EXPECT_TRUE(knife.has_value()) << error;
        Select(held);
        return knife.value_or(-1);
    }
    void Select(std::int32_t weapon) {
        std::string error;
        ASSERT_TRUE(players_.SelectWeapon(players::IdentityOf(bot_), weapon, error)) << error;
        // Makes sure the switch took hold, so a different weapon later in a test can be put down
        // to the module.
        ASSERT_EQ(ActiveWeapon(bot_), weapon);
    }
    std::int32_t ActiveWeapon(const players::PlayerRef& who) {
        std::int32_t handle = -1;
        std::string error;
        EXPECT_TRUE(players_.GetActiveWeapon(who, handle, error)) << error;
        return handle;
    }

    players::PlayerRef player_;
    players::PlayerRef bot_;
    std::vector<std::uint32_t> boxEntities_;
};

TEST_F(SniperEngagementTest, TheBotSeesThePlayerByItsOwnStateThenByItsSightLines) {
    struct Row {
        const char* name;
        float yaw;                    // the bot's, at (0 0 0)
        EngageTestPoint player;       // where the player stands
        std::function<void()> world;  // boxes and the bot's own state
        bool seen;
        std::string reason;
    };
    // The bot stands at the origin and the player on the x axis, so the yaw is the angle off the
    // bot's view. With both eyes 64 units up, the eye line runs level at z = 64. Both limits are
    // inclusive: 70 degrees and 5120 units still see the player, 71 and 5121 do not.
    const std::vector<Row> rows = {
        {"eye to eye", 0, {1000, 0, 0}, [] {}, true, "trace-eye"},
        {"70 degrees off the view", 70, {1000, 0, 0}, [] {}, true, "trace-eye"},
        {"71 degrees off the view", 71, {1000, 0, 0}, [] {}, false, "outside-sight-cone"},
        {"5120 units away", 0, {5120, 0, 0}, [] {}, true, "trace-eye"},
        {"5121 units away", 0, {5121, 0, 0}, [] {}, false, "outside-sight-distance"},
        {"through a buy zone, a trigger and an entity blocker",
         0,
         {1000, 0, 0},
         [this] {
             // Each box spans the line's full height and width, so the eye line has to pass
             // through the three entities one after the other.
             Box({300, -50, 0}, {310, 50, 200}, "func_buyzone");
             Box({400, -50, 0}, {410, 50, 200}, "trigger_multiple");
             Box({500, -50, 0}, {510, 50, 200}, "entity_blocker");
         },
         true,
         "trace-eye"},
        {"another entity in the way",
         0,
         {1000, 0, 0},
         [this] {
             // Same box as the entity blocker, another class: the class alone makes the difference
             // between passing and being stopped.
             Box({500, -50, 0}, {510, 50, 200}, "prop_dynamic");
         },
         false,
         "trace-hit-other-entity"},
        {"a wall in the way",
         0,
         {1000, 0, 0},
         [this] {
             // The same box without an entity, which changes the reason but not the answer.
             Box({500, -50, 0}, {510, 50, 200});
         },
         false,
         "trace-blocked"},
        {"the bot's eye inside a wall",
         0,
         {1000, 0, 0},
         [this] {
             // The box reaches from z = 56 to 72 around the bot's eye at 64, so the line begins
             // inside it.
             Box({-8, -8, 56}, {8, 8, 72});
         },
         false,
         "trace-start-in-solid"},
        {"a wall at eye height only: the chest",
         0,
         {1000, 0, 0},
         [this] {
             // The wall's lower edge is at 56: the eye line at 64 hits it and the chest line
             // passes underneath.
             Box({900, -50, 56}, {910, 50, 200});
         },
         true,
         "trace-chest"},
        {"the player's eye unreadable: 64 above his feet",
         0,
         {1000, 0, 0},
         [this] { EyeHeight(player_, 1e30f); },
         true,
         "trace-eye-fallback-position"},
        {"the bot's eye unreadable and a wall at eye height only",
         0,
         {1000, 0, 0},
         [this] {
             // The bot's eye is then taken from its position, and the reason says so with its
             // suffix. The eye line still meets the wall, so the chest line has to answer.
             EyeHeight(bot_, 1e30f);
             Box({900, -50, 56}, {910, 50, 200});
         },
         true,
         "trace-chest-fallback-position"},
        {"the bot's own state first, facing away behind a wall",
         180,
         {1000, 0, 0},
         [this] {
             // The wall and the view turned by 180 degrees would each refuse a sight line, so a
             // yes can come only from the bot's own state. In the rows after this one that state
             // does not settle it, and the check goes on to its own limits.
             Box({500, -50, 0}, {510, 50, 200});
             BotSees(player_, true);
         },
         true,
         "native-bot-state"},
        {"its own state not seeing the player",
         180,
         {1000, 0, 0},
         [this] { BotSees(player_, false); },
         false,
         "outside-sight-cone"},
        {"its own state seeing nobody",
         180,
         {1000, 0, 0},
         [this] { BotSees(std::nullopt, true); },
         false,
         "outside-sight-cone"},
        {"its own state too far",
         180,
         {5121, 0, 0},
         [this] { BotSees(player_, true); },
         false,
         "outside-sight-distance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one world, so boxes, enemy and eye heights are put back first. The row's
        // own changes run last, or this reset would undo them.
        ClearBoxes();
        BotSees(std::nullopt, false);
        EyeHeight(player_, 64.0f);
        EyeHeight(bot_, 64.0f);
        Place(bot_, {0, 0, 0}, row.yaw);
        Place(player_, row.player);
        row.world();
        // The count of recorded traces is taken before the check; if it has not moved, the bot's
        // own state answered without a sight line.
        const std::size_t traces = engine_->Traces().Records().Mark();
        EXPECT_EQ(Check(), (std::pair<bool, std::string>{row.seen, row.reason}));
        if (row.reason == "native-bot-state") {
            EXPECT_EQ(engine_->Traces().Records().Mark(), traces) << "no sight line traced";
        }
    }
}

TEST_F(SniperEngagementTest, OnlyDuelPathsWithTracesCheckAndOneSideIsNoEnemy) {
    Place(bot_, {0, 0, 0}, 180);
    Place(player_, {1000, 0, 0});
    BotSees(player_, true);
    // A copy, so that one property at a time can be changed: first the traces are off, then the
    // mode is not a duel. The unchanged path afterwards shows that the same scene does give a yes.
    content::SniperPath path = Path();
    path.trace = false;
    EXPECT_EQ(Check(path), (std::pair<bool, std::string>{false, ""}));
    path.trace = true;
    path.mode = content::SniperPathMode::kCross;
    EXPECT_EQ(Check(path), (std::pair<bool, std::string>{false, ""}));
    EXPECT_EQ(Check(), (std::pair<bool, std::string>{true, "native-bot-state"}));

    // On the bot's side the player is no enemy of its own state, but a sight line still sees
    // him.
    std::string error;
    // The bot's state still names the player as visible, but he is now on its side, so that answer
    // is dropped. Facing away, the sight lines refuse him by the cone; once the bot is turned to
    // him they see him, as they do not ask for his team.
    ASSERT_TRUE(engine_->Server().SetTeam(player_.slot, 2, error)) << error;
    EXPECT_EQ(Check(), (std::pair<bool, std::string>{false, "outside-sight-cone"}));
    Place(bot_, {0, 0, 0}, 0);
    EXPECT_EQ(Check(), (std::pair<bool, std::string>{true, "trace-eye"}));

    // Without a ready trace service only the bot's own state can answer.
    others_.trace.SetMapGeneration(0);
    // The player is still on the bot's side, so its own state cannot answer either and the missing
    // trace service becomes the reason.
    EXPECT_EQ(Check(), (std::pair<bool, std::string>{false, "trace-unavailable"}));
}

TEST_F(SniperEngagementTest, TheReplaySummaryPrintsOnceWithTheLatestRay) {
    Place(bot_, {0, 0, 0});
    Place(player_, {1000, 0, 0});
    // The prop's near face is at x = 500 on a ray of 1000 units, which gives the fraction 0.500000
    // expected below.
    Box({500, -50, 0}, {510, 50, 200}, "prop_dynamic");
    const std::uint32_t prop = engine_->EntityLifecycle().Newest("prop_dynamic");
    // Puts the summary in the state of a running replay. Resetting the whole struct also drops the
    // ray of an earlier check, so it has to come before the check whose ray is wanted.
    const auto arm = [this] {
        ReplayTraceSummary& summary = Access::TraceSummary(*module_);
        summary = ReplayTraceSummary{};
        summary.armed = true;
        summary.pathId = "d0";
        summary.replayName = "long_peek";
        summary.checks = 3;
    };
    const std::string head =
        "[VORELIX] sniper-trace-summary path=d0 replay=long_peek reason=replay-stopped checks=3 ";

    // With the diagnostics on: the ray of the latest check and the entity it hit.
    others_.diagnostics.enabled = true;
    arm();
    EXPECT_EQ(Check(), (std::pair<bool, std::string>{false, "trace-hit-other-entity"}));
    // Set by hand, since the check called directly stores the ray but not the reason or the count:
    // the line still says checks=3.
    Access::TraceSummary(*module_).lastReason = "trace-hit-other-entity";
    Access::LogReplayTraceSummary(*module_, "replay-stopped");
    EXPECT_EQ(LogWith("sniper-trace-summary"),
              SniperSimLines{head +
                             "last=trace-hit-other-entity ray=true hit=true startSolid=false "
                             "fraction=0.500000 hitHandle=" +
                             std::to_string(prop) + " designer=prop_dynamic\n"});
    // Printing disarms the summary, so a second stop finds nothing to report.
    EXPECT_FALSE(Access::TraceSummary(*module_).armed);
    Access::LogReplayTraceSummary(*module_, "replay-stopped");
    EXPECT_EQ(LogWith("sniper-trace-summary").size(), 1u) << "printed once";

    // Not checked, or answered by the bot's own state: no ray.
    arm();
    Access::LogReplayTraceSummary(*module_, "replay-stopped");
    arm();
    BotSees(player_, true);
    EXPECT_TRUE(Check().first);
    Access::LogReplayTraceSummary(*module_, "replay-stopped");
    // The values of a summary without a ray: the full fraction 1 and the invalid handle,
    // 0xFFFFFFFF written in decimal.
    const std::string no_ray =
        " ray=false hit=false startSolid=false fraction=1.000000 hitHandle=4294967295 "
        "designer=none\n";
    // The log keeps its earlier lines, so the first is taken over as found, having been compared
    // in full above. The two new ones are equal: no ray was stored, and the reason was not set by
    // hand this time.
    EXPECT_EQ(
        LogWith("sniper-trace-summary"),
        (SniperSimLines{LogWith("sniper-trace-summary").front(), head + "last=not-checked" + no_ray,
                        head + "last=not-checked" + no_ray}));

    // With the diagnostics off the stop disarms it without a line.
    others_.diagnostics.enabled = false;
    arm();
    Access::LogReplayTraceSummary(*module_, "replay-stopped");
    EXPECT_FALSE(Access::TraceSummary(*module_).armed);
    // Still the three lines from before, although the summary was armed.
    EXPECT_EQ(LogWith("sniper-trace-summary").size(), 3u);
}

TEST_F(SniperEngagementTest, TheDuelTurnsTheBotToThePlayerArmsItAndConfirmsTheWeaponOnce) {
    // The bot north of the player, walking its path.
    Place(player_, {0, 0, 0});
    Place(bot_, {0, 1000, 0}, 45);
    const std::array<players::PlayerVector, 2> points = {players::PlayerVector{0, 1000, 0},
                                                         players::PlayerVector{0, 900, 0}};
    training::BotPathMovementStartRequest walk;
    walk.bot = &bot_;
    walk.owner = &player_;
    walk.points = points;
    walk.pathName = "d0";
    walk.speed = 100.0f;
    std::string error;
    ASSERT_TRUE(Access::PathMover(*module_).Start(walk, error)) << error;
    // The velocity and the convar start out opposite to what the duel must leave behind, as does
    // the running walk, so the checks below cannot pass by chance.
    ASSERT_TRUE(players_.SetVelocity(players::IdentityOf(bot_), {50, 0, 0}, error)) << error;
    ASSERT_TRUE(engineService_.SetConVarString("bot_dont_shoot", "1"));
    // The later weapon confirmation works only while the round is active.
    Access::SetRoundState(*module_, SniperRoundState::kActive);
    const std::int32_t weapon = Access::PreparedBot(*module_)->weaponHandle;
    ASSERT_NE(weapon, -1);
    const std::int32_t knife = GiveKnife();

    // Taken after the set-up, so that only the commands sent by the duel's start are counted.
    const std::size_t mark = CommandMark();
    Access::StartDuelCombat(*module_, player_, bot_, Path());
    EXPECT_FALSE(Access::PathMover(*module_).IsActive());
    players::PlayerVector angles{};
    ASSERT_TRUE(players_.GetViewAngles(bot_, angles, error)) << error;
    EXPECT_EQ(angles[0], 0.0f);
    // From (0, 1000) to (0, 0) the bot looks along negative y, which is yaw -90 instead of the 45
    // it was placed with. The pitch is 0 because both eyes are at the same height.
    EXPECT_FLOAT_EQ(angles[1], -90.0f);
    players::PlayerVector velocity{};
    ASSERT_TRUE(players_.GetVelocity(bot_, velocity, error)) << error;
    EXPECT_EQ(velocity, (players::PlayerVector{0, 0, 0}));
    std::int32_t pawn = -1;
    ASSERT_TRUE(players_.GetPawnHandle(bot_, pawn, error)) << error;
    EXPECT_EQ(GetField<std::uint8_t>(static_cast<std::uint32_t>(pawn), "CBaseEntity", "m_MoveType"),
              kEngageTestWalkMoveType);
    EXPECT_EQ(ActiveWeapon(bot_), weapon);
    const SniperSimLines commands = CommandsSince(mark);
    // Exactly one command: the duel's start must apply the tree anew, but not twice.
    EXPECT_EQ(
        std::count_if(commands.begin(), commands.end(),
                      [](const std::string& line) { return line.starts_with("mp_bot_ai_bt \""); }),
        1)
        << "the tree applied again";
    EXPECT_EQ(ConVar("bot_dont_shoot"), "false");
    EXPECT_EQ(Progress(65, "[Sniper] Target reached the duel point: Long / Watcher."), 1u);
    // U+2029 is the paragraph separator that divides the title from the line below it.
    EXPECT_EQ(CentreTexts(player_.slot), SniperSimLines{"Duel - Long\u2029Defeat the target"});

    // A tick later the weapon is selected once more, as the game may have switched it; once.
    Select(knife);
    Ticks(1);
    EXPECT_EQ(ActiveWeapon(bot_), weapon);
    Select(knife);
    // With the knife in hand again, three more ticks change nothing: the confirmation was spent on
    // the first tick, so a later switch by the game is left alone.
    Ticks(3);
    EXPECT_EQ(ActiveWeapon(bot_), knife);
    EXPECT_TRUE(LogWith("point-duel-weapon-confirm-failed").empty());
}

TEST_F(SniperEngagementTest, AConfirmationOfAnEarlierRoundPathOrSessionDoesNothing) {
    Place(player_, {0, 0, 0});
    Place(bot_, {0, 1000, 0});
    const std::int32_t knife = GiveKnife();
    // Each change breaks one condition the waiting confirmation looks at. The knife then stays in
    // hand, which shows that the confirmation has dropped out.
    const struct {
        const char* name;
        std::function<void()> change;
    } rows[] = {
        {"the round no longer running",
         [this] { Access::SetRoundState(*module_, SniperRoundState::kRestartScheduled); }},
        {"no path selected", [this] { Access::DropActivePath(*module_); }},
        {"another session", [this] { ++Access::MutableState(*module_).sessionId; }},
    };
    // Copied before the loop, because the second row drops the active path that Path() refers to.
    const content::SniperPath path = Path();
    const std::uint64_t session = module_->State().sessionId;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        // Session, path and round are put back for each row, since the change of the row before is
        // still in place.
        Access::MutableState(*module_).sessionId = session;
        ASSERT_TRUE(Access::SelectPath(*module_, 0, error)) << error;
        Access::SetRoundState(*module_, SniperRoundState::kActive);
        Access::StartDuelCombat(*module_, player_, bot_, path);
        // The duel's start has selected the path weapon, so the knife selected next is a real
        // change that a confirmation would undo.
        ASSERT_NE(ActiveWeapon(bot_), knife);
        Select(knife);
        row.change();
        // Two ticks, one more than the confirmation waits, so it has come due by the time the
        // weapon is read.
        Ticks(2);
        EXPECT_EQ(ActiveWeapon(bot_), knife);
    }
    // The shorter text also matches the failure line, so the dropped confirmations must not have
    // been logged as failures.
    EXPECT_TRUE(LogWith("point-duel-weapon-confirm").empty());
}

TEST_F(SniperEngagementTest, TheAnnouncementFallsBackToTheTargetAndSkipsANegativeSlot) {
    content::SniperPath path = Path();
    // The path's name and the state's are both emptied; with just one gone the other would be used
    // instead of "Target".
    path.name.clear();
    Access::MutableState(*module_).pathName.clear();
    Access::AnnounceDuelStart(*module_, players::PlayerRef{-1, player_.sessionId}, path,
                              "trace-engagement-replay");
    // Slot -1 gets no centre text, yet the progress line is still reported.
    EXPECT_TRUE(CentreTexts(player_.slot).empty());
    EXPECT_EQ(Progress(65, "[Sniper] Target reached the duel point: Long / Target."), 1u);

    // The path's name is still empty, so the state's name fills in. The different reason passed
    // here leaves the wording of both texts unchanged.
    Access::MutableState(*module_).pathName = "Kept";
    Access::AnnounceDuelStart(*module_, player_, path, "duel-start");
    EXPECT_EQ(CentreTexts(player_.slot), SniperSimLines{"Duel - Long\u2029Defeat the target"});
    EXPECT_EQ(Progress(65, "[Sniper] Target reached the duel point: Long / Kept."), 1u);
}

}  // namespace
}  // namespace vorelix::sniper
