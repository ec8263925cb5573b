// The scene editor's life on the simulated server: Configure and what enables it, Start's
// refusals, its 32 server lines, a line the engine turns away in the middle, the settings log two
// ticks later, the locale and the HUD tab; every reset point over one rich state (what each
// clears, what each keeps); the game's join, team and death events; the messages (chat colour
// bytes, the owner's feedback line, the bundle and the fallback, the help lines of each type); the
// draft's rules (the Spray dataset, reordering, a never-saved draft, the selection) and the
// diagnostics line. Start, Stop and the other slots are called as the coordinator calls them; the
// accessor arranges what no entry point reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_text.h"
#include "events/game_event_readers.h"
#include "players/player_identity.h"
#include "training/session/training_module.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using EditorLifeLines = std::vector<std::string>;

// One text covers the whole table of unavailable setups below, so a caller of Start cannot tell
// from the error which service or setting was absent.
constexpr std::string_view kEditorLifeUnavailable =
    "Scene editor is unavailable. Start it from the desktop app.";
// The engine service's own refusal text. It shows up inside the editor's message, in parentheses,
// when a server line is turned away during Start.
constexpr std::string_view kEditorLifeEngineRefusal =
    "Engine commands require a ready game-thread EngineService.";
// SelectSprayDataset gives this same text for each of its refusals, including a draft that is not
// a Spray draft at all.
constexpr std::string_view kEditorLifeFinishCapture =
    "Finish recording or geometry capture before trying a scene.";
// CheckReorderAllowed reports an incomplete group and a capture in progress with this one text.
constexpr std::string_view kEditorLifeFinishReorder =
    "Finish recording and capturing Bot groups before changing their order.";
// A position and view angle in console form. The tests use it alone as a hide, peek or spawn
// position, and with ";true" or ";false" appended as a prefire target.
constexpr std::string_view kEditorLifePose = "setpos 1.000000 2.000000 3.000000;setang 0 90 0";

// The order counts, because the tests compare the whole sequence. "mp_maxmoney" is entry 24 and
// "mp_startmoney" entry 25, and the refused-line test slices the list at that point, so a line
// added or removed above them means changing its offset too.
const EditorLifeLines kEditorLifeStartLines = {
    "sv_cheats 1",
    "sv_alltalk 1",
    "sv_full_alltalk 1",
    "sv_infinite_ammo 1",
    "bot_chatter 0",
    "bot_freeze 0",
    "bot_join_after_player true",
    "bot_join_team any",
    "bot_auto_vacate 0",
    "bot_zombie 0",
    "mp_limitteams 0",
    "mp_autoteambalance 0",
    "mp_autokick 0",
    "mp_freezetime 0",
    "mp_team_intro_time 0",
    "mp_roundtime 60",
    "mp_roundtime_defuse 60",
    "mp_roundtime_hostage 60",
    "mp_ignore_round_win_conditions 1",
    "mp_give_player_c4 0",
    "mp_death_drop_c4 0",
    "mp_respawn_on_death_t 1",
    "mp_respawn_on_death_ct 1",
    "mp_maxmoney 99999",
    "mp_startmoney 99999",
    "mp_buytime 0",
    "mp_buy_anywhere 0",
    "bot_quota_mode fill",
    "bot_quota 0",
    "mp_warmup_pausetimer 0",
    "mp_warmuptime 0",
    "mp_warmup_end",
};

// The default locale is "en". A test that wants to see Start choose a locale by itself passes an
// empty one.
training::StartTrainingPayload EditorLifePayload(std::string_view map = "de_dust2",
                                                 std::string_view locale = "en") {
    training::StartTrainingPayload payload;
    payload.module = "DevSceneEditor";
    payload.map = map;
    payload.locale = locale;
    return payload;
}

// A missing position is an empty string, which is how the draft marks a hide or peek not yet
// captured. A group with a replay may leave both empty and still count as complete.
DraftSprayBot EditorLifeGroup(std::string id, bool hide, bool peek, std::string replay = {}) {
    DraftSprayBot group;
    group.id = std::move(id);
    group.hidePosition = hide ? std::string(kEditorLifePose) : std::string();
    group.peekPosition = peek ? std::string(kEditorLifePose) : std::string();
    group.replay = std::move(replay);
    return group;
}

// Adds to the simulated server a way to prepare the editor again with one service changed, which
// is how the tests below take a service away without building a second fixture.
class DevSceneEditorLifeTest : public DevSceneEditorSimTest {
  protected:
    void SetUp() override {
        DevSceneEditorSimTest::SetUp();
        // Taken after the base SetUp has bound everything, so each later Reprepare starts from a
        // working set of services and not from the previous test case's altered one.
        bound_ = editor_->Services();
    }

    // Start as the coordinator calls it; the server lines applied.
    void StartEditor(std::string_view map = "de_dust2") {
        // Each start gets a fresh session number. ASSERT_TRUE inside this void helper returns from
        // the helper only, so after a failed start the calling test still goes on to its next
        // statement.
        std::string error;
        ASSERT_TRUE(editor_->Start(EditorLifePayload(map), false, ++session_, error)) << error;
        // Start merely hands its lines to the console; they change the server's settings once this
        // runs. Tests that look at the sent lines themselves call Start directly and take their
        // mark first.
        RunCommands();
    }
    // The editor prepared again with what the fixture bound, changed by `change`; not configured.
    void Reprepare(const std::function<void(DevSceneEditorServices&)>& change) {
        // The change is made on a copy, so bound_ stays whole and a later call with an empty
        // change restores the full set.
        DevSceneEditorServices services = bound_;
        change(services);
        // Prepare leaves the editor disabled until Configure is called, so a test that needs it
        // enabled must call Configure afterwards. It also drops session state such as the owner
        // and the locale, which have to be set again after this call.
        editor_->Prepare(std::move(services), nullptr, nullptr, nullptr);
    }
    // The player's account, read from his controller's money services.
    std::int32_t Money(const players::PlayerRef& player) {
        // The value is read from simulated memory and not through the player service, so the check
        // does not depend on the code that wrote the money. The player must be on the server,
        // because nothing here tests for a missing controller.
        const std::uint32_t controller =
            engine_->Server().Players().Entities(player.slot).controller;
        std::uint8_t* services = nullptr;
        // First hop: the controller's field holds a pointer to the money services, so the bytes
        // copied here are an address. memcpy reads it without assuming alignment at the field's
        // offset.
        std::memcpy(&services,
                    Memory(controller) +
                        table_.FindField("CCSPlayerController", "m_pInGameMoneyServices")->offset,
                    sizeof(services));
        std::int32_t account = 0;
        // Second hop: the account lies at its own offset inside the object just found. Both
        // offsets come from the schema table, so a changed layout needs no edit here.
        std::memcpy(
            &account,
            services +
                table_.FindField("CCSPlayerController_InGameMoneyServices", "m_iAccount")->offset,
            sizeof(account));
        return account;
    }

    DevSceneEditorServices bound_;
};

using DevSceneEditorLifeConfigureTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeStartTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeResetTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeEventTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeMessageTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeDraftTest = DevSceneEditorLifeTest;
using DevSceneEditorLifeStatusTest = DevSceneEditorLifeTest;

// ---- Configure and Start's refusals ------------------------------------------------------------

