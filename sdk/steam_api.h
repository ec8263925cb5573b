#pragma once
// The parts of steam_api64 that the plug-in calls: the callback registry and the game-server
// callback objects Steam calls back on. A callback object starts with the callback base as
// Steam lays it out (a virtual table, a flags byte, the callback id); Steam reads the flags and
// the id and calls the table's slots in the game convention, the object first. The registry
// sets and clears kCallbackRegistered itself.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr const char* kSteamApiModule = "steam_api64.dll";
inline constexpr const char* kSteamRegisterCallbackExport = "SteamAPI_RegisterCallback";
inline constexpr const char* kSteamUnregisterCallbackExport = "SteamAPI_UnregisterCallback";

// The game-server interface, reached through steam_api64's context accessor: ContextInit with
// a context record calls the record's initialiser (with the address of the record's context)
// whenever the record's counter differs from Steam's own, stores Steam's counter in it and
// returns the address of the context. The initialiser asks FindOrCreateGameServerInterface
// (GetHSteamUser (), the version) for the interface and stores it there.
inline constexpr const char* kSteamContextInitExport = "SteamInternal_ContextInit";
inline constexpr const char* kSteamFindOrCreateGameServerInterfaceExport =
    "SteamInternal_FindOrCreateGameServerInterface";
inline constexpr const char* kSteamGameServerGetHSteamUserExport = "SteamGameServer_GetHSteamUser";
inline constexpr const char* kSteamGameServerVersion = "SteamGameServer015";

using SteamContextInitialiserFn = void(VORELIX_GAME_CALL*)(void* context);
struct SteamContextRecord {
    SteamContextInitialiserFn initialise;
    std::uintptr_t counter;
    void* context;  // the interface, once initialised
};
static_assert(offsetof(SteamContextRecord, counter) == 8);
static_assert(offsetof(SteamContextRecord, context) == 16);

using SteamContextInitFn = void*(VORELIX_GAME_CALL*)(SteamContextRecord* record);
using SteamGetHSteamUserFn = std::int32_t(VORELIX_GAME_CALL*)();
using SteamFindOrCreateInterfaceFn = void*(VORELIX_GAME_CALL*)(std::int32_t user,
                                                               const char* version);

// ISteamGameServer ("SteamGameServer015").
namespace steam_game_server_slot {
// (self, uint64_t Steam id, const char* name, uint32_t score) -> bool: accepted.
inline constexpr std::size_t kUpdateUserData = 41;
}  // namespace steam_game_server_slot

// Callback ids and payloads.
inline constexpr std::int32_t kValidateAuthTicketResponseId = 143;
// ValidateAuthTicketResponse, 20 bytes: the client's 64-bit Steam id at 0, the response code
// (32-bit, 0 = OK) at 8, the owner's Steam id at 12 (unaligned; the plug-in does not read it).
inline constexpr std::size_t kValidateAuthTicketResponseSize = 20;
inline constexpr std::size_t kAuthResponseSteamIdOffset = 0;
inline constexpr std::size_t kAuthResponseCodeOffset = 8;

// The callback base's flags.
inline constexpr std::uint8_t kCallbackRegistered = 0x01;
inline constexpr std::uint8_t kCallbackGameServer = 0x02;

// The callback base: what Steam reads of every callback object.
struct SteamCallbackBase {
    const void* const* vtable;
    std::uint8_t flags;
    std::int32_t callbackId;
};
static_assert(offsetof(SteamCallbackBase, flags) == 8);
static_assert(offsetof(SteamCallbackBase, callbackId) == 12);

// The callback base's virtual slots (the overloaded Run pair in the order the game's compiler
// lays them out: the call-result form first).
namespace steam_callback_slot {
inline constexpr std::size_t kRunCallResult = 0;  // (self, payload, io failure, call handle)
inline constexpr std::size_t kRun = 1;            // (self, payload)
inline constexpr std::size_t kSize = 2;           // (self) -> payload size in bytes
}  // namespace steam_callback_slot

using SteamCallbackRunCallResultFn = void(VORELIX_GAME_CALL*)(void* self, void* payload,
                                                              bool io_failure, std::uint64_t call);
using SteamCallbackRunFn = void(VORELIX_GAME_CALL*)(void* self, void* payload);
using SteamCallbackSizeFn = std::int32_t(VORELIX_GAME_CALL*)(void* self);

// steam_api64's exports: (callback object, callback id) and (callback object).
using SteamRegisterCallbackFn = void(VORELIX_GAME_CALL*)(void* callback, std::int32_t id);
using SteamUnregisterCallbackFn = void(VORELIX_GAME_CALL*)(void* callback);

}  // namespace vorelix::sdk
