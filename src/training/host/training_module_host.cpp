/*
 * Holds the module set that the factory builds and routes the plug-in's calls to it: control
 * callbacks, messages, hotkeys, equipment reads, preview endings and status reads. Prepare binds
 * the game thread, empties the registries and shared services, wires those services whose
 * dependencies are present, and then prepares and registers the modules. On release
 * ResetSharedState comes last, since it unbinds the thread that ResetModules still checks. Without
 * a module set Prepare fails, and the routed calls do nothing or return an empty or false result.
 */
#include "training/host/training_module_host.h"

#include <array>
#include <exception>
#include <new>
#include <utility>

#include "i18n/text_placeholders.h"
#include "runtime/module_resource_scope.h"
#include "runtime/text_trim.h"
#include "training/session/start_training_payload.h"

namespace vorelix::training {
namespace {

// What the training menus offer, in their order; the developer modules are never offered.
constexpr std::array kMenuEntries = {
    TrainingMenuEntry{"PreAim", "Prefire"},
    TrainingMenuEntry{"Nades", "Nades"},
    TrainingMenuEntry{"SprayControl", "Spray Control"},
    TrainingMenuEntry{"SniperTraining", "Sniper"},
};

// The modules whose equipment is the loadout's, matched exactly.
constexpr std::array<std::string_view, 4> kLoadoutModules = {"Nades", "PreAim", "SprayControl",
                                                             "SniperTraining"};

// RunNadesHotkey matches these names without regard to case. The tap is swallowed there, while the
// others need a bound training player.
constexpr std::string_view kProReplayTap = "nades.proReplayTap";
constexpr std::string_view kRecordToggle = "nades.recordToggle";
constexpr std::string_view kReplay = "nades.replay";
constexpr std::array<std::string_view, 6> kShortcutActions = {
    "nades.addTBot", "nades.addCtBot",     "nades.kickBot",
    "nades.rethrow", "nades.clearEffects", "nades.toggleMarkers"};

constexpr std::string_view kReplayNoRecordingKey = "nades.chat.replayNoRecording";
constexpr std::string_view kReplayNoRecordingFallback =
    "[Nades] No saved recording yet. Use .record start and .record end first.";
constexpr std::string_view kPreviewEndedReason = "scene-editor-preview-ended";

// The module that plays a draft of this scene kind; empty for any other kind.
std::string_view ModuleOfSceneKind(std::uint8_t kind) noexcept {
    // The enum has uint8_t as its fixed underlying type, so a byte such as 9 is a valid value; it
    // matches no case and ends at the empty return.
    switch (static_cast<EditorSceneKind>(kind)) {
        case EditorSceneKind::kPreAim:
            return "PreAim";
        case EditorSceneKind::kSprayControl:
            return "SprayControl";
        case EditorSceneKind::kSniper:
            return "SniperTraining";
        case EditorSceneKind::kNone:
            break;
    }
    return {};
}

// Runs on entry to ReadModuleEquipment and again on its failures, so that an error text does not
// come with half-filled lists.
void ResetEquipmentOutputs(TrainingLoadoutWeapons& selection,
                           std::vector<WeaponCatalogRow>& primary,
                           std::vector<WeaponCatalogRow>& secondary,
                           std::vector<WeaponCatalogRow>& knife, std::string& error) noexcept {
    ClearEquipmentState(selection, primary, secondary, knife);
    error.clear();
}

}  // namespace

TrainingModuleHost::TrainingModuleHost(runtime::MainScheduler& mainScheduler,
                                       runtime::TickScheduler& tickScheduler,
                                       hooks::HookRegistry& hookRegistry,
                                       const TrainingModuleSetFactory& create) {
    // An empty factory leaves no module set, and Prepare then returns false.
    if (create) {
        modules_ = create(mainScheduler, tickScheduler, hookRegistry);
    }
}

bool TrainingModuleHost::Prepare(TrainingModuleServices services) noexcept {
    // Prepare's thread is the game thread until the release.
    gameThread_.Bind();
    // Emptying everything before the wiring lets a repeated Prepare start from the same state as
    // the first, with no earlier entries in the way of the registrations below.
    registry_.Clear();
    menuRegistry_.Clear();
    loadout_.ResetToDefaults();
    ResetServices();
    if (services.engine != nullptr) {
        environment_.BindEngine(*services.engine);
        aiProfile_.BindEngine(*services.engine);
    }
    // The four services tested here are dereferenced below; schemaSystem is handed on untested, as
    // it stands. If one of the four is null, the glow service stays reset and Prepare carries on.
    if (services.entityLifecycle != nullptr && services.entitySystem != nullptr &&
        services.entityInput != nullptr && services.players != nullptr) {
        glow_.Prepare(services.schemaSystem, *services.entityLifecycle, *services.entitySystem,
                      *services.entityInput, *services.players);
    }
    if (services.players != nullptr && services.engine != nullptr &&
        services.entityLifecycle != nullptr && services.entitySystem != nullptr &&
        services.collisionRules != nullptr && services.entityTeleport != nullptr) {
        boundary_.Prepare(services.schemaSystem, *services.players, *services.engine,
                          *services.entityLifecycle, *services.entitySystem,
                          *services.collisionRules, *services.entityTeleport, services.gameThread,
                          diagnostics_);
    }
    if (modules_ == nullptr) {
        return false;
    }
    for (const TrainingMenuEntry& entry : kMenuEntries) {
        if (!menuRegistry_.Register(entry)) {
            return false;
        }
    }
    // The host's own objects overwrite whatever the caller put in these fields, so the modules
    // share one loadout, one environment and one set of diagnostics. They must be set before the
    // bundle is moved into the modules' Prepare, and services must not be read after that.
    services.menuRegistry = &menuRegistry_;
    services.loadout = &loadout_;
    services.environment = &environment_;
    services.aiProfile = &aiProfile_;
    services.glow = &glow_;
    services.boundary = &boundary_;
    services.diagnostics = &diagnostics_;
    modules_->Prepare(std::move(services));
    for (TrainingModule* module : modules_->Modules()) {
        if (!registry_.Register(module)) {
            // A half-filled registry would let the coordinator reach modules that Load is about
            // to give up: none stays.
            ClearAll();
            return false;
        }
    }
    return true;
}

// The modules are reset first, while the registries and services whose addresses they were given
// still hold their state. The loadout and the thread binding stay as they are; ResetSharedState
// deals with those.
void TrainingModuleHost::ClearAll() noexcept {
    ResetModules();
    registry_.Clear();
    menuRegistry_.Clear();
    ResetServices();
}

// Prepare calls this too, so these resets also run on services that have not been bound yet.
void TrainingModuleHost::ResetServices() noexcept {
    environment_.Reset();
    aiProfile_.Reset();
    glow_.Reset();
    boundary_.Reset();
}

void TrainingModuleHost::ResetModules() noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ != nullptr) {
        modules_->Reset();
    }
}