TEST_F(DevSceneEditorLifeConfigureTest,
       AnAbsoluteRootThatNeedNotExistEnablesAndReplacesTheHandler) {
    // Two directory levels that nobody created, so the root is absolute in form but absent on
    // disk.
    const std::filesystem::path root = scenes_ / "not" / "yet";
    editor_->Configure(true, root, true);
    EXPECT_TRUE(editor_->Enabled());
    EXPECT_TRUE(editor_->ProjectToolsEnabled());
    EXPECT_EQ(editor_->SceneRoot(), root);
    // Configure must accept the path without creating it; a directory appearing here would mean it
    // writes to disk too early.
    EXPECT_FALSE(std::filesystem::exists(root));
    // The fixture configured once already: the second Configure's handler replaced the first.
    EXPECT_EQ(editor_->CommandHooks().LiveCount(), 1U);

    // The third argument is still true, yet project tools report false afterwards: they depend on
    // the editor being enabled as well as on their own flag.
    editor_->Configure(false, root, true);
    EXPECT_FALSE(editor_->Enabled());
    EXPECT_FALSE(editor_->ProjectToolsEnabled());
    EXPECT_EQ(editor_->CommandHooks().LiveCount(), 0U);
}

TEST_F(DevSceneEditorLifeStartTest, EachUnavailableSetupRefusesStartWithoutAServerCommand) {
    // `enabled` is what Enabled() reports after the arrangement, not whether Start works. Start is
    // refused in both kinds of case.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool enabled;
    };
    // The cases fall in two groups. A bad root, a disabled editor or a missing command service
    // keeps Configure from enabling anything. A missing engine, player or event service, or the
    // wrong thread, still lets Configure enable the editor, and Start is the one to refuse.
    // "C:scenes" and "C:" name a drive but no root directory, so they are relative to that drive's
    // current directory and not absolute.
    const std::vector<Case> cases = {
        {"never configured", [&] { Reprepare([](DevSceneEditorServices&) {}); }, false},
        {"disabled", [&] { editor_->Configure(false, scenes_, false); }, false},
        {"empty root", [&] { editor_->Configure(true, {}, false); }, false},
        {"relative root", [&] { editor_->Configure(true, "scenes", false); }, false},
        {"drive letter without separator", [&] { editor_->Configure(true, "C:scenes", false); },
         false},
        {"drive letter alone", [&] { editor_->Configure(true, "C:", false); }, false},
        {"no command service",
         [&] {
             Reprepare([](DevSceneEditorServices& s) { s.commands = nullptr; });
             editor_->Configure(true, scenes_, false);
         },
         false},
        {"no engine",
         [&] {
             Reprepare([](DevSceneEditorServices& s) { s.engine = nullptr; });
             editor_->Configure(true, scenes_, false);
         },
         true},
        {"no player service",
         [&] {
             Reprepare([](DevSceneEditorServices& s) { s.players = nullptr; });
             editor_->Configure(true, scenes_, false);
         },
         true},
        {"no game events",
         [&] {
             Reprepare([](DevSceneEditorServices& s) { s.gameEvents = nullptr; });
             editor_->Configure(true, scenes_, false);
         },
         true},
        {"off the game thread",
         [&] {
             // One more than the bound thread number no longer matches the thread the test runs
             // on, which makes this very call to Start come from the wrong thread.
             Reprepare([](DevSceneEditorServices& s) { s.gameThread += 1; });
             editor_->Configure(true, scenes_, false);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(editor_->Enabled(), c.enabled);
        // The command handler exists exactly when the editor is enabled. Without this check a
        // disabled editor could go on answering commands.
        EXPECT_EQ(editor_->CommandHooks().LiveCount(), c.enabled ? 1U : 0U);
        // The mark is taken after the arrangement, so only what Start itself sends would be
        // counted.
        const std::size_t mark = CommandMark();
        std::string error;
        EXPECT_FALSE(editor_->Start(EditorLifePayload(), false, 1, error));
        EXPECT_EQ(error, kEditorLifeUnavailable);
        EXPECT_FALSE(editor_->SessionRunning());
        // The refusal has to come before the first server line; otherwise a failed start would
        // leave the server half switched to the editor's settings.
        EXPECT_TRUE(CommandsSince(mark).empty());
        // Puts every service and the valid root back, so the next case breaks one thing only.
        Reprepare([](DevSceneEditorServices&) {});
        editor_->Configure(true, scenes_, false);
    }
}

// ---- Start
// ---------------------------------------------------------------------------------------

TEST_F(DevSceneEditorLifeStartTest, RunsTheLinesInOrderThenLogsTheSettingsTwoTicksLater) {
    // The three HUD values are set away from what a fresh start gives, so the checks after Start
    // prove that it wrote them.
    Access::Hud(*editor_).menuTab = 1;
    Access::Hud(*editor_).menuPage = 3;
    Access::Hud(*editor_).datasetChooserOpen = true;
    const std::size_t mark = CommandMark();
    // A successful Start must empty the error it was given, so the string starts out with a
    // leftover.
    std::string error = "stale";
    // The request names no locale, and the editor falls back to "en".
    ASSERT_TRUE(editor_->Start(EditorLifePayload("de_dust2", ""), false, 1, error));
    EXPECT_TRUE(error.empty());
    // Compared before RunCommands, so this is the list as sent, in order, whatever the server
    // later makes of it.
    EXPECT_EQ(CommandsSince(mark), kEditorLifeStartLines);
    EXPECT_TRUE(editor_->SessionRunning());
    EXPECT_EQ(Access::Locale(*editor_), "en");
    EXPECT_EQ(Access::CurrentMap(*editor_), "de_dust2");
    // A fresh start opens tab 2 on its first page with the dataset chooser shut; the resume test
    // below shows when this is skipped.
    EXPECT_EQ(editor_->Hud().menuTab, 2);
    EXPECT_EQ(editor_->Hud().menuPage, 0U);
    EXPECT_FALSE(editor_->Hud().datasetChooserOpen);
    // The settings log prints the values the server holds, so the lines must be applied before the
    // ticks that lead to it.
    RunCommands();

    constexpr std::string_view settings = "[VORELIX] scene-editor-settings";
    Ticks(1);
    // One tick is too early. Together with the next check this pins the delay at exactly two
    // ticks.
    EXPECT_TRUE(LogWith(settings).empty());
    Ticks(1);
    // The list must hold a single entry, so this also rules out the log being written twice. The
    // line ends with a newline, which is part of the comparison.
    EXPECT_EQ(LogWith(settings),
              EditorLifeLines{"[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 "
                              "mp_warmuptime=0 mp_maxmoney=99999 mp_startmoney=99999 "
                              "mp_buytime=0 mp_buy_anywhere=0\n"});

    // A stop before the two ticks leaves the log unwritten.
    editor_->Stop(training::TrainingStopReason::kAppRequested);
    // A second session is started and stopped at once, with no tick between.
    ASSERT_TRUE(editor_->Start(EditorLifePayload(), false, 2, error)) << error;
    editor_->Stop(training::TrainingStopReason::kAppRequested);
    Ticks(3);
    // Still the one line from the first session, even after three ticks, which is more than the
    // delay needs.
    EXPECT_EQ(LogWith(settings).size(), 1U);
}

TEST_F(DevSceneEditorLifeStartTest, AResumeKeepsTheHudTabAndTheLocaleIsTheRequests) {
    Access::Hud(*editor_).menuTab = 1;
    Access::Hud(*editor_).menuPage = 3;
    // This flag is what separates a resume from a fresh start: with it set, tab 1 and page 3
    // survive where the test above got tab 2 and page 0. The locale still comes from the request.
    Access::Resuming(*editor_) = true;
    std::string error;
    ASSERT_TRUE(editor_->Start(EditorLifePayload("de_dust2", "de"), false, 1, error)) << error;
    EXPECT_EQ(editor_->Hud().menuTab, 1);
    EXPECT_EQ(editor_->Hud().menuPage, 3U);
    EXPECT_EQ(Access::Locale(*editor_), "de");
}

TEST_F(DevSceneEditorLifeStartTest, ALineTheEngineTurnsAwayStopsThereAndKeepsTheEarlierOnes) {
    // The engine answers only its game thread once "mp_maxmoney" went through, so the next line
    // (the 25th) is the first to fail.
    sim::engine::SimConsole& console = engine_->Console();
    // The fixture's own handler is copied so that the wrapper can pass lines on to it and it can
    // be put back later.
    const std::function<void(std::string_view)> game = console.OnServerCommand;
    console.OnServerCommand = [&](std::string_view line) {
        if (game) {
            game(line);
        }
        // The rebind happens after the line was passed on, so "mp_maxmoney" itself still counts as
        // sent. From then on the engine service expects a thread number this test does not run on
        // and refuses the next command.
        if (line.starts_with("mp_maxmoney")) {
            engineService_.Bind(&interfaces_, os::CurrentThreadId() + 1);
        }
    };
    const std::size_t mark = CommandMark();
    std::string error;
    EXPECT_FALSE(editor_->Start(EditorLifePayload(), false, 1, error));
    // Handler and thread are put back before the checks. The wrapper refers to locals of this
    // test, so it must not stay in the console after they are gone, and RunCommands below needs
    // the normal console.
    console.OnServerCommand = game;
    engineService_.Bind(&interfaces_, os::CurrentThreadId());

    // The message carries the refused line and, in parentheses, the engine's reason. The reason
    // already ends with a full stop, so the expected text has one inside the parenthesis and one
    // after it.
    EXPECT_EQ(error, "Scene editor server command failed: mp_startmoney 99999 (" +
                         std::string(kEditorLifeEngineRefusal) + ").");
    EXPECT_FALSE(editor_->SessionRunning());
    const EditorLifeLines lines = CommandsSince(mark);
    // The first 24 lines end with "mp_maxmoney". The refused 25th is not among them, and none of
    // the later ones was tried.
    EXPECT_EQ(lines,
              EditorLifeLines(kEditorLifeStartLines.begin(), kEditorLifeStartLines.begin() + 24));
    RunCommands();
    // The lines sent before the failure are not taken back: they still take effect although Start
    // returned false.
    EXPECT_EQ(ConVar("mp_maxmoney"), "99999");
    Ticks(3);
    // The delayed settings log belongs to a running session, so a failed start must not leave it
    // scheduled.
    EXPECT_TRUE(LogWith("scene-editor-settings").empty());
}

TEST_F(DevSceneEditorLifeStartTest, AFailedEventSubscriptionLeavesTheEditorInactive) {
    // The game-event service let go of the game: neither subscription can be made.
    gameEvents_.Shutdown();
    const std::size_t mark = CommandMark();
    std::string error;
    EXPECT_FALSE(editor_->Start(EditorLifePayload(), false, 1, error));
    EXPECT_EQ(error, "Scene editor could not subscribe to bullet events.");
    EXPECT_FALSE(editor_->SessionRunning());
    // Subscribing comes after the server lines, so all 32 have gone out by the time it fails. The
    // failure makes the session inactive but does not stop the settings from reaching the server.
    EXPECT_EQ(CommandsSince(mark), kEditorLifeStartLines);
    // A failed start must leave nothing hooked in the session's scope, or a later start would find
    // old handlers beside its own.
    EXPECT_EQ(editor_->SessionScope().Hooks().LiveCount(), 0U);
    Ticks(3);
    EXPECT_TRUE(LogWith("scene-editor-settings").empty());
}

// ---- The reset points --------------------------------------------------------------------------

// The parts of the rich state (EditorLifeArrange) that hold their arranged value, by name.
std::set<std::string> EditorLifeHeld(DevSceneEditorModule& e) {
    using A = DevSceneEditorModuleAccess;
    std::set<std::string> held_names;
    // A part counts as held only while it equals its arranged value. A value replaced by a
    // different one is therefore reported just like a cleared one.
    const auto mark = [&](bool held, const char* name) {
        if (held) {
            held_names.insert(name);
        }
    };
    const EditorDraftWork& work = A::Work(e);
    const EditorHudState& hud = A::Hud(e);
    const EditorRecordingState& recording = A::Recording(e);
    const EditorGeometryCapture& geometry = A::Geometry(e);
    const EditorLibraryState& library = A::Library(e);
    const EditorClickState& clicks = A::Clicks(e);
    mark(A::Owner(e).has_value(), "owner");
    mark(A::TrySession(e).has_value(), "try");
    mark(A::Active(e), "active");
    mark(hud.hudOpen, "hud");
    // Type and target count are judged together, so changing either makes "draft" drop out. Other
    // draft fields, such as the map, are not seen by this check.
    mark(work.draft.sceneType == EditorSceneType::kPrefire && work.draft.prefireTargets.size() == 1,
         "draft");
    mark(work.selection == "7", "selection");
    mark(work.prefireTargetIds.size() == 1, "targetIds");
    mark(work.capturedKeys.size() == 1, "capturedKeys");
    mark(work.selectedPathId == "path1", "selectedPath");
    mark(work.undoStack.size() == 1, "undo");
    mark(work.savedFingerprint == "fingerprint", "fingerprint");
    // All three path defaults share one name, so a reset that touched just one would look the same
    // as one that cleared them all.
    mark(work.defaultPathMode == "duel" && work.defaultPathMovement == "replay" &&
             work.defaultPathTrace,
         "pathDefaults");
    mark(recording.recording.has_value(), "recording");
    mark(recording.recordingTargetId == "bot1", "recordingTarget");
    mark(recording.recordedMovementServices == 42, "movementServices");
    mark(recording.pendingReplay.has_value(), "pendingReplay");
    mark(recording.pendingReplayTargetId == "bot2", "pendingReplayTarget");
    mark(recording.pendingReplayCleanup.size() == 1, "cleanup");
    mark(geometry.geometryCapture == kBoundaryCapture && geometry.geometryPoints.size() == 1,
         "geometry");
    // Kept apart from "geometry" because the resets treat them differently: a stop clears the
    // capture and its points but leaves the last point time and the shot count, while a blank
    // draft clears both.
    mark(geometry.lastPointTime == 5 && geometry.geometryShots == 6, "geometryShots");
    mark(hud.datasetChooserOpen, "chooser");
    mark(hud.menuTab == 1 && hud.menuPage == 3, "menuTab");
    mark(hud.selectedLocalDraft == "draft" && library.localDrafts.size() == 1, "localDraft");
    mark(library.activePreviewId == "preview", "preview");
    mark(library.libraryScenes.size() == 1 && library.selectedLibraryScene == "scene",
         "libraryScenes");
    mark(clicks.pendingPreviewChoice.has_value(), "previewChoice");
    mark(clicks.pendingConfirmation.has_value(), "confirmation");
    mark(A::CurrentMap(e) == "de_dust2", "currentMap");
    mark(A::Locale(e) == "en", "locale");
    mark(e.Enabled(), "enabled");
    return held_names;
}

// The parts that changed between two looks: those held before and not after, or the reverse.
std::set<std::string> EditorLifeChanged(const std::set<std::string>& before,
                                        const std::set<std::string>& after) {
    std::set<std::string> changed;
    // The algorithm needs sorted input, which std::set provides. Using both directions lets a
    // start show up too: "active" is absent before it and present after, and so lands in the
    // result.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::inserter(changed, changed.end()));
    return changed;
}

// Fills each part with a value that EditorLifeHeld recognises. The active flag, the enabled state,
// the current map and the locale are not set here; the test has to bring them about before calling
// this.
void EditorLifeArrange(DevSceneEditorModule& e, const players::PlayerRef& owner,
                       const players::PlayerRef& tryer) {
    using A = DevSceneEditorModuleAccess;
    A::Owner(e) = owner;
    EditorTrySession session;
    session.player = players::IdentityOf(tryer);
    // The session is recorded under the try player's identity, not the owner's, so the cases can
    // tell the two players apart when one of them leaves.
    session.sceneFileName = "tried";
    A::TrySession(e) = session;
    EditorDraftWork& work = A::Work(e);
    work.draft.sceneType = EditorSceneType::kPrefire;
    work.draft.map = "de_dust2";
    work.draft.prefireTargets = {std::string(kEditorLifePose) + ";false"};
    work.selection = "7";
    // Target ids run parallel to the target list: one target, one id. The next id is set to 8 so
    // that the loop can check that no reset winds the counter back.
    work.prefireTargetIds = {7};
    work.nextPrefireTargetId = 8;
    work.capturedKeys["target7"] = ScenePoint{1, 2, 3};
    work.selectedPathId = "path1";
    work.undoStack.assign(1, UndoSnapshot{});
    work.savedFingerprint = "fingerprint";
    work.defaultPathMode = "duel";
    work.defaultPathMovement = "replay";
    work.defaultPathTrace = true;
    EditorRecordingState& recording = A::Recording(e);
    recording.recording = training::BotReplayRecording{};
    recording.recordingTargetId = "bot1";
    recording.recordedMovementServices = 42;
    recording.pendingReplay = training::BotReplayRecording{};
    recording.pendingReplayTargetId = "bot2";
    recording.pendingReplayCleanup = {"old_replay"};
    EditorGeometryCapture& geometry = A::Geometry(e);
    geometry.geometryCapture = kBoundaryCapture;
    geometry.geometryPoints = {ScenePoint{1, 2, 3}};
    geometry.lastPointTime = 5;
    geometry.geometryShots = 6;
    EditorHudState& hud = A::Hud(e);
    hud.hudOpen = true;
    hud.datasetChooserOpen = true;
    hud.menuTab = 1;
    hud.menuPage = 3;
    hud.selectedLocalDraft = "draft";
    EditorLibraryState& library = A::Library(e);
    library.localDrafts.assign(1, LocalDraftRow{});
    library.activePreviewId = "preview";
    library.libraryScenes.assign(1, LibrarySceneRow{});
    library.selectedLibraryScene = "scene";
    EditorClickState& clicks = A::Clicks(e);
    // Empty bindings are enough, because only the presence of a pending choice or confirmation is
    // compared.
    clicks.pendingPreviewChoice = MenuBinding{};
    clicks.pendingConfirmation = MenuBinding{};
}

TEST_F(DevSceneEditorLifeResetTest, EachResetPointClearsWhatItOwnsAndKeepsTheRest) {
    const players::PlayerRef owner = Author("owner");
    const players::PlayerRef tryer = Author("tryer");
    using Reason = training::TrainingStopReason;
    // `changed` must name exactly the parts that differ, so each row also states what is kept: a
    // part missing from its list has to survive.
    struct Case {
        const char* what;
        bool active;
        std::function<void()> act;
        std::set<std::string> changed;
        // The menu scope's clean-up reason, or none.
        std::vector<std::string> menuCleanup;
    };
    // Read neighbouring rows in pairs. Starting on the draft's own map keeps the draft and its
    // undo, while another map drops them. A stop leaves the draft, the pending replay and the
    // selection alone, whatever its reason. The map's end keeps the draft but forgets the current
    // map, and the beginning of another map drops the draft but keeps the session, its owner and
    // the open HUD.
    const std::vector<Case> cases = {
        {"start on the draft's map",
         false,
         [&] { StartEditor("de_dust2"); },
         {"owner", "active", "geometry", "chooser", "menuTab", "previewChoice"},
         {}},
        {"start on another map",
         false,
         [&] { StartEditor("de_inferno"); },
         {"owner", "active", "geometry", "chooser", "menuTab", "previewChoice", "draft",
          "targetIds", "capturedKeys", "selectedPath", "undo", "pendingReplay",
          "pendingReplayTarget", "cleanup", "currentMap"},
         {}},
        {"stop for another reason",
         true,
         [&] { editor_->Stop(Reason::kAppRequested); },
         {"owner", "active", "hud", "try", "preview", "recording", "recordingTarget",
          "movementServices", "geometry", "confirmation", "previewChoice"},
         {"scene-editor-stop"}},
        {"stop to switch for a try",
         true,
         [&] {
             // With this flag a module switch is the editor handing over to a try: the try session
             // and the preview stay and the menu scope is not cleaned. The next case stops for the
             // same reason without the flag and loses both.
             Access::SwitchingForTry(*editor_) = true;
             editor_->Stop(Reason::kModuleSwitch);
             // Cleared again at once, since the next case depends on it being false.
             Access::SwitchingForTry(*editor_) = false;
         },
         {"owner", "active", "hud", "recording", "recordingTarget", "movementServices", "geometry",
          "confirmation", "previewChoice"},
         {}},
        {"module switch not for a try",
         true,
         [&] { editor_->Stop(Reason::kModuleSwitch); },
         {"owner", "active", "hud", "try", "preview", "recording", "recordingTarget",
          "movementServices", "geometry", "confirmation", "previewChoice"},
         {"scene-editor-stop"}},
        {"the same map begins", true, [&] { editor_->OnMapBegin("de_dust2", 9); }, {}, {}},
        {"another map begins",
         true,
         [&] { editor_->OnMapBegin("de_inferno", 9); },
         {"draft", "chooser", "capturedKeys", "undo", "cleanup", "pendingReplay", "selectedPath",
          "recordingTarget", "pendingReplayTarget", "targetIds", "currentMap"},
         {}},
        {"the map ends",
         true,
         [&] { editor_->OnMapEnd(); },
         {"preview", "libraryScenes", "try", "hud", "geometry", "recording", "pendingReplay",
          "recordingTarget", "pendingReplayTarget", "movementServices", "owner", "currentMap",
          "confirmation", "previewChoice"},
         {"scene-editor-map-ended"}},
        {"the owner leaves",
         true,
         [&] { editor_->OnClientDisconnected(players::IdentityOf(owner), 0); },
         {"hud", "owner", "recording", "movementServices", "geometry", "confirmation",
          "previewChoice"},
         {}},
        {"the try player leaves an inactive editor",
         false,
         [&] { editor_->OnClientDisconnected(players::IdentityOf(tryer), 0); },
         {"hud", "try", "owner", "confirmation", "previewChoice"},
         {"scene-editor-preview-ended"}},
        {"a blank draft",
         true,
         [&] { Access::ResetDraft(*editor_, EditorSceneType::kSpray, "de_dust2"); },
         {"libraryScenes",
          "draft",
          "chooser",
          "previewChoice",
          "geometry",
          "geometryShots",
          "capturedKeys",
          "undo",
          "cleanup",
          "recording",
          "movementServices",
          "pendingReplay",
          "selectedPath",
          "recordingTarget",
          "pendingReplayTarget",
          "fingerprint",
          "selection",
          "targetIds",
          "localDraft",
          "menuTab",
          "confirmation",
          "pathDefaults"},
         {}},
        {"the try ends with its preview",
         false,
         [&] { editor_->EndTrySession(true); },
         {"preview", "hud", "try", "owner", "confirmation", "previewChoice"},
         {"scene-editor-preview-ended"}},
        {"the try ends while active",
         true,
         [&] { editor_->EndTrySession(false); },
         {"hud", "try", "confirmation", "previewChoice"},
         {"scene-editor-preview-ended"}},
        {"shutdown",
         true,
         [&] { editor_->Shutdown(); },
         {"owner",
          "active",
          "hud",
          "try",
          "preview",
          "recording",
          "recordingTarget",
          "movementServices",
          "geometry",
          "fingerprint",
          "libraryScenes",
          "draft",
          "chooser",
          "capturedKeys",
          "undo",
          "cleanup",
          "pendingReplay",
          "selectedPath",
          "pendingReplayTarget",
          "targetIds",
          "currentMap",
          "locale",
          "enabled",
          "selection",
          "pathDefaults",
          "confirmation",
          "previewChoice"},
         {"scene-editor-stop"}},
    };
    // Declared outside the loop because the probe refers to it. In cases that expect no clean-up
    // the probe stays registered and runs during the next pass's Reprepare, so the list must still
    // exist then and is emptied afterwards.
    std::vector<std::string> reasons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass starts from a newly prepared editor, so nothing a case left behind can reach
        // the next one.
        Reprepare([](DevSceneEditorServices&) {});
        // Sets the current map to the one the draft will name. Without it "currentMap" would not
        // be held in the inactive cases.
        editor_->OnMapBegin("de_dust2", 1);
        editor_->Configure(true, scenes_, false);
        if (c.active) {
            StartEditor("de_dust2");
        } else {
            // In the active cases Start sets the locale from its request. Here there is no Start,
            // so it is written directly, and "active" remains the only part not held.
            Access::Locale(*editor_) = "en";
        }
        // Has to follow StartEditor, because a start clears the owner, the geometry capture and
        // the dataset chooser, among others, and would wipe part of the arrangement.
        EditorLifeArrange(*editor_, owner, tryer);
        const std::set<std::string> before = EditorLifeHeld(*editor_);
        // There are 30 named parts, one fewer without a running session. If a part were not
        // arranged properly its absence from the changes would prove nothing, so the pass stops
        // here.
        ASSERT_EQ(before.size(), c.active ? 30U : 29U);
        // Prepare's shutdown emptied the scope's clean-ups; the probe outlives the loop.
        reasons.clear();
        // The probe records the reason the menu scope is cleaned with, which tells a stop, a map
        // end and a preview end apart even where the cleared parts overlap.
        editor_->MenuScope().AddCleanup(
            "editor-life-probe", 0, [&](std::string_view reason) { reasons.emplace_back(reason); });
        c.act();
        EXPECT_EQ(EditorLifeChanged(before, EditorLifeHeld(*editor_)), c.changed);
        EXPECT_EQ(reasons, c.menuCleanup);
        // Target numbers keep growing for the editor's life.
        EXPECT_EQ(Access::Work(*editor_).nextPrefireTargetId, 8U);
    }
}

