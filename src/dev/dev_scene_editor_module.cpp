#include "dev/dev_scene_editor_module.h"

#include <string>
#include <system_error>
#include <utility>

namespace vorelix::dev {

DevSceneEditorModule::DevSceneEditorModule(runtime::MainScheduler& main_scheduler,
                                           runtime::TickScheduler& tick_scheduler,
                                           hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("DevSceneEditor"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)),
      menuScope_(main_scheduler, tick_scheduler, hook_registry, std::string(kMenuResourceOwner)),
      previewScope_(main_scheduler, tick_scheduler, hook_registry,
                    std::string(kPreviewResourceOwner)) {}

void DevSceneEditorModule::Bind(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    i18n::Localizer* localizer, training::TrainingBoundaryService* boundary,
    training::TrainingEventPublisher* publisher, training::TrainingPlayerLoadoutService* loadout,
    entities::EntityLifecycleService* entity_lifecycle, entities::EntitySystem* entity_system,
    ui::CustomHudService* custom_hud, os::ThreadId game_thread) noexcept {
    BindGameThread();
    bindings_ = DevSceneEditorBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .localizer = localizer,
        .boundary = boundary,
        .publisher = publisher,
        .loadout = loadout,
        .entityLifecycle = entity_lifecycle,
        .entitySystem = entity_system,
        .customHud = custom_hud,
        .gameThread = game_thread,
    };
}

void DevSceneEditorModule::Shutdown() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);
    ClearAllPreviews();
    CloseEditorHud();
    previewScope_.Reset();
    menuScope_.Reset();
    scope_.Reset();
    propCollision_.Reset();
    worldText_.Reset();
    bindings_ = DevSceneEditorBindings{};
    state_ = DevSceneEditorState{};
    configuration_ = DevSceneEditorConfiguration{};
    start_ = nullptr;
    authoring_ = nullptr;
    menuOpened_ = nullptr;
    UnbindGameThread();
}

void DevSceneEditorModule::Configure(bool scene_editor_enabled, bool project_tools_enabled,
                                     std::filesystem::path scene_directory) noexcept {
    CheckGameThread();
    ResetLibraryState();
    CloseEditorHud();
    configuration_ = DevSceneEditorConfiguration{};
    configuration_.sceneDirectory = std::move(scene_directory);
    std::error_code error;
    const bool usable = scene_editor_enabled && !configuration_.sceneDirectory.empty() &&
                        std::filesystem::is_directory(configuration_.sceneDirectory, error) &&
                        bindings_.commands != nullptr;
    if (usable) {
        configuration_.enabled = true;
        configuration_.projectToolsEnabled = project_tools_enabled;
    }
}

bool DevSceneEditorModule::HandleHotkeyAction(std::string_view) noexcept {
    CheckGameThread();
    return false;
}

bool DevSceneEditorModule::BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                                               std::vector<training::WeaponCatalogRow>& primary,
                                               std::vector<training::WeaponCatalogRow>& secondary,
                                               std::vector<training::WeaponCatalogRow>& knife,
                                               std::string& error) noexcept {
    CheckGameThread();
    selection.primary.clear();
    selection.secondary.reset();
    selection.knife.clear();
    primary.clear();
    secondary.clear();
    knife.clear();
    return RefuseNotBuilt(error);
}

bool DevSceneEditorModule::CheckEquipmentOwner(const players::PlayerRef&,
                                               std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

bool DevSceneEditorModule::ApplyEquipmentSelection(const players::PlayerRef&, training::WeaponSlot,
                                                   std::string_view, std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

void DevSceneEditorModule::ReleaseActivePreview() noexcept {
    CheckGameThread();
    state_.previewActive = false;
    state_.previewOwner.reset();
}

void DevSceneEditorModule::CloseEditorHud() noexcept {
    CheckGameThread();
    state_.hudOpen = false;
}

void DevSceneEditorModule::ResetLibraryState() noexcept {
    CheckGameThread();
    ReleaseActivePreview();
}

void DevSceneEditorModule::ClearAllPreviews() noexcept {
    CheckGameThread();
    ReleaseActivePreview();
}

void DevSceneEditorModule::EndPlayerWorkAtDisconnect(const players::PlayerRef& player) noexcept {
    CheckGameThread();
    if (state_.previewOwner.has_value() && *state_.previewOwner == player) {
        CloseEditorHud();
        previewScope_.RunCleanup(kPreviewEndedReason);
        state_.previewActive = false;
        state_.previewOwner.reset();
    }
    if (state_.authoringOwner.has_value() && *state_.authoringOwner == player) {
        ResetLibraryState();
        CloseEditorHud();
        state_.authoringOwner.reset();
        ClearBoundaryPreview();
        ClearAllPreviews();
    }
}

}  // namespace vorelix::dev
