// The Sniper session start and stop on the simulated server: what a start sets up (settings,
// quota guard, tree of the difficulty, old bots kicked, "[Sniper] Training preparing.", the
// start line, the status view), the scenario it selects (asked for in any letter case), the
// collection refusals by their exact texts, a reconfigure that keeps the difficulty it is not
// given, and a stop for every reason that kicks, clears the tree and leaves the module idle.

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

// The index of the first entry equal to `line` as a whole, or lines.size() when there is none,
// because std::find then returns the end. A caller has to compare the result with the size before
// it relies on an order: an absent command would otherwise pass for one sent last.
std::ptrdiff_t SniperCommandAt(const SniperSimLines& lines, std::string_view line) {
    return std::distance(lines.begin(), std::find(lines.begin(), lines.end(), line));
}

// The command with its quotes, since SniperCommandAt compares whole lines. The tests here expect
// "normal" for difficulty 1 and "hard" for difficulty 2.
std::string SniperTreeLine(std::string_view level) {
    return "mp_bot_ai_bt \"scripts/ai/_v/20/sniper_training/trees/sniper_training_" +
           std::string(level) + ".kv3\"";
}

TEST_F(SniperModuleSimTest, StartSetsUpTheServerAndReportsPreparing) {
    // Taken before the start, so that the list read below holds the start's own commands and none
    // from the set-up.
    const std::size_t mark = CommandMark();
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 11, error)) << error;
    EXPECT_EQ(error, "");

    const SniperSimLines commands = CommandsSince(mark);
    const auto count = static_cast<std::ptrdiff_t>(commands.size());
    const std::ptrdiff_t warmup = SniperCommandAt(commands, "mp_warmup_end");
    const std::ptrdiff_t tree = SniperCommandAt(commands, SniperTreeLine("normal"));
    const std::ptrdiff_t kick = SniperCommandAt(commands, "bot_kick all");
    // These are assertions rather than expectations because the neighbour lookups and order checks
    // below mean nothing for a command that was not found, whose index equals `count`.
    ASSERT_LT(warmup, count);
    ASSERT_LT(tree, count);
    ASSERT_LT(kick, count);
    // The line before the tree is read next; at index 0, `tree - 1` would wrap to a huge unsigned
    // index.
    ASSERT_GT(tree, 0);
    EXPECT_EQ(commands[static_cast<std::size_t>(tree - 1)], "mp_bot_ai_bt_clear_cache");
    EXPECT_EQ(commands[static_cast<std::size_t>(tree + 1)], "mp_bot_ai_bt_clear_cache");
    // With the check after it, this fixes the order: the warm-up ends, the tree is loaded, and
    // only then are the old bots kicked.
    EXPECT_LT(warmup, tree);
    EXPECT_LT(tree, kick);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
    EXPECT_EQ(ConVar("sv_infinite_ammo"), "1");
    EXPECT_EQ(ConVar("mp_startmoney"), "60000");
    EXPECT_EQ(others_.aiProfile.Owner(), "SniperTraining");

    EXPECT_EQ(EventsWith("[Sniper] Training preparing.").size(), 1u);
    const SniperSimLines started = EventsWith("training-started");
    // back() on an empty list is undefined, so the test ends here if no such message went out. The
    // newest message is the one examined.
    ASSERT_FALSE(started.empty());
    EXPECT_NE(started.back().find("\"flowState\":\"preparing\""), std::string::npos)
        << started.back();
    // The 11 is the session number handed to Start. The reconfigure test expects the opposite
    // words in the last three fields.
    EXPECT_EQ(LogWith("[VORELIX] SniperTraining started active=yes map=de_inferno "
                      "sessionGeneration=11 switchedModule=yes reconfigure=no "
                      "pendingCountdown=yes")
                  .size(),
              1u);

    const SniperSessionState& state = module_->State();
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.roundState, SniperRoundState::kPreparing);
    EXPECT_EQ(state.scenarioCount, 3u);
    // The payload names no scenario, so the test accepts whichever of the three is picked and
    // checks only that one was.
    EXPECT_GE(state.scenarioIndex, 0);
    EXPECT_FALSE(state.scenarioId.empty());
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // fixture names its paths p0, p1 and so on, so this holds for each of its scenarios.
    EXPECT_EQ(state.pathId.rfind('p', 0), 0u) << state.pathId;  // the cycle's first path
    EXPECT_EQ(state.startCount, 1u);
    const std::string line = module_->StatusLine();
    EXPECT_EQ(line.rfind("active=yes session=11 map=de_inferno round=preparing scenario=", 0), 0u)
        << line;
    // The path is taken from the state because it depends on the scenario picked; the rest of the
    // text is fixed.
    EXPECT_NE(line.find(" scenarioCount=3 path=" + state.pathId +
                        " difficulty=1 player=none bot=none lastError=none"),
              std::string::npos)
        << line;
}

