// The Spray session start on the simulated server: the start check's refusals by their exact
// text (and which is kept as the last start error), the first scenario a target selects (a
// number, an id in any letter case, the fallback on packed content, the refusal on local
// scenes), the mode and the Bot AI level, and what a running session shows: its flow and
// scenario, the server settings and the shooting gate on the engine, the level's tree, the
// start line, a reconfigure, and a start after a module switch that leaves the scenario to the
// entry countdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/thread.h"
#include "spray/spray_control_module.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

// One text serves the module, map, thread and no-map refusals, so it does not tell which condition
// refused. Each case that expects it therefore breaks a single condition and keeps the others
// valid.
constexpr std::string_view kSprayStartTestNotReady =
    "SprayControl native module is not ready for this map.";

class SprayStartTest : public SprayModuleSimTest {
  protected:
    // The session and the switch flag come here in the opposite order to Start, so that a test can
    // name a session and leave the flag at false.
    bool StartWith(const training::StartTrainingPayload& payload, std::string& error,
                   std::uint64_t session = 5, bool switched = false) {
        return module_->Start(payload, switched, session, error);
    }
    // A failed ASSERT returns from this helper only, not from the test calling it, so the checks
    // after a failed start still run and may report follow-on failures.
    void StartOk(const training::StartTrainingPayload& payload, std::uint64_t session = 5,
                 bool switched = false) {
        std::string error;
        ASSERT_TRUE(StartWith(payload, error, session, switched)) << error;
    }
    // The module prepared afresh on this thread, with de_dust2 begun: no start error kept.
    void FreshModule() {
        PrepareModule(os::CurrentThreadId());
        module_->OnMapBegin("de_dust2", 1);
    }
};

// Each case starts from a prepared module and a valid payload and spoils one thing. Refusals for
// the module, map or thread stay in lastStartError, while a bad mode is told only through the
// error argument.
TEST_F(SprayStartTest, StartCheckRefusalsByTextAndWhichIsKept) {
    struct Case {
        std::string_view name;
        std::function<void(training::StartTrainingPayload&)> arrange;
        std::string_view text;
        // Whether the refusal's text is also expected in lastStartError; when false, that field
        // must still be empty, as a fresh module has it.
        bool kept;
    };
    const std::vector<Case> cases = {
        {"wrong module", [](auto& p) { p.module = "SniperTraining"; }, kSprayStartTestNotReady,
         true},
        {"wrong map", [](auto& p) { p.map = "de_mirage"; }, kSprayStartTestNotReady, true},
        {"map in other letter case", [](auto& p) { p.map = "DE_DUST2"; }, kSprayStartTestNotReady,
         true},
        {"unknown mode", [](auto& p) { p.sprayMode = "hard"; },
         "SprayControl sprayMode is invalid.", false},
        {"mode in other letter case", [](auto& p) { p.sprayMode = "Normal"; },
         "SprayControl sprayMode is invalid.", false},
        {"foreign thread",
         [this](auto&) {
             // The id is one off this thread's, so the start below comes from a thread the module
             // was not prepared for. The map has to begin again after this second preparation:
             // without it the start would be refused with the same text for want of a map, and the
             // case would prove nothing about threads.
             PrepareModule(os::CurrentThreadId() + 1);
             module_->OnMapBegin("de_dust2", 1);
         },
         kSprayStartTestNotReady, true},
        {"no map", [this](auto&) { module_->OnMapEnd(); }, kSprayStartTestNotReady, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must come before arrange, since two of the arrangements act on the module itself.
        // It also clears the previous case's error; otherwise a mode refusal, which keeps none,
        // would be checked against the map refusal's text.
        FreshModule();
        training::StartTrainingPayload payload = Payload();
        c.arrange(payload);
        std::string error;
        EXPECT_FALSE(StartWith(payload, error));
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(module_->Status().lastStartError, c.kept ? c.text : "");
        EXPECT_FALSE(module_->Status().sessionActive);
        EXPECT_EQ(module_->FlowState(), SprayFlowState::kIdle);
    }

    // The first check refuses before the stop: a running session stays as it was.
    FreshModule();
    StartOk(Payload(), 9);
    training::StartTrainingPayload other = Payload();
    other.map = "de_mirage";
    std::string error;
    // The refused start offers generation 10, so a start that had taken over would show in the
    // generation, which must still read 9.
    EXPECT_FALSE(StartWith(other, error, 10));
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_EQ(module_->Status().sessionGeneration, 9u);
}

// The scenario id is looked at first, then the target id, as a position counted from 1 or as an
// id. What matches nothing falls back to the first scenario, catwalk, with one log line.
TEST_F(SprayStartTest, ATargetNamesTheFirstScenarioByNumberOrIdInAnyLetterCase) {
    // de_dust2's official normal scenarios: catwalk, tunnel_exit, ct_ramp.
    struct Case {
        std::optional<std::string> scenarioId;
        std::optional<std::string> targetId;
        std::string_view expected;
        bool fallback;
    };
    // With three scenarios, "2" is the second, tunnel_exit, and "003" is read as 3, ct_ramp,
    // despite its zeros. "0" and "4" lie outside 1 to 3 and so fall back. An empty scenario id
    // counts as none given, which leaves the choice to "Ct_Ramp".
    const std::vector<Case> cases = {
        {"TUNNEL_EXIT", std::nullopt, "tunnel_exit", false},
        {std::nullopt, "2", "tunnel_exit", false},
        {std::nullopt, "003", "ct_ramp", false},
        {"", "Ct_Ramp", "ct_ramp", false},
        {"catwalk", "ct_ramp", "catwalk", false},  // the scenario id wins
        {std::nullopt, "0", "catwalk", true},      // no position: an id no scenario has
        {std::nullopt, "4", "catwalk", true},
        {std::nullopt, "nowhere", "catwalk", true},
    };
    std::uint64_t session = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenarioId.value_or("-") + "/" + c.targetId.value_or("-"));
        training::StartTrainingPayload payload = Payload();
        payload.scenarioId = c.scenarioId;
        payload.targetId = c.targetId;
        // The log gathers lines over all cases of this test, so the count is taken before the
        // start and only its growth, 0 or 1, is judged.
        const std::size_t lines = LogWith("Spray scenario target fallback").size();
        StartOk(payload, ++session);
        EXPECT_EQ(module_->Status().scenarioId, c.expected);
        // The accepted payload carries the chosen scenario's own id as its target, whichever field
        // asked for it: "TUNNEL_EXIT" as scenario id comes back as target "tunnel_exit".
        EXPECT_EQ(module_->AcceptedPayload().targetId, std::string(c.expected));
        const std::vector<std::string> fallback = LogWith("Spray scenario target fallback");
        // This has to be an ASSERT: if no line was written, the vector could be empty and back()
        // below would be undefined.
        ASSERT_EQ(fallback.size(), lines + (c.fallback ? 1 : 0));
        if (c.fallback) {
            // The line quotes the target as it was asked for, not the scenario chosen instead.
            // Reading targetId is valid here because each fallback case sets it.
            EXPECT_EQ(fallback.back(), "[VORELIX] Spray scenario target fallback target=" +
                                           *c.targetId + " map=de_dust2\n");
        }
    }
}

