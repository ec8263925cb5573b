/*
 * Owns the training and dev modules as members and routes the host's calls to them. The
 * constructor gives every module the same schedulers and hook registry, Prepare then hands out the
 * services, and Reset takes the modules down again. Equipment calls pick a module by its key and
 * also depend on whether the scene editor has a session. The remaining methods pass callbacks,
 * senders and settings on to the modules concerned, or collect status from them.
 */
#include "module_set/native_training_module_set.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "runtime/assign_error.h"

namespace vorelix::module_set {
namespace {

// Returns false every time, so that a refusing path can set `error` and leave in one return
// statement.
bool Refuse(std::string& error, std::string_view text) noexcept {
    runtime::AssignErrorView(error, text);
    return false;
}

}  // namespace

// Members are built in the order the class declares them, whatever this list says. The initializer
// of `messageRows_` calls into `nades_`, so `nades_` must be declared before it.
NativeTrainingModuleSet::NativeTrainingModuleSet(runtime::MainScheduler& main_scheduler,
                                                 runtime::TickScheduler& tick_scheduler,
                                                 hooks::HookRegistry& hook_registry)
    : preAim_(main_scheduler, tick_scheduler, hook_registry),
      nades_(main_scheduler, tick_scheduler, hook_registry),
      sprayControl_(main_scheduler, tick_scheduler, hook_registry),
      sniper_(main_scheduler, tick_scheduler, hook_registry),
      devBotPool_(main_scheduler, tick_scheduler, hook_registry),
      devSceneEditor_(main_scheduler, tick_scheduler, hook_registry),
      messageRows_(nades_.MessageRows()) {
    // The editor's rows go after those of Nades, and are moved in rather than copied.
    for (training::TrainingModuleMessageRow& row : devSceneEditor_.MessageRows()) {
        messageRows_.push_back(std::move(row));
    }
}

// Most services are passed to several modules, but three fields are moved out, each to a single
// module: equipmentPanelQuery to Nades, contentRoot to the sniper module and activeTrainingPlayer
// to the editor. `s` is therefore spent after this call, and another module that needs one of the
// three must get its copy before the move.
void NativeTrainingModuleSet::Prepare(training::TrainingModuleServices&& s) noexcept {
    nades_.Prepare(s.gameEvents, s.commands, s.engine, s.players, s.hud, s.customHud, s.menus,
                   s.menuInput, s.contentStore, s.resourceManifest, s.eventPublisher,
                   s.menuRegistry, s.loadout, s.environment, s.aiProfile, s.localizer,
                   s.schemaSystem, s.entityLifecycle, s.entitySystem, s.entityOutput,
                   s.entityTeleport, s.trace, s.boundary, s.gameThread,
                   std::move(s.equipmentPanelQuery));
    sprayControl_.Prepare(s.gameEvents, s.commands, s.engine, s.players, s.hud, s.menus,
                          s.menuInput, s.contentStore, s.eventPublisher, s.menuRegistry, s.loadout,
                          s.aiProfile, s.localizer, s.diagnostics, s.gameThread);
    preAim_.Prepare(s.gameEvents, s.commands, s.engine, s.players, s.hud, s.menus, s.menuInput,
                    s.contentStore, s.resourceManifest, s.eventPublisher, s.menuRegistry, s.loadout,
                    s.environment, s.aiProfile, s.localizer, s.schemaSystem, s.entityLifecycle,
                    s.entitySystem, s.entityInput, s.entityTeleport, s.glow, s.diagnostics,
                    s.gameThread);
    sniper_.Prepare(s.gameEvents, s.commands, s.engine, s.players, s.hud, s.menus, s.menuInput,
                    s.contentStore, s.eventPublisher, s.menuRegistry, s.loadout, s.boundary,
                    s.environment, s.aiProfile, s.glow, s.entitySystem, s.trace, s.localizer,
                    s.diagnostics, s.dispatcher, std::move(s.contentRoot), s.gameThread);
    devBotPool_.Prepare(s.commands, s.engine, s.players, s.entityLifecycle, s.entitySystem, s.hud,
                        s.eventPublisher, s.gameThread);
    // Designated initializers must follow the order in which DevSceneEditorServices declares its
    // fields, so a new service goes in at its declared place. The schema system, collision rules
    // and teleport service travel as separate arguments.
    devSceneEditor_.Prepare(
        dev::DevSceneEditorServices{
            .gameEvents = s.gameEvents,
            .commands = s.commands,
            .engine = s.engine,
            .players = s.players,
            .hud = s.hud,
            .localizer = s.localizer,
            .boundaries = s.boundary,
            .publisher = s.eventPublisher,
            .loadout = s.loadout,
            .entityLifecycle = s.entityLifecycle,
            .entitySystem = s.entitySystem,
            .customHud = s.customHud,
            .gameThread = s.gameThread,
            .activeTrainingPlayer = std::move(s.activeTrainingPlayer),
        },
        s.schemaSystem, s.collisionRules, s.entityTeleport);
}

// Takes the modules down one by one, in the order the constructor lists them. The step has a
// different name in some modules: ResetRuntime, ResetRuntimeState or Shutdown.
void NativeTrainingModuleSet::Reset() noexcept {
    preAim_.ResetRuntime();
    nades_.ResetRuntimeState();
    sprayControl_.Shutdown();
    sniper_.Shutdown();
    devBotPool_.Shutdown();
    devSceneEditor_.Shutdown();
}

// The editor takes a start callback only, the four training modules take a start and a stop, and
// the bot pool takes none.
void NativeTrainingModuleSet::SetModuleControlCallbacks(
    const training::TrainingModuleControlCallbacks& callbacks) noexcept {
    devSceneEditor_.SetStartCallback(callbacks.editorStart);
    preAim_.SetModuleCallbacks(callbacks.preAimStart, callbacks.preAimStop);
    nades_.SetModuleCallbacks(callbacks.nadesStart, callbacks.nadesStop);
    sprayControl_.SetModuleCallbacks(callbacks.sprayStart, callbacks.sprayStop);
    sniper_.SetModuleCallbacks(callbacks.sniperStart, callbacks.sniperStop);
}

void NativeTrainingModuleSet::SetSceneEditorAuthoringSender(
    training::TrainingPayloadSender sender) noexcept {
    devSceneEditor_.SetAuthoringRequestSender(std::move(sender));
}

void NativeTrainingModuleSet::SetNadesDataRequestSender(
    training::TrainingPayloadSender sender) noexcept {
    nades_.SetDataRequestSender(std::move(sender));
}

void NativeTrainingModuleSet::SetNadesMessageSender(
    training::TrainingMessageSender sender) noexcept {
    nades_.SetBridgeMessageSender(std::move(sender));
}

bool NativeTrainingModuleSet::RunEditorHotkey(std::string_view action) noexcept {
    return devSceneEditor_.HandleHotkeyAction(action);
}

// A preview counts as running for as long as the editor has a session to give. SelectEquipment and
// PrepareEquipmentPanel both use this as their gate.
bool NativeTrainingModuleSet::EditorPreviewRunning() noexcept {
    return devSceneEditor_.TrySession().has_value();
}

bool NativeTrainingModuleSet::BuildEditorEquipmentState(
    training::TrainingLoadoutWeapons& selection, std::vector<training::WeaponCatalogRow>& primary,
    std::vector<training::WeaponCatalogRow>& secondary,
    std::vector<training::WeaponCatalogRow>& knife, std::string& error) noexcept {
    return devSceneEditor_.BuildEquipmentState(selection, primary, secondary, knife, error);
}

// The preview test comes before the key is looked at, so during a preview every key is refused
// with the locked text, the editor's own included. Otherwise the key must match exactly, case and
// all: "Nades" reaches that module, while "nades" falls through to the unavailable text.
bool NativeTrainingModuleSet::SelectEquipment(std::string_view moduleKey,
                                              const players::PlayerRef& player,
                                              std::uint8_t slotKind, std::string_view weaponClass,
                                              std::string& error) noexcept {
    if (EditorPreviewRunning()) {
        return Refuse(error, kEquipmentLockedByPreviewText);
    }
    const auto slot = static_cast<training::WeaponSlot>(slotKind);
    if (moduleKey == "DevSceneEditor") {
        return devSceneEditor_.ApplyEquipmentSelection(player, slot, weaponClass, error);
    }
    if (moduleKey == "Nades") {
        return nades_.SelectEquipment(player, slot, weaponClass, error);
    }
    if (moduleKey == "PreAim") {
        return preAim_.SelectEquipment(player, slot, weaponClass, error);
    }
    if (moduleKey == "SprayControl") {
        return sprayControl_.SelectEquipment(player, slot, weaponClass, error);
    }
    if (moduleKey == "SniperTraining") {
        return sniper_.SelectEquipment(player, slot, weaponClass, error);
    }
    return Refuse(error, kModuleEquipmentUnavailableText);
}

bool NativeTrainingModuleSet::PrepareEquipmentPanel(std::string_view moduleKey,
                                                    const players::PlayerRef& player,
                                                    std::string& error) noexcept {
    // Handled before the preview test, unlike in SelectEquipment, so the editor can still prepare
    // its panel while its own session runs; the other modules are refused then.
    if (moduleKey == "DevSceneEditor") {
        // Checked before anything changes, so a refused player neither claims the editor nor folds
        // its HUD.
        if (!devSceneEditor_.CheckEquipmentOwner(player, error)) {
            return false;
        }
        devSceneEditor_.ClaimOwnerForEquipment(player);
        devSceneEditor_.SetHudFolded();
        return true;
    }
    if (EditorPreviewRunning()) {
        return Refuse(error, kModuleEquipmentUnavailableText);
    }
    if (moduleKey == "Nades") {
        nades_.HideHintHud(player.slot, 0);
        return true;
    }
    // These modules have nothing to put away first. Their keys are still listed so that an unknown
    // key reaches the refusal below.
    if (moduleKey == "PreAim" || moduleKey == "SprayControl" || moduleKey == "SniperTraining") {
        return true;
    }
    return Refuse(error, kModuleEquipmentUnavailableText);
}

training::PreAimStatusSources NativeTrainingModuleSet::PreAimStatus() noexcept {
    training::PreAimStatusSources sources;
    // Only the status texts are guarded: a failure here must not cost the caller the scope, menu
    // and glow facts gathered afterwards.
    try {
        sources.status = preAim_.RuntimeStatus();
    } catch (const std::bad_alloc&) {
        // Out of memory for the status texts: the counts below still come, the texts stay empty.
    }
    // Handed out by address, not copied, so the result must not be used once the scope it points
    // to is gone.
    sources.scope = &preAim_.ResourceScope();
    const auto& menus = preAim_.SlotMenus();
    // Stops at the shorter of the two sizes, so neither side is indexed past its end. With 10
    // menus and 64 flags, slots 0 to 9 are set and the rest keep their initial value.
    for (std::size_t slot = 0; slot < menus.size() && slot < sources.openMenus.size(); ++slot) {
        sources.openMenus.set(slot, menus[slot].IsOpen());
    }
    sources.glowBound = preAim_.Bindings().glow != nullptr;
    return sources;
}

// Compares with the names the modules report themselves, not with the literal keys SelectEquipment
// uses. When no name matches, `line` is left as it was.
bool NativeTrainingModuleSet::ModuleStatusLine(std::string_view moduleName,
                                               std::string& line) noexcept {
    try {
        if (moduleName == preAim_.Name()) {
            line = preAim_.StatusLine();
        } else if (moduleName == sniper_.Name()) {
            line = sniper_.StatusLine();
        } else if (moduleName == sprayControl_.Name()) {
            line = sprayControl_.StatusLine();
        } else if (moduleName == devBotPool_.Name()) {
            line = devBotPool_.StatusLine();
        } else if (moduleName == devSceneEditor_.Name()) {
            line = devSceneEditor_.StatusLine();
        } else {
            return false;
        }
        return true;
    } catch (const std::exception&) {
        // The method is noexcept, so the exception has to end here. The caller sees the same false
        // as for an unmatched name.
        return false;
    }
}

void NativeTrainingModuleSet::SetEditorMenuOpenedCallback(
    std::function<void(int)> callback) noexcept {
    devSceneEditor_.SetMenuOpenedCallback(std::move(callback));
}

void NativeTrainingModuleSet::EndEditorWorkForDisconnect(
    const players::PlayerRef& player) noexcept {
    devSceneEditor_.EndEditorWorkForDisconnect(player);
}

void NativeTrainingModuleSet::ApplyConfiguration(const std::filesystem::path& sceneDataDir,
                                                 bool sceneEditorEnabled,
                                                 bool sceneEditorProjectToolsEnabled) noexcept {
    // The calls run in order and a throw skips those after it, so modules already reached keep the
    // new directory while the later ones keep their old one.
    try {
        preAim_.SetSceneDirectory(sceneDataDir);
        sprayControl_.SetSceneDirectory(sceneDataDir);
        sniper_.SetSceneDirectory(sceneDataDir);
        devSceneEditor_.Configure(sceneEditorEnabled, sceneDataDir, sceneEditorProjectToolsEnabled);
    } catch (...) {
        // A path copy that ran out of memory: the modules keep what they had.
    }
}

}  // namespace vorelix::module_set
