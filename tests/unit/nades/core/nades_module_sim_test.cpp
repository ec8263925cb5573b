// The Nades module on the simulated server in the test process: the engine, command, game-event
// and player services prepared as Load leaves them, the module prepared with them (or with one
// missing), started, stopped and reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_service.h"
#include "nades/core/nades_module.h"
#include "runtime/hook_group.h"
#include "training/session/start_training_payload.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/nades/core/nades_sim_fixture.h"

namespace vorelix::nades {
namespace {

using Lines = std::vector<std::string>;

// Adds a session starter and a second owner of registrations to the shared simulated-server
// fixture. The tests call PrepareModule themselves, since several need it with a service missing
// or more than once.
class NadesModuleSimTest : public sim_fixture::NadesSimServerTest {
  protected:
    void TearDown() override {
        // Order matters: the module goes first, while the server and registries it is hooked into
        // still exist. The foreign group follows, and the base fixture takes down the services
        // last. Reversing this would release hooks into services already gone.
        module_.reset();
        foreign_.ReleaseAll();
        NadesSimServerTest::TearDown();
    }

    // The error is reported here with its text, and the returned flag lets a caller wrap the call
    // in ASSERT_TRUE, which a helper that returns a value cannot do for it. Tests that start
    // several sessions pass their own ids.
    bool StartSession(std::uint64_t session = 7, std::string_view map = "de_dust2") {
        std::string error;
        const bool started = module_->Start(Payload(map), true, session, error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    // Shares the hook registry with the module but under another owner name, so a command it
    // registers counts as taken by someone else. The base class is built before this member, so
    // registry_ is ready when it is used here.
    hooks::HookGroup foreign_{registry_.hookRegistry, "test.foreign"};
};

// Leaves out one service at a time and checks the prepared flag, the manifest log line and whether
// a start is let through. A missing manifest is the exception among them: the module is still
// prepared, it just logs no manifest line.
TEST_F(NadesModuleSimTest, PrepareIsReadyOnlyWithEngineCommandsEventsAndTheGameThread) {
    struct Case {
        Missing missing;
        bool prepared;
        const char* manifestLine;  // null: no line
    };
    // The complete row expects the whole line, in which both resources are registered and yet
    // manifestReady is "no": registering and being ready are separate facts. The rows with a
    // missing service look only for the "manifestReady=no" part, because the rest of their line is
    // not under test.
    const Case kCases[] = {
        {Missing::kNone, true,
         "[VORELIX] nades command wall manifest resource model=models/vorelix/"
         "command_wall_panel.vmdl modelRegistered=yes material=materials/vorelix/"
         "command_wall_panel.vmat materialRegistered=yes manifestReady=no.\n"},
        {Missing::kEngine, false, "manifestReady=no"},
        {Missing::kCommands, false, "manifestReady=no"},
        {Missing::kEvents, false, "manifestReady=no"},
        {Missing::kThread, false, "manifestReady=no"},
        {Missing::kManifest, true, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.missing));
        // The log keeps growing through the loop. Remembering its length before each prepare keeps
        // a line from an earlier row out of this row's count.
        const std::size_t mark = log_.lines().size();
        PrepareModule(c.missing);
        EXPECT_EQ(module_->Status().prepared, c.prepared);
        const Lines manifest = LinesWith("nades command wall manifest resource", mark);
        if (c.manifestLine == nullptr) {
            EXPECT_EQ(manifest, Lines{});
        } else {
            // An assertion and not an expectation, because the next line indexes the first element
            // and an empty list would be read out of bounds.
            ASSERT_EQ(manifest.size(), 1U);
            EXPECT_NE(manifest[0].find(c.manifestLine), std::string::npos) << manifest[0];
        }
        // The catalogue's models register whenever a manifest is given.
        EXPECT_EQ(LinesWith("Nades marker resource registration failed"), Lines{});
        EXPECT_EQ(module_->MarkerSet().Stats().failures, 0U);
        std::string error;
        // The start must succeed exactly when the module is prepared, so the row without a
        // manifest starts too. A refused start gives the same sentence to the caller and to the
        // status.
        const bool started = module_->Start(Payload(), true, 1, error);
        EXPECT_EQ(started, c.prepared) << error;
        if (!c.prepared) {
            EXPECT_EQ(error, "Nades module is not prepared.");
            EXPECT_EQ(module_->Status().lastError, error);
        }
    }
    // Read once after the loop, so it holds what all the rows registered together: the wall's
    // model and material, and one grenade model standing for the catalogue.
    const std::vector<std::string> registered = others_.manifest.Registered();
    for (const std::string_view path :
         {"models/vorelix/command_wall_panel.vmdl", "materials/vorelix/command_wall_panel.vmat",
          "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl"}) {
        EXPECT_NE(std::ranges::find(registered, path), registered.end()) << path;
    }
}

TEST_F(NadesModuleSimTest, StopCountsOneSessionAndRunsNoCleanupOnANeverStartedModule) {
    PrepareModule();
    // Plants a handle id that no scheduler gave out. Stop must zero it although there is no
    // session, which shows the ids are cleared even when the scope has nothing to clean.
    module_->ScheduledHandlesForTesting().inputDrain = 5;
    module_->Stop(training::TrainingStopReason::kAppRequested);
    // Nothing live: no scope clean-up run, the ids zeroed directly.
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 0U);
    EXPECT_TRUE(module_->ScheduledHandles().AllZero());
    // Stopping a module that never started is not counted, so the count of 1 further down comes
    // from the one real session.
    EXPECT_EQ(module_->Status().stopCount, 0U);

