// The game events' steps of the plug-in: the FireEvent hook at Load, the framework's
// player_spawn subscription, the two probe listeners of AllPluginsLoaded (their handlers are
// with the other player handlers) and their part of the framework reset.

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {
namespace {

// The typed player_spawn subscription hands its slot to the framework's handler.
void OnFrameworkPlayerSpawnEvent(const events::PlayerSpawnEvent& event, void* context) noexcept {
    VorelixPlugin::OnFrameworkPlayerSpawn(event.playerSlot, context);
}

}  // namespace

// The FireEvent hook: optional, its failure logged with core.game_events' code.
bool VorelixPlugin::InstallGameEventHookStep() {
    std::string error;
    if (!events_.service.Install(engine_.interfaces, engine_.nativeRuntime.Runtime(), error)) {
        capabilities_.SetState(capability::kGameEvents, CapabilityState::kUnavailable,
                               GameEventStatusCode(events_.service.Status()));
        host::Print("[VORELIX] GameEvent capability unavailable: %s\n", error.c_str());
    }
    return true;
}

// The framework's typed player_spawn subscription; skipped without game events.
bool VorelixPlugin::SubscribePlayerLifecycleEvents(char* error, std::size_t max_length) {
    // Without game events the core still comes up (a twice-found pattern loads, and
    // AllPluginsLoaded reports chat as disabled); a ready service that refuses is fatal.
    if (events_.playerSpawnSubscription != 0 || !events_.service.HookInstalled()) {
        return true;
    }
    events_.playerSpawnSubscription =
        events_.service.SubscribePlayerSpawn(hooks_.group, &OnFrameworkPlayerSpawnEvent, this);
    if (events_.playerSpawnSubscription == 0) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register player lifecycle game events.", error,
                        max_length, true);
    }
    return true;
}

void VorelixPlugin::AttachGameEventListeners() {
    void* const manager = events_.service.Manager();
    if (manager == nullptr) {
        capabilities_.SetState(capability::kCommandChat, CapabilityState::kUnavailable,
                               GameEventStatusCode(events_.service.Status()));
        host::Print(
            "[VORELIX] player_spawn/player_chat probes skipped: GameEvent manager is unavailable; "
            "chat commands and event-driven modules remain disabled.\n");
        return;
    }
    bool attached = true;
    if (events_.spawnListener.Manager() == nullptr) {
        attached = events_.spawnListener.Listen(manager, "player_spawn", &OnPlayerSpawnProbe, this);
    }
    if (attached && events_.chatListener.Manager() == nullptr &&
        !events_.chatListener.Listen(manager, "player_chat", &OnPlayerChat, this)) {
        events_.spawnListener.Reset();
        attached = false;
    }
    if (attached) {
        capabilities_.SetState(capability::kGameEvents, CapabilityState::kAvailable, 0);
        capabilities_.SetState(capability::kCommandChat, CapabilityState::kAvailable, 0);
        return;
    }
    const std::uint64_t code = GameEventStatusCode(events::game_event_status::kHook);
    capabilities_.SetState(capability::kGameEvents, CapabilityState::kUnavailable, code);
    capabilities_.SetState(capability::kCommandChat, CapabilityState::kUnavailable, code);
    host::Print(
        "[VORELIX] player_spawn/player_chat probes unavailable after all plugins loaded; chat "
        "commands and event-driven modules remain disabled.\n");
}

void VorelixPlugin::ResetGameEvents() noexcept {
    events_.spawnListener.Reset();
    events_.chatListener.Reset();
    events_.service.Shutdown();
    events_.playerSpawnSubscription = 0;
}

}  // namespace vorelix::plugin
