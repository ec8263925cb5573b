// The Sniper training bot on the simulated server in the test process, with the process clock
// held: the bot asked for under the request gate, waited for, timed out after 3 s and asked for
// again by the next probe, switched from the player's side and prepared through the staged
// preparation; a dead bot waited for three times and then respawned, a scenario change
// respawning it once; the reuse of a prepared bot and each of the eleven things that end it;
// the path setup (agent model, weapon, ammunition and health, the place at the path's start
// facing the player, a replay path's refusals) and the prepared weapon's selection.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/sniper_scenario.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;

// The step by which Frame moves the held clock, 10 ms in nanoseconds. FramesUntil turns its
// millisecond limit into a frame count with it, and the timeout test allows exactly one such step
// of lateness.
constexpr std::int64_t kFrameNs = 10'000'000;
constexpr std::string_view kTModel = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kCTModel = "agents/models/ctm_sas/ctm_sas.vmdl";
constexpr std::string_view kPlacementLine = "[VORELIX] sniper-dev bot-placement source=path-start";
// The "duel" scenario's paths d0 (duel, no weapon named) and c1 (cross), both from (0 0 0) to
// (0 100 0).
constexpr std::uint64_t kDuelPath = 0;  // duel, no weapon named

// Bases are constructed in the order they are listed and destroyed in reverse, so the manual clock
// is in place before the simulated module fixture is built and outlives it. Swapping them would
// break that.
class SniperBotTest : protected SniperManualClock, public SniperModuleSimTest {
  protected:
    // Adds two scenario files to the base fixture's setup. They have to be on disk before StartOn
    // names "duel" or "ct" as its target.
    void SetUp() override {
        SniperModuleSimTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before scenes_ is used.
        if (HasFatalFailure()) {
            return;
        }
        // Shared by every path in both files: the same two places, with yaw 0 at the first and yaw
        // 90 at the second.
        const std::string points = R"("points":["setpos 0 0 0;setang 0 0 0",)"
                                   R"("setpos 0 100 0;setang 0 90 0"])";
        // An ofstream creates a file but not its directory, so this directory must already exist
        // when the files are written.
        const std::filesystem::path dir = scenes_ / "sniper" / "de_inferno";
        const std::string head = R"({"map":"de_inferno","scenarios":[{"id":")";
        const std::string spawn = R"(","playerSpawn":"setpos 0 0 0;setang 0 0 0",)";
        // The stream is a temporary that is destroyed at the end of the statement, which flushes
        // and closes the file before anything can load it.
        std::ofstream(dir / "duel.json")
            << head << "duel" << spawn << R"("paths":[{"id":"d0","mode":"duel",)" << points
            << R"(},{"id":"c1","mode":"cross",)" << points << "}]}]}";
        // This scenario asks for a CT model explicitly. The placement test pairs it with a bot on
        // T, to show that the scenario's choice and not the bot's team decides the model.
        std::ofstream(dir / "ct.json")
            << head << "ct" << spawn << R"("botModel":"CT",)"
            << R"("paths":[{"id":"m0","mode":"duel",)" << points << "}]}]}";
    }

    // A fresh start on `target` (its entry countdown holds the probes off) with the human "Ann"
    // on CT; the bot world settled unless `settle` is false.
    void StartOn(std::string_view target, bool settle = true) {
        // The assertion in here ends only this helper, so after a failed start the calling test
        // still runs on, with player_ not set by this call.
        training::StartTrainingPayload payload = Payload();
        payload.targetId = std::string(target);
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        player_ = players::IdentityOf(JoinSpawned("Ann", false, 3));
        if (settle) {
            // One second is enough to open the bot request gate: the test that passes settle as
            // false sees the gate closed first and open after this same advance.
            sniperClock_.Advance(1'000'000'000);
        }
    }
    // StartOn "duel" on `path`, with a live bot on T.
    void StartWithBot(std::uint64_t path = kDuelPath) {
        // The bot joins on team 2, opposite Ann's team 3, so no team switch stands between it and
        // its preparation. The path is selected first, so the bot is prepared for that one.
        StartOn("duel");
        std::string error;
        ASSERT_TRUE(Access::SelectPath(*module_, path, error)) << error;
        bot_ = players::IdentityOf(JoinSpawned("Bot", true, 2));
    }

    // With `apply` a suitable bot is also prepared; without it a missing bot is still asked for
    // and a prepared one reused, but nothing new is prepared. True also covers "still waiting", so
    // tests must read the module's State() to learn whether a bot is ready. A caller that doesn't
    // need the bot's identity may leave `out` null.
    bool Ensure(bool apply, players::PlayerIdentity* out = nullptr) {
        players::PlayerIdentity ignored;
        return Access::EnsureTrainingBot(*module_, player_, apply, out != nullptr ? out : &ignored);
    }

    // One frame 10 ms on: the wall-clock tasks, then, with `serverFrames_`, the server's end of
    // frame (the bots asked for join) and the sessions the plug-in opens and closes for it.
    void Frame() {
        // The clock moves before the scheduler runs, so a task that falls due at the new time runs
        // in this frame and not in the next one.
        sniperClock_.Advance(kFrameNs);
        registry_.mainScheduler.Run(sniperClock_.SteadyNanoseconds(), 128);
        // While this is off a "bot_add" is recorded but no bot joins, which is how a test plays a
        // game that never answers the request.
        if (!serverFrames_) {
            return;
        }
        engine_->Server().RunFrame();
        Sessions();
    }
    // Frames until `done` holds, at most `ms` of them; whether it held.
    bool FramesUntil(const std::function<bool()>& done, std::int64_t ms = 10'000) {
        for (std::int64_t i = 0; i < ms * 1'000'000 / kFrameNs && !done(); ++i) {
            Frame();
        }
        return done();
    }

    // Counts whole-line matches among the commands issued after `mark`, so a command with further
    // arguments doesn't count.
    std::size_t CommandCount(std::size_t mark, std::string_view line) const {
        std::size_t count = 0;
        for (const std::string& command : CommandsSince(mark)) {
            count += command == line ? 1 : 0;
        }
        return count;
    }
    // A failed lookup counts as not alive and its error text is dropped.
    bool Alive(const players::PlayerIdentity& player) {
        bool alive = false;
        std::string error;
        return players_.IsAlive(players::RefOf(player), alive, error) && alive;
    }
    // gtest's fatal assertions can't be used in a function that returns a value, so this and the
    // next two helpers record a failure and hand back their starting value: 0, null or -1.
    std::uint8_t ControllerTeam(const players::PlayerIdentity& player) {
        std::uint8_t team = 0;
        std::string error;
        EXPECT_TRUE(players_.GetControllerTeam(player, team, error)) << error;
        return team;
    }
    void* Controller(const players::PlayerIdentity& player) {
        std::int32_t handle = -1;
        void* controller = nullptr;
        std::string error;
        EXPECT_TRUE(players_.ResolveController(player, handle, controller, error)) << error;
        return controller;
    }
    std::int32_t PawnHandle(const players::PlayerIdentity& player) {
        std::int32_t handle = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(players::RefOf(player), handle, error)) << error;
        return handle;
    }
    // Runs through the recorded entity calls in order and keeps the last model set, or an empty
    // string if there was none. The calls are not filtered by entity, so use it straight after the
    // preparation under test.
    std::string LastModel() const {
        std::string model;
        for (const sim::server::EntityCall& call : engine_->EntityLifecycle().Calls()) {
            if (call.kind == sim::server::EntityCallKind::kSetModel) {
                model = call.text;
            }
        }
        return model;
    }

    // The human for whom Ensure asks. A test may put another identity here to ask on that player's
    // behalf.
    players::PlayerIdentity player_;
    // Set when a test joins a bot itself. A bot that joins through the server's own frames is
    // found in the module's state instead.
    players::PlayerIdentity bot_;
    bool serverFrames_ = false;
};

