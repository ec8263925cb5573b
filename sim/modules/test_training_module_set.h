#pragma once
// TestTrainingModuleSet: the module set of vorelix_mm_test_modules, one TestTrainingModule per
// known module name, in registration order (its CreateTrainingModuleSet is defined beside it,
// so a plug-in that links this library holds these in place of the modules' own classes). Each
// module holds what its real module holds (kTestModuleTraits): the four training modules give
// the loadout; every module but DevSceneEditor uses the host's environment and Bot AI profile;
// PreAim, SprayControl and SniperTraining own an operation queue and one bot provisioning
// service, Nades two; SprayControl the bot hide positions; PreAim and SniperTraining glow bots.
// Beyond the modules it keeps what the host hands over (callbacks, senders, the editor's
// menu-opened callback) for tests to read, accepts every equipment panel, hands each pick to the
// module of its key (TestTrainingModule::SelectEquipment), and has no Nades training player and
// no editor preview. Nades, SniperTraining and DevSceneEditor draw
// boundaries, and the last box or polygon a module drew fences its training player. Nades and
// SniperTraining replay bots through a playback service, SprayControl through a group, the
// Sniper and SprayControl ones with their official replay stores. Game thread only.

#include <array>
#include <functional>
#include <string>

#include "sim/modules/test_training_module.h"
#include "training/host/idle_module_ports.h"
#include "training/host/training_module_set.h"

namespace vorelix::sim::modules {

// The six modules in registration order, with their real modules' resource owners.
inline constexpr std::array<TestModuleTraits, training::kTrainingModuleCount> kTestModuleTraits{{
    {.name = "PreAim",
     .owner = "business.preaim",
     .givesLoadout = true,
     .usesEnvironment = true,
     .ownsOperationQueue = true,
     .glowsBots = true,
     .botProvisioningServices = 1},
    {.name = "Nades",
     .owner = "business.nades",
     .givesLoadout = true,
     .usesEnvironment = true,
     .botProvisioningServices = 2,
     .replays = {.playback = TestReplayTraits::Playback::kService,
                 .module = "nades",
                 .botName = "VORELIX-REPLAY",
                 .collisionGroup = 5,
                 .storeLabel = {}}},
    {.name = "SprayControl",
     .owner = "business.spray",
     .givesLoadout = true,
     .usesEnvironment = true,
     .ownsOperationQueue = true,
     .ownsHidePositions = true,
     .botProvisioningServices = 1,
     .replays = {.playback = TestReplayTraits::Playback::kGroup,
                 .store = TestReplayTraits::Store::kGameThread,
                 .module = "spray",
                 .botName = "VORELIX-SPRAY",
                 .storeLabel = "SprayControl"}},
    {.name = "SniperTraining",
     .owner = "business.sniper",
     .givesLoadout = true,
     .usesEnvironment = true,
     .ownsOperationQueue = true,
     .glowsBots = true,
     .drawsBoundaries = true,
     .botProvisioningServices = 1,
     .replays = {.playback = TestReplayTraits::Playback::kService,
                 .store = TestReplayTraits::Store::kWorker,
                 .module = "sniper",
                 .botName = "VORELIX-SNIPER",
                 .storeLabel = "Sniper"}},
    {.name = "DevBotPool", .owner = "business.devbotpool", .usesEnvironment = true},
    {.name = "DevSceneEditor", .owner = "business.devsceneeditor", .drawsBoundaries = true},
}};

class TestTrainingModuleSet final : public training::TrainingModuleSet {
  public:
    // The schedulers and the registry the modules' scopes stand on must outlive the set.
    TestTrainingModuleSet(runtime::MainScheduler& main_scheduler,
                          runtime::TickScheduler& tick_scheduler,
                          hooks::HookRegistry& hook_registry);

