// The Prefire module on the simulated server in the test process, started through its slots with
// local practice scenes: the practice a start loads (route number, scene id or the order), the
// server it sets up (settings, tree of the difficulty, kick of old bots), the progress of the
// next tick, the refusals of a start, a reconfiguration keeping its settings, the stop; and,
// where no entry point of this work reaches yet, the quota re-sync, a re-plan carrying bots, the
// bot event line and the progress clamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

// Route numbers count from one, so targetId "2" picks bravo, the second practice of the scene
// folder. The payload names no difficulty or player rule, so the status line and the tree below
// also pin the defaults: difficulty 1 and rule 2.
TEST_F(PreAimModuleSimTest, ARouteStartSetsTheServerUpPlansThePracticeAndReportsItLoaded) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "2";
    payload.trainingMode = 1;
    const std::size_t mark = CommandMark();
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 7, error)) << error;
    EXPECT_TRUE(error.empty());

    // Taken before the first tick, so the list holds what Start itself sent and the order checks
    // below describe that one call.
    const PreAimSimLines commands = CommandsSince(mark);
    // Gives the position of the first exact match, or the size of the list when the line is
    // absent. A missing command therefore looks like a late one, which is why presence is asserted
    // against count before positions are compared.
    const auto at = [&commands](std::string_view line) {
        return std::find(commands.begin(), commands.end(), line) - commands.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(commands.size());
    ASSERT_LT(at("mp_warmup_end"), count);
    ASSERT_LT(at("bot_kick all"), count);
    const std::ptrdiff_t tree =
        at("mp_bot_ai_bt \"scripts/ai/_v/20/preaim/trees/preaim_normal.kv3\"");
    ASSERT_LT(tree, count);
    // Guards the look at the entry before the tree: with tree at 0 the index minus one would wrap
    // to a huge unsigned value.
    ASSERT_GT(tree, 0);
    // The cache is cleared on both sides of the tree command, directly before and directly after
    // it, with nothing in between.
    EXPECT_EQ(commands[static_cast<std::size_t>(tree - 1)], "mp_bot_ai_bt_clear_cache");
    EXPECT_EQ(commands[static_cast<std::size_t>(tree + 1)], "mp_bot_ai_bt_clear_cache");
    // The server settings end with mp_warmup_end, so this places them ahead of the tree, and the
    // next line places the kick of old bots behind it.
    EXPECT_LT(at("mp_warmup_end"), tree);
    EXPECT_LT(tree, at("bot_kick all"));
    EXPECT_EQ(engineService_.GetConVarString("bot_quota_mode"), "fill");
    EXPECT_EQ(engineService_.GetConVarString("mp_respawn_on_death_ct").value_or(""), "true");

    // Bravo's first row "3 1" gives activeBots=3 and, with a share of 1, all 6 of its targets. No
    // bot has joined yet, so managedBots stays 0, and progress is still 0 because the loaded
    // message goes out with the next tick.
    EXPECT_EQ(module_->StatusLine(),
              "active=yes session=7 map=de_dust2 practice=\"Bravo long\" practices=3 targetId=2 "
              "autoPractice=no trainingMode=1 playerRule=2 botAi=1 botWeapon=0 targets=0/6 "
              "activeBots=3 managedBots=0 progress=0 lastError=none player=none playerReady=no "
              "guideDots=0 laidOut=0 completed=no");
    EXPECT_TRUE(EventsWith("training-progress").empty()) << "the message waits for the tick";
    Tick();
    EXPECT_EQ(EventsWith("training-progress"),
              PreAimSimLines{
                  R"(training-progress {"progress":30,"message":"Prefire practice loaded."})"});

    // A fresh mark keeps the start's own "bot_kick all" out of the search, so the match has to
    // come from the stop.
    const std::size_t stop_mark = CommandMark();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    const PreAimSimLines stop = CommandsSince(stop_mark);
    EXPECT_NE(std::find(stop.begin(), stop.end(), "mp_bot_ai_bt \"\""), stop.end());
    EXPECT_NE(std::find(stop.begin(), stop.end(), "bot_kick all"), stop.end());
    // The stop clears what belongs to the session (id, practice, route, target and bot counts,
    // progress) but keeps the map and the chosen settings: trainingMode=1, which the payload set,
    // is still there.
    EXPECT_EQ(module_->StatusLine(),
              "active=no session=0 map=de_dust2 practice=none practices=0 targetId=0 "
              "autoPractice=no trainingMode=1 playerRule=2 botAi=1 botWeapon=0 targets=0/0 "
              "activeBots=0 managedBots=0 progress=0 lastError=none player=none playerReady=no "
              "guideDots=0 laidOut=0 completed=no");
    // The hooks belong to the module's resource scope, and a stop has to leave none of them live
    // even though the module itself stays prepared.
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0U);
}

