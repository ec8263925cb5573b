#pragma once
// NativeTrainingModuleSet: the module set vorelix_mm links (its CreateTrainingModuleSet is in
// vorelix_mm_training_modules.cpp): the six modules' own classes, held by value in the module
// host's member order, each built with the plug-in's schedulers and hook registry for its
// resource scopes. Every operation of the set is one module call or a short dispatch on the
// module key; the host decides the rest (training/host/training_module_set.h).
//
// The equipment panel's hooks, per module key (exact case):
// - open: "DevSceneEditor" needs the editor to accept the player as its equipment user, then
//   records the player when none is recorded and folds the editor's HUD; while the editor runs
//   a preview every other module refuses; "Nades" hides the slot's hint HUD; "PreAim",
//   "SprayControl" and "SniperTraining" accept; any other key refuses;
// - equip: refused while the editor runs a preview ("Player equipment cannot change during
//   editor preview."); otherwise the module's own pick, the editor's ApplyEquipmentSelection;
//   any other key refuses.
// A refused key reads "Player equipment is unavailable for this module.". Game thread only;
// nothing throws.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "dev/dev_scene_editor_module.h"
#include "module_set/nades_module_hotkey_port.h"
#include "module_set/scene_editor_preview_port.h"
#include "nades/core/nades_module.h"
#include "preaim/pre_aim_module.h"
#include "sniper/sniper_module.h"
#include "spray/spray_control_module.h"
#include "training/host/training_module_set.h"

namespace vorelix::module_set {

inline constexpr std::string_view kModuleEquipmentUnavailableText =
    "Player equipment is unavailable for this module.";
inline constexpr std::string_view kEquipmentLockedByPreviewText =
    "Player equipment cannot change during editor preview.";

class NativeTrainingModuleSet final : public training::TrainingModuleSet {
  public:
    NativeTrainingModuleSet(runtime::MainScheduler& main_scheduler,
                            runtime::TickScheduler& tick_scheduler,
                            hooks::HookRegistry& hook_registry);

    std::array<training::TrainingModule*, training::kTrainingModuleCount> Modules() noexcept
        override {
        return {&preAim_, &nades_, &sprayControl_, &sniper_, &devBotPool_, &devSceneEditor_};
    }
    void Prepare(training::TrainingModuleServices&& services) noexcept override;
    void Reset() noexcept override;

    void SetModuleControlCallbacks(
        const training::TrainingModuleControlCallbacks& callbacks) noexcept override;
    void SetSceneEditorAuthoringSender(training::TrainingPayloadSender sender) noexcept override;
    void SetNadesDataRequestSender(training::TrainingPayloadSender sender) noexcept override;
    void SetNadesMessageSender(training::TrainingMessageSender sender) noexcept override;
    void ResetNadesCoordinateCapture() noexcept override { nades_.ResetCoordinateCapture(true); }

    // The Nades module's rows, then the scene editor's.
    std::span<const training::TrainingModuleMessageRow> MessageRows() noexcept override {
        return messageRows_;
    }
    training::NadesHotkeyPort& NadesHotkeys() noexcept override { return nadesHotkeys_; }
    bool RunEditorHotkey(std::string_view action) noexcept override;
    training::ScenePreviewPort& ScenePreview() noexcept override { return scenePreview_; }
    bool EditorPreviewRunning() noexcept override;

    bool BuildEditorEquipmentState(training::TrainingLoadoutWeapons& selection,
                                   std::vector<training::WeaponCatalogRow>& primary,
                                   std::vector<training::WeaponCatalogRow>& secondary,
                                   std::vector<training::WeaponCatalogRow>& knife,
                                   std::string& error) noexcept override;
    bool SelectEquipment(std::string_view moduleKey, const players::PlayerRef& player,
                         std::uint8_t slotKind, std::string_view weaponClass,
                         std::string& error) noexcept override;
    bool PrepareEquipmentPanel(std::string_view moduleKey, const players::PlayerRef& player,
                               std::string& error) noexcept override;

    training::PreAimStatusSources PreAimStatus() noexcept override;
    // PreAim, SniperTraining and SprayControl have a status line.
    bool ModuleStatusLine(std::string_view moduleName, std::string& line) noexcept override;
    void SetEditorMenuOpenedCallback(std::function<void(int)> callback) noexcept override;
    void EndEditorWorkForDisconnect(const players::PlayerRef& player) noexcept override;
    void ApplyConfiguration(const std::filesystem::path& sceneDataDir, bool sceneEditorEnabled,
                            bool sceneEditorProjectToolsEnabled) noexcept override;

    // The modules themselves, for tests and the plug-in's own wiring.
    preaim::PreAimModule& PreAim() noexcept { return preAim_; }
    nades::NadesModule& Nades() noexcept { return nades_; }
    spray::SprayControlModule& SprayControl() noexcept { return sprayControl_; }
    sniper::SniperModule& Sniper() noexcept { return sniper_; }
    dev::DevBotPoolModule& DevBotPool() noexcept { return devBotPool_; }
    dev::DevSceneEditorModule& DevSceneEditor() noexcept { return devSceneEditor_; }

  private:
    preaim::PreAimModule preAim_;
    nades::NadesModule nades_;
    spray::SprayControlModule sprayControl_;
    sniper::SniperModule sniper_;
    dev::DevBotPoolModule devBotPool_;
    dev::DevSceneEditorModule devSceneEditor_;
    NadesModuleHotkeyPort nadesHotkeys_{nades_};
    SceneEditorPreviewPort scenePreview_{devSceneEditor_};
    std::vector<training::TrainingModuleMessageRow> messageRows_;
};

}  // namespace vorelix::module_set