    ASSERT_TRUE(StartSession());
    // Proves that the start took hooks; without it, the check for zero live hooks after the stop
    // would pass on a module that never had any.
    EXPECT_GT(module_->ResourceScope().GetStats().liveHooks, 0U);
    module_->ScheduledHandlesForTesting().spawnTriggerEndTouch = 9;
    module_->ScheduledHandlesForTesting().replayViewer = 3;
    module_->Stop(training::TrainingStopReason::kAppRequested);
    // The repeated stop must change nothing: one session ended, so both the stop count and the
    // clean-up count stay at 1.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(module_->Status().stopCount, 1U);
    EXPECT_FALSE(module_->Status().active);
    EXPECT_EQ(module_->ResourceScope().GetStats().liveHooks, 0U);
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 1U);
    EXPECT_TRUE(module_->ScheduledHandles().AllZero());
    // A module switch runs the clean-up even on an idle module.
    module_->Stop(training::TrainingStopReason::kModuleSwitch);
    // The clean-up count goes from 1 to 2 while the stop count stays at 1: this stop reason forces
    // the clean-up, but no session ended. Keep the two counters apart when changing Stop.
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 2U);
    EXPECT_EQ(module_->Status().stopCount, 1U);
}

TEST_F(NadesModuleSimTest, ASecondPrepareResetsFirstAndRegistersTheCleanupOnce) {
    PrepareModule();
    ASSERT_TRUE(StartSession());
    // The commands are registered by the start and not by the prepare, which is why the count is 0
    // again after the second prepare below and returns to 8 with the next start.
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    PrepareModule();
    EXPECT_FALSE(module_->Status().active);
    EXPECT_EQ(module_->Status().startCount, 0U);  // the status starts again
    EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
    // Two prepares have run, and a clean-up entry added by each would make this 2. A doubled entry
    // would run the same clean-up twice on one stop.
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupEntries, 1U);
    EXPECT_EQ(module_->ResourceScope().GetStats().liveHooks, 0U);
    // The commands come back with the next start, once.
    ASSERT_TRUE(StartSession(8));
    // Starts over a session that is still active. The module stops session 8 by itself first, so
    // the counts end at two starts and one stop, and the commands stay at 8 instead of growing to
    // 16.
    ASSERT_TRUE(StartSession(9));
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    EXPECT_EQ(module_->Status().startCount, 2U);
    EXPECT_EQ(module_->Status().stopCount, 1U);  // the restart stopped the first session
}