    std::array<training::TrainingModule*, training::kTrainingModuleCount> Modules() noexcept
        override;
    // Prepares each module with the services (TestTrainingModule::Prepare).
    void Prepare(training::TrainingModuleServices&& services) noexcept override;
    // The modules' reset; what the host handed over is dropped.
    void Reset() noexcept override;

    void SetModuleControlCallbacks(
        const training::TrainingModuleControlCallbacks& callbacks) noexcept override;
    void SetSceneEditorAuthoringSender(training::TrainingPayloadSender sender) noexcept override {
        authoringSender_ = std::move(sender);
    }
    void SetNadesDataRequestSender(training::TrainingPayloadSender sender) noexcept override {
        nadesDataRequestSender_ = std::move(sender);
    }
    void SetNadesMessageSender(training::TrainingMessageSender sender) noexcept override {
        nadesMessageSender_ = std::move(sender);
    }
    // The module shells' rows, so that a message prints what the product's shells print.
    std::span<const training::TrainingModuleMessageRow> MessageRows() noexcept override {
        return messageRows_;
    }
    training::NadesHotkeyPort& NadesHotkeys() noexcept override { return nadesHotkeys_; }
    bool RunEditorHotkey(std::string_view) noexcept override { return false; }
    training::ScenePreviewPort& ScenePreview() noexcept override { return scenePreview_; }
    bool EditorPreviewRunning() noexcept override { return false; }
    // The test editor offers no equipment: false with the host's unavailable text.
    bool BuildEditorEquipmentState(training::TrainingLoadoutWeapons& selection,
                                   std::vector<training::WeaponCatalogRow>& primary,
                                   std::vector<training::WeaponCatalogRow>& secondary,
                                   std::vector<training::WeaponCatalogRow>& knife,
                                   std::string& error) noexcept override;
    // The pick goes to the module named `moduleKey`; false with the host's unavailable text
    // when no module has that name.
    bool SelectEquipment(std::string_view moduleKey, const players::PlayerRef& player,
                         std::uint8_t slotKind, std::string_view weaponClass,
                         std::string& error) noexcept override;
    bool PrepareEquipmentPanel(std::string_view, const players::PlayerRef&,
                               std::string& error) noexcept override {
        error.clear();
        return true;
    }
    training::PreAimStatusSources PreAimStatus() noexcept override { return {}; }
    void SetEditorMenuOpenedCallback(std::function<void(int)> callback) noexcept override {
        editorMenuOpened_ = std::move(callback);
    }
    void EndEditorWorkForDisconnect(const players::PlayerRef&) noexcept override {}
    void ApplyConfiguration(const std::filesystem::path&, bool, bool) noexcept override {}

    // What the host handed over, as stored.
    const training::TrainingModuleControlCallbacks& ControlCallbacks() const noexcept {
        return callbacks_;
    }
    const training::TrainingPayloadSender& AuthoringSender() const noexcept {
        return authoringSender_;
    }
    const training::TrainingPayloadSender& NadesDataRequestSender() const noexcept {
        return nadesDataRequestSender_;
    }
    const training::TrainingMessageSender& NadesMessageSender() const noexcept {
        return nadesMessageSender_;
    }
    const std::function<void(int)>& EditorMenuOpened() const noexcept { return editorMenuOpened_; }

  private:
    // The registration order, which is not the order of KnownTrainingModuleNames.
    std::array<TestTrainingModule, training::kTrainingModuleCount> modules_;
    training::TrainingModuleControlCallbacks callbacks_;
    training::TrainingPayloadSender authoringSender_;
    training::TrainingPayloadSender nadesDataRequestSender_;
    training::TrainingMessageSender nadesMessageSender_;
    std::function<void(int)> editorMenuOpened_;
    training::IdleNadesHotkeyPort nadesHotkeys_;
    training::IdleScenePreviewPort scenePreview_;
    std::vector<training::TrainingModuleMessageRow> messageRows_ = ShellMessageRows();

    static std::vector<training::TrainingModuleMessageRow> ShellMessageRows();
};

}  // namespace vorelix::sim::modules
