#include "spray/spray_control_module.h"

#include <string>
#include <utility>

namespace vorelix::spray {

SprayControlModule::SprayControlModule(runtime::MainScheduler& main_scheduler,
                                       runtime::TickScheduler& tick_scheduler,
                                       hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("SprayControl"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

void SprayControlModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, training::TrainingEventPublisher* publisher,
    training::TrainingMenuRegistry* menu_registry, training::TrainingPlayerLoadoutService* loadout,
    training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
    training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept {
    BindGameThread();
    bindings_ = SprayControlBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .menus = menus,
        .menuInput = menu_input,
        .content = content,
        .publisher = publisher,
        .menuRegistry = menu_registry,
        .loadout = loadout,
        .aiProfile = ai_profile,
        .localizer = localizer,
        .diagnostics = diagnostics,
        .gameThread = game_thread,
    };
}

void SprayControlModule::Shutdown() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);
    scope_.RunCleanup("plugin-unload");
    bindings_ = SprayControlBindings{};
    callbacks_.Clear();
    UnbindGameThread();
}

bool SprayControlModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                         std::string_view, std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

void SprayControlModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    CheckGameThread();
    callbacks_.StoreBothOrNone(std::move(start), std::move(stop));
}

}  // namespace vorelix::spray
