#pragma once
// The Steam activation step: hands the PlayerService's auth callback object to Steam for the
// ticket-validation response (callback 143) through steam_api64's SteamAPI_RegisterCallback,
// while the engine says Steam is active (IVEngineServer2 slot 34). Steam activates on every
// server start, so an object Steam already holds (the service's mark or the object's own
// registered flag) is unregistered first: Steam never holds it twice. The object's table
// already leads to the service's ticket handler. Afterwards the object and the service's status
// say registered.
//
// Game thread. Nothing here throws.

#include "players/player_service.h"

namespace vorelix::plugin {

// False, changing nothing, without an engine server, while the engine says Steam is not
// active, without the service's callback object, or without steam_api64's register export.
bool RegisterSteamAuthCallback(void* engine_server, players::PlayerService& players) noexcept;

}  // namespace vorelix::plugin
