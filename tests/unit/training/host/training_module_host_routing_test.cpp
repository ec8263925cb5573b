// The module host's routing of the plug-in's cross-cutting requests: who gets which start and
// stop callback, the module messages by name, the desktop hotkey table with its fall-through to the
// scene editor, the equipment panel's reads, the ends of the editor's preview before a start or
// stop, and the PreAim counts. A recording set stands in for the six modules.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/module_resource_scope.h"
#include "runtime/tick_scheduler.h"
#include "training/host/training_module_host.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module_message.h"
#include "unit/training/host/recording_module_set.h"

namespace vorelix::training {
namespace {

using test::RecordingModuleSet;

// Bundles one host, the recording set it owns and the log the set writes to. Tests arrange the
// set's fields through the raw pointer, call the host, then compare the log. The log is declared
// before the host, so it is destroyed after it and outlives the set that records into it. The
// pointer owns nothing and stays valid only while the host keeps its set.
struct HostFixture {
    std::vector<std::string> calls;
    RecordingModuleSet* set = nullptr;
    std::unique_ptr<TrainingModuleHost> host;

    HostFixture() {
        auto owned = std::make_unique<RecordingModuleSet>(calls);
        // The pointer has to be taken before the move, because a moved-from unique_ptr is null.
        set = owned.get();
        host = std::make_unique<TrainingModuleHost>(std::move(owned));
    }
};

TEST(TrainingModuleHostCallbacksTest, EachModuleGetsTheCallbacksItsRuleAllows) {
    struct Case {
        const char* what;
        bool start;
        bool stop;
        // editor start; PreAim start, stop; Nades start, stop; Spray start, stop; Sniper start,
        // stop
        std::array<bool, 9> held;
    };
    // The rows spell out three rules. PreAim and Sniper each take whichever callback exists. Nades
    // and Spray take both or neither, so with only a start callback they hold nothing at all, not
    // even the start. The editor takes just the start, whether or not a stop exists.
    const Case cases[] = {
        {"both", true, true, {true, true, true, true, true, true, true, true, true}},
        {"no stop", true, false, {true, true, false, false, false, false, false, true, false}},
        {"no start", false, true, {false, false, true, false, false, false, false, false, true}},
        {"neither", false, false, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFixture f;
        // The counters live outside the callbacks and are captured by reference, so a call made
        // through a module's copy still shows up here. Each callback returns true on its first
        // run, which lets one call check both the result and the count.
        int starts = 0;
        int stops = 0;
        TrainingStartCallback start;
        TrainingStopCallback stop;
        if (c.start) {
            start = [&starts](const StartTrainingPayload&, std::string&) { return ++starts > 0; };
        }
        if (c.stop) {
            stop = [&stops](std::string&) { return ++stops > 0; };
        }
        f.host->SetModuleControlCallbacks(start, stop);
        const TrainingModuleControlCallbacks& got = f.set->callbacks_;
        // The comparison is by position, so this list must keep the order given at Case::held; a
        // swapped pair would check one module against another's rule.
        const std::array<bool, 9> held = {
            static_cast<bool>(got.editorStart), static_cast<bool>(got.preAimStart),
            static_cast<bool>(got.preAimStop),  static_cast<bool>(got.nadesStart),
            static_cast<bool>(got.nadesStop),   static_cast<bool>(got.sprayStart),
            static_cast<bool>(got.sprayStop),   static_cast<bool>(got.sniperStart),
            static_cast<bool>(got.sniperStop)};
        EXPECT_EQ(held, c.held);
        // What a module holds is the caller's callback, not a stand-in.
        std::string error;
        // Calling an empty std::function throws, so each call is made only where the row left a
        // callback. In the "no start" row just the stop branch runs, and in the "neither" row none
        // does.
        if (got.sniperStart) {
            EXPECT_TRUE(got.sniperStart(StartTrainingPayload{}, error));
            EXPECT_EQ(starts, 1);
        }
        if (got.preAimStop) {
            EXPECT_TRUE(got.preAimStop(error));
            EXPECT_EQ(stops, 1);
        }
    }
}

TEST(TrainingModuleHostCallbacksTest, TheSendersReachTheirModules) {
    HostFixture f;
    // The three senders write into one list with different prefixes, so a sender handed to the
    // wrong slot of the set shows up as a wrong line and not merely as a missing one.
    std::vector<std::string> sent;
    f.host->SetSceneEditorAuthoringSender([&sent](std::string_view payload, std::string&) {
        sent.push_back("authoring " + std::string(payload));
        return true;
    });
    f.host->SetNadesDataRequestSender([&sent](std::string_view payload, std::string&) {
        sent.push_back("data " + std::string(payload));
        return true;
    });
    f.host->SetNadesMessageSender(
        [&sent](std::string_view name, std::string_view payload, std::string&) {
            sent.push_back(std::string(name) + " " + std::string(payload));
            return true;
        });
    std::string error;
    // Asserted before the calls, since invoking an unset sender would throw and hide which one
    // never arrived.
    ASSERT_TRUE(f.set->authoringSender_ && f.set->dataRequestSender_ && f.set->messageSender_);
    f.set->authoringSender_("{a}", error);
    f.set->dataRequestSender_("{d}", error);
    f.set->messageSender_("nades-x", "{m}", error);
    EXPECT_EQ(sent, (std::vector<std::string>{"authoring {a}", "data {d}", "nades-x {m}"}));
}

// Only the slot shows up in the expected call lines of the hotkey tests, as "slot=4".
constexpr players::PlayerIdentity kTrainee{.slot = 4, .userId = 9, .sessionId = 1001};

// A module message reaches the one row of its exact name, and the row's line comes back; a name
// no row takes, or a host without a set, drops it without a line.
TEST(TrainingModuleHostMessageTest, DeliversEachMessageToTheRowOfItsName) {
    HostFixture f;
    std::vector<std::string> seen;
    // Builds a row that logs what it received and answers with a fixed line. The inner callback
    // outlives this call, so name and line are captured by value; name is still only a view, so
    // callers must pass text that lives as long as the row, as the literals below do. The log is
    // shared by reference between the rows.
    const auto row = [&seen](std::string_view name, std::string line) {
        return TrainingModuleMessageRow{
            name, [&seen, name, line](const bridge::Envelope& envelope) {
                seen.push_back(std::string(name) + ":" + envelope.payload);
                return line;
            }};
    };
    f.set->messageRows_ = {row("nades-data-response", "nades said"),
                           row("scene-editor-hotkeys", "")};
    // hasPayload is worked out before the payload is moved into the envelope; the other way round
    // it would read a moved-from string.
    const auto deliver = [&f](std::string name, std::string payload) {
        bridge::Envelope envelope;
        envelope.name = std::move(name);
        envelope.hasPayload = !payload.empty();
        envelope.payload = std::move(payload);
        return f.host->DeliverMessage(envelope);
    };

    EXPECT_EQ(deliver("nades-data-response", "{}"), "nades said");
    EXPECT_EQ(deliver("scene-editor-hotkeys", "[1]"), "");
    EXPECT_EQ(deliver("Nades-Data-Response", "{}"), "");
    EXPECT_EQ(deliver("nades-pro-bookmark-response", "{}"), "");
    // An empty answer is ambiguous: the scene-editor-hotkeys row returns one after taking its
    // message, and a dropped message gives one too. The log tells them apart. Four messages went
    // out and two lines are here, so the differently cased name and the unlisted name reached no
    // row.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"nades-data-response:{}", "scene-editor-hotkeys:[1]"}));

    // A host built on a null set must still accept messages and answer with an empty line, even
    // for a name that a row took above.
    TrainingModuleHost without(nullptr);
    bridge::Envelope envelope;
    envelope.name = "nades-data-response";
    EXPECT_EQ(without.DeliverMessage(envelope), "");
}

// The shells' rows: what the Nades module and the scene editor say until they read payloads.
TEST(TrainingModuleHostMessageTest, TheShellRowsNameAMissingPayloadAndRefuseEditorHotkeys) {
    // A missing payload gets a line that names the message, while a payload that is present is
    // passed over in silence by the Nades rows tested with one. Editor hotkeys are refused either
    // way, with a different reason for each. The last two names are expected to stay silent, the
    // bookmark response even without a payload.
    const struct {
        const char* name;
        bool hasPayload;
        const char* line;
    } cases[] = {
        {"nades-data-response", false, "plugin-bridge nades-data-response missing payload."},
        {"nades-data-response", true, ""},
        {"nades-replay-save-response", false,
         "plugin-bridge nades-replay-save-response missing payload."},
        {"nades-debug-export-response", false,
         "plugin-bridge nades-debug-export-response missing payload."},
        {"nades-replay-load-response", false,
         "plugin-bridge nades-replay-load-response missing payload."},
        {"nades-replay-load-response", true, ""},
        {"scene-editor-hotkeys", false, "scene-editor-hotkeys rejected: missing payload"},
        {"scene-editor-hotkeys", true, "scene-editor-hotkeys rejected: scene editor unavailable"},
        {"nades-pro-bookmark-response", false, ""},
        {"scene-editor-authoring-response", true, ""},
    };
    HostFixture f;
    f.set->messageRows_ = NadesShellMessageRows();
    // The editor's rows are appended to the Nades rows, so a single set answers for both shells
    // and each name has to find its row in the joined list. The rows are moved out, which is why
    // the loop variable is not const.
    for (TrainingModuleMessageRow& row : SceneEditorShellMessageRows()) {
        f.set->messageRows_.push_back(std::move(row));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hasPayload ? " with payload" : ""));
        bridge::Envelope envelope;
        envelope.name = c.name;
        envelope.hasPayload = c.hasPayload;
        envelope.payload = c.hasPayload ? "{}" : "";
        EXPECT_EQ(f.host->DeliverMessage(envelope), c.line);
    }
}

TEST(TrainingModuleHostHotkeyTest, RoutesEachActionByTheTable) {
    // The fields from player to editorHandles are the state the host finds; handled and calls are
    // what it must return and do. An action can be handled with no calls at all, as the
    // proReplayTap rows show, so both are checked.
    struct Case {
        const char* action;
        bool player;
        bool recording;
        bool playing;
        std::size_t savedFrames;
        bool editorHandles;
        bool handled;
        std::vector<std::string> calls;
    };
    const std::string noRecording =
        "chat slot=4 [Nades] No saved recording yet. Use .record start and .record end first.";
    // Table names match without regard to case. For nades.replay a running playback is stopped
    // first, even with 5 saved frames; otherwise 2 frames play, while 1 or 0 only bring the chat
    // line. That chat line still counts as handled, so the editor is not asked even in the row
    // where it would have accepted. Once an action does reach the editor, the result is whatever
    // the editor answers.
    const Case cases[] = {
        {"nades.proReplayTap", false, false, false, 0, false, true, {}},
        {"NADES.PROREPLAYTAP", true, false, false, 0, false, true, {}},
        {"nades.recordToggle", true, false, false, 0, false, true, {"start recording slot=4"}},
        {"nades.recordtoggle", true, true, false, 0, false, true, {"end recording slot=4"}},
        {"nades.replay",
         true,
         false,
         true,
         5,
         false,
         true,
         {"stop replay hotkey-action-toggle announced"}},
        {"NADES.REPLAY", true, false, false, 2, false, true, {"play slot=4 hotkey-action"}},
        {"nades.replay", true, false, false, 1, false, true, {noRecording}},
        {"nades.replay", true, false, false, 0, true, true, {noRecording}},
        // No training player: the Nades rows are not handled and the editor has its turn.
        {"nades.replay", false, false, false, 5, true, true, {"editor hotkey nades.replay"}},
        {"nades.recordToggle",
         false,
         false,
         false,
         0,
         false,
         false,
         {"editor hotkey nades.recordToggle"}},
        {"nades.addTBot", false, false, false, 0, false, false, {"editor hotkey nades.addTBot"}},
        // The shortcuts get the table's spelling; a refused shortcut goes on to the editor.
        {"NADES.KICKBOT", true, false, false, 0, false, true, {"shortcut slot=4 nades.kickBot"}},
        {"nades.toggleMarkers",
         true,
         false,
         false,
         0,
         false,
         true,
         {"shortcut slot=4 nades.toggleMarkers"}},
        // Equal length is part of a match.
        {"nades.replays", true, false, false, 5, false, false, {"editor hotkey nades.replays"}},
        {"nades.repla", true, false, false, 5, true, true, {"editor hotkey nades.repla"}},
        {"editor.player", true, false, false, 0, true, true, {"editor hotkey editor.player"}},
        {"", true, false, false, 0, false, false, {"editor hotkey "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.player ? " with player" : " without player"));
        HostFixture f;
        // Without this assignment the set reports no training player, which is what sends
        // nades.replay and nades.recordToggle on to the editor.
        if (c.player) {
            f.set->nades_.player = kTrainee;
        }
        f.set->nades_.recording = c.recording;
        f.set->nades_.playing = c.playing;
        f.set->nades_.savedFrames = c.savedFrames;
        f.set->editorHandles_ = c.editorHandles;
        EXPECT_EQ(f.host->RunHotkeyAction(c.action), c.handled);
        EXPECT_EQ(f.calls, c.calls);
    }
}

// The shortcut is tried first and the editor second, and the log must show both in that order. The
// true result can only come from the editor, because the shortcut was set to refuse.
TEST(TrainingModuleHostHotkeyTest, ARefusedShortcutFallsThroughToTheEditor) {
    HostFixture f;
    f.set->nades_.player = kTrainee;
    f.set->nades_.shortcutHandles = false;
    f.set->editorHandles_ = true;
    EXPECT_TRUE(f.host->RunHotkeyAction("nades.rethrow"));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"shortcut slot=4 nades.rethrow",
                                                 "editor hotkey nades.rethrow"}));
}