// Touches neither the modules nor registry_; ResetModules and ClearAll see to those.
void TrainingModuleHost::ResetSharedState() noexcept {
    gameThread_.Check("TrainingModuleHost");
    menuRegistry_.Clear();
    loadout_.ResetToDefaults();
    ResetServices();
    // The release's last step: the next Prepare may come from the thread of another Load.
    gameThread_.Unbind();
}

void TrainingModuleHost::SetModuleControlCallbacks(TrainingStartCallback start,
                                                   TrainingStopCallback stop) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ == nullptr) {
        return;
    }
    try {
        // Nades and Spray get their pair only when both callbacks are set, whereas the editor,
        // PreAim and Sniper take whatever is there. With a start but no stop, Nades gets neither
        // and Sniper gets the start.
        const bool both = start && stop;
        TrainingModuleControlCallbacks callbacks;
        callbacks.editorStart = start;
        callbacks.preAimStart = start;
        callbacks.preAimStop = stop;
        if (both) {
            callbacks.nadesStart = start;
            callbacks.nadesStop = stop;
            callbacks.sprayStart = start;
            callbacks.sprayStop = stop;
        }
        // The moves come last because the copies above still need both callbacks.
        callbacks.sniperStart = std::move(start);
        callbacks.sniperStop = std::move(stop);
        modules_->SetModuleControlCallbacks(callbacks);
    } catch (const std::exception&) {
        // A callback's copy ran out of memory: every module keeps none rather than a half.
        modules_->SetModuleControlCallbacks({});
    }
}

void TrainingModuleHost::SetSceneEditorAuthoringSender(TrainingPayloadSender sender) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ != nullptr) {
        modules_->SetSceneEditorAuthoringSender(std::move(sender));
    }
}

void TrainingModuleHost::SetNadesDataRequestSender(TrainingPayloadSender sender) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ != nullptr) {
        modules_->SetNadesDataRequestSender(std::move(sender));
    }
}

void TrainingModuleHost::SetNadesMessageSender(TrainingMessageSender sender) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ != nullptr) {
        modules_->SetNadesMessageSender(std::move(sender));
    }
}

void TrainingModuleHost::ResetNadesCoordinateCapture() noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ != nullptr) {
        modules_->ResetNadesCoordinateCapture();
    }
}

