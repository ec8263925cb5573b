#include "nades/core/nades_module.h"

#include <string>
#include <utility>

#include "ui/hud_service.h"

namespace vorelix::nades {

NadesModule::NadesModule(runtime::MainScheduler& main_scheduler,
                         runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("Nades"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

void NadesModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::CustomHudService* custom_hud, ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, engine::ResourceManifestService* manifest,
    training::TrainingEventPublisher* publisher, training::TrainingMenuRegistry* menu_registry,
    training::TrainingPlayerLoadoutService* loadout,
    training::TrainingEnvironmentService* environment,
    training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
    void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
    entities::EntitySystem* entity_system, entities::EntityOutputService* entity_output,
    entities::EntityTeleportService* entity_teleport, engine::TraceService* trace,
    training::TrainingBoundaryService* boundary, os::ThreadId game_thread,
    EquipmentPanelQuery&& equipment_panel_query) noexcept {
    BindGameThread();
    bindings_ = NadesBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .customHud = custom_hud,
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
        .entityOutput = entity_output,
        .entityTeleport = entity_teleport,
        .trace = trace,
        .boundary = boundary,
        .gameThread = game_thread,
        .equipmentPanelQuery = std::move(equipment_panel_query),
    };
}

void NadesModule::ResetRuntimeState() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);
    StopReplay("plugin-unload", false);
    recording_ = false;
    scope_.RunCleanup("plugin-unload");
    bindings_ = NadesBindings{};
    callbacks_.Clear();
    dataRequest_ = nullptr;
    bridgeMessage_ = nullptr;
    locale_.clear();
    savedRecording_.reset();
    UnbindGameThread();
}

std::optional<players::PlayerIdentity> NadesModule::FindBoundTrainingPlayer() const noexcept {
    CheckGameThread();
    return std::nullopt;
}

bool NadesModule::HandleShortcutAction(const players::PlayerIdentity&, std::string_view) noexcept {
    CheckGameThread();
    return false;
}

void NadesModule::HideHintHud(std::int32_t, std::int32_t) noexcept {
    CheckGameThread();
}

bool NadesModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot, std::string_view,
                                  std::string& error) noexcept {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

bool NadesModule::SendChatMessage(std::int32_t slot, std::string_view text) noexcept {
    CheckGameThread();
    if (text.empty() || text.size() > kMaxChatBytes || text.find('\0') != std::string_view::npos ||
        bindings_.hud == nullptr || slot < 0) {
        return false;
    }
    std::string error;
    return bindings_.hud->Print(static_cast<std::uint32_t>(slot), ui::HudService::kChatChannel,
                                text, error);
}

void NadesModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    CheckGameThread();
    callbacks_.StoreBothOrNone(std::move(start), std::move(stop));
}

void NadesModule::SetDataRequestSender(DataRequestSender sender) noexcept {
    CheckGameThread();
    dataRequest_ = std::move(sender);
}

void NadesModule::SetBridgeMessageSender(BridgeMessageSender sender) noexcept {
    CheckGameThread();
    bridgeMessage_ = std::move(sender);
}

bool NadesModule::StartReplayRecording(const players::PlayerIdentity&) noexcept {
    CheckGameThread();
    return false;
}

bool NadesModule::EndReplayRecording(const players::PlayerIdentity&) noexcept {
    CheckGameThread();
    return false;
}

bool NadesModule::StartReplayPlayback(const players::PlayerIdentity&,
                                      const training::BotReplayRecording&,
                                      std::string_view) noexcept {
    CheckGameThread();
    return false;
}

void NadesModule::StopReplay(std::string_view, bool) noexcept {
    CheckGameThread();
    replayPlaying_ = false;
}

}  // namespace vorelix::nades