TEST(TrainingModuleHostEquipmentTest, ReadsTheLoadoutModulesAndTheEditorAndRefusesTheRest) {
    struct Case {
        const char* module;
        bool ok;
        std::string error;
    };
    // Module names must match exactly here, unlike hotkey actions: "nades" and the shortened
    // "Sniper" are refused just like the empty name.
    const Case cases[] = {
        {"Nades", true, ""},
        {"PreAim", true, ""},
        {"SprayControl", true, ""},
        {"SniperTraining", true, ""},
        {"DevBotPool", false, "Player equipment is unavailable for this module."},
        {"nades", false, "Player equipment is unavailable for this module."},
        {"Sniper", false, "Player equipment is unavailable for this module."},
        {"", false, "Player equipment is unavailable for this module."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        HostFixture f;
        // Prepare writes the loadout defaults, so the selection read below starts from a known
        // state in each pass.
        ASSERT_TRUE(f.host->Prepare({}));
        // Every output goes in with leftover content. A read that skipped one, on success or on
        // refusal, would leave "stale" or an extra row behind and fail the checks.
        TrainingLoadoutWeapons selection{"stale", "stale", "stale"};
        std::vector<WeaponCatalogRow> primary(1), secondary(1), knife(1);
        std::string error = "stale";
        EXPECT_EQ(
            f.host->ReadModuleEquipment(c.module, selection, primary, secondary, knife, error),
            c.ok);
        EXPECT_EQ(error, c.error);
        // A refusal also has to clear the outputs, so a caller that ignores the result sees an
        // empty panel and not the previous module's weapons.
        if (!c.ok) {
            EXPECT_EQ(selection, TrainingLoadoutWeapons{});
            EXPECT_TRUE(primary.empty() && secondary.empty() && knife.empty());
            continue;
        }
        EXPECT_EQ(selection, f.host->Loadout().ResolveForModule(c.module));
        // Asks the catalog directly for the same module and slot, so the lists are checked against
        // their source and not against a copy kept in this test.
        const auto choices = [&c](WeaponSlot slot) {
            std::vector<WeaponCatalogRow> rows;
            std::string listError;
            EXPECT_TRUE(WeaponCatalog::ListChoices(c.module, slot, rows, listError));
            return rows;
        };
        EXPECT_EQ(primary, choices(WeaponSlot::kPrimary));
        EXPECT_EQ(secondary, choices(WeaponSlot::kSecondary));
        EXPECT_EQ(knife, choices(WeaponSlot::kKnife));
        // Two empty lists would also compare equal, so the checks above could pass with nothing
        // read. The non-empty primary list and the fixed knife count rule that out.
        EXPECT_FALSE(primary.empty());
        EXPECT_EQ(knife.size(), 21U);
    }
}

TEST(TrainingModuleHostEquipmentTest, TheEditorAnswersForItselfAfterTheOutputsAreReset) {
    // The first pass has the editor succeed and the second has it refuse. The host returns true
    // exactly when the editor's error is empty, and passes on the error text and the outputs the
    // editor wrote in both cases.
    for (const std::string editorError : {"", "Scene editor equipment is not available."}) {
        SCOPED_TRACE(editorError);
        HostFixture f;
        f.set->editorEquipmentError_ = editorError;
        TrainingLoadoutWeapons selection{"stale", "stale", "stale"};
        // Three primary rows go in and one must come back, while the single secondary and knife
        // rows must be gone. The editor leaves those two lists empty, so a missing reset would
        // show there.
        std::vector<WeaponCatalogRow> primary(3), secondary(1), knife(1);
        std::string error;
        EXPECT_EQ(f.host->ReadModuleEquipment("DevSceneEditor", selection, primary, secondary,
                                              knife, error),
                  editorError.empty());
        EXPECT_EQ(error, editorError);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"editor equipment"}));
        // The editor wrote into outputs that were emptied first.
        EXPECT_EQ(selection, (TrainingLoadoutWeapons{"weapon_awp", std::nullopt, ""}));
        EXPECT_EQ(primary.size(), 1U);
        EXPECT_TRUE(secondary.empty() && knife.empty());
    }
}

