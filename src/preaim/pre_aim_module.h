#pragma once
// PreAimModule: the Prefire training module (pre-aim drills over scenes with managed bots).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. What
// the core calls of it is here already, with the least behaviour: Prepare binds the services
// it is given, ResetRuntime lets go of them and of the callbacks, the equipment pick refuses,
// and the runtime status reports an idle module.
//
// The module owns its ModuleResourceScope (owner "business.preaim"), built from the plug-in's
// schedulers and hook registry, which must outlive it, and its scene entities (guide lines and
// bot labels under the owner prefix "business.preaim"), bound by Prepare and reset by
// ResetRuntime. Game thread only, checked in debug
// builds from Prepare to ResetRuntime (the user-command slots, left to TrainingModule, hold
// nothing and may run on any thread); nothing throws.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/host/pre_aim_status_snapshot.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/pre_aim_scene_entities.h"
#include "training/session/training_module_shell.h"
#include "ui/menu_session_handle.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::content {
class PackedContentStore;
}  // namespace vorelix::content
namespace vorelix::engine {
class EngineService;
class ResourceManifestService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities
namespace vorelix::events {
class GameEventService;
}  // namespace vorelix::events
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingBotGlowService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
struct TrainingDeveloperDiagnostics;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::preaim {

// What Prepare bound, in its argument order; all null (and no thread) before Prepare and
// after ResetRuntime.
struct PreAimBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* content = nullptr;
    engine::ResourceManifestService* manifest = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingMenuRegistry* menuRegistry = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    training::TrainingEnvironmentService* environment = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    i18n::Localizer* localizer = nullptr;
    void* schemaSystem = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    entities::EntityInputService* entityInput = nullptr;
    entities::EntityTeleportService* entityTeleport = nullptr;
    training::TrainingBotGlowService* glow = nullptr;
    training::TrainingDeveloperDiagnostics* diagnostics = nullptr;
    os::ThreadId gameThread = 0;
};

// One slot's menu: the handle when a menu was opened for it, and whether it is open.
struct PreAimSlotMenu {
    std::optional<ui::MenuSessionHandle> handle;
    bool open = false;
};

class PreAimModule final : public training::TrainingModuleShell {
  public:
    static constexpr std::string_view kResourceOwner = "business.preaim";
    // The glow service's owner of the module's bot glows.
    static constexpr std::string_view kBotGlowOwner = "business.preaim.bot_glow";
    static constexpr std::size_t kMenuSlots = 64;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;

    PreAimModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                 hooks::HookRegistry& hook_registry);

    // Binds the services, in this order, and registers the module's named resource clean-ups.
    void Prepare(
        events::GameEventService* game_events, commands::CommandService* commands,
        engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
        ui::MenuService* menus, ui::MenuInputRouter* menu_input,
        const content::PackedContentStore* content, engine::ResourceManifestService* manifest,
        training::TrainingEventPublisher* publisher, training::TrainingMenuRegistry* menu_registry,
        training::TrainingPlayerLoadoutService* loadout,
        training::TrainingEnvironmentService* environment,
        training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
        void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
        entities::EntitySystem* entity_system, entities::EntityInputService* entity_input,
        entities::EntityTeleportService* entity_teleport, training::TrainingBotGlowService* glow,
        training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept;

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): stops with the reason plugin-unload, runs the scope's clean-up, lets go of
    // the services and the callbacks, and closes its menus. Safe on a module never prepared.
    void ResetRuntime() noexcept;

    // The equipment panel's pick for this module. The shell runs no training, so it refuses
    // with kTrainingModuleNotBuiltText.
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // Stores both callbacks as given (empty ones too).
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;

    // Where local scenes live (AllPluginsLoaded: the link configuration's sceneDataDir; empty
    // when it names none). Kept across resets: the configuration outlives a Load.
    void SetSceneDirectory(std::filesystem::path directory) noexcept {
        sceneDirectory_ = std::move(directory);
    }
    const std::filesystem::path& SceneDirectory() const noexcept { return sceneDirectory_; }

    const PreAimBindings& Bindings() const noexcept { return bindings_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    // The runtime status fields the module host copies whole into its snapshot.
    const training::PreAimRuntimeStatus& RuntimeStatus() const noexcept { return status_; }
    // Prepare ran and ResetRuntime has not since.
    bool Prepared() const noexcept { return prepared_; }
    // The sources of the host's counts: the scope's task and hook groups, the per-slot menus
    // and the glow service bound (null before Prepare).
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    const runtime::ModuleResourceScope& ResourceScope() const noexcept { return scope_; }
    const std::array<PreAimSlotMenu, kMenuSlots>& SlotMenus() const noexcept { return menus_; }
    const training::PreAimSceneEntities& SceneEntities() const noexcept { return sceneEntities_; }
    // The menus present and open.
    std::size_t OpenMenuCount() const noexcept;
    // The module's status as one line of key=value words, the simulator's `module PreAim` view
    // (texts console-safe, in double quotes when they hold a blank, empty ones as none).
    std::string StatusLine() const;

  private:
    // The named clean-ups of what the runtime cannot see; a shell holds nothing of the kind.
    void RegisterResourceCleanups() noexcept;

    runtime::ModuleResourceScope scope_;
    PreAimBindings bindings_;
    std::filesystem::path sceneDirectory_;
    training::TrainingControlCallbacks callbacks_;
    training::PreAimRuntimeStatus status_;
    bool prepared_ = false;
    std::array<PreAimSlotMenu, kMenuSlots> menus_{};
    training::PreAimSceneEntities sceneEntities_{kResourceOwner};
};

}  // namespace vorelix::preaim