TEST_F(SprayStartTest, LocalScenesAreFoundByNumberOrIdAndNeverFallBack) {
    // Sorted by name: "9", "alpha", "beta".
    for (const std::string_view id : {"alpha", "beta", "9"}) {
        // Two bots are the fewest a scene may have. The scenes are written out of name order, so a
        // lookup by number that followed the writing order would give a different scene.
        WriteSprayScene(scenes_, "transfer", id, 2);
    }
    training::StartTrainingPayload payload = LocalPayload("transfer");
    payload.targetId = "9";  // beyond the count: the id
    StartOk(payload, 30);
    EXPECT_EQ(module_->Status().scenarioId, "9");
    // Three is within the count of three, so it is a position: the third by name is "beta",
    // although "9" was written last.
    payload.targetId = "3";
    StartOk(payload, 31);
    EXPECT_EQ(module_->Status().scenarioId, "beta");
    EXPECT_EQ(module_->Status().scenarioCount, 3u);

    payload.targetId = "gamma";
    std::string error;
    // Session 31 is running when this start is made and is gone afterwards: unlike the wrong-map
    // refusal, a scene that cannot be found costs the running session.
    EXPECT_FALSE(StartWith(payload, error, 32));
    EXPECT_EQ(error, "Requested local Spray scene was not found.");
    EXPECT_EQ(module_->Status().lastStartError, error);
    EXPECT_FALSE(module_->Status().sessionActive);
    EXPECT_TRUE(LogWith("Spray scenario target fallback").empty());
}