// A scene id without a route keeps automatic practice on, as a start without either does.
TEST_F(PreAimModuleSimTest, ScenesAreChosenByIdOrByTheOrderWithAutomaticPractice) {
    // Charlie is the third practice, so a start by id reports targetId=3 although the payload
    // carried no route.
    training::StartTrainingPayload by_id = Payload();
    by_id.scenarioId = "charlie";
    std::string error;
    ASSERT_TRUE(module_->Start(by_id, true, 3, error)) << error;
    EXPECT_NE(
        module_->StatusLine().find("practice=charlie practices=3 targetId=3 autoPractice=yes"),
        std::string::npos)
        << module_->StatusLine();

    // With neither route nor id the module picks a practice itself. The test does not fix which
    // one, only that automatic practice stays on and that the reported route is not 0, the value
    // of a module with no practice.
    ASSERT_TRUE(module_->Reconfigure(Payload(), 4, error)) << error;
    const std::string line = module_->StatusLine();
    EXPECT_NE(line.find("autoPractice=yes"), std::string::npos) << line;
    EXPECT_EQ(line.find("targetId=0"), std::string::npos) << line;
}

// With three practices the valid routes are 1 to 3, so "4" and "0" fall just outside both ends.
// "2x" has to be refused as a whole and not read as its leading 2.
TEST_F(PreAimModuleSimTest, RefusedStartsNameTheirCauseAndLeaveNoSession) {
    const struct {
        const char* name;
        // An empty optional leaves that field out of the payload, so a row carries one bad value.
        // The Bot AI row adds the valid route "1", which leaves the difficulty as the sole cause
        // of its refusal.
        std::optional<std::string> targetId;
        std::optional<std::string> scenarioId;
        std::optional<std::int64_t> botAi;
        std::string_view error;
    } cases[] = {
        {"route past the list", "4", std::nullopt, std::nullopt,
         "Prefire targetId is outside the embedded route range."},
        {"route 0", "0", std::nullopt, std::nullopt,
         "Prefire targetId is outside the embedded route range."},
        {"route with a letter", "2x", std::nullopt, std::nullopt,
         "Prefire targetId is outside the embedded route range."},
        {"negative route", "-1", std::nullopt, std::nullopt,
         "Prefire targetId is outside the embedded route range."},
        {"unknown scene", std::nullopt, "delta", std::nullopt,
         "Requested Prefire scene was not found in the selected data source."},
        {"Bot AI 4", "1", std::nullopt, 4,
         "Prefire Bot AI difficulty is outside the supported range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        training::StartTrainingPayload payload = Payload();
        payload.targetId = c.targetId;
        payload.scenarioId = c.scenarioId;
        payload.botAiDifficulty = c.botAi;
        const std::size_t mark = CommandMark();
        std::string error;
        EXPECT_FALSE(module_->Start(payload, true, 5, error));
        EXPECT_EQ(error, c.error);
        // The cause is reported twice, to the caller through the out parameter and in the runtime
        // status, and both texts must agree.
        EXPECT_EQ(module_->RuntimeStatus().lastError, c.error);
        EXPECT_FALSE(module_->RuntimeStatus().sessionActive);
        // A refusal has to come before the tree is loaded. The prefix matches a tree command that
        // names a script, whatever its difficulty.
        for (const std::string& command : CommandsSince(mark)) {
            EXPECT_FALSE(command.starts_with("mp_bot_ai_bt \"scripts")) << command;
        }
        // The rows share one module, so the failed start is closed as a failed start before the
        // next row begins.
        module_->Stop(training::TrainingStopReason::kStartFailed);
    }
}

// The four starts follow one another without a stop, so from the second on a start replaces a
// running session. Difficulty is the index into trees, for example 2 for "hard".
TEST_F(PreAimModuleSimTest, EachDifficultyLoadsItsTreeAndAReconfigurationKeepsTheSettings) {
    const std::string_view trees[] = {"easy", "normal", "hard", "expert"};
    for (std::int64_t difficulty = 0; difficulty < 4; ++difficulty) {
        SCOPED_TRACE(difficulty);
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "1";
        payload.botAiDifficulty = difficulty;
        payload.playerRule = 5;
        // Marking inside the loop keeps the tree of the previous difficulty out of this round's
        // commands.
        const std::size_t mark = CommandMark();
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 10 + difficulty, error)) << error;
        const std::string tree = "mp_bot_ai_bt \"scripts/ai/_v/20/preaim/trees/preaim_" +
                                 std::string(trees[difficulty]) + ".kv3\"";
        const PreAimSimLines commands = CommandsSince(mark);
        EXPECT_NE(std::find(commands.begin(), commands.end(), tree), commands.end());
    }
    // A reconfiguration without them keeps the rule, the difficulty and the health they give.
    std::string error;
    // The last round left rule 5 and difficulty 3. The payload here sets neither, so both must
    // survive, and rule 5 shows as 500 health.
    ASSERT_TRUE(module_->Reconfigure(Payload(), 20, error)) << error;
    EXPECT_EQ(module_->RuntimeStatus().trainingPlayerHealth, 500U);
    EXPECT_NE(module_->StatusLine().find("playerRule=5 botAi=3"), std::string::npos);
    training::StartTrainingPayload rule_two = Payload();
    // Changing the rule alone brings the health back to 100, so health follows the rule of the
    // moment and is not frozen at the start.
    rule_two.playerRule = 2;
    ASSERT_TRUE(module_->Reconfigure(rule_two, 21, error)) << error;
    EXPECT_EQ(module_->RuntimeStatus().trainingPlayerHealth, 100U);
}

