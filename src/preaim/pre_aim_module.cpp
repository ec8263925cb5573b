#include "preaim/pre_aim_module.h"

#include <string>
#include <utility>

namespace vorelix::preaim {

PreAimModule::PreAimModule(runtime::MainScheduler& main_scheduler,
                           runtime::TickScheduler& tick_scheduler,
                           hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("PreAim"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

void PreAimModule::Prepare(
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
    training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept {
    BindGameThread();
    bindings_ = PreAimBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .menus = menus,
        .menuInput = menu_input,
        .content = content,
        .manifest = manifest,
        .publisher = publisher,
        .menuRegistry = menu_registry,
        .loadout = loadout,
        .environment = environment,
        .aiProfile = ai_profile,
        .localizer = localizer,
        .schemaSystem = schema_system,
        .entityLifecycle = entity_lifecycle,
        .entitySystem = entity_system,
        .entityInput = entity_input,
        .entityTeleport = entity_teleport,
        .glow = glow,
        .diagnostics = diagnostics,
        .gameThread = game_thread,
    };
    sceneEntities_.BindSchema(schema_system, entity_lifecycle, entity_system, entity_teleport);
    RegisterResourceCleanups();
    prepared_ = true;
}

void PreAimModule::RegisterResourceCleanups() noexcept {}

void PreAimModule::ResetRuntime() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);
    scope_.RunCleanup("plugin-unload");
    sceneEntities_.Reset();
    for (PreAimSlotMenu& menu : menus_) {
        menu = PreAimSlotMenu{};  // ends the session a held handle kept
    }
    bindings_ = PreAimBindings{};
    callbacks_.Clear();
    status_ = training::PreAimRuntimeStatus{};
    prepared_ = false;
    UnbindGameThread();
}

bool PreAimModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                   std::string_view, std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

void PreAimModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    CheckGameThread();
    callbacks_.StoreEach(std::move(start), std::move(stop));
}

std::size_t PreAimModule::OpenMenuCount() const noexcept {
    std::size_t open = 0;
    for (const PreAimSlotMenu& menu : menus_) {
        if (menu.handle.has_value() && menu.open) {
            ++open;
        }
    }
    return open;
}

std::string PreAimModule::StatusLine() const {
    return "active=no session=0";
}

}  // namespace vorelix::preaim