// The editor's state while it tries a PreAim draft of "s1" on de_mirage.
void TryingADraft(test::RecordingEditor& editor) {
    editor.trySession = true;
    editor.trySceneId = "s1";
    editor.draftKind = 1;
    editor.draftMap = "de_mirage";
}

// The start that fits the draft from TryingADraft on module, map, scene and preview mark. Cases
// take it as the base and change only what they test, so a changed outcome points at that field.
StartTrainingPayload TryStart() {
    StartTrainingPayload payload;
    payload.module = "PreAim";
    payload.map = "de_mirage";
    payload.scenarioId = "s1";
    payload.editorPreview = true;
    return payload;
}

// The full teardown, compared in this exact order. "menu closed" has to stay last, because the
// stop test removes the final entry to describe a menu left open.
const std::vector<std::string> kPreviewEnded = {"release preview", "close hud",
                                                "menu scope cleanup scene-editor-preview-ended",
                                                "discard try", "menu closed"};

TEST(TrainingModuleHostPreviewTest, AStartKeepsThePreviewOnlyWhenItContinuesTheEditorsWork) {
    struct Case {
        const char* what;
        void (*editor)(test::RecordingEditor&);
        void (*payload)(StartTrainingPayload&);
        bool kept;
    };
    // A try start keeps the preview only if the editor is issuing it, it carries the preview mark,
    // and its map, scene id and module all fit the draft; an extra scene directory does no harm.
    // The editor's restart needs its own flag, the DevSceneEditor module and the draft's map, but
    // neither a scene id nor the preview mark.
    const Case cases[] = {
        {"the editor's try start", [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload&) {}, true},
        {"the same start not issued by the editor", [](test::RecordingEditor&) {},
         [](StartTrainingPayload&) {}, false},
        {"a try start not marked as the editor's preview",
         [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.editorPreview = false; }, false},
        {"a try start that names a scene root as well",
         [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.editorSceneDirectory = "/scenes/s1"; }, true},
        {"a try start on another map", [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.map = "de_inferno"; }, false},
        {"a try start of another scene", [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.scenarioId = "s2"; }, false},
        {"a try start with no scene id", [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.scenarioId.reset(); }, false},
        {"a try start of another module than the draft's kind",
         [](test::RecordingEditor& e) { e.issuingTryStart = true; },
         [](StartTrainingPayload& p) { p.module = "SprayControl"; }, false},
        {"a try start of a Spray draft",
         [](test::RecordingEditor& e) {
             e.issuingTryStart = true;
             e.draftKind = 2;
         },
         [](StartTrainingPayload& p) { p.module = "SprayControl"; }, true},
        {"a try start of a Sniper draft",
         [](test::RecordingEditor& e) {
             e.issuingTryStart = true;
             e.draftKind = 3;
         },
         [](StartTrainingPayload& p) { p.module = "SniperTraining"; }, true},
        {"a draft of an unknown kind",
         [](test::RecordingEditor& e) {
             e.issuingTryStart = true;
             // No module belongs to kind 4, so the otherwise matching PreAim start ends the
             // preview.
             e.draftKind = 4;
         },
         [](StartTrainingPayload&) {}, false},
        {"the editor's restart on the draft's map",
         [](test::RecordingEditor& e) { e.issuingEditorStart = true; },
         [](StartTrainingPayload& p) {
             p.module = "DevSceneEditor";
             p.editorPreview = false;
             p.scenarioId.reset();
         },
         true},
        {"the editor's restart on another map",
         [](test::RecordingEditor& e) { e.issuingEditorStart = true; },
         [](StartTrainingPayload& p) {
             p.module = "DevSceneEditor";
             p.map = "de_nuke";
         },
         false},
        {"another module while the editor restarts",
         [](test::RecordingEditor& e) { e.issuingEditorStart = true; },
         [](StartTrainingPayload& p) { p.module = "Nades"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFixture f;
        TryingADraft(f.set->editor_);
        // The case's changes come after the shared setup on both sides; applied earlier, they
        // could be overwritten by the defaults.
        c.editor(f.set->editor_);
        StartTrainingPayload payload = TryStart();
        c.payload(payload);
        f.host->EndScenePreviewForStart(payload);
        // Keeping the preview means no calls whatsoever, not even the release that happens when
        // there is no try session.
        EXPECT_EQ(f.calls, c.kept ? std::vector<std::string>{} : kPreviewEnded);
    }
}

// With no try session there is no HUD, menu or draft to tidy up, so the start and the stop each
// add one release and nothing more.
TEST(TrainingModuleHostPreviewTest, WithoutATrySessionOnlyThePreviewIsReleased) {
    HostFixture f;
    f.host->EndScenePreviewForStart(TryStart());
    f.host->EndScenePreview();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"release preview", "release preview"}));
}