TEST_F(SniperModuleSimTest, StartSelectsTheAskedScenarioInAnyLetterCase) {
    struct Row {
        const char* targetId;
        const char* scenarioId;
        std::string_view selected;
    };
    // A null leaves that field of the payload unset. The expected id is spelled as in the scene
    // file, not as in the request: "APPS" has to come back as "Apps". In the last row both ids
    // exist, so only their precedence decides.
    const Row rows[] = {
        {"APPS", nullptr, "Apps"},
        {nullptr, "Banana", "banana"},
        {"mId", "banana", "mid"},  // the targetId wins
    };
    std::uint64_t session = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selected);
        training::StartTrainingPayload payload = Payload();
        if (row.targetId != nullptr) {
            payload.targetId = row.targetId;
        }
        if (row.scenarioId != nullptr) {
            payload.scenarioId = row.scenarioId;
        }
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, ++session, error)) << error;
        EXPECT_EQ(module_->State().scenarioId, row.selected);
        // The spaces on both sides make the id match as a whole field, not as the beginning of a
        // longer one.
        EXPECT_NE(module_->StatusLine().find(" scenario=" + std::string(row.selected) + " "),
                  std::string::npos);
        // Each row then starts from an idle module instead of on top of the previous session.
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(SniperModuleSimTest, CollectionRefusalsKeepTheModuleInactive) {
    // The directory exists but stays empty, so this row covers a map folder without scene files,
    // not a missing folder.
    std::filesystem::create_directories(scenes_ / "sniper" / "de_nuke");
    struct Row {
        const char* name;
        const char* map;
        const char* targetId;
        bool preview;
        std::string_view text;
    };
    const Row rows[] = {
        // The source's own text passes through (it refuses a map without scenes before the
        // module's "Sniper scenario collection is empty." guard could).
        {"no scenes of the map", "de_nuke", nullptr, false, "No local scenes exist for this map."},
        {"unknown local scene", "de_inferno", "cave", false,
         "Requested local Sniper scene was not found."},
        {"preview without a scene", "de_inferno", nullptr, true,
         "Scene Editor preview requires a selected Sniper scene."},
    };
    // No stop is needed between rows, since each refusal has to leave the module inactive, which
    // the loop checks.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        training::StartTrainingPayload payload = Payload();
        payload.map = row.map;
        if (row.targetId != nullptr) {
            payload.targetId = row.targetId;
        }
        payload.editorPreview = row.preview;
        const std::size_t mark = CommandMark();
        std::string error;
        EXPECT_FALSE(module_->Start(payload, true, 3, error));
        EXPECT_EQ(error, row.text);
        EXPECT_EQ(module_->State().lastError, row.text);
        EXPECT_FALSE(module_->State().active);
        EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0u);
        // A successful start sends "mp_warmup_end", as the first test shows. Its absence here
        // means the refusal came before that part of the server set-up.
        const SniperSimLines commands = CommandsSince(mark);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "mp_warmup_end"), 0);
    }
}

