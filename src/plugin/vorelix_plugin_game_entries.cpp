// What the plug-in does when the game enters one of its hooked entry points (the GameFrame
// pipeline has its own file).

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/host/host_api.h"
#include "plugin/players/steam_auth_registration.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {
namespace {

// When the refresh after put-in-server runs: a quarter of a second later.
constexpr std::int64_t kPutInServerRefreshDelayNs = 250'000'000;

}  // namespace

void VorelixPlugin::OnStartupServer() noexcept {
    std::string error;
    if (!engine_.entitySystem.Refresh(error)) {
        host::Print("[VORELIX] GameEntitySystem startup refresh failed: %s\n",
                    error.empty() ? "unknown compatibility error" : error.c_str());
    }
}

void VorelixPlugin::OnSteamActivated() noexcept {
    RegisterSteamAuthCallback(engine_.interfaces.Get(engine::EngineInterfaceId::kEngineServer),
                              players_);
}

void VorelixPlugin::OnClientConnect(std::int32_t slot, const char*,
                                    std::uint64_t steam_id) noexcept {
    players_.BeginSession(slot, steam_id, steam_id == 0);
}

void VorelixPlugin::OnClientConnected(std::int32_t slot, const char*, std::uint64_t,
                                      bool fake_player) noexcept {
    if (fake_player) {
        players_.BeginSession(slot, 0, true);
    } else {
        players_.RefreshAuthValidation(slot);
    }
}

void VorelixPlugin::OnClientPutInServer(std::int32_t slot, const char*, sdk::ClientKind kind,
                                        std::uint64_t) noexcept {
    // The error text is not printed: the player simply counts as not registered below.
    std::string error;
    const std::optional<players::PlayerIdentity> registered =
        players_.RegisterLifecyclePlayer(slot, error);
    if (training::TrainingModule* module = ActiveTrainingModule();
        module != nullptr && registered) {
        try {
            module->OnClientPutInServer(*registered, static_cast<std::int32_t>(kind));
        } catch (...) {
            // The module's own failure stays with it; the engine's call goes on.
        }
    }
    if (kind == sdk::ClientKind::kBot) {
        return;
    }
    if (registered) {
        trainingNotices_.ScheduleTrainingMenuWelcome(registered->slot, registered->sessionId);
        if (trainingNotices_.HasPendingNoMapDataNotice()) {
            trainingNotices_.ScheduleTrainingNoMapDataNotice(
                {registered->slot, registered->sessionId});
        }
    }
    SchedulePutInServerRefresh();
}

void VorelixPlugin::SchedulePutInServerRefresh() noexcept {
    if (!scheduling_.mapLifecycle.active) {
        return;
    }
    const std::uint64_t generation = scheduling_.mapLifecycle.generation;
    try {
        scheduling_.mainScheduler.ScheduleAfter(kPutInServerRefreshDelayNs, [this, generation] {
            if (!scheduling_.mapLifecycle.IsCurrent(generation)) {
                return;
            }
            trainingMenuHub_.RefreshInput("client-put-in-server");
        });
    } catch (...) {
        // Out of memory: the next put-in-server or spawn refreshes the menu input.
    }
}

void VorelixPlugin::OnClientDisconnect(std::int32_t slot, std::int32_t reason, const char*,
                                       std::uint64_t) noexcept {
    // Kept for the steps below, which compare the player with what they hold; a slot without
    // a player leaves it empty and its error unread.
    std::string error;
    const std::optional<players::PlayerIdentity> identity =
        players_.ResolvePlayerIdentity(slot, error);
    training_.equipmentHud.Close("player-disconnected", slot);
    // The slot's training menu, its menu-input binding, the hub's records for it, its welcome
    // mark and buy-hint cooldown, so that the next session in the slot is welcomed again
    // (nothing for a slot outside 0..63).
    trainingMenuHub_.Close(slot);
    trainingMenuHub_.ForgetInputSlot(slot);
    trainingNotices_.ForgetSlot(slot);
    if (training::TrainingModule* module = ActiveTrainingModule(); module != nullptr) {
        // The training player leaving pauses usage; the scene editor's preview and authoring
        // session of a player it knows end with them.
        training_.usage.PauseForDisconnect(slot, *module);
        if (identity && training_.modules.Modules() != nullptr) {
            training_.modules.Modules()->EndEditorWorkForDisconnect(
                players::PlayerRef{identity->slot, identity->sessionId});
        }
        try {
            module->OnClientDisconnected(identity.value_or(players::PlayerIdentity{}), reason);
        } catch (...) {
            // The module's own failure stays with it; the session ends all the same.
        }
    }
    // Last: the slot's session ends (nothing for a slot out of range or without one).
    players_.EndSession(slot);
    host::Print("[VORELIX] client disconnected slot=%d reason=%d menuBinding=cleared\n", slot,
                reason);
}

}  // namespace vorelix::plugin
