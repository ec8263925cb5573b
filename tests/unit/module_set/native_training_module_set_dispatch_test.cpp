// What the module host reaches through vorelix_mm's module set: every module bound by Prepare
// and let go by Reset, the callbacks each module keeps by its own rule, the equipment hooks'
// dispatch on the module key, and the Nades, editor and PreAim state seen through the ports.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module_set/native_training_module_set.h"
#include "training/host/training_module_host.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module_shell.h"
#include "unit/dev/dev_scene_editor_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::module_set {
namespace {

// The editor's refusal of the equipment panel while it runs no session.
constexpr std::string_view kDispatchEditorEquipmentUnavailable =
    "Editor equipment requires the active scene editor on the current map.";

// The editor holds a try session (the equipment's preview lock) or none.
void SetTrySession(dev::DevSceneEditorModule& editor, bool on) {
    // The accessor returns a reference to the editor's own optional, so the writes below change
    // the module's state directly, without running its steps for starting or ending a try.
    std::optional<dev::EditorTrySession>& session =
        dev::DevSceneEditorModuleAccess::TrySession(editor);
    if (on) {
        // A default-constructed session is enough: the tests depend on whether the optional holds
        // a value, not on what the session contains.
        session = dev::EditorTrySession{};
    } else {
        session.reset();
    }
}

// Fills the bundle with the addresses of objects in s. The bundle owns none of them, so s must
// outlive every module that keeps the pointers.
training::TrainingModuleServices Bundle(testing::TrainingModuleServiceObjects& s) {
    training::TrainingModuleServices b;
    b.gameEvents = &s.gameEvents;
    b.commands = &s.commands;
    b.engine = &s.engine;
    b.players = &s.players;
    b.hud = &s.hud;
    b.menus = &s.menus;
    b.menuInput = &s.menuInput;
    b.contentStore = &s.contentStore;
    b.resourceManifest = &s.manifest;
    b.eventPublisher = &s.publisher;
    b.localizer = &s.localizer;
    b.customHud = &s.customHud;
    b.schemaSystem = nullptr;  // the editor's two services resolve nothing without one
    b.entityLifecycle = &s.entityLifecycle;
    b.entitySystem = &s.entitySystem;
    b.collisionRules = &s.collisionRules;
    b.entityInput = &s.entityInput;
    b.entityOutput = &s.entityOutput;
    b.entityTeleport = &s.entityTeleport;
    b.trace = &s.trace;
    b.dispatcher = &s.dispatcher;
    b.contentRoot = "/srv/vorelix/content";
    b.gameThread = s.gameThread;
    // The query answers yes for slot 5 alone, so a test that calls the stored query with 5 and
    // gets true knows more than that some callable is present.
    b.equipmentPanelQuery = [](int slot) { return slot == 5; };
    b.menuRegistry = &s.menuRegistry;
    b.loadout = &s.loadout;
    b.environment = &s.environment;
    b.aiProfile = &s.aiProfile;
    b.glow = &s.glow;
    b.boundary = &s.boundary;
    b.diagnostics = &s.diagnostics;
    return b;
}

class NativeTrainingModuleSetDispatchTest : public ::testing::Test {
  protected:
    // The order of these members matters: set_ is constructed from the runtime's schedulers and
    // hook registry, so runtime_ must come first. Destruction runs in reverse, so the set goes
    // away while the runtime and the services it was bound to still exist.
    testing::TrainingModuleRuntime runtime_;
    testing::TrainingModuleServiceObjects services_;
    NativeTrainingModuleSet set_{runtime_.mainScheduler, runtime_.tickScheduler,
                                 runtime_.hookRegistry};
};

// Reads back a sample of fields from each module instead of the whole bundle. Comparing addresses
// with services_ shows that a module received this very object, not just some non-null pointer,
// and after Reset a sample is read again to see the bindings gone.
TEST_F(NativeTrainingModuleSetDispatchTest, PrepareBindsEveryModuleAndResetLetsGoOfThemAll) {
    set_.Prepare(Bundle(services_));
    const testing::TrainingModuleServiceObjects& s = services_;
    EXPECT_EQ(set_.PreAim().Bindings().glow, &s.glow);
    EXPECT_EQ(set_.PreAim().Bindings().entityInput, &s.entityInput);
    EXPECT_EQ(set_.Nades().Bindings().customHud, &s.customHud);
    EXPECT_EQ(set_.Nades().Bindings().boundary, &s.boundary);
    // This is an ASSERT because the next line calls the query, which must not happen when it is
    // empty.
    ASSERT_TRUE(set_.Nades().Bindings().equipmentPanelQuery);
    EXPECT_TRUE(set_.Nades().Bindings().equipmentPanelQuery(5));
    EXPECT_EQ(set_.SprayControl().Bindings().diagnostics, &s.diagnostics);
    EXPECT_EQ(set_.Sniper().Bindings().dispatcher, &s.dispatcher);
    EXPECT_EQ(set_.Sniper().Bindings().contentRoot, std::filesystem::path("/srv/vorelix/content"));
    EXPECT_TRUE(set_.DevBotPool().Prepared());
    EXPECT_EQ(set_.DevBotPool().Services().publisher, &s.publisher);
    EXPECT_EQ(set_.DevSceneEditor().Services().customHud, &s.customHud);
    EXPECT_EQ(set_.DevSceneEditor().Services().loadout, &s.loadout);
    EXPECT_EQ(set_.DevSceneEditor().Services().gameThread, s.gameThread);

    // How a released binding shows depends on its kind: a pointer reads null, the query converts
    // to false, the content root is an empty path, and Prepared turns false.
    set_.Reset();
    EXPECT_FALSE(set_.PreAim().Prepared());
    EXPECT_EQ(set_.PreAim().Bindings().glow, nullptr);
    EXPECT_EQ(set_.Nades().Bindings().hud, nullptr);
    EXPECT_FALSE(set_.Nades().Bindings().equipmentPanelQuery);
    EXPECT_EQ(set_.SprayControl().Bindings().players, nullptr);
    EXPECT_TRUE(set_.Sniper().Bindings().contentRoot.empty());
    EXPECT_FALSE(set_.DevBotPool().Prepared());
    EXPECT_EQ(set_.DevSceneEditor().Services().players, nullptr);
}

// The callbacks do nothing but return true and are never called here; the test looks only at which
// of them each module still holds. For "start only", PreAim ends with start and no stop, while
// Nades, which held a full pair a moment earlier, ends with neither because half a pair is not
// kept.
TEST_F(NativeTrainingModuleSetDispatchTest, EachModuleKeepsTheCallbacksItsOwnRuleAdmits) {
    const training::TrainingStartCallback start = [](const training::StartTrainingPayload&,
                                                     std::string&) { return true; };
    const training::TrainingStopCallback stop = [](std::string&) { return true; };
    // Whether a module holds each callback after the second hand-over.
    struct Stored {
        bool start;
        bool stop;
    };
    struct Case {
        std::string_view name;
        bool giveStart;
        bool giveStop;
        Stored preAim, nades, spray, sniper;
        bool editorStart;
    };
    // What each module holds after being handed the pair: PreAim and Sniper as given, Nades and
    // SprayControl both or neither, the editor its start callback alone.
    constexpr Case kCases[] = {
        {"both", true, true, {true, true}, {true, true}, {true, true}, {true, true}, true},
        {"start only",
         true,
         false,
         {true, false},
         {false, false},
         {false, false},
         {true, false},
         true},
        {"stop only",
         false,
         true,
         {false, true},
         {false, false},
         {false, false},
         {false, true},
         false},
        {"neither",
         false,
         false,
         {false, false},
         {false, false},
         {false, false},
         {false, false},
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every module starts from a full pair, so a clear is seen as well as a store.
        training::TrainingModuleControlCallbacks full{start, stop,  start, stop, start,
                                                      stop,  start, stop,  start};
        set_.SetModuleControlCallbacks(full);
        // A withheld callback is passed as an empty one, which the bool conversions below read as
        // false.
        const training::TrainingStartCallback given_start = c.giveStart ? start : nullptr;
        const training::TrainingStopCallback given_stop = c.giveStop ? stop : nullptr;
        // The nine positions are four start and stop pairs followed by a lone start for the
        // editor, which takes no stop. All modules get the same choice, so differing results come
        // from their own rules.
        set_.SetModuleControlCallbacks({given_start, given_stop, given_start, given_stop,
                                        given_start, given_stop, given_start, given_stop,
                                        given_start});
        EXPECT_EQ(static_cast<bool>(set_.PreAim().StartTrainingCallback()), c.preAim.start);
        EXPECT_EQ(static_cast<bool>(set_.PreAim().StopTrainingCallback()), c.preAim.stop);
        EXPECT_EQ(static_cast<bool>(set_.Nades().StartTrainingCallback()), c.nades.start);
        EXPECT_EQ(static_cast<bool>(set_.Nades().StopTrainingCallback()), c.nades.stop);
        EXPECT_EQ(static_cast<bool>(set_.SprayControl().StartTrainingCallback()), c.spray.start);
        EXPECT_EQ(static_cast<bool>(set_.SprayControl().StopTrainingCallback()), c.spray.stop);
        EXPECT_EQ(static_cast<bool>(set_.Sniper().StartTrainingCallback()), c.sniper.start);
        EXPECT_EQ(static_cast<bool>(set_.Sniper().StopTrainingCallback()), c.sniper.stop);
        EXPECT_EQ(static_cast<bool>(set_.DevSceneEditor().StartTrainingCallback()), c.editorStart);
    }
}

// Each recorder writes its own prefix into one shared vector, so the single comparison at the end
// shows both which callback a module holds and that each ran once, in the order called.
TEST_F(NativeTrainingModuleSetDispatchTest, SendersAndTheMenuOpenedCallbackReachTheirModules) {
    std::vector<std::string> sent;
    set_.SetSceneEditorAuthoringSender([&](std::string_view payload, std::string&) {
        sent.emplace_back("authoring:" + std::string(payload));
        return true;
    });
    set_.SetNadesDataRequestSender([&](std::string_view payload, std::string&) {
        sent.emplace_back("data:" + std::string(payload));
        return true;
    });
    // Only the message name is recorded, so the "{}" sent with it below does not appear in the
    // expected "message:nades-progress".
    set_.SetNadesMessageSender([&](std::string_view name, std::string_view, std::string&) {
        sent.emplace_back("message:" + std::string(name));
        return true;
    });
    set_.SetEditorMenuOpenedCallback(
        [&](int slot) { sent.emplace_back("menu:" + std::to_string(slot)); });
    std::string error;
    // The callbacks are called through the modules, not through the set, which proves that each
    // setter passed its callback on to the right one.
    set_.DevSceneEditor().AuthoringRequestSender()("{}", error);
    set_.Nades().DataRequestSenderCallback()("{}", error);
    set_.Nades().BridgeMessageSenderCallback()("nades-progress", "{}", error);
    set_.DevSceneEditor().MenuOpening()(4);
    EXPECT_EQ(sent, (std::vector<std::string>{"authoring:{}", "data:{}", "message:nades-progress",
                                              "menu:4"}));
}

// Keys are matched exactly, case included: "Nades" reaches its module, while "nades" gets the
// general refusal. So does "DevBotPool", although the set has such a module. While a try session
// is held, the preview lock's text takes the place of the module's own answer, even for the editor
// itself.
TEST_F(NativeTrainingModuleSetDispatchTest, TheEquipHookDispatchesOnTheExactModuleKey) {
    const players::PlayerRef player{.slot = 2, .sessionId = 1002};
    struct Case {
        std::string_view key;
        bool preview;
        std::string_view error;
    };
    constexpr Case kCases[] = {
        // The known keys reach their module, whose shell refuses the pick; the training
        // modules, without a session, have no training player to give it to.
        {"PreAim", false, "Prefire equipment requires the active training player."},
        {"Nades", false, "Nades equipment requires the active training player."},
        {"SprayControl", false, "SprayControl equipment requires the active training player."},
        {"SniperTraining", false, "Sniper equipment requires the active training player."},
        {"DevSceneEditor", false, kDispatchEditorEquipmentUnavailable},
        {"nades", false, kModuleEquipmentUnavailableText},
        {"DevBotPool", false, kModuleEquipmentUnavailableText},
        {"", false, kModuleEquipmentUnavailableText},
        {"PreAim", true, kEquipmentLockedByPreviewText},
        {"DevSceneEditor", true, kEquipmentLockedByPreviewText},
    };
    for (const Case& c : kCases) {
        // PreAim and DevSceneEditor each appear twice in the table, so the suffix tells their rows
        // apart in a failure message.
        SCOPED_TRACE(std::string(c.key) + (c.preview ? " in preview" : ""));
        // Set in both directions on every pass because all rows share one set_; a try session left
        // over from a preview row would lock the rows after it.
        SetTrySession(set_.DevSceneEditor(), c.preview);
        EXPECT_EQ(set_.EditorPreviewRunning(), c.preview);
        // The old text shows that a refusal overwrites the error instead of leaving it or adding
        // to it.
        std::string error = "an earlier sentence";
        EXPECT_FALSE(set_.SelectEquipment(c.key, player, 0, "weapon_ak47", error));
        EXPECT_EQ(error, c.error);
    }
}

// Opening the panel follows other rules than picking an item. The four training modules open it
// without a session, though the same state makes them refuse a pick. During a preview they refuse
// with the general unavailable text, not the lock text, and the editor gives its own refusal with
// or without a try session.
TEST_F(NativeTrainingModuleSetDispatchTest, TheOpenHookRunsEachModulesOwnSteps) {
    const players::PlayerRef player{.slot = 2, .sessionId = 1002};
    struct Case {
        std::string_view key;
        bool preview;
        bool opens;
        std::string_view error;
    };
    constexpr Case kCases[] = {
        {"PreAim", false, true, ""},
        {"Nades", false, true, ""},
        {"SprayControl", false, true, ""},
        {"SniperTraining", false, true, ""},
        // The editor runs no session to accept the player.
        {"DevSceneEditor", false, false, kDispatchEditorEquipmentUnavailable},
        {"DevSceneEditor", true, false, kDispatchEditorEquipmentUnavailable},
        {"DevBotPool", false, false, kModuleEquipmentUnavailableText},
        {"sniperTraining", false, false, kModuleEquipmentUnavailableText},
        {"Nades", true, false, kModuleEquipmentUnavailableText},
        {"PreAim", true, false, kModuleEquipmentUnavailableText},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + (c.preview ? " in preview" : ""));
        SetTrySession(set_.DevSceneEditor(), c.preview);
        // Starts empty because the rows that open the panel expect no text at all.
        std::string error;
        EXPECT_EQ(set_.PrepareEquipmentPanel(c.key, player, error), c.opens);
        EXPECT_EQ(error, c.error);
        // Neither an opened panel nor a refused one makes the player the editor's owner.
        EXPECT_FALSE(set_.DevSceneEditor().Owner().has_value());
    }
}

TEST_F(NativeTrainingModuleSetDispatchTest, TheHostEndsAndKeepsTheEditorsPreviewThroughTheSet) {
    std::vector<std::string> menu_cleanups;  // outlives the host, whose editor keeps the probe
    auto owned = std::make_unique<NativeTrainingModuleSet>(
        runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry);
    // The reference is taken before the pointer moves into the host. It stays valid afterwards
    // because moving a unique_ptr hands over ownership without moving the object, and it lasts as
    // long as the host keeps the set.
    NativeTrainingModuleSet& set = *owned;
    training::TrainingModuleHost host(std::move(owned));
    dev::DevSceneEditorModule& editor = set.DevSceneEditor();

    using Access = dev::DevSceneEditorModuleAccess;
    // Puts the editor in the middle of a preview by writing its state directly. The scene name,
    // spray type and map are the values the try start below repeats. It has to run again before
    // the last step, because ending a preview clears the try session and the owner.
    const auto arm_try = [&] {
        dev::EditorTrySession session;
        session.sceneFileName = "scene-7";
        Access::TrySession(editor) = session;
        Access::SwitchingForTry(editor) = true;
        Access::Draft(editor).sceneType = dev::EditorSceneType::kSpray;
        Access::Draft(editor).map = "de_mirage";
        Access::Owner(editor) = players::PlayerRef{.slot = 1, .sessionId = 1001};
        Access::Library(editor).activePreviewId = "preview-1";
    };
    // The probe records the reason given when the menu scope is cleaned up. It is an ASSERT
    // because an unregistered probe would let the empty check after the first start pass for
    // nothing.
    ASSERT_TRUE(editor.MenuScope().AddCleanup(
        "probe", 0, [&](std::string_view reason) { menu_cleanups.emplace_back(reason); }));

    // The editor's own try start of its draft keeps the preview.
    arm_try();
    training::StartTrainingPayload try_start;
    try_start.module = "SprayControl";
    try_start.map = "de_mirage";
    try_start.scenarioId = "scene-7";
    try_start.editorPreview = true;
    host.EndScenePreviewForStart(try_start);
    EXPECT_TRUE(editor.TrySession().has_value());
    EXPECT_TRUE(editor.Owner().has_value());
    EXPECT_TRUE(menu_cleanups.empty());

    // Another module's start ends it: released, menu scope cleaned up, try discarded, menu
    // closed and the owner gone (the editor's own session is not running).
    training::StartTrainingPayload other = try_start;
    // Only the module changes. The preview flag, map and scenario still match the draft, so the
    // flag alone does not make a start count as the editor's own.
    other.module = "PreAim";
    host.EndScenePreviewForStart(other);
    EXPECT_FALSE(editor.TrySession().has_value());
    EXPECT_TRUE(Access::Library(editor).activePreviewId.empty());
    EXPECT_FALSE(editor.Owner().has_value());
    // One entry means that the probe ran for this start and not for the try start before it.
    EXPECT_EQ(menu_cleanups, std::vector<std::string>{"scene-editor-preview-ended"});

    // A stop while the editor's session runs leaves its menu open.
    arm_try();
    // With the session marked active, ending the preview still drops the try session but leaves
    // the owner in place, unlike the previous step.
    Access::Active(editor) = true;
    host.EndScenePreview();
    EXPECT_FALSE(editor.TrySession().has_value());
    EXPECT_TRUE(editor.Owner().has_value());
    // The flag was set by hand with no real session behind it, so it is cleared before the host is
    // destroyed at the end of the test.
    Access::Active(editor) = false;
}

// Asks the ports first on a set that was never prepared, where they must answer without any
// services: no player, zero frames, a null localizer and a hotkey that is not handled.
TEST_F(NativeTrainingModuleSetDispatchTest, PortsAndStatusSourcesAnswerForTheIdleModules) {
    training::NadesHotkeyPort& nades = set_.NadesHotkeys();
    EXPECT_FALSE(nades.FindBoundTrainingPlayer().has_value());
    EXPECT_EQ(nades.SavedRecordingFrameCount(), 0U);
    EXPECT_EQ(nades.Localizer(), nullptr);
    EXPECT_FALSE(set_.RunEditorHotkey("editor.player"));

    training::PreAimStatusSources sources = set_.PreAimStatus();
    // The address comparison shows that the status refers to PreAim's own scope and not to a copy.
    EXPECT_EQ(sources.scope, &set_.PreAim().ResourceScope());
    EXPECT_TRUE(sources.openMenus.none());
    EXPECT_FALSE(sources.glowBound);
    set_.Prepare(Bundle(services_));
    // The status is requested anew instead of reading the earlier sources again. Prepare turns
    // glowBound from false to true and the localizer from null to the bundle's.
    EXPECT_TRUE(set_.PreAimStatus().glowBound);
    EXPECT_EQ(set_.NadesHotkeys().Localizer(), &services_.localizer);

    // A leaving player's preview ends in the editor.
    const players::PlayerRef leaving{.slot = 6, .sessionId = 1006};
    dev::DevSceneEditorModule& editor = set_.DevSceneEditor();
    dev::DevSceneEditorModuleAccess::Owner(editor) = leaving;
    dev::DevSceneEditorModuleAccess::Hud(editor).hudOpen = true;
    // Slot 6 matches but session 1007 is not 1006. Slots can be reused, so the session id must
    // match as well before the editor's work is ended.
    set_.EndEditorWorkForDisconnect(players::PlayerRef{.slot = 6, .sessionId = 1007});
    EXPECT_TRUE(editor.Hud().hudOpen);  // another session of the slot is not the owner
    set_.EndEditorWorkForDisconnect(leaving);
    EXPECT_FALSE(editor.Hud().hudOpen);
}

}  // namespace
}  // namespace vorelix::module_set