TEST_F(NadesModuleSimTest, ShortcutCommandsSurviveStopAndDoNothingWithoutABoundPlayer) {
    PrepareModule();
    ASSERT_TRUE(StartSession());
    module_->Stop(training::TrainingStopReason::kAppRequested);
    // The commands belong to the prepared module and not to the session, so a stop leaves all
    // eight in place; a later start must not add them again.
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    std::string error;
    std::int32_t slot = -1;
    // Connected after the stop, so this client is on the server but no session has bound it as the
    // training player.
    ASSERT_TRUE(engine_->Server().Connect("Ann", false, &slot, error)) << error;
    for (const char* line :
         {"vorelix_nades_rethrow", "vorelix_record_replay", "vorelix_record_toggle"}) {
        // The run itself succeeds because the command is still registered. That it has no effect
        // is shown by the next two checks: no recording has begun and the training player's slot
        // is still -1.
        EXPECT_TRUE(engine_->RunCommand(slot, line, error)) << error;
    }
    EXPECT_FALSE(module_->IsRecording());
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, -1);
    // The runtime reset is what takes the commands away, unlike Stop. Both have to keep to this
    // split, or a command would either vanish between sessions or outlive the module's state.
    module_->ResetRuntimeState();
    EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
}

// Registration is all or nothing. Each row takes one name in advance, and the module must then
// give back whatever it had registered, log one line and still start the session.
TEST_F(NadesModuleSimTest, ARefusedShortcutCommandLeavesNoneRegistered) {
    const std::vector<std::pair<std::string, std::string>> kRows = {
        {"vorelix_record_toggle", "[VORELIX] Nades replay shortcut command unavailable: "},
        {"vorelix_record_replay", "[VORELIX] Nades replay shortcut command unavailable: "},
        {"vorelix_nades_add_t_bot", "[VORELIX] Nades hotkey command unavailable: "},
        {"vorelix_nades_kick_bot", "[VORELIX] Nades hotkey command unavailable: "},
        {"vorelix_nades_toggle_markers", "[VORELIX] Nades hotkey command unavailable: "},
    };
    for (const auto& [command, line] : kRows) {
        SCOPED_TRACE(command);
        std::string error;
        // Zero means the registration was refused, so the row goes on only once the name is truly
        // held by the foreign group. This has to come before the start, which is when the module
        // asks for its names.
        const std::uint64_t taken = commands_.RegisterCommand(
            foreign_, command, "taken", [](const commands::CommandInvocation&) {}, error);
        ASSERT_NE(taken, 0U) << error;
        const std::size_t mark = log_.lines().size();
        PrepareModule();
        // The start's data request goes out, so it leaves no error of its own.
        module_->SetDataRequestSender([](std::string_view, std::string&) { return true; });
        ASSERT_TRUE(StartSession());  // the start goes on without its commands
        // Zero and not seven: the names that were free are released again, so players never meet
        // half a set of commands.
        EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
        const Lines logged = LinesWith("command unavailable", mark);
        // One refusal makes one line. More would mean that the module went on trying the other
        // names after the first was refused.
        ASSERT_EQ(logged.size(), 1U);
        // The expected line is put together from the row's opening, the command service's own
        // "taken" text and the command name, so a change to that shared text does not break this
        // test.
        EXPECT_EQ(logged[0], line + std::string(commands::kCommandTakenText) + command + "\n");
        EXPECT_EQ(module_->Status().lastError, "");  // emptied by the start's status reset
        // Frees the name before the next row. If it stayed taken, the next start could fail on
        // this row's command and log the wrong name.
        foreign_.ReleaseAll();
    }
}