std::string TrainingModuleHost::DeliverMessage(const bridge::Envelope& envelope) {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ == nullptr) {
        return {};
    }
    const TrainingModuleMessageRow* row =
        FindModuleMessageRow(modules_->MessageRows(), envelope.name);
    // A name without a row and a row without a handler both give the empty string. Whatever the
    // handler throws reaches the caller, as this method is not noexcept.
    if (row == nullptr || !row->handle) {
        return {};
    }
    return row->handle(envelope);
}

bool TrainingModuleHost::RunHotkeyAction(std::string_view action) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ == nullptr) {
        return false;
    }
    // Nades is asked first. What it declines, including its own actions when no player is bound,
    // goes on to the editor, whose answer is then final.
    if (RunNadesHotkey(action)) {
        return true;
    }
    return modules_->RunEditorHotkey(action);
}

bool TrainingModuleHost::RunNadesHotkey(std::string_view action) noexcept {
    using runtime::EqualsIgnoreCase;
    // This comes before the player lookup, so the tap counts as handled even with nobody bound.
    if (EqualsIgnoreCase(action, kProReplayTap)) {
        return true;
    }
    const bool record = EqualsIgnoreCase(action, kRecordToggle);
    const bool replay = EqualsIgnoreCase(action, kReplay);
    // Stays empty unless a table name matches; no name in the table is empty, so emptiness serves
    // as the no-match mark below.
    std::string_view shortcut;
    for (std::string_view name : kShortcutActions) {
        if (EqualsIgnoreCase(action, name)) {
            shortcut = name;
        }
    }
    // Actions that belong to others leave here, before the port is asked for anything.
    if (!record && !replay && shortcut.empty()) {
        return false;
    }
    NadesHotkeyPort& nades = modules_->NadesHotkeys();
    const std::optional<players::PlayerIdentity> player = nades.FindBoundTrainingPlayer();
    if (!player.has_value()) {
        return false;
    }
    if (!shortcut.empty()) {
        // The table's spelling of the action, whatever case the desktop sent.
        return nades.HandleShortcutAction(*player, shortcut);
    }
    if (record) {
        // One key both starts and ends a recording. The port's calls return nothing, so the action
        // counts as handled whatever came of them.
        if (nades.IsRecording()) {
            nades.EndReplayRecording(*player);
        } else {
            nades.StartReplayRecording(*player);
        }
        return true;
    }
    // A running playback is stopped whatever the saved recording holds, hence this test comes
    // before the frame count. Otherwise two frames are the minimum: a count of 1 leads to the chat
    // line, a count of 2 starts playback.
    if (nades.IsReplayPlaying()) {
        nades.StopReplay("hotkey-action-toggle", true);
    } else if (nades.SavedRecordingFrameCount() >= 2) {
        nades.StartReplayPlayback(*player, "hotkey-action");
    } else {
        // Building the text may throw, and an exception leaving this noexcept method would
        // terminate the process.
        try {
            const std::string_view locale = nades.Locale().empty() ? "en" : nades.Locale();
            nades.SendChatMessage(
                player->slot,
                i18n::TranslateOrFallback(nades.Localizer(), locale, kReplayNoRecordingKey,
                                          kReplayNoRecordingFallback));
        } catch (const std::exception&) {
            // No memory for the line: the player simply gets none.
        }
    }
    return true;
}

bool TrainingModuleHost::ReadModuleEquipment(std::string_view moduleName,
                                             TrainingLoadoutWeapons& selection,
                                             std::vector<WeaponCatalogRow>& primary,
                                             std::vector<WeaponCatalogRow>& secondary,
                                             std::vector<WeaponCatalogRow>& knife,
                                             std::string& error) noexcept {
    gameThread_.Check("TrainingModuleHost");
    ResetEquipmentOutputs(selection, primary, secondary, knife, error);
    // Empties the outputs again before it writes the text. If the text itself cannot be allocated,
    // error stays empty and the false return is the only sign of failure.
    const auto fail = [&](std::string_view text) noexcept {
        ResetEquipmentOutputs(selection, primary, secondary, knife, error);
        try {
            error.assign(text);
        } catch (const std::exception&) {
        }
        return false;
    };
    // The editor fills the outputs itself, and its result and error text go back unchanged. The
    // name is compared with exact case, unlike the hotkey actions.
    if (moduleName == "DevSceneEditor") {
        if (modules_ == nullptr) {
            return fail(kModuleEquipmentUnavailableText);
        }
        return modules_->BuildEditorEquipmentState(selection, primary, secondary, knife, error);
    }
    bool loadoutModule = false;
    for (std::string_view name : kLoadoutModules) {
        loadoutModule = loadoutModule || moduleName == name;
    }
    // Other names are turned away before the catalog is asked, so they get the fixed text and not
    // one from ListChoices.
    if (!loadoutModule) {
        return fail(kModuleEquipmentUnavailableText);
    }
    try {
        // The chain stops at the first list that fails. The lists are cleared by hand because fail
        // would replace the text ListChoices left in error; if the knives fail, the primary and
        // secondary rows already read are dropped too. The selection is resolved after all three
        // succeed, so here it is still as cleared on entry.
        if (!WeaponCatalog::ListChoices(moduleName, WeaponSlot::kPrimary, primary, error) ||
            !WeaponCatalog::ListChoices(moduleName, WeaponSlot::kSecondary, secondary, error) ||
            !WeaponCatalog::ListChoices(moduleName, WeaponSlot::kKnife, knife, error)) {
            primary.clear();
            secondary.clear();
            knife.clear();
            return false;
        }
        selection = loadout_.ResolveForModule(moduleName);
    } catch (const std::bad_alloc&) {
        // Memory can run out after some lists are filled; fail empties them again.
        return fail(kEquipmentCatalogAllocationFailedText);
    }
    return true;
}