// A quota sync sets the value at once and repeats it on later ticks. The repeats are tied to the
// plan they were scheduled under, so a re-plan must silence them.
TEST_F(PreAimModuleSimTest, QuotaRepeatsFollowTheirPlanAndStopAtANewOne) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "2";
    payload.trainingMode = 1;
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 7, error)) << error;
    ASSERT_EQ(PreAimModuleAccess::Selection(*module_).activeBotCount, 3U);

    PreAimModuleAccess::ScheduleQuotaSync(*module_, 3, "refresh");
    EXPECT_EQ(BotQuota(), "3");
    // Overwriting the quota by hand makes the repeat visible; had it stayed at 3, the check after
    // the tick would pass without one.
    ASSERT_TRUE(engineService_.SetConVarString("bot_quota", "0"));
    Tick();  // the repeat one tick later sets it again
    EXPECT_EQ(BotQuota(), "3");

    ASSERT_TRUE(engineService_.SetConVarString("bot_quota", "0"));
    // A re-plan moves the generation on by exactly one, which is how a repeat of the older plan
    // can be told from a current one.
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    ASSERT_TRUE(PreAimModuleAccess::Replan(*module_, false, false, error)) << error;
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    // Runs 25 ticks to give leftover repeats time to fire; one that ignored the new generation
    // would put the quota back to 3.
    for (int i = 0; i < 25; ++i) {
        Tick();
    }
    EXPECT_EQ(BotQuota(), "0") << "the repeats of the old plan did nothing";

    PreAimModuleAccess::ScheduleQuotaSync(*module_, 70, "cap");
    EXPECT_EQ(BotQuota(), "64") << "at most 64 bots";
}

