#pragma once
// NadesModule: the Nades training module (grenade lineups, their menus and HUD).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. What
// the core calls of it is here already, with the least behaviour: Prepare binds the services
// it is given, ResetRuntimeState lets go of them, the callbacks and the senders; no training
// player is ever bound, so the shortcut actions, recording and replay find nothing to act on.
// SendChatMessage is real: one chat line through the bound HudService.
//
// The module owns its ModuleResourceScope (owner "business.nades"), built from the plug-in's
// schedulers and hook registry, which must outlive it. Game thread only, checked in debug
// builds from Prepare to ResetRuntimeState (the user-command slots, left to TrainingModule,
// hold nothing and may run on any thread); nothing throws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module_message.h"
#include "training/session/training_module_shell.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::content {
class PackedContentStore;
}  // namespace vorelix::content
namespace vorelix::engine {
class EngineService;
class ResourceManifestService;
class TraceService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityLifecycleService;
class EntityOutputService;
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
class TrainingBoundaryService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
}  // namespace vorelix::training
namespace vorelix::ui {
class CustomHudService;
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::nades {

// Whether the equipment panel is open for a player slot.
using EquipmentPanelQuery = std::function<bool(int slot)>;

// What Prepare bound, in its argument order; all null (no thread, no query) before Prepare and
// after ResetRuntimeState.
struct NadesBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::CustomHudService* customHud = nullptr;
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
    entities::EntityOutputService* entityOutput = nullptr;
    entities::EntityTeleportService* entityTeleport = nullptr;
    engine::TraceService* trace = nullptr;
    training::TrainingBoundaryService* boundary = nullptr;
    os::ThreadId gameThread = 0;
    EquipmentPanelQuery equipmentPanelQuery;
};

class NadesModule final : public training::TrainingModuleShell {
  public:
    static constexpr std::string_view kResourceOwner = "business.nades";
    // The longest chat line SendChatMessage sends.
    static constexpr std::size_t kMaxChatBytes = 4096;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;
    // Sends a "nades-data-request" (payload, error) -> queued.
    using DataRequestSender = std::function<bool(std::string_view payload, std::string& error)>;
    // Sends any named desktop message (name, payload, error) -> queued.
    using BridgeMessageSender =
        std::function<bool(std::string_view name, std::string_view payload, std::string& error)>;

    NadesModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                hooks::HookRegistry& hook_registry);

    // Binds the services, in this order; the equipment-panel query is taken by move.
    void Prepare(events::GameEventService* game_events, commands::CommandService* commands,
                 engine::EngineService* engine, players::PlayerService* players,
                 ui::HudService* hud, ui::CustomHudService* custom_hud, ui::MenuService* menus,
                 ui::MenuInputRouter* menu_input, const content::PackedContentStore* content,
                 engine::ResourceManifestService* manifest,
                 training::TrainingEventPublisher* publisher,
                 training::TrainingMenuRegistry* menu_registry,
                 training::TrainingPlayerLoadoutService* loadout,
                 training::TrainingEnvironmentService* environment,
                 training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
                 void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
                 entities::EntitySystem* entity_system,
                 entities::EntityOutputService* entity_output,
                 entities::EntityTeleportService* entity_teleport, engine::TraceService* trace,
                 training::TrainingBoundaryService* boundary, os::ThreadId game_thread,
                 EquipmentPanelQuery&& equipment_panel_query) noexcept;

    // Tears the runtime state down: stop (plugin-unload), the scope's clean-up, replay and
    // recording ended, the bindings, callbacks and senders dropped, the locale emptied. Safe on
    // a module that was never prepared.
    void ResetRuntimeState() noexcept;

    // The module's desktop messages; the shell reads no payload (training_module_message.h).
    static std::vector<training::TrainingModuleMessageRow> MessageRows() {
        return training::NadesShellMessageRows();
    }

    // The identity of the bound training player; none in the shell, which binds nobody.
    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() const noexcept;
    // Runs a shortcut action ("nades.addTBot", "nades.addCtBot", "nades.kickBot",
    // "nades.rethrow", "nades.clearEffects", "nades.toggleMarkers") for `player`; true when
    // handled. The shell has no training to act on: false.
    bool HandleShortcutAction(const players::PlayerIdentity& player,
                              std::string_view action) noexcept;
    // Hides the Nades hint HUD of `slot`; the shell shows none.
    void HideHintHud(std::int32_t slot, std::int32_t flag) noexcept;

    // The equipment panel's pick; the shell runs no training, so it refuses with
    // kTrainingModuleNotBuiltText.
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // One chat line to `slot` through the bound HudService. False for an empty text, one over
    // 4096 bytes or holding a NUL byte, before Prepare, or when the HUD refuses it.
    bool SendChatMessage(std::int32_t slot, std::string_view text) noexcept;

    // Both callbacks stored when both are non-empty; otherwise both cleared.
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;
    void SetDataRequestSender(DataRequestSender sender) noexcept;
    void SetBridgeMessageSender(BridgeMessageSender sender) noexcept;

    // Movement recording and its replay by a bot. The shell has no training player and no
    // recording: starting either refuses, ending or stopping changes nothing.
    bool StartReplayRecording(const players::PlayerIdentity& player) noexcept;
    bool EndReplayRecording(const players::PlayerIdentity& player) noexcept;
    bool StartReplayPlayback(const players::PlayerIdentity& player,
                             const training::BotReplayRecording& recording,
                             std::string_view reason) noexcept;
    // Stops the playback; `announce` tells the player.
    void StopReplay(std::string_view reason, bool announce) noexcept;
    bool IsRecording() const noexcept { return recording_; }
    bool IsReplayPlaying() const noexcept { return replayPlaying_; }
    // The saved recording, when one is stored.
    const std::optional<training::BotReplayRecording>& SavedRecording() const noexcept {
        return savedRecording_;
    }

    // The localizer bound (null before Prepare) and the training's locale (empty before a
    // training).
    i18n::Localizer* LocalizerPointer() const noexcept { return bindings_.localizer; }
    const std::string& Locale() const noexcept { return locale_; }

    const NadesBindings& Bindings() const noexcept { return bindings_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    const DataRequestSender& DataRequestSenderCallback() const noexcept { return dataRequest_; }
    const BridgeMessageSender& BridgeMessageSenderCallback() const noexcept {
        return bridgeMessage_;
    }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }

  private:
    runtime::ModuleResourceScope scope_;
    NadesBindings bindings_;
    training::TrainingControlCallbacks callbacks_;
    DataRequestSender dataRequest_;
    BridgeMessageSender bridgeMessage_;
    std::string locale_;
    std::optional<training::BotReplayRecording> savedRecording_;
    bool recording_ = false;
    bool replayPlaying_ = false;
};

}  // namespace vorelix::nades
