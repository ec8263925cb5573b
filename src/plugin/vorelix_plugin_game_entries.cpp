// What the plug-in does when the game enters one of its hooked entry points (the GameFrame
// pipeline has its own file).

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

void VorelixPlugin::OnStartupServer() noexcept {
    std::string error;
    if (!entitySystem_.Refresh(error)) {
        host::Print("[VORELIX] GameEntitySystem startup refresh failed: %s\n",
                    error.empty() ? "unknown compatibility error" : error.c_str());
    }
}

void VorelixPlugin::OnSteamActivated() noexcept {
    // The Steam auth-ticket callback of the PlayerService is registered again here, with the
    // PlayerService.
}

void VorelixPlugin::OnClientConnect(std::int32_t, const char*, std::uint64_t) noexcept {
    // PlayerService::BeginSession comes here, with the PlayerService.
}

void VorelixPlugin::OnClientConnected(std::int32_t, const char*, std::uint64_t, bool) noexcept {
    // The bot session and the auth-validated mark of the PlayerService come here, with the
    // PlayerService.
}

void VorelixPlugin::OnClientPutInServer(std::int32_t, const char*, sdk::ClientKind,
                                        std::uint64_t) noexcept {
    // The player's registration with the PlayerService, the active module's notice, the
    // training-menu welcome and notice, and the menu-input refresh come here, with their owners.
}

void VorelixPlugin::OnClientDisconnect(std::int32_t slot, std::int32_t reason, const char*,
                                       std::uint64_t) noexcept {
    // The player's identity, the equipment panel, the slot's menu records, the active module's
    // and the usage tracker's notices, and the end of the player's session come here, with their
    // owners.
    host::Print("[VORELIX] client disconnected slot=%d reason=%d menuBinding=cleared\n", slot,
                reason);
}

}  // namespace vorelix::plugin