TEST(TrainingModuleHostPreviewTest, AStopEndsTheTryAndLeavesTheMenuOfARunningEditorOpen) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "editor session running" : "no editor session");
        HostFixture f;
        TryingADraft(f.set->editor_);
        f.set->editor_.sessionRunning = running;
        f.host->EndScenePreview();
        std::vector<std::string> expected = kPreviewEnded;
        // A running editor session still needs its menu, so only the closing step is dropped; the
        // other four steps stay the same.
        if (running) {
            expected.pop_back();
        }
        EXPECT_EQ(f.calls, expected);
        // The try is gone: a second stop only releases.
        f.calls.clear();
        // The first stop discarded the try, so this one must not repeat the teardown. The log was
        // cleared to show this call alone.
        f.host->EndScenePreview();
        EXPECT_EQ(f.calls, (std::vector<std::string>{"release preview"}));
    }
}

TEST(TrainingModuleHostPreAimTest, CountsLiveTimersHooksAndOpenMenusOfThePreAimModule) {
    runtime::MainScheduler main;
    runtime::TickScheduler ticks;
    hooks::HookRegistry registry;
    // The scope is created after the schedulers and registry it works on and before the fixture.
    // Locals are destroyed in reverse, so the host and set go first and the set's pointer to the
    // scope never dangles.
    runtime::ModuleResourceScope scope(main, ticks, registry, "business.preaim");
    HostFixture f;

    EXPECT_EQ(f.host->SnapshotPreAimStatus(), PreAimStatusSnapshot{});  // no scope: zeros

    // Nothing here runs the schedulers, so these tasks stay pending. The snapshot adds both kinds
    // together: two wall tasks and one tick task give 3 timers. A zero id would mean that nothing
    // was scheduled, hence the asserts.
    ASSERT_NE(scope.WallTasks().ScheduleAfter(1'000'000'000, [] {}), 0U);
    ASSERT_NE(scope.WallTasks().ScheduleAfter(2'000'000'000, [] {}), 0U);
    ASSERT_NE(scope.TickTasks().ScheduleAfterTicks(5, [] {}), 0U);
    ASSERT_NE(scope.Hooks().Add([] {}), 0U);
    f.set->preAim_.scope = &scope;
    // Menus are counted by set bits and not by the highest index, so bits 0 and 63 give 2.
    f.set->preAim_.openMenus.set(0);
    f.set->preAim_.openMenus.set(63);
    PreAimStatusSnapshot snapshot = f.host->SnapshotPreAimStatus();
    EXPECT_EQ(snapshot.timers, 3U);
    EXPECT_EQ(snapshot.hooks, 1U);
    EXPECT_EQ(snapshot.menus, 2U);
    EXPECT_EQ(snapshot.botGlows, 0U);

    // Taken at the call: a cancelled group counts no more.
    scope.WallTasks().CancelAll();
    scope.Hooks().ReleaseAll();
    snapshot = f.host->SnapshotPreAimStatus();
    // Only the tick task is left: cancelling the wall group takes 3 down to 1 and must not touch
    // the other group.
    EXPECT_EQ(snapshot.timers, 1U);
    EXPECT_EQ(snapshot.hooks, 0U);
}

TEST(TrainingModuleHostPreAimTest, AModuleHasAStatusLineOnlyWhenTheSetGivesOne) {
    HostFixture f;
    // A marker value: when the host returns false it must leave the caller's line as it was.
    std::string line = "kept";
    EXPECT_FALSE(f.host->ModuleStatusLine("PreAim", line));  // the set has none
    EXPECT_EQ(line, "kept");

    f.set->statusLines_["PreAim"] = "active=no session=0";
    // Drops whatever the earlier query logged, so the emptiness check after the loop covers only
    // the unknown names.
    f.calls.clear();
    // Names are compared as they stand, with no case folding and no trimming, and the host turns
    // the unknown ones away itself before the set is involved.
    for (const std::string_view unknown : {"preaim", "PreAim ", "sniperTraining", ""}) {
        EXPECT_FALSE(f.host->ModuleStatusLine(unknown, line)) << unknown;
    }
    EXPECT_TRUE(f.calls.empty());  // never asked the set
    EXPECT_EQ(line, "kept");
    ASSERT_TRUE(f.host->ModuleStatusLine("PreAim", line));
    EXPECT_EQ(line, "active=no session=0");
    // The line still holds PreAim's text from the successful read, and a known module without a
    // status line must not overwrite it.
    EXPECT_FALSE(f.host->ModuleStatusLine("SprayControl", line));  // the set has none
    EXPECT_EQ(line, "active=no session=0");
    f.set->statusLines_["SprayControl"] = "active=no session=0 flow=Idle";
    ASSERT_TRUE(f.host->ModuleStatusLine("SprayControl", line));
    EXPECT_EQ(line, "active=no session=0 flow=Idle");

    // Even a known module name gets false when there is no set to ask.
    TrainingModuleHost without_set(nullptr);
    EXPECT_FALSE(without_set.ModuleStatusLine("PreAim", line));
}

}  // namespace
}  // namespace vorelix::training