void TrainingModuleHost::EndScenePreview() noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ == nullptr) {
        return;
    }
    ScenePreviewPort& editor = modules_->ScenePreview();
    // The library preview is released with or without a try session; the steps after the test
    // below are for a try alone.
    editor.ReleaseActivePreview();
    if (!editor.HasTrySession()) {
        return;
    }
    editor.CloseEditorHud();
    editor.RunMenuScopeCleanup(kPreviewEndedReason);
    editor.DiscardTrySession();
    // While the editor's own session runs, its menu is not marked closed, even though the try is
    // gone.
    if (!editor.SessionRunning()) {
        editor.MarkMenuClosed();
    }
}

void TrainingModuleHost::EndScenePreviewForStart(const StartTrainingPayload& payload) noexcept {
    gameThread_.Check("TrainingModuleHost");
    if (modules_ == nullptr) {
        return;
    }
    ScenePreviewPort& editor = modules_->ScenePreview();
    // With nothing being tried there is no draft to compare the start with, so only the library
    // preview has to go.
    if (!editor.HasTrySession()) {
        editor.ReleaseActivePreview();
        return;
    }
    const std::string_view draftModule = ModuleOfSceneKind(editor.DraftSceneKind());
    // A start the editor issues for its own try must not end that try. The flag alone is not
    // enough: map, scenario id and module have to match as well. With a draft of kind 2, a
    // SprayControl start for the draft's map and try id keeps the preview, while the same start
    // for SniperTraining ends it. The empty test stops a payload without a module name from
    // matching a draft that no module plays.
    const bool tryStart = editor.IssuingTryStart() && payload.editorPreview &&
                          payload.map == editor.DraftMap() && payload.scenarioId.has_value() &&
                          *payload.scenarioId == editor.TrySceneId() && !draftModule.empty() &&
                          payload.module == draftModule;
    // An editor restart carries no scenario to compare, so the flag, the module name and the
    // draft's map decide.
    const bool editorRestart = editor.IssuingEditorStart() && payload.module == "DevSceneEditor" &&
                               payload.map == editor.DraftMap();
    if (tryStart || editorRestart) {
        return;
    }
    EndScenePreview();
}

PreAimStatusSnapshot TrainingModuleHost::SnapshotPreAimStatus() noexcept {
    PreAimStatusSnapshot snapshot;
    // The default snapshot has all four counts at 0 and the player's health at 100.
    if (modules_ == nullptr) {
        return snapshot;
    }
    PreAimStatusSources sources = modules_->PreAimStatus();
    snapshot.status = std::move(sources.status);
    // Wall-clock and tick tasks are added up: three of one and two of the other give 5 timers.
    if (sources.scope != nullptr) {
        snapshot.timers =
            sources.scope->WallTasks().LiveCount() + sources.scope->TickTasks().LiveCount();
        snapshot.hooks = sources.scope->Hooks().LiveCount();
    }
    snapshot.menus = sources.openMenus.count();
    if (sources.glowBound) {
        snapshot.botGlows = glow_.CountOwnerGlows(kPreAimBotGlowOwner);
    }
    return snapshot;
}

bool TrainingModuleHost::ModuleStatusLine(std::string_view moduleName, std::string& line) noexcept {
    if (modules_ == nullptr || !IsKnownTrainingModuleName(moduleName)) {
        return false;
    }
    // The module writes into a local string, so a false return leaves the caller's line untouched
    // even if some words had already been appended.
    std::string built;
    if (!modules_->ModuleStatusLine(moduleName, built)) {
        return false;
    }
    line = std::move(built);
    return true;
}

}  // namespace vorelix::training
