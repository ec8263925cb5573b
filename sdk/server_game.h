#pragma once
// The game server's own entry points that the engine calls every frame and for every client,
// and that the plug-in hooks: IServerGameDLL ("Source2Server001"), IServerGameClients
// ("Source2GameClients001") and INetworkServerService's start-up. Every call is by raw slot
// number in the game convention, the object first; a detour has the same signature as the
// slot it hooks and passes what it does not use through unchanged.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// IServerGameDLL ("Source2Server001", class CSource2Server).
namespace server_game_dll_slot {
inline constexpr std::size_t kGameFrame = 19;
inline constexpr std::size_t kGameServerSteamAPIActivated = 41;
}  // namespace server_game_dll_slot

// IServerGameClients ("Source2GameClients001", class CSource2GameClients).
namespace server_game_clients_slot {
inline constexpr std::size_t kClientConnected = 11;
inline constexpr std::size_t kClientConnect = 12;
inline constexpr std::size_t kClientPutInServer = 13;
inline constexpr std::size_t kClientDisconnect = 16;
// (self, int32_t slot) -> int32_t: the player's score.
inline constexpr std::size_t kGetPlayerScore = 24;
}  // namespace server_game_clients_slot

// INetworkServerService ("NetworkServerService_001", class CNetworkServerService).
namespace network_server_service_slot {
inline constexpr std::size_t kStartupServer = 26;
}  // namespace network_server_service_slot

// What ClientPutInServer is told about the client.
enum class ClientKind : std::int32_t {
    kHuman = 0,
    kBot = 1,
};

// (self, simulating, first tick, last tick).
using GameFrameFn = void(VORELIX_GAME_CALL*)(void* self, bool simulating, bool first_tick,
                                             bool last_tick);
// (self): Steam's game-server interface became usable.
using GameServerSteamAPIActivatedFn = void(VORELIX_GAME_CALL*)(void* self);
// (self, session configuration, world session, map name).
using StartupServerFn = void(VORELIX_GAME_CALL*)(void* self, const void* configuration,
                                                 void* world_session, const char* map_name);
// (self, slot, name, Steam id (0 for a bot), network id, unused flag, reject reason) ->
// whether the client may connect.
using ClientConnectFn = bool(VORELIX_GAME_CALL*)(void* self, std::int32_t slot, const char* name,
                                                 std::uint64_t steam_id, const char* network_id,
                                                 bool unused, void* reject_reason);
// (self, slot, name, Steam id, network id, address, fake player).
using ClientConnectedFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot, const char* name,
                                                   std::uint64_t steam_id, const char* network_id,
                                                   const char* address, bool fake_player);
// (self, slot, name, client kind, Steam id).
using ClientPutInServerFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot,
                                                     const char* name, ClientKind kind,
                                                     std::uint64_t steam_id);
// (self, slot, reason, name, Steam id, network id).
using ClientDisconnectFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot,
                                                    std::int32_t reason, const char* name,
                                                    std::uint64_t steam_id, const char* network_id);

}  // namespace vorelix::sdk