TEST_F(DevSceneEditorLifeResetTest, ABlankDraftKeepsTheSprayRowAndRefreshesTheHud) {
    // A mode other than 0, so that keeping it can be told from falling back to a default.
    Access::Draft(*editor_).sprayModeId = 3;
    Access::Hud(*editor_).mouseToolsShown = true;
    Access::Hud(*editor_).geometryToolsShown = true;
    // The generation must rise by exactly one: no rise would leave the old HUD standing, and a
    // higher one would mean more than one refresh.
    const std::uint64_t generation = editor_->Hud().hudGeneration;
    Access::ResetDraft(*editor_, EditorSceneType::kSpray, "de_mirage");
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kSpray);
    EXPECT_EQ(editor_->Draft().map, "de_mirage");
    EXPECT_EQ(editor_->Draft().sprayModeId, 3);
    EXPECT_EQ(editor_->Hud().menuTab, 0);
    EXPECT_FALSE(editor_->Hud().mouseToolsShown);
    EXPECT_FALSE(editor_->Hud().geometryToolsShown);
    EXPECT_EQ(editor_->Hud().hudGeneration, generation + 1);
}

// ---- The game's events --------------------------------------------------------------------------

TEST_F(DevSceneEditorLifeEventTest, AJoiningHumanEndsTheWarmupOnlyWhileActive) {
    const players::PlayerRef author = Author();
    const players::PlayerIdentity human = players::IdentityOf(author);
    constexpr std::string_view joined = "[VORELIX] scene-editor player-join";
    // `kind` is 0 for a person and 1 for a bot; `queued` says whether the warmup command must go
    // out.
    struct Case {
        const char* what;
        bool active;
        players::PlayerIdentity player;
        std::int32_t kind;
        bool queued;
    };
    // The last two rows take a valid player and spoil one part of his identity, first the slot and
    // then the session number, to show that either is enough for the join to be ignored.
    const std::vector<Case> cases = {
        {"inactive", false, human, 0, false},
        {"a human", true, human, 0, true},
        {"a bot", true, human, 1, false},
        {"no slot", true, players::PlayerIdentity{64, -1, human.sessionId}, 0, false},
        {"no session", true, players::PlayerIdentity{human.slot, -1, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The editor is started or stopped only when the case needs the other state, so the
        // session begun for the second row carries on through the remaining ones.
        if (c.active != editor_->SessionRunning()) {
            c.active ? StartEditor() : editor_->Stop(training::TrainingStopReason::kAppRequested);
        }
        // Taken after a possible start, since Start's own last line is "mp_warmup_end" too and
        // would otherwise be mistaken for the join's.
        const std::size_t mark = CommandMark();
        const std::size_t logged = LogWith(joined).size();
        editor_->OnClientPutInServer(c.player, c.kind);
        EXPECT_EQ(CommandsSince(mark),
                  c.queued ? EditorLifeLines{"mp_warmup_end"} : EditorLifeLines{});
        const EditorLifeLines lines = LogWith(joined);
        // The log keeps lines from earlier passes, so the count is compared with the one taken
        // before the call. It must grow by one or not at all.
        ASSERT_EQ(lines.size(), logged + (c.queued ? 1U : 0U));
        if (c.queued) {
            EXPECT_EQ(lines.back(),
                      "[VORELIX] scene-editor player-join warmup end queued=yes error=none\n");
        }
    }
}

TEST_F(DevSceneEditorLifeEventTest, ATeamJoinEndsTheWarmupAndGivesTheEditorsMoney) {
    const players::PlayerRef author = Author();
    StartEditor();
    constexpr std::string_view teamed = "[VORELIX] scene-editor player-team";
    struct Case {
        const char* what;
        std::int32_t slot;
        std::int32_t team;
        bool disconnect;
        bool queued;
    };
    // Team 1 is the spectators, 2 is T and 3 is CT. The disconnect row uses a playing team and the
    // empty-slot row a slot nobody joined, so each of the refused rows fails for a single reason.
    const std::vector<Case> cases = {
        {"spectators", author.slot, 1, false, false},
        {"a disconnect", author.slot, 3, true, false},
        {"no player in the slot", 40, 3, false, false},
        {"T", author.slot, 2, false, true},
        {"CT", author.slot, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Reset on every pass. Otherwise the 99999 given to T would still be there for CT and hide
        // a missing grant.
        ASSERT_TRUE(players_.SetMoney(players::IdentityOf(author), 800, error)) << error;
        const std::size_t mark = CommandMark();
        const std::size_t logged = LogWith(teamed).size();
        events::PlayerTeamEvent event;
        event.playerSlot = c.slot;
        event.team = c.team;
        event.disconnect = c.disconnect;
        editor_->OnPlayerTeam(event);
        EXPECT_EQ(CommandsSince(mark),
                  c.queued ? EditorLifeLines{"mp_warmup_end"} : EditorLifeLines{});
        const EditorLifeLines lines = LogWith(teamed);
        ASSERT_EQ(lines.size(), logged + (c.queued ? 1U : 0U));
        if (c.queued) {
            EXPECT_EQ(lines.back(),
                      "[VORELIX] scene-editor player-team warmup end queued=yes team=" +
                          std::to_string(c.team) + " error=none\n");
        }
        // The money comes with the warmup command or not at all: an ignored event must leave the
        // 800 untouched.
        EXPECT_EQ(Money(author), c.queued ? 99999 : 800);
    }
}

TEST_F(DevSceneEditorLifeEventTest, ADeathClosesTheHudOnlyForItsPlayer) {
    const players::PlayerRef owner = Author("owner");
    const players::PlayerRef tryer = Author("tryer");
    const players::PlayerRef other = Author("other");
    struct Case {
        const char* what;
        bool trying;
        players::PlayerRef dead;
        bool closed;
    };
    // Outside a try the owner alone closes the HUD. During a try both the try player and the owner
    // do, and a third player still does not.
    const std::vector<Case> cases = {
        {"the owner", false, owner, true},
        {"another player", false, other, false},
        {"the try player", true, tryer, true},
        {"the owner during a try", true, owner, true},
        {"another player during a try", true, other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Owner, try session and open HUD are set anew for each row, because the previous row may
        // have closed the HUD or left a try behind.
        Access::Owner(*editor_) = owner;
        Access::TrySession(*editor_).reset();
        if (c.trying) {
            Access::TrySession(*editor_) = EditorTrySession{};
            Access::TrySession(*editor_)->player = players::IdentityOf(tryer);
        }
        Access::Hud(*editor_).hudOpen = true;
        events::PlayerDeathEvent event;
        event.playerSlot = c.dead.slot;
        editor_->OnPlayerDeath(event);
        EXPECT_EQ(editor_->Hud().hudOpen, !c.closed);
    }
}

// ---- Messages -----------------------------------------------------------------------------------

TEST_F(DevSceneEditorLifeMessageTest, ChatGetsTheColourBytesAndOnlyTheOwnersLineIsFedBack) {
    const players::PlayerRef owner = Author("owner");
    const players::PlayerRef other = Author("other");
    Access::Owner(*editor_) = owner;
    // Returns the chat lines that reach the given player during the call, so an empty result means
    // nothing was sent to him.
    const auto send = [&](const players::PlayerRef& to, std::string_view text) {
        return ChatDuring(to, [&] { Access::SendPlayerMessage(*editor_, to.slot, text); });
    };
    // "[lime]" becomes byte 6 and "[/]" byte 1, and this text, which opens with a bracket, gets a
    // space in front. When editing such literals, note that a C++ hex escape takes in all hex
    // digits that follow: "\x06P" ends before the P, but a letter from a to f there would be
    // swallowed.
    EXPECT_EQ(send(owner, "[Editor] [lime]Prefire bot count updated.[/]"),
              EditorLifeLines{" [Editor] \x06Prefire bot count updated.\x01"});
    // The feedback line is the plain form of the same message, without the "[Editor]" prefix or
    // colour bytes. The space that followed the prefix stays.
    EXPECT_EQ(editor_->Hud().feedbackLine, " Prefire bot count updated.");
    // "[pink]" is not turned into a colour and goes to chat as written, and so does "[Yellow]",
    // since tag names are matched with their case.
    EXPECT_EQ(send(owner, "Usage: .load [pink]<name>[/] [Yellow]"),
              EditorLifeLines{"Usage: .load [pink]<name>\x01 [Yellow]"});
    // The feedback line treats the two differently from chat: "[pink]" is removed here, while
    // "[Yellow]" with its capital stays as ordinary text.
    EXPECT_EQ(editor_->Hud().feedbackLine, "Usage: .load <name> [Yellow]");

    // The other player gets his chat line with the lone bracket intact, but the owner's feedback
    // does not change.
    EXPECT_EQ(send(other, "[yellow][[/]"), EditorLifeLines{" \x09[\x01"});
    EXPECT_EQ(editor_->Hud().feedbackLine, "Usage: .load <name> [Yellow]");
    // An empty text sends nothing and does not blank the feedback line either.
    EXPECT_TRUE(send(owner, "").empty());
    EXPECT_EQ(editor_->Hud().feedbackLine, "Usage: .load <name> [Yellow]");

    // No owner: nothing is fed back; no HUD service: nothing at all.
    Access::Owner(*editor_).reset();
    EXPECT_EQ(send(owner, "Saved."), EditorLifeLines{"Saved."});
    EXPECT_EQ(editor_->Hud().feedbackLine, "Usage: .load <name> [Yellow]");
    Reprepare([](DevSceneEditorServices& s) { s.hud = nullptr; });
    // The owner is set again so that the missing HUD service is the only possible reason for the
    // silence that follows.
    Access::Owner(*editor_) = owner;
    EXPECT_TRUE(send(owner, "Saved.").empty());
    EXPECT_EQ(editor_->Hud().feedbackLine, "Usage: .load <name> [Yellow]");
}

TEST_F(DevSceneEditorLifeMessageTest, ABundleKeyIsTranslatedAndAMissingOneFillsTheFallback) {
    const EditorText counts{"editor.test.missing", "Added: {0} · Updated: {1} · Unchanged: {2}"};
    // Uses index 0 twice, to show that a placeholder is replaced wherever it occurs and not just
    // the first time.
    const EditorText twice{"editor.test.missing", "{0} and {0} then {1}"};
    // Three arguments also serve the two-placeholder text; the surplus one is ignored.
    const std::vector<std::string_view> arguments = {"1", "0", "3"};
    // The first argument itself looks like a placeholder. Index 0 turns the text into "{1} and {1}
    // then {1}", and index 1 then turns that into "x and x then x". An argument containing braces
    // can therefore be changed by a later one.
    const std::vector<std::string_view> chained = {"{1}", "x"};
    // Run once without a localizer and once with a bundle that lacks the key; both must give the
    // same result.
    const auto check_fallbacks = [&] {
        EXPECT_EQ(Access::LocalizeFormat(*editor_, counts, arguments),
                  "Added: 1 · Updated: 0 · Unchanged: 3");
        EXPECT_EQ(Access::LocalizeFormat(*editor_, twice, arguments), "1 and 1 then 0");
        // The pass for index 1 also replaces what argument 0 brought in.
        EXPECT_EQ(Access::LocalizeFormat(*editor_, twice, chained), "x and x then x");
    };
    Access::Locale(*editor_) = "en";
    {
        SCOPED_TRACE("no localizer");
        check_fallbacks();
        EXPECT_EQ(Access::Localize(*editor_, kSpraySwitchedText), kSpraySwitchedText.fallback);
    }

    std::string error;
    // Only an "en" bundle is stored, and it holds neither of the missing test keys.
    ASSERT_TRUE(others_.localizer.StoreBundle("en", R"json({
      "editor.spray.switched": "Dataset chosen.",
      "editor.error.serverCommand": "Command {0} failed: {1}."
    })json",
                                              error))
        << error;
    Reprepare([&](DevSceneEditorServices& s) { s.localizer = &others_.localizer; });
    // Set after Reprepare, which drops the locale. No "de" bundle exists, so the translations
    // below show that the "en" one is used in its place.
    Access::Locale(*editor_) = "de";
    {
        SCOPED_TRACE("a bundle without the keys");
        check_fallbacks();
    }
    EXPECT_EQ(Access::Localize(*editor_, kSpraySwitchedText), "Dataset chosen.");
    const std::vector<std::string_view> command = {"sv_cheats 1", "refused"};
    // The bundle's own wording is filled with the arguments, so placeholders work in translated
    // text just as in a fallback.
    EXPECT_EQ(Access::LocalizeFormat(*editor_, kServerCommandText, command),
              "Command sv_cheats 1 failed: refused.");
}

TEST_F(DevSceneEditorLifeMessageTest, HelpSendsTheTypesLinesThenTheCommonOnes) {
    const players::PlayerRef owner = Author();
    Access::Owner(*editor_) = owner;
    struct Case {
        EditorSceneType type;
        std::string_view first;
    };
    const std::vector<Case> cases = {
        {EditorSceneType::kPrefire, "editor.help.prefire.marks"},
        {EditorSceneType::kSpray, "editor.help.spray.marks"},
        {EditorSceneType::kSniper, "editor.help.sniper.marks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Access::Draft(*editor_).sceneType = c.type;
        const std::vector<EditorText> help = EditorHelpLines(c.type);
        // Each type has nine lines in total, its own first and the common ones last; the first and
        // last keys pin both ends of that order.
        ASSERT_EQ(help.size(), 9U);
        EXPECT_EQ(help.front().key, c.first);
        EXPECT_EQ(help.back().key, "editor.help.common.undo");
        EditorLifeLines expected;
        for (const EditorText& line : help) {
            // The fixture binds no localizer here, so the fallback text is what players see. It
            // goes through the colour formatter because chat receives the formatted form.
            expected.push_back(ui::FormatChatColorTags(line.fallback));
        }
        // Compared as a whole, so a missing, doubled or reordered help line fails.
        EXPECT_EQ(ChatDuring(owner, [&] { Access::SendHelp(*editor_, owner.slot); }), expected);
        // Every help line goes through the feedback line in turn, so what remains is the last one
        // sent.
        EXPECT_EQ(editor_->Hud().feedbackLine,
                  " .undo or the Edit undo hotkey restores the last draft edit; saved files stay "
                  "unchanged.");
    }
    // Without a scene type there is no help to send, not even the common lines, and the earlier
    // feedback text stays.
    Access::Draft(*editor_).sceneType = EditorSceneType::kNone;
    Access::Hud(*editor_).feedbackLine = "kept";
    EXPECT_TRUE(ChatDuring(owner, [&] { Access::SendHelp(*editor_, owner.slot); }).empty());
    EXPECT_EQ(editor_->Hud().feedbackLine, "kept");
}

// ---- The draft's rules --------------------------------------------------------------------------

TEST_F(DevSceneEditorLifeDraftTest, ADatasetSwitchIsRefusedMidCaptureAndBlanksOnlyAnotherDataset) {
    using A = DevSceneEditorModuleAccess;
    // Builds a Spray draft with one group, two undo steps, an open chooser on page 2 and a
    // finished plan, so that a switch has something to keep or clear. The blank draft comes first
    // because it would wipe what follows it.
    const auto arrange = [&](std::uint8_t mode) {
        A::ResetDraft(*editor_, EditorSceneType::kSpray, "de_dust2");
        A::Draft(*editor_).sprayModeId = mode;
        A::Draft(*editor_).sprayBots = {EditorLifeGroup("bot1", true, true)};
        A::Work(*editor_).undoStack.assign(2, UndoSnapshot{});
        A::Hud(*editor_).datasetChooserOpen = true;
        A::Hud(*editor_).menuPage = 2;
        A::Library(*editor_).planResult = SyncPlan{};
    };
    struct Refusal {
        const char* what;
        std::function<void()> arrange;
    };
    // Each row adds one obstacle to a draft that could otherwise switch, as the successful blocks
    // below show.
    const std::vector<Refusal> refusals = {
        {"not a Spray draft", [&] { A::Draft(*editor_).sceneType = EditorSceneType::kPrefire; }},
        {"recording", [&] { A::Recording(*editor_).recording = training::BotReplayRecording{}; }},
        {"a replay to save",
         [&] { A::Recording(*editor_).pendingReplay = training::BotReplayRecording{}; }},
        {"geometry capture", [&] { A::Geometry(*editor_).geometryCapture = kGuideLineCapture; }},
        {"a library request", [&] { A::Library(*editor_).pendingRequestId = "r1"; }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        arrange(0);
        // Runs after the common arrangement, whose blank draft would clear a recording, a pending
        // replay or a capture set earlier.
        r.arrange();
        std::string error;
        EXPECT_FALSE(A::SelectSprayDataset(*editor_, 2, error));
        EXPECT_EQ(error, kEditorLifeFinishCapture);
        // A refused switch must leave the draft as it was, its mode and its group alike.
        EXPECT_EQ(editor_->Draft().sprayModeId, 0);
        EXPECT_EQ(editor_->Draft().sprayBots.size(), 1U);
        // Removes the obstacle by hand, so that the next row is refused for its own reason and the
        // successful switches below are not blocked.
        A::Recording(*editor_) = EditorRecordingState{};
        A::Geometry(*editor_) = EditorGeometryCapture{};
        A::Library(*editor_).pendingRequestId.clear();
    }

    {
        SCOPED_TRACE("novice to beginner: the same dataset");
        arrange(0);
        std::string error;
        // Modes 0 and 1 share a dataset, so the group stays valid and only the mode number
        // changes.
        ASSERT_TRUE(A::SelectSprayDataset(*editor_, 1, error)) << error;
        EXPECT_EQ(editor_->Draft().sprayModeId, 1);
        EXPECT_EQ(editor_->Draft().sprayBots.size(), 1U);
        ASSERT_EQ(editor_->DraftWork().undoStack.size(), 2U);
        // The new mode is written into the undo steps too. Otherwise undoing a later edit would
        // quietly bring back the old mode along with the older draft.
        for (const UndoSnapshot& snapshot : editor_->DraftWork().undoStack) {
            EXPECT_EQ(snapshot.draft.sprayModeId, 1);
        }
        EXPECT_FALSE(editor_->Hud().datasetChooserOpen);
        EXPECT_EQ(editor_->Hud().menuPage, 0U);
        // The earlier plan was made for the former mode, so it is dropped even though the draft's
        // groups are kept.
        EXPECT_FALSE(A::Library(*editor_).planResult.has_value());
        EXPECT_EQ(editor_->Hud().feedbackLine, kSpraySwitchedText.fallback);
        EXPECT_FALSE(editor_->Hud().feedbackIsError);
    }
    {
        SCOPED_TRACE("novice to normal: another dataset");
        arrange(0);
        std::string error;
        // Mode 2 belongs to another dataset, so the groups do not carry over: the draft is blanked
        // on the same map and its undo steps go with it.
        ASSERT_TRUE(A::SelectSprayDataset(*editor_, 2, error)) << error;
        EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kSpray);
        EXPECT_EQ(editor_->Draft().map, "de_dust2");
        EXPECT_EQ(editor_->Draft().sprayModeId, 2);
        EXPECT_TRUE(editor_->Draft().sprayBots.empty());
        EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    }
}

TEST_F(DevSceneEditorLifeDraftTest, GroupsReorderOnlyWhenCompleteAndNothingIsCaptured) {
    using A = DevSceneEditorModuleAccess;
    struct Case {
        const char* what;
        std::uint8_t mode;
        std::vector<DraftSprayBot> groups;
        std::function<void()> arrange;
        bool allowed;
    };
    const std::function<void()> nothing = [] {};
    // A group is complete with both positions or with a replay. Mode 2 uses static peek points and
    // asks for no hide position, so the same group that is refused in mode 5 passes there.
    const std::vector<Case> cases = {
        {"complete groups", 5, {EditorLifeGroup("bot1", true, true)}, nothing, true},
        {"a replay group", 5, {EditorLifeGroup("bot1", false, false, "r1")}, nothing, true},
        {"no peek", 5, {EditorLifeGroup("bot1", true, false)}, nothing, false},
        {"no hide", 5, {EditorLifeGroup("bot1", false, true)}, nothing, false},
        {"no hide at static peek points", 2, {EditorLifeGroup("bot1", false, true)}, nothing, true},
        {"recording",
         5,
         {EditorLifeGroup("bot1", true, true)},
         [&] { A::Recording(*editor_).recording = training::BotReplayRecording{}; },
         false},
        {"a replay to save",
         5,
         {EditorLifeGroup("bot1", true, true)},
         [&] { A::Recording(*editor_).pendingReplay = training::BotReplayRecording{}; },
         false},
        {"geometry capture",
         5,
         {EditorLifeGroup("bot1", true, true)},
         [&] { A::Geometry(*editor_).geometryCapture = kBoundaryCapture; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The blank draft also clears the recording, pending replay or capture the previous row
        // arranged, so this loop needs no clean-up of its own.
        A::ResetDraft(*editor_, EditorSceneType::kSpray, "de_dust2");
        A::Draft(*editor_).sprayModeId = c.mode;
        A::Draft(*editor_).sprayBots = c.groups;
        c.arrange();
        std::string error;
        EXPECT_EQ(A::CheckReorderAllowed(*editor_, error), c.allowed);
        // An allowed reorder must leave the error empty, not merely return true.
        EXPECT_EQ(error, c.allowed ? std::string_view() : kEditorLifeFinishReorder);
    }
}

TEST_F(DevSceneEditorLifeDraftTest, ANeverSavedDraftIsModifiedEvenWhenEmpty) {
    using A = DevSceneEditorModuleAccess;
    A::ResetDraft(*editor_, EditorSceneType::kPrefire, "de_dust2");
    // There is no file name yet, so the draft counts as modified although nothing has been added
    // to it.
    EXPECT_TRUE(A::IsDraftModified(*editor_));
    // A saved draft needs both parts: a file name, and a fingerprint equal to the one of its
    // present content.
    A::Draft(*editor_).savedFileName = "mid";
    A::Work(*editor_).savedFingerprint = A::DraftFingerprint(*editor_);
    EXPECT_FALSE(A::IsDraftModified(*editor_));
    // The fingerprint is computed from the content, so changing the bot count alone is enough to
    // make it differ.
    A::Draft(*editor_).prefireBotCount = 6;
    EXPECT_TRUE(A::IsDraftModified(*editor_));
}

TEST_F(DevSceneEditorLifeDraftTest, TheSelectionStaysOnlyWhileItNamesAnItem) {
    using A = DevSceneEditorModuleAccess;
    struct Case {
        EditorSceneType type;
        const char* selection;
        bool kept;
    };
    // Prefire selections are compared as numbers, so "007" finds target 7. 18446744073709551623 is
    // 2^64 + 7 and would wrap round to 7 in unchecked 64-bit arithmetic; it has to be rejected, as
    // does a number followed by letters. Spray and sniper ids are compared as text, with their
    // case.
    const std::vector<Case> cases = {
        {EditorSceneType::kPrefire, "7", true},
        {EditorSceneType::kPrefire, "007", true},
        {EditorSceneType::kPrefire, "8", false},
        {EditorSceneType::kPrefire, "18446744073709551623", false},
        {EditorSceneType::kPrefire, "7a", false},
        {EditorSceneType::kSpray, "bot1", true},
        {EditorSceneType::kSpray, "Bot1", false},
        {EditorSceneType::kSniper, "path1", true},
        {EditorSceneType::kSniper, "path2", false},
        {EditorSceneType::kNone, "7", false},
        {EditorSceneType::kNone, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        DraftState& draft = A::Draft(*editor_);
        // The draft holds one item of each kind whatever its type, so a selection is kept only if
        // it names an item of the current type. This is why "7" is dropped when there is no type.
        draft = DraftState{};
        draft.sceneType = c.type;
        draft.prefireTargets = {std::string(kEditorLifePose) + ";false"};
        draft.sprayBots = {EditorLifeGroup("bot1", true, true)};
        draft.sniperPaths.assign(1, DraftSniperPath{});
        draft.sniperPaths.front().id = "path1";
        A::Work(*editor_).prefireTargetIds = {7};
        A::Work(*editor_).selection = c.selection;
        A::ValidateSelection(*editor_);
        // A selection that names nothing is emptied, not moved to another item.
        EXPECT_EQ(editor_->DraftWork().selection, c.kept ? c.selection : "");
    }
}

// ---- The diagnostics line -----------------------------------------------------------------------

TEST_F(DevSceneEditorLifeStatusTest, TheLineCountsTheDraftAndNamesItsFiles) {
    // The whole line is compared, so adding, renaming or moving a field in it means editing all
    // three expected texts in this test.
    EXPECT_EQ(editor_->StatusLine(),
              "enabled=yes active=no owner=none type=none map=none spawn=no targets=0 groups=0 "
              "paths=0 boundary=0 line=0 undo=0 suggested=none saved=none try=none "
              "geometry=none points=0 recording=none pending=no previews=0 cleanup=0 hud=closed "
              "tab=0 page=0 request=none status=unknown preview=none");
    const players::PlayerRef author = Author();
    StartEditor();
    // Set after StartEditor, because a start clears the owner.
    Access::Owner(*editor_) = author;
    Access::ResetDraft(*editor_, EditorSceneType::kPrefire, "de_dust2");
    EXPECT_EQ(
        editor_->StatusLine(),
        "enabled=yes active=yes owner=" + std::to_string(author.slot) +
            " type=prefire map=de_dust2 spawn=no targets=0 groups=0 "
            "paths=0 boundary=0 line=0 undo=0 suggested=none "
            "saved=none try=none geometry=none points=0 "
            "recording=none pending=no previews=0 cleanup=0 hud=closed tab=0 page=0 request=none "
            "status=unknown preview=none");

    // The counts 2, 3, 4 and 5 all differ, so two counters swapped in the line would show up.
    DraftState& draft = Access::Draft(*editor_);
    draft.playerSpawn = kEditorLifePose;
    draft.prefireTargets.assign(2, std::string(kEditorLifePose) + ";true");
    draft.boundary.assign(3, ScenePoint{});
    draft.guideLine.assign(4, ScenePoint{});
    // Suggested and saved names differ too, for the same reason; the try session below uses the
    // saved one.
    draft.suggestedName = "mid";
    draft.savedFileName = "mid_2";
    Access::Work(*editor_).undoStack.assign(5, UndoSnapshot{});
    Access::TrySession(*editor_) = EditorTrySession{};
    Access::TrySession(*editor_)->sceneFileName = "mid_2";
    // The structured form is checked next to the text, so a mismatch shows whether the gathering
    // or the formatting went wrong.
    const DevSceneEditorStatus status = editor_->Status();
    EXPECT_EQ(status.ownerSlot, author.slot);
    EXPECT_EQ(status.targets, 2U);
    EXPECT_EQ(status.trying, "mid_2");
    EXPECT_EQ(
        editor_->StatusLine(),
        "enabled=yes active=yes owner=" + std::to_string(author.slot) +
            " type=prefire map=de_dust2 spawn=yes targets=2 groups=0 "
            "paths=0 boundary=3 line=4 undo=5 suggested=mid "
            "saved=mid_2 try=mid_2 geometry=none points=0 "
            "recording=none pending=no previews=0 cleanup=0 hud=closed tab=0 page=0 request=none "
            "status=unknown preview=none");
}

}  // namespace
}  // namespace vorelix::dev
