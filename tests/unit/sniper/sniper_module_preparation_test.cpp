// The Sniper module's staged path preparation on the simulated server, with the process clock
// held: one stage per drain pass, the failures F1 to F20 that the stages of this build can reach
// (each one's line, last error and the preparation left idle under a new generation), stale
// tickets doing nothing at every stage, a second start superseding the first, the replay
// recording from the store's cache, from its worker (late, never, failed) under the 5 s
// watchdog, a point path dropping a prepared recording, and the synchronous form's refusal of
// a replay path.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "os/clock.h"
#include "sniper/sniper_preparation_failures.h"
#include "unit/content/replay_fixture.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;
using Stage = SniperModuleAccess::PreparationStage;

constexpr std::string_view kReason = "manual-restart";
// The "rep" scenario's paths: r0 replays a recording the scene root holds, r1 one it does not,
// r2 one whose name the replay store refuses (nothing is left of ".json" once its ending is
// cut); p3 and p4 are point paths.
constexpr std::uint64_t kLoadablePath = 0;
constexpr std::uint64_t kMissingPath = 1;
constexpr std::uint64_t kRefusedNamePath = 2;
constexpr std::uint64_t kPointPath = 3;
constexpr std::uint64_t kOtherPointPath = 4;
constexpr std::uint64_t kPathCount = 5;

constexpr std::int64_t kPassStepNs = 2'000'000;

// Holds the replay store's worker before each load until the test opens it.
struct ReplayWorkerGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

class SniperPreparationTest : protected SniperManualClock, public SniperModuleSimTest {
  protected:
    void SetUp() override {
        {
            std::lock_guard lock(gate_.mutex);
            gate_.open = false;
        }
        SniperModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        WriteReplayScene();
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "rep";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        ASSERT_EQ(module_->State().scenarioId, "rep");
        const players::PlayerRef joined = JoinSpawned("A", false);
        player_ = players::PlayerIdentity{joined.slot, -1, joined.sessionId};
        logMark_ = log_.lines().size();
    }

    void TearDown() override {
        // A worker held in the gate would keep the store's shutdown waiting.
        gate_.Open();
        SniperModuleSimTest::TearDown();
    }

    void WriteReplayScene() {
        const std::filesystem::path dir = scenes_ / "sniper" / "de_inferno";
        std::filesystem::create_directories(dir / "replays");
        const std::string points =
            R"("points":["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 90 0"])";
        std::ofstream(dir / "rep.json")
            << R"({"map":"de_inferno","scenarios":[{"id":"rep","playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[)"
            << R"({"id":"r0","movement":"replay","replay":"ok1"},)"
            << R"({"id":"r1","movement":"replay","replay":"gone"},)"
            << R"({"id":"r2","movement":"replay","replay":".json"},)"
            << R"({"id":"p3",)" << points << "},"
            << R"({"id":"p4",)" << points << "}]}]}";
        std::ofstream(dir / "replays" / "ok1.json") << content::testing::TestDocument("de_inferno");
    }

    // The worker waits in the gate before each load from now on.
    void HoldReplayWorker() {
        Access::ReplayFiles(*module_).SetWorkerLoadHook([gate = &gate_] { gate->Wait(); });
    }

