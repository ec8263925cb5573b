#include "sniper/sniper_module.h"

#include <string>
#include <utility>

namespace vorelix::sniper {

SniperModule::SniperModule(runtime::MainScheduler& main_scheduler,
                           runtime::TickScheduler& tick_scheduler,
                           hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("SniperTraining"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

void SniperModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, training::TrainingEventPublisher* publisher,
    training::TrainingMenuRegistry* menu_registry, training::TrainingPlayerLoadoutService* loadout,
    training::TrainingBoundaryService* boundary, training::TrainingEnvironmentService* environment,
    training::TrainingBotAiProfileService* ai_profile, training::TrainingBotGlowService* glow,
    entities::EntitySystem* entity_system, engine::TraceService* trace, i18n::Localizer* localizer,
    training::TrainingDeveloperDiagnostics* diagnostics, runtime::MainThreadDispatcher* dispatcher,
    std::filesystem::path&& content_root, os::ThreadId game_thread) noexcept {
    BindGameThread();
    bindings_ = SniperBindings{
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
        .boundary = boundary,
        .environment = environment,
        .aiProfile = ai_profile,
        .glow = glow,
        .entitySystem = entity_system,
        .trace = trace,
        .localizer = localizer,
        .diagnostics = diagnostics,
        .dispatcher = dispatcher,
        .contentRoot = std::move(content_root),
        .gameThread = game_thread,
    };
}

void SniperModule::Shutdown() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);
    scope_.RunCleanup("plugin-unload");
    bindings_ = SniperBindings{};
    callbacks_.Clear();
    UnbindGameThread();
}

bool SniperModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                   std::string_view, std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

void SniperModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    CheckGameThread();
    callbacks_.StoreEach(std::move(start), std::move(stop));
}

}  // namespace vorelix::sniper