TEST_F(SniperBotTest, OnlyALivingHumanOnTOrCTGetsABot) {
    StartOn("duel");
    // Kept aside because the loop below overwrites player_, which Ensure reads.
    const players::PlayerIdentity ann = player_;
    const players::PlayerIdentity spectator = players::IdentityOf(JoinSpectator("Carol"));
    const players::PlayerIdentity bot = players::IdentityOf(JoinSpawned("Bot", true, 3));
    std::string error;
    // Leaves three different grounds for refusal: Ann is human but dead, Carol is a spectator, and
    // the third is alive on a team but a bot.
    ASSERT_TRUE(engine_->Server().Kill(ann.slot, error)) << error;
    // Taken after the start, the joins and the kill, so that only commands caused by the Ensure
    // calls can show up.
    const std::size_t mark = CommandMark();
    for (const players::PlayerIdentity& player : {ann, spectator, bot}) {
        player_ = player;
        EXPECT_FALSE(Ensure(true));
        EXPECT_EQ(module_->State().lastBotError,
                  "Sniper bot setup requires a playable human player.");
    }
    EXPECT_TRUE(CommandsSince(mark).empty());
    EXPECT_FALSE(module_->State().botBound);
}

TEST_F(SniperBotTest, ABotIsAskedForOnceTheWorldSettlesAndThenWaitedFor) {
    StartOn("duel", false);
    const std::size_t mark = CommandMark();
    // The start's kick of every bot still settles: nothing is asked for yet.
    EXPECT_TRUE(Ensure(false));
    EXPECT_EQ(Progress(26, "[Sniper] Waiting for bot request gate."), 1U);
    EXPECT_EQ(CommandCount(mark, "bot_add"), 0U);
    EXPECT_TRUE(module_->State().botProvisionPending);

    sniperClock_.Advance(1'000'000'000);
    EXPECT_TRUE(Ensure(false));
    EXPECT_EQ(Progress(26, "[Sniper] Bot requested."), 1U);
    // The whole list is compared, order included: the team is set before the bot is added, and the
    // earlier call at the closed gate issued no command at all.
    EXPECT_EQ(CommandsSince(mark), (SniperSimLines{"bot_join_team T", "bot_add"}))
        << "the side opposite the player's CT";
    EXPECT_EQ(module_->State().botRequests, 1U);
    // Outstanding: later calls wait for it and ask for nothing more.
    EXPECT_TRUE(Ensure(true));
    EXPECT_EQ(Progress(26, "[Sniper] Waiting for requested bot."), 1U);
    EXPECT_EQ(CommandCount(mark, "bot_add"), 1U);
    EXPECT_EQ(module_->State().botRequests, 1U);
    EXPECT_FALSE(module_->State().managedBotReady);
}

// Through the probes and the staged preparation: the bot asked for never comes, the watchdog
// lets the next probe ask again, that bot joins on the player's side, is switched and prepared.
TEST_F(SniperBotTest, ARequestNeverAnsweredTimesOutAfter3sAndTheNextProbeAsksAgain) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "duel";
    player_ = players::IdentityOf(JoinSpawned("Ann", false, 3));
    std::string error;
    // Entered through Reconfigure with the player already present, as this test needs the module's
    // own probes to run, and StartOn's entry countdown would hold them off.
    ASSERT_TRUE(module_->Reconfigure(payload, 9, error)) << error;
    const std::size_t mark = CommandMark();
    ASSERT_TRUE(FramesUntil([&] { return CommandCount(mark, "bot_add") == 1; }));
    // The time of the frame in which the command appeared; the 3 s are measured from here.
    const std::int64_t asked = sniperClock_.SteadyNanoseconds();
    EXPECT_EQ(Progress(26, "[Sniper] Bot requested."), 1U);

    constexpr std::string_view kTimeout =
        "[VORELIX] Sniper bot-request-timeout: Sniper bot request timed out and will be retried.";
    ASSERT_TRUE(FramesUntil([&] { return !LogWith(kTimeout).empty(); }));
    const std::int64_t waited = sniperClock_.SteadyNanoseconds() - asked;
    EXPECT_GE(waited, 3'000'000'000);
    // Time moves only in 10 ms steps, so the timeout may be noticed up to one frame after it is
    // due.
    EXPECT_LE(waited, 3'000'000'000 + kFrameNs);
    // 3 s at one probe every 250 ms makes about 12, so 10 leaves room for the probes at either
    // end.
    EXPECT_GE(Progress(26, "[Sniper] Waiting for requested bot."), 10U) << "a probe every 250 ms";
    // The timeout only gives up the old request. The second "bot_add" must come from a later
    // probe, so the count is still 1 here.
    EXPECT_EQ(CommandCount(mark, "bot_add"), 1U);
    EXPECT_EQ(module_->State().lastBotError, "Sniper bot request timed out and will be retried.");

    // 300 ms is 30 frames, just over one probe interval, so the very next probe has to be the one
    // that asks again.
    ASSERT_TRUE(FramesUntil([&] { return CommandCount(mark, "bot_add") == 2; }, 300));
    EXPECT_EQ(module_->State().botRequests, 2U);
    EXPECT_EQ(LogWith(kTimeout).size(), 1U);

    // The game answers now, putting the bots on the player's side.
    engine_->Game().SetBotJoin({0, true});
    // Switched on only now: with server frames from the start, the first request would have been
    // answered and never timed out.
    serverFrames_ = true;
    ASSERT_TRUE(FramesUntil([&] { return module_->State().botPreparations == 1; }, 2'000));
    // This bot joined through the server and not through JoinSpawned, so bot_ is unset and the
    // module's published identity is the one to use.
    const players::PlayerIdentity bot = module_->State().publishedBot;
    EXPECT_TRUE(module_->State().botBound);
    EXPECT_EQ(Progress(28, "[Sniper] Waiting for bot team switch."), 1U);
    // It joined on Ann's side, team 3, and had to be moved to team 2 before it was prepared.
    EXPECT_EQ(ControllerTeam(bot), 2);
    EXPECT_EQ(module_->State().botModels, 1U);
}

TEST_F(SniperBotTest, ADeadBotIsWaitedForThreeTimesThenRespawnedAndAScenarioChangeRespawnsOnce) {
    StartWithBot();
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(bot_.slot, error)) << error;
    constexpr std::string_view kSpawn = "[Sniper] Waiting for bot spawn.";
    // Each of the first three calls adds one wait message and leaves the bot dead, so the message
    // count equals the number of the pass.
    for (std::size_t wait = 1; wait <= 3; ++wait) {
        EXPECT_TRUE(Ensure(true));
        EXPECT_EQ(Progress(30, kSpawn), wait);
        EXPECT_FALSE(Alive(bot_)) << "the game is given its time";
    }
    // The fourth call reports the wait once more but also respawns the bot. It does not prepare it
    // in the same call, so the provision stays pending and the bot is not yet ready.
    EXPECT_TRUE(Ensure(true));
    EXPECT_EQ(Progress(30, kSpawn), 4U);
    EXPECT_TRUE(Alive(bot_));
    EXPECT_TRUE(module_->State().botProvisionPending);
    EXPECT_FALSE(module_->State().managedBotReady);
    players::PlayerIdentity out;
    // The respawn keeps the same bot: slot and session are those of the one that was killed, and
    // no replacement was taken.
    EXPECT_TRUE(Ensure(false, &out));
    EXPECT_EQ(out.slot, bot_.slot);
    EXPECT_EQ(out.sessionId, bot_.sessionId);

    // A scenario change respawns the living bot once.
    Access::SetScenarioRespawnPending(*module_);
    // The first call spends the pending flag on the respawn and stops there; the next one prepares
    // the bot. The message count staying at 1 shows that the flag was used up.
    EXPECT_TRUE(Ensure(true));
    EXPECT_EQ(Progress(30, "[Sniper] Waiting for bot scenario respawn."), 1U);
    EXPECT_FALSE(module_->State().managedBotReady);
    EXPECT_TRUE(Ensure(true));
    EXPECT_TRUE(module_->State().managedBotReady);
    EXPECT_EQ(Progress(30, "[Sniper] Waiting for bot scenario respawn."), 1U);
    EXPECT_TRUE(LogWith("bot provisioning failed").empty());
}

// Each row prepares a bot, changes one thing and asks again without `apply`. The number in a row's
// name is the condition it breaks. Most rows alter the record or the session state, the others the
// simulated game itself.
TEST_F(SniperBotTest, APreparedBotIsReusedUntilAnyOfElevenThingsChanges) {
    struct Row {
        const char* name;
        // Receives the prepared bot's record and the session state. The row that resets the record
        // must not touch its first argument, since the reference is dead from then on.
        std::function<void(PreparedTrainingBotState&, SniperSessionState&)> change;
        bool reused;
    };
    const std::vector<Row> rows = {
        {"nothing changed", [](auto&, auto&) {}, true},
        {"ids in other letter case",
         [](PreparedTrainingBotState& r, auto&) {
             // Scenario and path ids are matched without regard to case, so "DUEL" still counts as
             // the scenario "duel".
             r.scenarioId = "DUEL";
             r.pathId = "D0";
         },
         true},
        {"1: not ready", [](auto&, SniperSessionState& s) { s.managedBotReady = false; }, false},
        {"1: no record", [this](auto&, auto&) { Access::PreparedBot(*module_).reset(); }, false},
        {"2: the slot is a human now",
         [this](auto&, auto&) {
             // Ends the bot's session and opens a human one in the same slot, so the slot number
             // alone would still match the record.
             players_.EndSession(bot_.slot);
             players_.BeginSession(bot_.slot, 76561198000000077ULL, false);
         },
         false},
        {"3: dead",
         [this](auto&, auto&) {
             std::string error;
             // A failed assertion leaves only the lambda; the HasFatalFailure check after
             // row.change is what stops the test.
             ASSERT_TRUE(engine_->Server().Kill(bot_.slot, error)) << error;
         },
         false},
        {"4: no PlayerPawn",
         [this](auto&, auto&) {
             Write<std::uint32_t>(Controller(bot_), "CCSPlayerController", "m_hPlayerPawn",
                                  0xFFFFFFFFU);
         },
         false},
        {"5: another session", [](PreparedTrainingBotState& r, auto&) { ++r.sessionId; }, false},
        {"5: another bot", [](PreparedTrainingBotState& r, auto&) { ++r.bot.sessionId; }, false},
        {"6: another pawn",
         [this](PreparedTrainingBotState& r, auto&) { r.pawnHandle = PawnHandle(player_); }, false},
        {"7: another scenario", [](PreparedTrainingBotState& r, auto&) { r.scenarioId = "ct"; },
         false},
        {"7: another path", [](PreparedTrainingBotState& r, auto&) { r.pathId = "c1"; }, false},
        {"8: another movement",
         [](PreparedTrainingBotState& r, auto&) {
             r.movement = content::SniperPathMovement::kReplay;
         },
         false},
        {"9: another weapon",
         [](PreparedTrainingBotState& r, auto&) { r.weaponKey = "weapon_awp"; }, false},
        {"10: the weapon gone",
         [this](PreparedTrainingBotState& r, auto&) {
             // Removes the weapon entity while the record keeps its handle, so the handle has to
             // be looked up again to notice.
             ASSERT_TRUE(engine_->Entities().Remove(static_cast<std::uint32_t>(r.weaponHandle)));
         },
         false},
        {"11: the selection moved on", [](auto&, SniperSessionState& s) { s.pathId = "c1"; },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows kill bots and remove entities, so each gets a new fixture. The calls stay paired:
        // the first TearDown undoes gtest's own SetUp, and gtest's final TearDown undoes the last
        // SetUp made here.
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        StartWithBot();
        ASSERT_TRUE(Ensure(true)) << module_->State().lastBotError;
        ASSERT_TRUE(module_->State().managedBotReady);
        // Fatal on purpose, because the next line dereferences the optional record.
        ASSERT_TRUE(Access::PreparedBot(*module_).has_value());
        row.change(*Access::PreparedBot(*module_), Access::MutableState(*module_));
        ASSERT_FALSE(HasFatalFailure());
        // True for every row, since a bot that can't be reused is merely waited for. The counters
        // and flags below tell the two outcomes apart.
        EXPECT_TRUE(Ensure(false)) << module_->State().lastBotError;
        EXPECT_EQ(module_->State().botReuses, row.reused ? 1U : 0U);
        EXPECT_EQ(module_->State().managedBotReady, row.reused);
        EXPECT_EQ(module_->State().botProvisionPending, !row.reused);
        // A record that no longer fits is dropped and not kept beside the pending provision.
        EXPECT_EQ(Access::PreparedBot(*module_).has_value(), row.reused);
        // The single preparation is the one made by Ensure(true) above.
        EXPECT_EQ(module_->State().botPreparations, 1U) << "a reuse or a wait prepares nothing";
    }
}

TEST_F(SniperBotTest, APointPathArmsPlacesAndTurnsTheBotTowardsThePlayer) {
    struct Row {
        const char* name;
        const char* scenario;
        content::SniperPathMode mode;
        std::string weapon;
        std::vector<std::array<float, 4>> points;  // x, y, z, yaw
        bool playerAlive;                          // at (100 100 0)
        std::int32_t health;
        std::string weaponClass;
        std::int32_t clip;
        std::int32_t reserve;
        float yaw;
        std::string_view model;
    };
    // The expected yaw follows from the positions. A living player at (100 100) seen from (0 0)
    // gives 45, whatever yaw the points carry. With the player dead, the way from (10 0) to (10
    // -100) gives -90. A single point has no direction, so its own 135 stands. An empty weapon
    // means weapon_ak47.
    const std::vector<Row> rows = {
        {"duel without a weapon",
         "duel",
         content::SniperPathMode::kDuel,
         "",
         {{0, 0, 0, 0}, {0, 100, 0, 90}},
         true,
         100,
         "weapon_ak47",
         30,
         90,
         45.0F,
         kTModel},
        {"cross with the AWP, the player dead",
         "duel",
         content::SniperPathMode::kCross,
         "weapon_awp",
         {{10, 0, 0, 0}, {10, -100, 0, 0}},
         false,
         20,
         "weapon_awp",
         5,
         30,
         -90.0F,
         kTModel},
        {"a secondary, one point, the player dead",
         "duel",
         content::SniperPathMode::kDuel,
         "weapon_deagle",
         {{0, 0, 0, 135}},
         false,
         100,
         "weapon_deagle",
         7,
         35,
         135.0F,
         kTModel},
        {"the scenario's CT model on a T bot",
         "ct",
         content::SniperPathMode::kDuel,
         "",
         {{0, 0, 0, 0}, {0, 100, 0, 0}},
         true,
         100,
         "weapon_ak47",
         30,
         90,
         45.0F,
         kCTModel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        others_.diagnostics.enabled = true;
        StartOn(row.scenario);
        bot_ = players::IdentityOf(JoinSpawned("Bot", true, 2));
        std::string error;
        // The player is placed before he may be killed, so the dead rows differ from the living
        // ones by his state and not by his position.
        ASSERT_TRUE(players_.TeleportPosition(player_, {100, 100, 0}, error)) << error;
        if (!row.playerAlive) {
            ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
        }
        // Built by hand and passed straight in, so the points in the scenario files play no part;
        // the scenario still decides the bot's model.
        content::SniperPath path;
        path.id = "hand";
        path.mode = row.mode;
        path.weapon = row.weapon;
        for (const std::array<float, 4>& p : row.points) {
            // The reference is used only until the end of this pass, because the next emplace_back
            // may move the elements.
            training::TrainingPose& pose = path.points.emplace_back();
            pose.position = {p[0], p[1], p[2]};
            // The yaw is the middle component, the same index that is read back from the view
            // angles below.
            pose.angles = {0, p[3], 0};
        }
        // The log lives across the rows.
        const std::size_t placedBefore = LogWith(kPlacementLine).size();
        std::int32_t weapon = -1;
        ASSERT_TRUE(Access::PrepareBotForPath(*module_, bot_, player_, path, &weapon, error))
            << error;
        EXPECT_EQ(module_->State().botModels, 1U);
        EXPECT_EQ(module_->State().botPreparations, 1U);
        EXPECT_EQ(LastModel(), row.model);
        // The weapon alone, in hand, loaded as the catalogue says.
        EXPECT_EQ(Weapons(players::RefOf(bot_)), SniperSimLines{row.weaponClass});
        std::int32_t active = -1;
        EXPECT_TRUE(players_.GetActiveWeapon(players::RefOf(bot_), active, error)) << error;
        EXPECT_EQ(active, weapon);
        const auto handle = static_cast<std::uint32_t>(weapon);
        EXPECT_EQ(GetField<std::int32_t>(handle, "CBasePlayerWeapon", "m_iClip1"), row.clip);
        // The extra parentheses are needed: without them the preprocessor would split the macro's
        // arguments at the comma inside the template's angle brackets.
        EXPECT_EQ((GetField<std::array<std::int32_t, 2>>(handle, "CBasePlayerWeapon",
                                                         "m_pReserveAmmo")[0]),
                  row.reserve);
        EXPECT_EQ(GetField<std::int32_t>(static_cast<std::uint32_t>(PawnHandle(bot_)),
                                         "CBaseEntity", "m_iHealth"),
                  row.health);
        // At the first point, facing the player, else along the path, else the point's yaw.
        players::PlayerVector position{};
        players::PlayerVector angles{};
        EXPECT_TRUE(players_.GetPosition(players::RefOf(bot_), position, error)) << error;
        EXPECT_TRUE(players_.GetViewAngles(players::RefOf(bot_), angles, error)) << error;
        // The position is copied from the point and can be compared exactly, while the yaw may be
        // computed and gets a small tolerance.
        EXPECT_EQ(position,
                  (players::PlayerVector{row.points[0][0], row.points[0][1], row.points[0][2]}));
        EXPECT_NEAR(angles[1], row.yaw, 0.01F);
        const SniperSimLines placed = LogWith(kPlacementLine);
        // Exactly one new line for this row. The assertion is fatal because back() needs a line to
        // exist.
        ASSERT_EQ(placed.size(), placedBefore + 1);
        EXPECT_NE(placed.back().find(" path=hand "), std::string::npos) << placed.back();
    }
}

TEST_F(SniperBotTest, AReplayPathNeedsItsRecordingPrepared) {
    others_.diagnostics.enabled = true;
    others_.diagnostics.slowThresholdUs = 0;
    StartOn("duel");
    bot_ = players::IdentityOf(JoinSpawned("Bot", true, 2));
    content::SniperPath path;
    path.id = "r";
    path.movement = content::SniperPathMovement::kReplay;
    struct Row {
        std::string replay;
        std::string error;
    };
    // The two refusals come at different stages: an empty name is turned down before any load is
    // tried, a named recording only after one.
    for (const Row& row : {Row{"", "Sniper replay path has no replay recording name."},
                           Row{"rec", "Sniper replay recording is not prepared."}}) {
        SCOPED_TRACE(row.replay);
        path.replay = row.replay;
        // Starts at a value that is neither valid nor the expected one, to prove that a refusal
        // resets the output to -1.
        std::int32_t weapon = 7;
        std::string error;
        EXPECT_FALSE(Access::PrepareBotForPath(*module_, bot_, player_, path, &weapon, error));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(weapon, -1);
    }
    // Both attempts set the model before they were refused, which gives two models and no
    // completed preparation.
    EXPECT_EQ(module_->State().botModels, 2U) << "the model stays on the bot";
    EXPECT_EQ(module_->State().botPreparations, 0U);
    const SniperSimLines traced = LogWith("step=replay-load");
    // One load step for two attempts: the row without a name never got that far.
    ASSERT_EQ(traced.size(), 1U);
    EXPECT_NE(traced[0].find("result=not-prepared"), std::string::npos) << traced[0];
}

TEST_F(SniperBotTest, ThePreparedWeaponIsSelectedOnlyWhileItsRecordHolds) {
    StartWithBot();
    ASSERT_TRUE(Ensure(true)) << module_->State().lastBotError;
    // The active path is "d0", which names no weapon, while the record holds the weapon the bot
    // was really given. The rows vary one side or the other.
    const content::SniperPath& active = Access::ActivePath(*module_);
    struct Row {
        const char* name;
        std::function<void(std::optional<PreparedTrainingBotState>&)> change;
        std::string weapon;  // the path's
        // Added to the bot's session id: 1 gives an identity in the same slot but of another
        // session.
        std::int32_t botSessionShift;
        std::string error;  // empty: selected
    };
    const std::string stale = "Sniper prepared Bot weapon is stale.";
    // A record that exists but doesn't fit is reported as stale, a missing one as unavailable. An
    // empty weapon and "WEAPON_AK47" both fit the prepared AK-47, as the name is compared without
    // regard to case.
    const std::vector<Row> rows = {
        {"as prepared", [](auto&) {}, "", 0, ""},
        {"the weapon named in other letter case", [](auto&) {}, "WEAPON_AK47", 0, ""},
        {"another weapon named", [](auto&) {}, "weapon_awp", 0, stale},
        {"another bot", [](auto&) {}, "", 1, stale},
        {"prepared on a replay path",
         [](auto& r) { r->movement = content::SniperPathMovement::kReplay; }, "", 0, stale},
        {"the weapon gone", [](auto& r) { r->weaponHandle = -1; }, "", 0, stale},
        {"no record", [](auto& r) { r.reset(); }, "", 0,
         "Sniper prepared Bot weapon is unavailable."},
    };
    const std::optional<PreparedTrainingBotState> prepared = Access::PreparedBot(*module_);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Restores the record before each row. That is enough here, with no new fixture, because
        // the rows change only the record and local copies.
        Access::PreparedBot(*module_) = prepared;
        row.change(Access::PreparedBot(*module_));
        content::SniperPath path = active;
        path.weapon = row.weapon;
        players::PlayerIdentity bot = bot_;
        bot.sessionId += static_cast<std::uint64_t>(row.botSessionShift);
        // Starts with a text so that a successful selection has to clear it; an empty expected
        // error therefore checks more than the return value.
        std::string error = "old";
        EXPECT_EQ(Access::SelectPreparedBotWeapon(*module_, bot, path, error), row.error.empty());
        EXPECT_EQ(error, row.error);
    }
}

}  // namespace
}  // namespace vorelix::sniper
