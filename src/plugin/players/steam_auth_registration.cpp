/*
 * Registers the player service's callback object with Steam, dropping an earlier registration
 * first so that the step can be repeated.
 */
#include "plugin/players/steam_auth_registration.h"

#include <string>

#include "engine/pe/module_export.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/steam_api.h"

namespace vorelix::plugin {

bool RegisterSteamAuthCallback(void* engine_server, players::PlayerService& players) noexcept {
    players::PlayerAuthCallback* callback = players.AuthCallback();
    // The null tests come first because the virtual call reads the engine object's table.
    if (engine_server == nullptr || callback == nullptr ||
        !sdk::CallVirtual<bool>(engine_server, sdk::engine_server_slot::kIsSteamActive)) {
        return false;
    }
    std::string error;
    // The register export is looked up before anything is undone, so when it is absent an existing
    // registration stays in place.
    void* registerCallback =
        engine::FindModuleExport(sdk::kSteamApiModule, sdk::kSteamRegisterCallbackExport, error);
    if (registerCallback == nullptr) {
        // Without steam_api64 nobody validates a ticket; the engine's own answer remains.
        return false;
    }
    const bool heldBySteam =
        callback->IsRegistered() || (callback->Base().flags & sdk::kCallbackRegistered) != 0;
    if (heldBySteam) {
        void* unregister = engine::FindModuleExport(sdk::kSteamApiModule,
                                                    sdk::kSteamUnregisterCallbackExport, error);
        if (unregister != nullptr) {
            reinterpret_cast<sdk::SteamUnregisterCallbackFn>(unregister)(callback->SteamObject());
        }
    }
    reinterpret_cast<sdk::SteamRegisterCallbackFn>(registerCallback)(
        callback->SteamObject(), sdk::kValidateAuthTicketResponseId);
    // The mark is set after the call and is one of the two signs the next activation reads to
    // decide whether to unregister.
    callback->MarkRegistered();
    return true;
}

}  // namespace vorelix::plugin