    // One scheduler pass a little later than the last.
    void Pass(int passes = 1) {
        for (int i = 0; i < passes; ++i) {
            sniperClock_.Advance(kPassStepNs);
            registry_.mainScheduler.Run(sniperClock_.SteadyNanoseconds(), 128);
        }
    }
    // The clock moved on by `ns` in one step, then a pass.
    void Wall(std::int64_t ns) {
        sniperClock_.Advance(ns);
        registry_.mainScheduler.Run(sniperClock_.SteadyNanoseconds(), 128);
    }
    // Waits for the store's worker to post its result, then runs it on this (the game) thread.
    void DeliverReplayLoad() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!others_.dispatcher.HasQueued()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the replay load never came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        others_.dispatcher.Drain();
    }

    bool Start(std::optional<std::uint64_t> path, std::string_view reason = kReason) {
        std::string error;
        const bool queued =
            Access::QueueActivePathPreparation(*module_, player_, reason, path, error);
        EXPECT_TRUE(queued) << error;
        return queued;
    }
    // A preparation on a point path past its begin and replay stages, the player stage they
    // handed over to taken out of the queue: running, with nothing queued, so that the test
    // queues the stage it drives.
    void ReachPlayerHandOver() {
        ASSERT_TRUE(Start(kPointPath));
        Pass(2);
        ASSERT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
        Access::PreparationQueue(*module_).Clear();
        ASSERT_EQ(Word("preparing"), "yes");
    }
    void QueueStage(Stage stage) {
        std::string error;
        ASSERT_TRUE(Access::QueueStage(
            *module_, stage, Access::CurrentTicket(*module_, player_, std::string(kReason)), error))
            << error;
    }
    void RefuseStage(std::string_view refused) {
        Access::PreparationQueue(*module_).SetAdmissionHook(
            [refused = std::string(refused)](std::string_view name) { return name != refused; });
    }
    // The player dies. His death arms the ready probes of a death the round does not judge;
    // they are forgotten, so that what is armed afterwards the preparation's failure armed.
    void KillPlayer() {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
        Access::ForgetReadyProbes(*module_);
    }

    std::string Word(std::string_view key) const {
        const std::string line = module_->StatusLine();
        const std::string prefix = " " + std::string(key) + "=";
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos) {
            return "absent";
        }
        const std::size_t from = at + prefix.size();
        return line.substr(from, line.find(' ', from) - from);
    }
    // The printed lines of the preparation's events since the session started.
    SniperSimLines PreparationLines() const {
        SniperSimLines found;
        const std::vector<std::string>& lines = log_.lines();
        for (std::size_t i = logMark_; i < lines.size(); ++i) {
            if (lines[i].starts_with("[VORELIX] Sniper path-prepare")) {
                found.push_back(lines[i].ends_with('\n') ? lines[i].substr(0, lines[i].size() - 1)
                                                         : lines[i]);
            }
        }
        return found;
    }

    ReplayWorkerGate gate_;
    players::PlayerIdentity player_;
    std::size_t logMark_ = 0;
};