// The cases share one module with no fresh preparation between them, so the last start error must
// be the current case's, not one left from before.
TEST_F(SprayStartTest, LocalCollectionsThatCannotStart) {
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path&)> write;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {"no folder", [](const std::filesystem::path&) {}, "No local scenes exist for this map."},
        {"empty folder",
         [](const std::filesystem::path& root) {
             std::filesystem::create_directories(root / "spray" / "de_dust2" / "transfer");
         },
         "No local scenes exist for this map."},
        // The scene reader refuses a scenario of one bot: it never becomes current.
        {"one bot",
         [](const std::filesystem::path& root) { WriteSprayScene(root, "transfer", "solo", 1); },
         "Local Spray scene 'solo' is invalid: Spray scenario must contain at least two bots."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole scene root goes, so nothing of an earlier case is found and the first case has
        // no folder at all. Removing a path that does not exist is no error.
        std::filesystem::remove_all(scenes_);
        c.write(scenes_);
        std::string error;
        EXPECT_FALSE(StartWith(LocalPayload("transfer"), error));
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(module_->Status().lastStartError, c.text);
        EXPECT_FALSE(module_->Status().sessionActive);
        // Scenario numbers count from 0, so -1 stands for no current scenario.
        EXPECT_EQ(module_->Status().scenarioNumber, -1);
    }
}

TEST_F(SprayStartTest, AMissingLocalReplayFailsTheStart) {
    const std::filesystem::path dir = scenes_ / "spray" / "de_dust2" / "transfer";
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the start reads it. The scene has two bots and thus meets the minimum; what
    // is left to fail is the replay "ghost", which the test does not write.
    std::ofstream(dir / "rep.json")
        << R"({"map":"de_dust2","dataset":"transfer","scenarios":[{"id":"rep",)"
        << R"("playerSpawn":"setpos 0 0 0;setang 0 0 0","bots":[)"
        << R"({"id":"bot_a","hidePosition":"setpos 1 2 3;setang 0 0 0",)"
        << R"("peekPosition":"setpos 4 5 6;setang 0 90 0"},)"
        << R"({"id":"bot_r","movement":"replay","replay":"ghost"}]}]})";
    std::string error;
    EXPECT_FALSE(StartWith(LocalPayload("transfer"), error));
    const std::string_view prefix = "SprayControl scene rep Bot bot_r Replay ghost: ";
    // Only the part naming scene, bot and replay is fixed; of the reason after it, the test asks
    // just that it is not empty.
    EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << error;
    EXPECT_EQ(module_->Status().lastStartError, error);
    EXPECT_FALSE(module_->Status().sessionActive);
}

TEST_F(SprayStartTest, NoModeRunsTransferAndTheLevelIsClampedOrKept) {
    StartOk(Payload(""), 40);
    EXPECT_EQ(module_->Mode(), SprayMode::kTransfer);
    // The accepted payload holds the mode that was applied, not the empty one that was asked for.
    EXPECT_EQ(module_->AcceptedPayload().sprayMode, std::optional<std::string>("transfer"));
    EXPECT_EQ(module_->Scenarios().dataset, SprayDataset::kTransfer);
    EXPECT_EQ(module_->BotAiLevel(), 1);

    struct Case {
        std::optional<std::int64_t> asked;
        std::int64_t level;
    };
    std::uint64_t session = 41;
    // The order matters: levels are held to 0 through 3, so 7 gives 3 and -2 gives 0, and the last
    // case asks for none and must keep the 2 set by the case before it.
    for (const Case c : {Case{7, 3}, Case{-2, 0}, Case{2, 2}, Case{std::nullopt, 2}}) {
        // The -99 only labels the case without a level in a failure's trace; it is never passed to
        // the module.
        SCOPED_TRACE(c.asked.value_or(-99));
        training::StartTrainingPayload payload = Payload();
        payload.botAiDifficulty = c.asked;
        StartOk(payload, ++session);
        EXPECT_EQ(module_->BotAiLevel(), c.level);
        EXPECT_EQ(module_->Status().botAiLevel, static_cast<std::uint64_t>(c.level));
        // The applied level is written back even when none was asked for, so the last case reads 2
        // here.
        EXPECT_EQ(module_->AcceptedPayload().botAiDifficulty, c.level);
        EXPECT_EQ(others_.aiProfile.TreePath(), SprayControlModule::BotAiTree(c.level));
    }
}