TEST_F(SniperModuleSimTest, PreviewPlaysOnlyTheAskedSceneFromTheEditorRoot) {
    const std::filesystem::path editor = scenes_ / "editor";
    // WriteSniperScene adds sniper/de_inferno below the root it is given, so the payload names the
    // editor root itself and not the map's folder.
    WriteSniperScene(editor, "window", 2);
    training::StartTrainingPayload payload = Payload();
    payload.editorPreview = true;
    payload.editorSceneDirectory = editor;
    payload.targetId = "WINDOW";
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
    // "window" exists only below the editor root, so finding it shows which root was read. The
    // count of 1 shows that the three local scenarios were not mixed in.
    EXPECT_EQ(module_->State().scenarioId, "window");
    EXPECT_EQ(module_->State().scenarioCount, 1u);
}

TEST_F(SniperModuleSimTest, StartWithoutAnyMapIsRefused) {
    // The set-up has already begun de_inferno, so the test has to empty both places that hold a
    // map: the module's own, here, and the payload's, below.
    module_->OnMapEnd();
    training::StartTrainingPayload payload = Payload();
    payload.map.clear();
    std::string error;
    EXPECT_FALSE(module_->Start(payload, true, 4, error));
    EXPECT_EQ(error, "Sniper start requires a map.");
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0u);
}

TEST_F(SniperModuleSimTest, ReconfigureKeepsTheDifficultyItIsNotGiven) {
    std::string error;
    training::StartTrainingPayload payload = Payload();
    payload.botAiDifficulty = 7;  // outside 0..3: the start takes 1
    ASSERT_TRUE(module_->Start(payload, true, 30, error)) << error;
    EXPECT_EQ(module_->BotAiDifficulty(), 1);
    EXPECT_EQ(module_->State().botAiDifficultyPreference, 1);

    payload.botAiDifficulty = 2;
    std::size_t mark = CommandMark();
    ASSERT_TRUE(module_->Reconfigure(payload, 31, error)) << error;
    SniperSimLines commands = CommandsSince(mark);
    // An index below the size means the line was found; "hard" belongs to difficulty 2.
    EXPECT_LT(SniperCommandAt(commands, SniperTreeLine("hard")),
              static_cast<std::ptrdiff_t>(commands.size()));
    EXPECT_EQ(LogWith("sessionGeneration=31 switchedModule=no reconfigure=yes "
                      "pendingCountdown=no")
                  .size(),
              1u);
    // The test never calls Stop, so this one stop comes from the reconfigure, which ends the
    // running session before it starts the new one.
    EXPECT_EQ(module_->State().stopCount, 1u);
    EXPECT_EQ(module_->State().reconfigureCount, 1u);

    // An absent value is not treated like the 7 above: 7 fell back to 1 at the start, while an
    // absent one keeps the 2 of the last reconfigure.
    payload.botAiDifficulty.reset();
    // A fresh mark, or the "hard" line of the previous reconfigure would satisfy the check below.
    mark = CommandMark();
    ASSERT_TRUE(module_->Reconfigure(payload, 32, error)) << error;
    commands = CommandsSince(mark);
    EXPECT_EQ(module_->BotAiDifficulty(), 2);
    EXPECT_LT(SniperCommandAt(commands, SniperTreeLine("hard")),
              static_cast<std::ptrdiff_t>(commands.size()));
    EXPECT_NE(module_->StatusLine().find(" difficulty=2 "), std::string::npos);
}