// Bindings are matched to players still on the server: the two bots survive, while the human and
// an identity nobody holds are dropped. Survivors keep their order and take the kept targets from
// the front.
TEST_F(PreAimModuleSimTest, AReplanCarriesLiveBotsOntoTheKeptTargetsAndDropsOthers) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "2";
    payload.trainingMode = 1;
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 7, error)) << error;
    // A copy, not a reference, so the selection after the re-plan is compared with the one from
    // before it.
    const std::vector<std::uint64_t> targets = PreAimModuleAccess::Selection(*module_).targets;
    ASSERT_EQ(targets.size(), 6U);

    const players::PlayerRef first = JoinSpawned("bot1", true, 2);
    const players::PlayerRef second = JoinSpawned("bot2", true, 2);
    const players::PlayerRef human = JoinSpawned("human", false, 3);
    std::vector<ManagedBotBinding>& bots = PreAimModuleAccess::ManagedBots(*module_);
    // The three bindings get the same stale state: target 5, pawn 12 and a pending layout. The
    // values checked after the re-plan can then only come from the re-plan itself.
    for (const players::PlayerRef& player : {first, second, human}) {
        ManagedBotBinding binding;
        binding.bot = players::IdentityOf(player);
        binding.targetIndex = 5;
        binding.placement.pawn = 12;
        binding.layoutPending = true;
        bots.push_back(std::move(binding));
    }
    ManagedBotBinding gone;
    gone.bot = players::PlayerIdentity{40, -1, 999};
    bots.push_back(std::move(gone));

    ASSERT_TRUE(PreAimModuleAccess::Replan(*module_, true, true, error)) << error;
    EXPECT_EQ(PreAimModuleAccess::Selection(*module_).targets, targets) << "selection kept";
    const std::vector<ManagedBotBinding>& carried = PreAimModuleAccess::ManagedBots(*module_);
    ASSERT_EQ(carried.size(), 2U) << "the human and the departed bot are dropped";
    EXPECT_EQ(carried[0].bot.slot, first.slot);
    EXPECT_EQ(carried[1].bot.slot, second.slot);
    EXPECT_EQ(carried[0].targetIndex, targets[0]);
    EXPECT_EQ(carried[1].targetIndex, targets[1]);
    // The carried bot keeps its identity but not its placement: pawn 12 is back to -1 and the
    // pending layout is dropped, so nothing of the old position is taken over.
    EXPECT_EQ(carried[0].placement.pawn, -1);
    EXPECT_FALSE(carried[0].layoutPending);
}

// Two things make a line print: an event that itself reports a failure, even with an empty error,
// or an error text on an ordinary event. "bot-managed" appears both ways, silent without an error
// and printed with one.
TEST_F(PreAimModuleSimTest, TheBotWarningLinePrintsOnlyFailuresAndErrors) {
    const struct {
        std::string_view event;
        std::string_view error;
        bool printed;
    } cases[] = {
        {"bot-managed", "", false},     {"bot-complete-preserved", "", false},
        {"bot-glow-failed", "", true},  {"bot-request-timeout", "", true},
        {"bot-layout-stale", "", true}, {"bot-managed", "kick refused", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The log keeps the lines of earlier rows, so a row is judged by how much the count grows.
        const std::size_t before = LogWith("Prefire Bot warning").size();
        PreAimModuleAccess::TraceBotEvent(*module_, c.event, players::PlayerIdentity{}, 4, c.error);
        const PreAimSimLines lines = LogWith("Prefire Bot warning");
        ASSERT_EQ(lines.size(), before + (c.printed ? 1 : 0));
        if (c.printed) {
            // The target is printed counting from one, so index 4 becomes target=5. The default
            // identity gives -1 for slot and user id, and session=0 shows that no start is needed.
            EXPECT_EQ(lines.back(), "[VORELIX] Prefire Bot warning event=" + std::string(c.event) +
                                        " slot=-1 userId=-1 session=0 target=5 "
                                        "reason=test-reason error=" +
                                        std::string(c.error) + "\n");
        }
    }
}

// The clamp applies to the stored status and to the event alike: 130 becomes 100 and -5 becomes 0
// in both. No tick is run, so this path publishes at once, unlike the message of a start.
TEST_F(PreAimModuleSimTest, PublishedProgressIsHeldToZeroToAHundred) {
    PreAimModuleAccess::PublishProgress(*module_, 130, "over");
    EXPECT_EQ(module_->RuntimeStatus().progressPercent, 100);
    PreAimModuleAccess::PublishProgress(*module_, -5, "under");
    EXPECT_EQ(module_->RuntimeStatus().progressPercent, 0);
    EXPECT_EQ(EventsWith("training-progress"),
              (PreAimSimLines{R"(training-progress {"progress":100,"message":"over"})",
                              R"(training-progress {"progress":0,"message":"under"})"}));
}

}  // namespace
}  // namespace vorelix::preaim
