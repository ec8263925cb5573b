#pragma once
// TrainingModuleSet: the six training modules the plug-in holds, as one object the module host
// owns. Which set a plug-in holds is chosen at link time, in one place: CreateTrainingModuleSet
// is defined once per plug-in library. vorelix_mm links the modules' own classes (most of them
// shells that refuse to start until their own work fills them); vorelix_mm_test_modules links
// recording test modules that accept every start. Nothing else differs between the two.
//
// Every place that names a concrete module sits behind this interface: the host decides (the
// order of Prepare, who gets which callback, the hotkey table, the equipment reads, the preview
// endings, the PreAim counts) and the set does what it decided, one operation per need.
//
// Game thread only, as the module calls it makes are; nothing here throws.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "training/host/nades_hotkey_port.h"
#include "training/host/pre_aim_status_snapshot.h"
#include "training/host/scene_preview_port.h"
#include "training/host/training_module_services.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module.h"
#include "training/session/training_module_message.h"

namespace vorelix::hooks {
class HookRegistry;
}  // namespace vorelix::hooks
namespace vorelix::runtime {
class MainScheduler;
class TickScheduler;
}  // namespace vorelix::runtime

namespace vorelix::training {

class TrainingModuleSet {
  public:
    TrainingModuleSet() = default;
    TrainingModuleSet(const TrainingModuleSet&) = delete;
    TrainingModuleSet& operator=(const TrainingModuleSet&) = delete;
    virtual ~TrainingModuleSet() = default;

    // The six modules, never null, in registration order: PreAim, Nades, SprayControl,
    // SniperTraining, DevBotPool, DevSceneEditor. The same pointers for the set's whole life.
    virtual std::array<TrainingModule*, kTrainingModuleCount> Modules() noexcept = 0;

    // Hands each module what it needs, before the host registers them, in this order: Nades,
    // SprayControl, PreAim, SniperTraining, then DevBotPool and DevSceneEditor (each shut down
    // first, then bound). The Nades module takes the equipment-panel query and the Sniper
    // module the content root out of `services` (moved).
    virtual void Prepare(TrainingModuleServices&& services) noexcept = 0;
    // Every module's reset, in this order: PreAim, Nades, SprayControl, SniperTraining,
    // DevBotPool, DevSceneEditor. A reset module holds no session, no binding and no callback;
    // it may be prepared again.
    virtual void Reset() noexcept = 0;

    // Stores each module's callbacks as given (an empty one clears the module's).
    virtual void SetModuleControlCallbacks(
        const TrainingModuleControlCallbacks& callbacks) noexcept = 0;
    // The scene editor's "scene-editor-authoring-request" sender.
    virtual void SetSceneEditorAuthoringSender(TrainingPayloadSender sender) noexcept = 0;
    // The Nades module's "nades-data-request" sender.
    virtual void SetNadesDataRequestSender(TrainingPayloadSender sender) noexcept = 0;
    // The Nades module's sender of any named message.
    virtual void SetNadesMessageSender(TrainingMessageSender sender) noexcept = 0;
    // The desktop link dropped or made a new connection: the Nades module's coordinate capture
    // is reset and switched off (a set without it has nothing to reset).
    virtual void ResetNadesCoordinateCapture() noexcept {}

    // The modules' inbound message rows, each name at most once; the same rows for the set's
    // whole life. A module's new message is a row of that module, never an operation here.
    virtual std::span<const TrainingModuleMessageRow> MessageRows() noexcept = 0;

    // The Nades module's steps of the hotkey table.
    virtual NadesHotkeyPort& NadesHotkeys() noexcept = 0;
    // DevSceneEditorModule::HandleHotkeyAction: true when the editor ran the action.
    virtual bool RunEditorHotkey(std::string_view action) noexcept = 0;

    // The scene editor's preview state.
    virtual ScenePreviewPort& ScenePreview() noexcept = 0;
    // Whether the editor's preview flag is set.
    virtual bool EditorPreviewRunning() noexcept = 0;

    // DevSceneEditorModule::BuildEquipmentState: the editor owner's loadout and the catalogue
    // lists; false with `error` when equipment is not available.
    virtual bool BuildEditorEquipmentState(TrainingLoadoutWeapons& selection,
                                           std::vector<WeaponCatalogRow>& primary,
                                           std::vector<WeaponCatalogRow>& secondary,
                                           std::vector<WeaponCatalogRow>& knife,
                                           std::string& error) noexcept = 0;
    // The equipment panel's equip hook: the module named `moduleKey` gives `weaponClass` to the
    // player in the loadout slot `slotKind`; false with `error` when it refused or no module
    // has that key.
    virtual bool SelectEquipment(std::string_view moduleKey, const players::PlayerRef& player,
                                 std::uint8_t slotKind, std::string_view weaponClass,
                                 std::string& error) noexcept = 0;
    // The equipment panel's open hook, the module's own steps (for the editor: its owner
    // check); false with `error` refuses the panel.
    virtual bool PrepareEquipmentPanel(std::string_view moduleKey, const players::PlayerRef& player,
                                       std::string& error) noexcept = 0;

    // The PreAim module's status fields and the sources of its counts.
    virtual PreAimStatusSources PreAimStatus() noexcept = 0;
    // The status line (key=value words) of the module named `moduleName` into `line`; false
    // when the set has no line for it (a module without one, a set without the module's own
    // class) or the line could not be built.
    virtual bool ModuleStatusLine(std::string_view /*moduleName*/, std::string& /*line*/) noexcept {
        return false;
    }

    // The scene editor's menu-opened callback (slot), called before it opens its menu.
    virtual void SetEditorMenuOpenedCallback(std::function<void(int)> callback) noexcept = 0;
    // A player leaves: the editor's preview and authoring session end when they are theirs.
    virtual void EndEditorWorkForDisconnect(const players::PlayerRef& player) noexcept = 0;

    // AllPluginsLoaded's settings: the PreAim, SprayControl and Sniper modules' scene directory
    // (empty when the configuration names none) and the scene editor's configuration.
    virtual void ApplyConfiguration(const std::filesystem::path& sceneDataDir,
                                    bool sceneEditorEnabled,
                                    bool sceneEditorProjectToolsEnabled) noexcept = 0;
};

// The plug-in library's module set, defined by the one library its link chooses. The modules'
// resource scopes take the three runtime services, which outlive the set. Never null.
std::unique_ptr<TrainingModuleSet> CreateTrainingModuleSet(runtime::MainScheduler& mainScheduler,
                                                           runtime::TickScheduler& tickScheduler,
                                                           hooks::HookRegistry& hookRegistry);

// How the host creates its set (CreateTrainingModuleSet, or a test's own).
using TrainingModuleSetFactory = std::function<std::unique_ptr<TrainingModuleSet>(
    runtime::MainScheduler&, runtime::TickScheduler&, hooks::HookRegistry&)>;

}  // namespace vorelix::training
