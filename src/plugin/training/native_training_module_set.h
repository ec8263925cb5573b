/*
 * Gives the module host a single object that owns the modules and answers the host's calls about
 * them. Modules() hands out pointers to the object's own members, so they hold only while the set
 * lives and stays where it is. Reset is the one call here that acts on the modules; the setters
 * drop their arguments and the queries give fixed answers, so the order of those calls makes no
 * difference.
 */
#pragma once
// NativeTrainingModuleSet: the module set vorelix_mm links (its CreateTrainingModuleSet is in
// vorelix_mm_training_modules.cpp): the six modules' own classes, held by value in the module
// host's member order. Game thread only.

#include <array>

#include "dev/dev_bot_pool_module.h"
#include "dev/dev_scene_editor_module.h"
#include "nades/core/nades_module.h"
#include "preaim/pre_aim_module.h"
#include "sniper/sniper_module.h"
#include "spray/spray_control_module.h"
#include "training/host/idle_module_ports.h"
#include "training/host/training_module_set.h"

namespace vorelix::plugin {

class NativeTrainingModuleSet final : public training::TrainingModuleSet {
  public:
    std::array<training::TrainingModule*, training::kTrainingModuleCount> Modules() noexcept
        override {
        // The array's size is kTrainingModuleCount: a lower count than the six entries would not
        // compile, while a higher one would leave null pointers at the end. Change both together,
        // and keep the member order below in step.
        return {&preAim_, &nades_, &sprayControl_, &sniper_, &devBotPool_, &devSceneEditor_};
    }
    // The shells take nothing yet; each module's own work adds its Prepare here.
    void Prepare(training::TrainingModuleServices&&) noexcept override {}
    void Reset() noexcept override;

    // Until the shells take them: nothing is stored, nothing runs, no equipment is offered.
    void SetModuleControlCallbacks(
        const training::TrainingModuleControlCallbacks&) noexcept override {}
    void SetSceneEditorAuthoringSender(training::TrainingPayloadSender) noexcept override {}
    void SetNadesDataRequestSender(training::TrainingPayloadSender) noexcept override {}
    void SetNadesMessageSender(training::TrainingMessageSender) noexcept override {}
    training::NadesHotkeyPort& NadesHotkeys() noexcept override { return nadesHotkeys_; }
    bool RunEditorHotkey(std::string_view) noexcept override { return false; }
    training::ScenePreviewPort& ScenePreview() noexcept override { return scenePreview_; }
    bool EditorPreviewRunning() noexcept override { return false; }
    // The three equipment calls return false with a text in `error`, whatever the module, player
    // or slot.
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
    training::PreAimStatusSources PreAimStatus() noexcept override { return {}; }
    void SetEditorMenuOpenedCallback(std::function<void(int)>) noexcept override {}
    void EndEditorWorkForDisconnect(const players::PlayerRef&) noexcept override {}

  private:
    // Members are constructed in this order and destroyed in reverse, so the two ports go before
    // the modules do.
    preaim::PreAimModule preAim_;
    nades::NadesModule nades_;
    spray::SprayControlModule sprayControl_;
    sniper::SniperModule sniper_;
    dev::DevBotPoolModule devBotPool_;
    dev::DevSceneEditorModule devSceneEditor_;
    // The ports are members because NadesHotkeys and ScenePreview return references: the host gets
    // a real object to call, valid for as long as the set.
    training::IdleNadesHotkeyPort nadesHotkeys_;
    training::IdleScenePreviewPort scenePreview_;
};

}  // namespace vorelix::plugin