TEST_F(NadesModuleSimTest, TheStartPayloadIsCheckedByExactText) {
    PrepareModule();
    struct Case {
        const char* module;
        const char* map;
        const char* error;  // empty: accepted
    };
    // The accepted rows show that letter case in the module name is ignored and that a workshop
    // path with slashes is a valid map. The refused ones are a letter short or a letter long for
    // the module, and for the map an empty name, a double dot, a leading dot, a semicolon and a
    // space.
    const Case kCases[] = {
        {"Nades", "de_dust2", ""},
        {"nades", "de_dust2", ""},
        {"NADES", "workshop/123/de_x", ""},
        {"Nade", "de_dust2", "Nades received a start payload for another module."},
        {"Nadess", "de_dust2", "Nades received a start payload for another module."},
        {"Nades", "", "Nades requires a valid map name."},
        {"Nades", "de..dust2", "Nades requires a valid map name."},
        {"Nades", ".de_dust2", "Nades requires a valid map name."},
        {"Nades", "de_dust2;quit", "Nades requires a valid map name."},
        {"Nades", "de dust2", "Nades requires a valid map name."},
    };
    for (const Case& c : kCases) {
        training::StartTrainingPayload payload = Payload(c.map);
        payload.module = c.module;
        // A leftover text on purpose: an accepted payload must empty it, since the rows with no
        // error compare it with an empty string.
        std::string error = "stale";
        EXPECT_EQ(module_->ValidateStartPayload(payload, error), std::string_view(c.error).empty())
            << c.module << " " << c.map;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(NadesModuleSimTest, AStartRecordsTheSessionAndReconfigureRestartsWithoutLoadedData) {
    PrepareModule();
    // The values are untidy on purpose. The map keeps its capitals in the status, the empty locale
    // becomes "en", and " MY " is trimmed, lowered and mapped to "mine".
    training::StartTrainingPayload payload = Payload("DE_Dust2");
    payload.locale = "";
    payload.source = " MY ";
    payload.targetId = "smoke-1";
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 11, error)) << error;
    // A reference to the module's live status, so the checks after each reconfigure below read the
    // new values without fetching it again.
    const NadesModuleStatus& status = module_->Status();
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.sessionId, 11U);
    EXPECT_EQ(status.mapName, "DE_Dust2");
    EXPECT_EQ(status.locale, "en");
    EXPECT_EQ(status.source, "mine");
    EXPECT_EQ(status.targetId, "smoke-1");
    // The session's own payload carries the cleaned source too, so later comparisons against it do
    // not meet the raw " MY ".
    EXPECT_EQ(module_->Session().payload.source, "mine");
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, -1);  // nobody bound yet
    EXPECT_FALSE(module_->GetTrainingPlayerStatus().engaged);

    // No data loaded: never in place, so a reconfigure is a full restart under its new id.
    payload.targetId = "smoke-2";
    EXPECT_FALSE(module_->CanReconfigureInPlace(payload));
    ASSERT_TRUE(module_->Reconfigure(payload, 12, error)) << error;
    EXPECT_EQ(status.sessionId, 12U);
    EXPECT_EQ(status.reconfigureCount, 1U);
    // The restart inside Reconfigure stops session 11 but adds to the reconfigure count and not to
    // the start count. A plain Start over an active session counts as a second start instead.
    EXPECT_EQ(status.startCount, 1U);
    EXPECT_EQ(status.stopCount, 1U);
    EXPECT_EQ(status.targetId, "smoke-2");

    // A blank target cannot switch in place.
    payload.targetId = "   ";
    EXPECT_FALSE(module_->CanReconfigureInPlace(payload));
    // ReconfigureTarget refuses for itself as well, so a caller that skips CanReconfigureInPlace
    // cannot set a blank target. The session goes on under id 12.
    EXPECT_FALSE(module_->ReconfigureTarget(payload, error));
    EXPECT_EQ(error, "Nades target reconfigure requires a target id.");
    EXPECT_EQ(status.lastError, error);
    EXPECT_EQ(status.sessionId, 12U);
}

