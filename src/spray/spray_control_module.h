#pragma once
// SprayControlModule: the recoil training module (spray drills in waves of peeking bots).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. What
// the core calls of it is here already, with the least behaviour: Prepare binds the services
// it is given, Shutdown lets go of them and of the callbacks, the equipment pick refuses.
//
// The module owns its ModuleResourceScope (owner "business.spraycontrol"), built from the
// plug-in's schedulers and hook registry, which must outlive it. Game thread only, checked in
// debug builds from Prepare to Shutdown (the user-command slots, left to TrainingModule, hold
// nothing and may run on any thread); nothing throws.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module_shell.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::content {
class PackedContentStore;
}  // namespace vorelix::content
namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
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

namespace vorelix::spray {

// What Prepare bound, in its argument order; all null (and no thread) before Prepare and after
// Shutdown.
struct SprayControlBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* content = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingMenuRegistry* menuRegistry = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    i18n::Localizer* localizer = nullptr;
    training::TrainingDeveloperDiagnostics* diagnostics = nullptr;
    os::ThreadId gameThread = 0;
};

class SprayControlModule final : public training::TrainingModuleShell {
  public:
    static constexpr std::string_view kResourceOwner = "business.spraycontrol";

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;

    SprayControlModule(runtime::MainScheduler& main_scheduler,
                       runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry);

    // Binds the services, in this order.
    void Prepare(events::GameEventService* game_events, commands::CommandService* commands,
                 engine::EngineService* engine, players::PlayerService* players,
                 ui::HudService* hud, ui::MenuService* menus, ui::MenuInputRouter* menu_input,
                 const content::PackedContentStore* content,
                 training::TrainingEventPublisher* publisher,
                 training::TrainingMenuRegistry* menu_registry,
                 training::TrainingPlayerLoadoutService* loadout,
                 training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
                 training::TrainingDeveloperDiagnostics* diagnostics,
                 os::ThreadId game_thread) noexcept;

    // Stops with the reason plugin-unload, runs the scope's clean-up and lets go of the
    // services and the callbacks; called by the release of the training resources. Safe on a
    // module that was never prepared.
    void Shutdown() noexcept;

    // The equipment panel's pick; the shell runs no training, so it refuses with
    // kTrainingModuleNotBuiltText.
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // Both callbacks stored when both are non-empty; otherwise both cleared.
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;

    // Where local scenes live (AllPluginsLoaded: the link configuration's sceneDataDir; empty
    // when it names none). Kept across resets: the configuration outlives a Load.
    void SetSceneDirectory(std::filesystem::path directory) noexcept {
        sceneDirectory_ = std::move(directory);
    }
    const std::filesystem::path& SceneDirectory() const noexcept { return sceneDirectory_; }

    const SprayControlBindings& Bindings() const noexcept { return bindings_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }

  private:
    runtime::ModuleResourceScope scope_;
    SprayControlBindings bindings_;
    std::filesystem::path sceneDirectory_;
    training::TrainingControlCallbacks callbacks_;
};

}  // namespace vorelix::spray