TEST_F(SniperPreparationTest, EachReachableFailureLogsItsLineKeepsItsTextAndEndsThePreparation) {
    struct Case {
        SniperPreparationFailure id;
        std::function<void()> arrange;  // runs until the failure
        std::string code;
        std::string detail;
    };
    const std::string scheduling_player = "Sniper staged player preparation scheduling failed.";
    const std::string stale = "Sniper training player is stale.";
    const std::string unavailable = "Sniper active path is unavailable.";
    const std::vector<Case> cases = {
        {SniperPreparationFailure::kReplayPathUnavailable,
         [this] {
             ASSERT_TRUE(Start(kPointPath));
             Pass();
             Access::DropActivePath(*module_);
             Pass();
         },
         "path-prepare-replay-failed", unavailable},
        {SniperPreparationFailure::kReplayRecordingUnavailable,
         [this] {
             ASSERT_TRUE(Start(kRefusedNamePath));
             Pass(2);
         },
         "path-prepare-replay-failed", "Sniper replay name cannot be empty."},
        {SniperPreparationFailure::kReplayResumeRefused,
         [this] {
             RefuseStage("sniper.path-prepare.player");
             ASSERT_TRUE(Start(kPointPath));
             Pass(2);
         },
         "path-prepare-resume-failed", scheduling_player},
        {SniperPreparationFailure::kReplayLoadStalePath,
         [this] {
             HoldReplayWorker();
             ASSERT_TRUE(Start(kLoadablePath));
             Pass(2);
             std::string error;
             ASSERT_TRUE(Access::SelectPath(*module_, kPointPath, error)) << error;
             gate_.Open();
             DeliverReplayLoad();
         },
         "path-prepare-replay-failed", "Sniper replay load completed for a stale path."},
        {SniperPreparationFailure::kReplayLoadResumeRefused,
         [this] {
             RefuseStage("sniper.path-prepare.player");
             ASSERT_TRUE(Start(kLoadablePath));
             Pass(2);
             DeliverReplayLoad();
         },
         "path-prepare-resume-failed", scheduling_player},
        {SniperPreparationFailure::kReplayLoadFailed,
         [this] {
             ASSERT_TRUE(Start(kMissingPath));
             Pass(2);
             DeliverReplayLoad();
         },
         "path-prepare-replay-failed", ""},
        {SniperPreparationFailure::kReplayLoadTimedOut,
         [this] {
             HoldReplayWorker();
             ASSERT_TRUE(Start(kLoadablePath));
             Pass(3);
             Wall(5'000'000'000);
         },
         "path-prepare-replay-timeout",
         "Sniper replay async load timed out before path preparation could continue. "
         "Replay=ok1. Reason=manual-restart."},
        {SniperPreparationFailure::kReplayLoadTimedOutStale,
         [this] {
             HoldReplayWorker();
             ASSERT_TRUE(Start(kLoadablePath));
             Pass(3);
             std::string error;
             ASSERT_TRUE(Access::SelectPath(*module_, kPointPath, error)) << error;
             Wall(5'000'000'000);
         },
         "path-prepare-replay-timeout", "Sniper replay async load timed out for a stale path."},
        {SniperPreparationFailure::kBoundaryPathUnavailable,
         [this] {
             ReachPlayerHandOver();
             QueueStage(Stage::kBoundary);
             Access::DropActivePath(*module_);
             Pass();
         },
         "path-prepare-player-boundary-failed", unavailable},
        {SniperPreparationFailure::kBoundaryPlayerStale,
         [this] {
             ReachPlayerHandOver();
             QueueStage(Stage::kBoundary);
             KillPlayer();
             Pass();
         },
         "path-prepare-player-boundary-failed", stale},
        {SniperPreparationFailure::kBoundaryBotStageRefused,
         [this] {
             ReachPlayerHandOver();
             RefuseStage("sniper.path-prepare.bot");
             QueueStage(Stage::kBoundary);
             Pass();
         },
         "path-prepare-bot-schedule-failed", "Sniper staged bot preparation scheduling failed."},
        {SniperPreparationFailure::kBotApplyPathUnavailable,
         [this] {
             ReachPlayerHandOver();
             QueueStage(Stage::kBotApply);
             Access::DropActivePath(*module_);
             Pass();
         },
         "path-prepare-bot-apply-failed", unavailable},
        {SniperPreparationFailure::kBotApplyPlayerStale,
         [this] {
             ReachPlayerHandOver();
             QueueStage(Stage::kBotApply);
             KillPlayer();
             Pass();
         },
         "path-prepare-bot-apply-failed", stale},
        {SniperPreparationFailure::kBotApplyFreezeRefused,
         [this] {
             ReachPlayerHandOver();
             RefuseStage("sniper.path-prepare.freeze");
             JoinSpawned("Bot", true, 2);
             Access::ForgetReadyProbes(*module_);  // the ones the bot's spawn armed
             QueueStage(Stage::kBotApply);
             Pass();
         },
         "path-prepare-freeze-schedule-failed",
         "Sniper staged freeze preparation scheduling failed."},
        {SniperPreparationFailure::kFreezePathUnavailable,
         [this] {
             ReachPlayerHandOver();
             Access::SetManagedBotReady(*module_, true);
             QueueStage(Stage::kFreeze);
             Access::DropActivePath(*module_);
             Pass();
         },
         "path-prepare-freeze-failed", unavailable},
        {SniperPreparationFailure::kFreezePlayerStale,
         [this] {
             ReachPlayerHandOver();
             Access::SetManagedBotReady(*module_, true);
             QueueStage(Stage::kFreeze);
             KillPlayer();
             Pass();
         },
         "path-prepare-freeze-failed", stale},
        {SniperPreparationFailure::kFreezeBotStale,
         [this] {
             ReachPlayerHandOver();
             Access::SetManagedBotReady(*module_, true);
             QueueStage(Stage::kFreeze);
             Pass();
         },
         "path-prepare-freeze-failed", "Sniper managed bot is stale."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("F" + std::to_string(static_cast<int>(c.id)));
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The start's own player probe forgotten: what is armed afterwards the failure armed.
        Access::ForgetReadyProbes(*module_);
        c.arrange();
        ASSERT_FALSE(HasFatalFailure());
        const SniperSimLines lines = PreparationLines();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
        const std::string prefix = "[VORELIX] Sniper " + c.code + ": ";
        ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        const std::string detail = lines[0].substr(prefix.size());
        if (c.detail.empty()) {
            // The replay store's own sentence about the replay it could not load.
            EXPECT_TRUE(detail.starts_with("Sniper ")) << detail;
            EXPECT_NE(detail.find("gone"), std::string::npos) << detail;
        } else {
            EXPECT_EQ(detail, c.detail);
        }
        EXPECT_EQ(module_->State().lastError, detail);
        const SniperPreparationFailureRow& row = SniperPreparationFailureRowOf(c.id);
        EXPECT_EQ(c.code, row.code);
        const auto [player_probe, bot_probe] = Access::ReadyProbesPending(*module_);
        EXPECT_EQ(player_probe, row.playerProbe);
        EXPECT_EQ(bot_probe, row.botProbe);
        EXPECT_EQ(Word("preparing"), "no");
        EXPECT_EQ(Word("replayLoad"), "idle");
        EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
        Access::PreparationQueue(*module_).SetAdmissionHook(nullptr);
    }
}

TEST_F(SniperPreparationTest, AStageWhoseTicketIsNoLongerCurrentDoesNothing) {
    ReachPlayerHandOver();
    Access::SetManagedBotReady(*module_, true);
    const std::uint64_t generation = Access::PreparationGeneration(*module_);
    PathPreparationTicket old = Access::CurrentTicket(*module_, player_, std::string(kReason));
    old.generation = generation - 1;
    PathPreparationTicket other_session = Access::CurrentTicket(*module_, player_, "x");
    other_session.sessionId = 4;
    const std::string path = module_->State().pathId;
    const std::string last_error = module_->State().lastError;
    for (const Stage stage : {Stage::kBegin, Stage::kReplay, Stage::kBoundary, Stage::kBot,
                              Stage::kBotApply, Stage::kFreeze}) {
        SCOPED_TRACE(static_cast<int>(stage));
        for (const PathPreparationTicket& ticket : {old, other_session}) {
            Access::RunStage(*module_, stage, ticket);
            EXPECT_EQ(Access::PreparationGeneration(*module_), generation);
            EXPECT_EQ(Word("preparing"), "yes");
            EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
            EXPECT_EQ(module_->State().pathId, path);
            EXPECT_EQ(module_->State().lastError, last_error);
            std::string error;
            EXPECT_FALSE(Access::QueueStage(*module_, stage, ticket, error));
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_TRUE(PreparationLines().empty());
}

TEST_F(SniperPreparationTest, TheStagesRunOnePerPassAndOnlyTheLatestStartActs) {
    // The first start's stages are dropped before they run.
    ASSERT_TRUE(Start(kPointPath));
    ASSERT_TRUE(Start(kOtherPointPath));
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 2u);
    Pass();
    EXPECT_EQ(module_->State().pathId, "p4");
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    Pass();
    // The replay stage handed over to the player stage.
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    EXPECT_EQ(module_->State().pathId, "p4");

    // The bot stage with no bot yet completes the preparation with the bot pending; a bot-only
    // start runs the bot stage alone.
    std::string error;
    ASSERT_TRUE(Access::QueueBotPathPreparation(*module_, player_, "bot-ready-probe", error))
        << error;
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    Pass();
    EXPECT_EQ(Word("preparing"), "no");
    EXPECT_TRUE(PreparationLines().empty());

    // The requested index must name a path of the scenario; the player probe is to retry.
    Access::ForgetReadyProbes(*module_);
    ASSERT_TRUE(Start(kPathCount));
    Pass();
    EXPECT_EQ(Access::ReadyProbesPending(*module_), std::make_pair(true, false));
    EXPECT_EQ(PreparationLines(), SniperSimLines{"[VORELIX] Sniper path-prepare-begin-failed: "
                                                 "Sniper scenario has no usable path."});
    EXPECT_EQ(module_->State().lastError, "Sniper scenario has no usable path.");
    EXPECT_EQ(Word("preparing"), "no");
}

TEST_F(SniperPreparationTest, TheBoundaryAndBotStagesHandOverByTheBotsState) {
    // The boundary stage hands over to the bot stage; with no bot yet that one completes.
    ReachPlayerHandOver();
    QueueStage(Stage::kBoundary);
    Pass();
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    Pass();
    EXPECT_EQ(Word("preparing"), "no");
    EXPECT_TRUE(PreparationLines().empty());

    struct Case {
        const char* name;
        bool bot;             // a live bot on the other side joined, a point path in play
        const char* refused;  // a stage the queue refuses, or null
        std::function<void()> underway;  // after the start, before the bot stage's pass
        int passes;
        std::string line;
        std::pair<bool, bool> probes;  // player, bot
    };
    const std::vector<Case> cases = {
        {"a bot to prepare: the bot apply stage, refused",
         true,
         "sniper.path-prepare.bot.apply",
         [] {},
         1,
         "[VORELIX] Sniper path-prepare-bot-apply-schedule-failed: Sniper staged bot apply "
         "scheduling failed.",
         {false, true}},
        {"a bot prepared: the freeze stage, refused",
         true,
         "sniper.path-prepare.freeze",
         [] {},
         2,
         "[VORELIX] Sniper path-prepare-freeze-schedule-failed: Sniper staged freeze "
         "preparation scheduling failed.",
         {false, true}},
        {"player died",
         false,
         nullptr,
         [this] { KillPlayer(); },
         1,
         "[VORELIX] Sniper path-prepare-bot-failed: Sniper training player is stale.",
         {true, false}},
        {"path gone",
         false,
         nullptr,
         [this] { Access::DropActivePath(*module_); },
         1,
         "[VORELIX] Sniper path-prepare-bot-failed: Sniper active path is unavailable.",
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        if (c.bot) {
            std::string error;
            ASSERT_TRUE(Access::SelectPath(*module_, kPointPath, error)) << error;
            JoinSpawned("Bot", true, 2);
        }
        Access::ForgetReadyProbes(*module_);
        if (c.refused != nullptr) {
            RefuseStage(c.refused);
        }
        std::string error;
        ASSERT_TRUE(Access::QueueBotPathPreparation(*module_, player_, "bot-ready-probe", error))
            << error;
        c.underway();
        Pass(c.passes);
        EXPECT_EQ(PreparationLines(), SniperSimLines{c.line});
        EXPECT_EQ(Access::ReadyProbesPending(*module_), c.probes);
        EXPECT_EQ(Word("preparing"), "no");
        EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    }
}

TEST_F(SniperPreparationTest, TheStartsRefuseWhatTheyCannotPrepare) {
    std::string error;
    Access::PreparationQueue(*module_).SetAdmissionHook(
        [](std::string_view name) { return name != "sniper.path-prepare.replay"; });
    const std::uint64_t generation = Access::PreparationGeneration(*module_);
    EXPECT_FALSE(Access::QueueActivePathPreparation(*module_, player_, kReason, kPointPath, error));
    EXPECT_EQ(error, "Sniper staged path preparation scheduling failed.");
    EXPECT_EQ(Word("preparing"), "no");
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    EXPECT_GT(Access::PreparationGeneration(*module_), generation);
    Access::PreparationQueue(*module_).SetAdmissionHook(nullptr);

    const players::PlayerIdentity gone{player_.slot, -1, player_.sessionId + 1};
    EXPECT_FALSE(Access::QueueActivePathPreparation(*module_, gone, kReason, kPointPath, error));
    EXPECT_EQ(error, "Sniper staged path preparation requires a live training player.");
    EXPECT_FALSE(Access::QueueBotPathPreparation(*module_, gone, kReason, error));
    EXPECT_EQ(error, "Sniper staged bot preparation requires a live training player.");
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Access::QueueActivePathPreparation(*module_, player_, kReason, kPointPath, error));
    EXPECT_EQ(error, "Sniper staged path preparation requires an active session.");
    EXPECT_FALSE(Access::QueueBotPathPreparation(*module_, player_, kReason, error));
    EXPECT_EQ(error, "Sniper staged bot preparation requires an active session.");
}

TEST_F(SniperPreparationTest, ALoadedRecordingIsCachedForTheNextPreparationOfItsPath) {
    // Miss: the worker loads it, and its completion hands over to the player stage.
    ASSERT_TRUE(Start(kLoadablePath));
    Pass(2);
    EXPECT_EQ(Word("replayLoad"), "pending");
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    DeliverReplayLoad();
    EXPECT_EQ(Word("replayLoad"), "idle");
    ASSERT_NE(Access::FindPreparedReplay(*module_), nullptr);
    EXPECT_EQ(Access::FindPreparedReplay(*module_)->frames.size(), 3u);
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    const training::BotReplayRecording* loaded = Access::PreparedReplay(*module_);

    // Hit: the same recording, and the player stage queued by the replay stage itself.
    ASSERT_TRUE(Start(kLoadablePath));
    Pass(2);
    EXPECT_EQ(Word("replayLoad"), "idle");
    EXPECT_EQ(Access::FindPreparedReplay(*module_), loaded);
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 1u);
    EXPECT_FALSE(others_.dispatcher.HasQueued());

    // A point path's replay stage drops it.
    ASSERT_TRUE(Start(kPointPath));
    Pass(2);
    EXPECT_EQ(Access::PreparedReplay(*module_), nullptr);
    EXPECT_TRUE(PreparationLines().empty());

    // The 5 s watchdog is settled by the completion: nothing fires later.
    Wall(5'000'000'000);
    Pass();
    EXPECT_TRUE(PreparationLines().empty());
}

TEST_F(SniperPreparationTest, ALoadResultAfterANewStartIsDropped) {
    HoldReplayWorker();
    // A new start cancels the pending load; its late result changes nothing.
    ASSERT_TRUE(Start(kLoadablePath));
    Pass(2);
    ASSERT_EQ(Word("replayLoad"), "pending");
    ASSERT_TRUE(Start(kPointPath));
    EXPECT_EQ(Word("replayLoad"), "idle");
    Pass(2);
    gate_.Open();
    DeliverReplayLoad();
    EXPECT_EQ(Access::PreparedReplay(*module_), nullptr);
    EXPECT_EQ(Word("preparing"), "yes");
    EXPECT_EQ(module_->State().pathId, "p3");
    EXPECT_EQ(module_->State().lastError, "");
    EXPECT_TRUE(PreparationLines().empty());
}

TEST_F(SniperPreparationTest, ALoadPastItsWatchdogFailsOnceAndItsLateResultIsDropped) {
    HoldReplayWorker();
    ASSERT_TRUE(Start(kMissingPath, "round-transition"));
    // The replay stage's pass queues the watchdog; the next pass starts its 5 s.
    Pass(3);
    Wall(4'990'000'000);
    EXPECT_TRUE(PreparationLines().empty());
    Wall(10'000'000);
    const std::string line =
        "[VORELIX] Sniper path-prepare-replay-timeout: Sniper replay async load timed out before "
        "path preparation could continue. Replay=gone. Reason=round-transition.";
    EXPECT_EQ(PreparationLines(), SniperSimLines{line});
    // The failed load arrives late: no second failure.
    gate_.Open();
    DeliverReplayLoad();
    EXPECT_EQ(PreparationLines(), SniperSimLines{line});
    EXPECT_EQ(Word("replayLoad"), "idle");
}

TEST_F(SniperPreparationTest, CancellingMovesOnOnlyARunningPreparation) {
    const std::uint64_t idle_generation = Access::PreparationGeneration(*module_);
    Access::CancelPathPreparation(*module_, "manual-restart");
    EXPECT_EQ(Access::PreparationGeneration(*module_), idle_generation);

    ASSERT_TRUE(Start(kLoadablePath));
    Pass(2);
    DeliverReplayLoad();
    ASSERT_NE(Access::PreparedReplay(*module_), nullptr);
    Access::CancelPathPreparation(*module_, "manual-restart");
    EXPECT_GT(Access::PreparationGeneration(*module_), idle_generation + 1);
    EXPECT_EQ(Word("preparing"), "no");
    EXPECT_EQ(Access::PreparedReplay(*module_), nullptr);
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    Pass();
    EXPECT_TRUE(PreparationLines().empty());
}

TEST_F(SniperPreparationTest, TheSynchronousFormLeavesAReplayPathToTheStagedForm) {
    ASSERT_TRUE(Start(kPointPath));
    EXPECT_FALSE(Access::PrepareActivePathSync(*module_, player_, kReason, kLoadablePath));
    EXPECT_EQ(module_->State().lastError, "Sniper replay path requires staged replay preparation.");
    EXPECT_EQ(module_->State().pathId, "r0");
    // The staged preparation it found running was cancelled.
    EXPECT_EQ(Word("preparing"), "no");
    EXPECT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    EXPECT_FALSE(Access::PrepareActivePathSync(*module_, player_, kReason, kPathCount));
    EXPECT_EQ(module_->State().lastError, "Sniper scenario has no usable path.");
}

}  // namespace
}  // namespace vorelix::sniper