TEST_F(NadesModuleSimTest, RequestTrainingMapSendsOnlyALoadableMap) {
    PrepareModule();
    std::vector<training::StartTrainingPayload> sent;
    std::string error;
    // No callback is set yet, so even a good map name is refused, with an error about the request
    // and not about the map.
    EXPECT_FALSE(module_->RequestTrainingMap("mirage", error));
    EXPECT_EQ(error, "Nades training start request is unavailable.");
    // The first callback collects what the module asks to start and the second just agrees. The
    // vector is captured by reference and outlives the calls made in this test.
    module_->SetModuleCallbacks(
        [&sent](const training::StartTrainingPayload& payload, std::string&) {
            sent.push_back(payload);
            return true;
        },
        [](std::string&) { return true; });

    // A pro session on its map keeps its match map and round.
    training::StartTrainingPayload pro = Payload();
    pro.source = "pro";
    pro.matchMapId = "m-1";
    pro.round = 4;
    pro.targetId = "t-1";
    pro.bookmarked = true;
    ASSERT_TRUE(module_->Start(pro, true, 3, error)) << error;
    // The text is trimmed and lowered to "de_dust2", which matches the running session's map, so
    // the source, match map, round, target and bookmark are all carried over.
    ASSERT_TRUE(module_->RequestTrainingMap(" De_Dust2 ", error)) << error;
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].module, "Nades");
    EXPECT_EQ(sent[0].map, "de_dust2");
    EXPECT_EQ(sent[0].source, "pro");
    EXPECT_EQ(sent[0].matchMapId, "m-1");
    EXPECT_EQ(sent[0].round, 4);
    EXPECT_EQ(sent[0].targetId, "t-1");
    EXPECT_EQ(sent[0].bookmarked, true);

    // Another map falls back to "official" without a target.
    ASSERT_TRUE(module_->RequestTrainingMap("mirage", error)) << error;
    ASSERT_EQ(sent.size(), 2U);
    // A short name gets its prefix: "mirage" becomes "de_mirage". The match map, round and target
    // belong to the old map and would point at nothing here, so they must be absent and not merely
    // empty.
    EXPECT_EQ(sent[1].map, "de_mirage");
    EXPECT_EQ(sent[1].source, "official");
    EXPECT_FALSE(sent[1].targetId.has_value());
    EXPECT_FALSE(sent[1].matchMapId.has_value());
    EXPECT_FALSE(sent[1].round.has_value());

    // Chat and menu texts that are no map name send nothing.
    for (const char* map : {"de_dust2;quit", "a..b", "de_dust2\nquit", "   "}) {
        EXPECT_FALSE(module_->RequestTrainingMap(map, error)) << map;
        // Spaces alone trim to nothing and get the "empty" sentence. The other three have text
        // left and fail the map name check, the line break among them, so no second command can
        // follow a map name.
        EXPECT_EQ(error, std::string_view(map) == "   " ? "Nades map selection is empty."
                                                        : "Nades requires a valid map name.");
    }
    EXPECT_EQ(sent.size(), 2U);
}

// Lineup data as an applied response leaves it: two clusters, three items.
std::vector<NadesCluster> LoadedClusters() {
    // Only the ids are set, since the target lookup needs no more. The third item sits alone in
    // the second cluster, so a search that stops after the first one is caught.
    std::vector<NadesCluster> clusters(2);
    clusters[0].items.resize(2);
    clusters[0].items[0].id = "smoke-1";
    clusters[0].items[1].id = "flash-2";
    clusters[1].items.resize(1);
    clusters[1].items[0].id = "molotov-3";
    return clusters;
}