TEST_F(SniperModuleSimTest, StopForEveryReasonKicksClearsTheTreeAndGoesIdle) {
    const training::TrainingStopReason reasons[] = {
        training::TrainingStopReason::kAppRequested,  training::TrainingStopReason::kModuleSwitch,
        training::TrainingStopReason::kReconfigure,   training::TrainingStopReason::kMapChange,
        training::TrainingStopReason::kStartFailed,   training::TrainingStopReason::kPluginUnload,
        static_cast<training::TrainingStopReason>(9),
    };
    // The scope's clean-up runs with the reason's name ("invalid" outside the enumeration).
    // Shared with the clean-up, which the module's release at tear-down runs once more.
    const auto cleanup_reason = std::make_shared<std::string>();
    // Registered once, before the loop, and expected to run at each stop: a stop runs the scope's
    // clean-ups without removing them.
    ASSERT_TRUE(module_->ResourceScope().AddCleanup(
        "sniper-test-probe", 0,
        [cleanup_reason](std::string_view name) { *cleanup_reason = name; }));
    std::uint64_t session = 40;
    for (const training::TrainingStopReason reason : reasons) {
        SCOPED_TRACE(std::string(training::TrainingStopReasonName(reason)));
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), true, ++session, error)) << error;
        EXPECT_GT(module_->ResourceScope().Hooks().LiveCount(), 0u);
        // The count grows over the whole loop, so each round compares with the value just before
        // its own stop.
        const std::uint64_t stops = module_->State().stopCount;
        const std::size_t mark = CommandMark();
        module_->Stop(reason);
        EXPECT_EQ(*cleanup_reason, training::TrainingStopReasonName(reason));
        const SniperSimLines commands = CommandsSince(mark);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_kick all"), 1);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "mp_bot_ai_bt \"\""), 1);
        EXPECT_EQ(others_.aiProfile.Owner(), "");
        EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
        const SniperSessionState& state = module_->State();
        EXPECT_FALSE(state.active);
        EXPECT_EQ(state.sessionId, 0u);
        EXPECT_EQ(state.roundState, SniperRoundState::kIdle);
        EXPECT_EQ(state.stopCount, stops + 1);
        // -1 stands for no scenario selected; the status line below shows it as scenarioNumber=0.
        EXPECT_EQ(state.scenarioIndex, -1);
        EXPECT_EQ(state.pathId, "");
        // A stop ends the session but keeps the map, which only a map begin or map end replaces.
        EXPECT_EQ(state.mapName, "de_inferno");
        EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0u);
        EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), 0u);
        EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 0u);
        // Another prefix test: whatever follows "path=none" is left open.
        EXPECT_EQ(module_->StatusLine().rfind("active=no session=0 map=de_inferno round=idle "
                                              "scenario=none scenarioNumber=0 scenarioCount=0 "
                                              "path=none",
                                              0),
                  0u);
    }
    EXPECT_EQ(*cleanup_reason, "invalid");
    // A stop of the stopped module kicks nothing and counts nothing, but still clears a tree
    // left in its name and runs the scope's clean-up.
    std::string error;
    // The tree is applied under the owner name the module itself uses, so the idle module's stop
    // has something of its own to clear.
    ASSERT_TRUE(others_.aiProfile.Apply("SniperTraining", "scripts/sniper_test_tree.kv3",
                                        "sniper-test", error))
        << error;
    const std::uint64_t stops = module_->State().stopCount;
    const std::size_t mark = CommandMark();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    const SniperSimLines commands = CommandsSince(mark);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_kick all"), 0);
    EXPECT_EQ(others_.aiProfile.Owner(), "");
    EXPECT_EQ(module_->State().stopCount, stops);
    // The loop left "invalid" here, so the changed text proves that the clean-up ran again for
    // this stop.
    EXPECT_EQ(*cleanup_reason, "app-requested");
}

TEST_F(SniperModuleSimTest, MapBeginWhileActiveStopsAfterKeepingTheNewMap) {
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 50, error)) << error;
    // The stop inside this call must not bring back the old map: the name and generation checked
    // below are those passed here, not de_inferno and the 1 of the set-up.
    module_->OnMapBegin("de_mirage", 2);
    EXPECT_FALSE(module_->State().active);
    EXPECT_EQ(module_->State().mapName, "de_mirage");
    EXPECT_EQ(module_->State().mapGeneration, 2u);
    EXPECT_EQ(module_->State().stopCount, 1u);

    // The map's end stops an active session, then forgets the map.
    ASSERT_TRUE(module_->Start(Payload(), true, 51, error)) << error;
    module_->OnMapEnd();
    EXPECT_FALSE(module_->State().active);
    EXPECT_EQ(module_->State().stopCount, 2u);
    // Here the name is emptied, whereas a plain stop keeps it.
    EXPECT_EQ(module_->State().mapName, "");
    EXPECT_EQ(module_->State().mapGeneration, 0u);
}

}  // namespace
}  // namespace vorelix::sniper
