#pragma once
// Slots of the engine interfaces that EngineService calls, and the engine's abstract recipient
// filter. Every call is by raw slot number in the game convention, the object first.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// IVEngineServer2 ("Source2EngineToServer001").
namespace engine_server_slot {
// (self) -> bool: the server's Steam game-server interface is active.
inline constexpr std::size_t kIsSteamActive = 34;
// (self, int32_t slot) -> uint16_t: the client's engine user id, 0xFFFF for none.
inline constexpr std::size_t kGetPlayerUserId = 39;
// (self, const char* command) -> nothing; the command ends in a line feed.
inline constexpr std::size_t kServerCommand = 45;
// (self, int32_t slot, const char* format, ...) -> nothing: the client runs the formatted line
// as its own command. The system passes "%s" and one line, so the call has four fixed
// arguments in the game convention.
inline constexpr std::size_t kClientCommand = 46;
// (self, int32_t slot) -> const uint64_t*: the client's 64-bit Steam id, or null for none.
inline constexpr std::size_t kGetClientSteamId = 70;
// (self, int32_t slot) -> bool: Steam validated the client's ticket.
inline constexpr std::size_t kIsClientFullyAuthenticated = 75;
// (self, int32_t slot, int32_t reason, const char* text) -> nothing: the client leaves.
inline constexpr std::size_t kDisconnectClient = 88;
}  // namespace engine_server_slot

// The disconnect reason of a kicked bot, as DisconnectClient takes it.
inline constexpr std::int32_t kBotKickDisconnectReason = 39;

// INetworkServerService ("NetworkServerService_001").
namespace network_server_service_slot {
// (self) -> the game server or null.
inline constexpr std::size_t kGetGameServer = 23;
}  // namespace network_server_service_slot

// The game server.
namespace game_server_slot {
inline constexpr std::size_t kGlobals = 7;      // (self) -> pointer, null before a map runs
inline constexpr std::size_t kTickCount = 11;   // (self) -> int32_t
inline constexpr std::size_t kMaxClients = 12;  // (self) -> int32_t: the number of client slots
inline constexpr std::size_t kMapName = 25;     // (self) -> const char* or null
inline constexpr std::size_t kTime = 28;        // (self) -> float seconds
}  // namespace game_server_slot

// The engine's abstract recipient filter, in slot order.
namespace recipient_filter_slot {
inline constexpr std::size_t kDestructor = 0;           // (self) -> nothing
inline constexpr std::size_t kIsReliable = 1;           // (self) -> bool
inline constexpr std::size_t kIsInitMessage = 2;        // (self) -> bool
inline constexpr std::size_t kGetRecipients = 3;        // (self) -> const uint64_t* mask
inline constexpr std::size_t kPredictedPlayerSlot = 4;  // (self) -> int32_t
inline constexpr std::size_t kCount = 5;
}  // namespace recipient_filter_slot

// INetworkMessages and IGameEventSystem: sdk/network_messages.h.

}  // namespace vorelix::sdk