// Each refusing row starts from a case that would be accepted and spoils one condition, so a
// failure names the condition that is wrong. The numbers in the table group the rows by condition.
TEST_F(NadesModuleSimTest, CanReconfigureInPlaceOnlyWhenEveryConditionHolds) {
    PrepareModule();
    using Edit = void (*)(training::StartTrainingPayload&);
    // The module's state before the question.
    enum class State { kLoaded, kStopped, kNoData, kNoClusters };
    struct Case {
        const char* name;
        State state;
        Edit session;  // the running session's payload (the base one: no match map)
        Edit asked;    // the reconfigure payload, from the session's with target "flash-2"
        bool inPlace;
    };
    const Edit none = [](training::StartTrainingPayload&) {};
    // Gives the session a match map, and that is what brings the lookup among the loaded items
    // into play. Without one, an in-place switch does not depend on the target being loaded.
    const Edit pro = [](training::StartTrainingPayload& p) {
        p.source = "pro";
        p.matchMapId = "m-1";
        p.round = 3;
    };
    // Near misses pin down the comparisons. "de_dust" is a prefix of the running map and is
    // refused, while "DE_DUST2" is accepted. A source of " Official " equals the default after
    // cleaning, but the target " flash-2" does not equal the loaded "flash-2", because the item
    // lookup compares ids as given.
    const Case kCases[] = {
        {"a new target", State::kLoaded, none, none, true},
        // 1
        {"stopped", State::kStopped, none, none, false},
        {"no data loaded", State::kNoData, none, none, false},
        {"no cluster", State::kNoClusters, none, none, false},
        // 2
        {"no target", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.targetId.reset(); }, false},
        {"blank target", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.targetId = " \t "; }, false},
        // 3
        {"module in other case", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.module = "nADES"; }, true},
        {"another module", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.module = "Nade"; }, false},
        {"map in other case", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.map = "DE_DUST2"; }, true},
        {"another map", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.map = "de_dust"; }, false},
        // 4
        {"source absent is official", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.source.reset(); }, true},
        {"source as written", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.source = " Official "; }, true},
        {"another source", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.source = "mine"; }, false},
        // 5
        {"a match map the session lacks", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.matchMapId = "m-1"; }, false},
        {"a round the session lacks", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.round = 1; }, false},
        {"bookmarked false counts as absent", State::kLoaded, none,
         [](training::StartTrainingPayload& p) { p.bookmarked = false; }, true},
        {"another round", State::kLoaded, pro,
         [](training::StartTrainingPayload& p) { p.round = 4; }, false},
        {"another match map", State::kLoaded, pro,
         [](training::StartTrainingPayload& p) { p.matchMapId = "m-2"; }, false},
        // 6: the session bookmarked too, so only this condition refuses.
        {"bookmarked", State::kLoaded,
         [](training::StartTrainingPayload& p) { p.bookmarked = true; },
         [](training::StartTrainingPayload& p) { p.bookmarked = true; }, false},
        // 7
        {"a match map target among the clusters", State::kLoaded, pro, none, true},
        {"a match map target in the second cluster", State::kLoaded, pro,
         [](training::StartTrainingPayload& p) { p.targetId = "molotov-3"; }, true},
        {"a match map target not loaded", State::kLoaded, pro,
         [](training::StartTrainingPayload& p) { p.targetId = "smoke-9"; }, false},
        {"a match map target compared untrimmed", State::kLoaded, pro,
         [](training::StartTrainingPayload& p) { p.targetId = " flash-2"; }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        training::StartTrainingPayload session = Payload();
        session.targetId = "smoke-1";
        c.session(session);
        std::string error;
        // The rows share one module, so each start replaces the session of the row before it and
        // nothing staged there decides this one.
        ASSERT_TRUE(module_->Start(session, true, 5, error)) << error;
        // Loaded after the start, because a start drops the loaded flag. The row without data
        // skips this altogether, while the row without clusters sets the flag with an empty list,
        // so the two conditions are tested apart.
        if (c.state != State::kNoData) {
            testing::NadesModuleAccess::LoadClusters(*module_, c.state == State::kNoClusters
                                                                   ? std::vector<NadesCluster>{}
                                                                   : LoadedClusters());
        }
        if (c.state == State::kStopped) {
            module_->Stop(training::TrainingStopReason::kAppRequested);
        }
        // Copied after the session's edit, so a pro row asks with the same match map and round.
        // The row's own edit runs last and can replace or remove the "flash-2" target set just
        // before it.
        training::StartTrainingPayload asked = session;
        asked.targetId = "flash-2";
        c.asked(asked);
        EXPECT_EQ(module_->CanReconfigureInPlace(asked), c.inPlace);
    }
}

TEST_F(NadesModuleSimTest, ReconfigureSwitchesTheTargetInPlaceUnlessBookmarked) {
    PrepareModule();
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "smoke-1";
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 21, error)) << error;
    // Without loaded data the first reconfigure below would be a full restart, and the in-place
    // path would not be tested.
    testing::NadesModuleAccess::LoadClusters(*module_, LoadedClusters());
    const NadesModuleStatus& status = module_->Status();
    // A copy and not a reference, so it still holds the old number when the session's generation
    // moves on.
    const std::uint64_t generation = module_->Session().dataGeneration;

    // In place: the session, its id and its data stay; only the target changes.
    payload.targetId = "  flash-2 ";
    payload.locale = "";
    // Id 22 is offered but not taken: the switch keeps session 21. The target is trimmed to
    // "flash-2" and lands in the status, the payload and the pending target, which must agree.
    ASSERT_TRUE(module_->Reconfigure(payload, 22, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.sessionId, 21U);
    EXPECT_EQ(status.targetId, "flash-2");
    EXPECT_EQ(module_->Session().payload.targetId, "flash-2");
    EXPECT_EQ(module_->Session().pendingTargetId, "flash-2");
    EXPECT_EQ(module_->Session().payload.locale, "en");
    EXPECT_EQ(status.reconfigureCount, 1U);
    EXPECT_EQ(status.startCount, 1U);
    // No stop has happened, and that tells the in-place switch from a restart: both raise the
    // reconfigure count.
    EXPECT_EQ(status.stopCount, 0U);
    EXPECT_TRUE(status.dataLoaded);
    EXPECT_EQ(module_->Session().dataGeneration, generation);

    // Bookmarked: a full restart under the new id, its data dropped until the next response.
    payload.targetId = "molotov-3";
    payload.bookmarked = true;
    // The target "molotov-3" is loaded and would otherwise allow a switch in place, so the
    // bookmark alone forces the restart. The session takes the new id 23 and one stop is counted.
    ASSERT_TRUE(module_->Reconfigure(payload, 23, error)) << error;
    EXPECT_EQ(status.sessionId, 23U);
    EXPECT_EQ(status.targetId, "molotov-3");
    EXPECT_EQ(status.reconfigureCount, 2U);
    EXPECT_EQ(status.stopCount, 1U);
    EXPECT_FALSE(status.dataLoaded);
    // A restart moves the generation on, where the in-place switch left it alone.
    EXPECT_NE(module_->Session().dataGeneration, generation);
}