TEST_F(SprayStartTest, ARunningSessionShowsItsStateSettingsTreeAndStartLine) {
    // What another module left on the server; the simulated engine reads booleans as words.
    ASSERT_TRUE(engineService_.SetConVarString("mp_respawn_on_death_ct", "1"));
    ASSERT_TRUE(engineService_.SetConVarString("mp_teammates_are_enemies", "1"));
    ASSERT_TRUE(engineService_.SetConVarString("bot_quota_mode", "normal"));
    // Proves that the opposite value is in force before the start, so the "false" read later is
    // the session's doing.
    ASSERT_EQ(ConVar("mp_respawn_on_death_ct"), "true");
    // Taken before the start, so that the commands compared later are those issued from here on.
    const std::size_t mark = CommandMark();
    training::StartTrainingPayload payload = Payload("normal");
    payload.targetId = "catwalk";
    StartOk(payload, 50);
    // A reference, not a copy: the checks after the reconfigure and the stop read the module's
    // current values through it.
    const SprayModuleStatus& status = module_->Status();
    EXPECT_TRUE(status.sessionActive);
    EXPECT_EQ(status.sessionGeneration, 50u);
    EXPECT_EQ(status.starts, 1u);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
    EXPECT_EQ(status.flowStateName, "Preparing");
    EXPECT_EQ(status.scenarioNumber, 0);
    EXPECT_EQ(status.scenarioCount, 3u);
    EXPECT_EQ(status.desiredBots, 3u);
    EXPECT_EQ(status.lastStartError, "");
    // The settings on the engine, the warm-up ended by command, then the gate closed.
    EXPECT_EQ(ConVar("mp_respawn_on_death_ct"), "false");
    EXPECT_EQ(ConVar("mp_teammates_are_enemies"), "false");
    EXPECT_EQ(ConVar("bot_quota_mode"), "fill");
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
    const std::vector<std::string> commands = CommandsSince(mark);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "mp_warmup_end"), commands.end());
    EXPECT_EQ(others_.aiProfile.Owner(), "SprayControl");
    EXPECT_EQ(others_.aiProfile.TreePath(), SprayControlModule::BotAiTree(1));
    // Comparing the whole list also proves that the start wrote this line exactly once.
    EXPECT_EQ(LogWith("SprayControl started"),
              std::vector<std::string>{
                  "[VORELIX] SprayControl started active=yes map=de_dust2 sessionGeneration=50 "
                  "switchedModule=no reconfigure=no scenario=catwalk botAi=1 "
                  "loadout=weapon_ak47/none/weapon_knife mode=normal dataset=normal\n"});
    // player_spawn, player_death and the chat; one input drain every tick.
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 3u);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 1u);
    Ticks(3);

    // A reconfigure restarts in place: one stop, one reconfiguration, the same registrations.
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(Payload("normal"), 51, error)) << error;
    EXPECT_TRUE(status.sessionActive);
    EXPECT_EQ(status.sessionGeneration, 51u);
    // A reconfigure has its own counter and leaves the count of starts at 1.
    EXPECT_EQ(status.starts, 1u);
    EXPECT_EQ(status.reconfigurations, 1u);
    EXPECT_EQ(status.stops, 1u);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 3u);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 1u);
    EXPECT_EQ(LogWith("reconfigure=yes").size(), 1u);

    module_->Stop(training::TrainingStopReason::kAppRequested);
    // The counts are read straight after the stop with no tick between, so the registrations must
    // be released within the call.
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0u);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 0u);
    EXPECT_EQ(status.flowStateName, "Idle");
}

// The content is loaded all the same, with three scenarios at hand, but none is current: the
// number is -1, the id empty and no bots are wanted.
TEST_F(SprayStartTest, AModuleSwitchWithoutTargetStartsWithoutAScenario) {
    StartOk(Payload("normal"), 60, true);
    const SprayModuleStatus& status = module_->Status();
    EXPECT_TRUE(status.sessionActive);
    EXPECT_EQ(status.scenarioNumber, -1);
    EXPECT_EQ(status.scenarioCount, 3u);
    EXPECT_EQ(status.desiredBots, 0u);
    EXPECT_EQ(status.scenarioId, "");
    EXPECT_EQ(module_->Scenarios().scenarios.size(), 3u);
    EXPECT_EQ(LogWith("switchedModule=yes reconfigure=no scenario=none").size(), 1u);

    // With a target the switch starts there.
    training::StartTrainingPayload payload = Payload("normal");
    payload.scenarioId = "ct_ramp";
    // Starts over the running session 60, so the status must move from no scenario to the one
    // named.
    StartOk(payload, 61, true);
    EXPECT_EQ(status.scenarioId, "ct_ramp");
    // The status counts from 0 while a target's number counts from 1: ct_ramp is 2 here, but a
    // target would name it "3".
    EXPECT_EQ(status.scenarioNumber, 2);
}

}  // namespace
}  // namespace vorelix::spray