// One row of the start's game-event subscriptions: the event the server refuses and the
// sentence the start fails with.
struct SubscriptionRow {
    const char* event;
    const char* sentence;
};

// Keeps the whole fixture and adds the row as a parameter, so every refused event runs as its own
// test on a fresh server and module.
class NadesSubscriptionRefusalTest : public NadesModuleSimTest,
                                     public ::testing::WithParamInterface<SubscriptionRow> {};

TEST_P(NadesSubscriptionRefusalTest, ARefusedRowFailsTheStartWithItsSentenceAndStops) {
    PrepareModule();
    // Set after the prepare and before the start, since the start is what subscribes. Only
    // listeners for this event are refused; the rows before it succeed and must then be undone.
    engine_->GameEvents().RefuseListenersFor(GetParam().event);
    std::string error;
    EXPECT_FALSE(module_->Start(Payload(), true, 31, error));
    EXPECT_EQ(error, GetParam().sentence);
    // Every row leaves its sentence as the last error, the detonation rows too.
    const NadesModuleStatus& status = module_->Status();
    EXPECT_EQ(status.lastError, GetParam().sentence);
    EXPECT_FALSE(status.active);
    // The failed start is not counted as a start, yet it is counted as a stop: the failure goes
    // through Stop, which is what releases the hooks already taken.
    EXPECT_EQ(status.startCount, 0U);
    EXPECT_EQ(status.stopCount, 1U);
    // The rows before it and the chat handler are released with the session.
    EXPECT_EQ(module_->ResourceScope().GetStats().liveHooks, 0U);
}

// The flash, HE and molotov detonations share one sentence, so their rows cannot be told apart by
// the error text. The smoke detonation has its own.
constexpr char kDetonationSentence[] =
    "Nades could not register coordinate capture detonation events.";

INSTANTIATE_TEST_SUITE_P(
    EachRow, NadesSubscriptionRefusalTest,
    ::testing::Values(
        SubscriptionRow{"round_start", "Nades could not register its round_start event."},
        SubscriptionRow{"grenade_thrown", "Nades could not register its grenade_thrown event."},
        SubscriptionRow{"grenade_bounce", "Nades could not register its grenade_bounce event."},
        SubscriptionRow{"smokegrenade_detonate",
                        "Nades could not register its smokegrenade_detonate event."},
        SubscriptionRow{"flashbang_detonate", kDetonationSentence},
        SubscriptionRow{"hegrenade_detonate", kDetonationSentence},
        SubscriptionRow{"molotov_detonate", kDetonationSentence},
        SubscriptionRow{"player_hurt", "Nades could not register its player_hurt event."},
        SubscriptionRow{"player_blind", "Nades could not register its player_blind event."},
        SubscriptionRow{"bullet_impact", "Nades could not register its bullet_impact event."},
        SubscriptionRow{"weapon_fire", "Nades could not register its weapon_fire event."}),
    [](const ::testing::TestParamInfo<SubscriptionRow>& row) {
        // The event name becomes the end of the test's name. GoogleTest accepts letters, digits
        // and underscores there and needs each name once, which these event names satisfy; a new
        // row must keep to that.
        return std::string(row.param.event);
    });

}  // namespace
}  // namespace vorelix::nades
