#pragma once
// The engine's console variables as the system reads and writes them and the simulated server
// lays them out: ICvar ("VEngineCvar007") slots, the variable record and its values; and its
// console commands: registration, the command record and the dispatch.

#include <cstddef>
#include <cstdint>

#include "sdk/command.h"
#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sdk {

// A variable reference; kConVarNone when there is no such variable.
using ConVarRef = std::uint16_t;
inline constexpr ConVarRef kConVarNone = 0xFFFF;

struct ConVarData;

// A console command reference; kConCommandNone when there is no such command.
using ConCommandRef = std::uint16_t;
inline constexpr ConCommandRef kConCommandNone = 0xFFFF;

namespace cvar_slot {
// (self, const char* name, bool allow_developer) -> ConVarRef.
inline constexpr std::size_t kFindConVar = 11;
// (self, const char* name) -> ConCommandRef.
inline constexpr std::size_t kFindConCommand = 17;
// (self, ConCommandRef, const CommandContext&, const CCommand&): runs a command; every command a
// client or the console runs passes through it.
inline constexpr std::size_t kDispatchConCommand = 20;
// (self) -> const CommandBreakSet*: the characters the console splits off as arguments.
inline constexpr std::size_t kGetCommandBreakCharacters = 32;
// (self, ConVarRef) -> ConVarData* or null.
inline constexpr std::size_t kGetConVarData = 41;
// (self, const char* name, const char* help, uint64 flags, ICommandCallback*) -> ConCommandRef,
// kConCommandNone when refused.
inline constexpr std::size_t kRegisterConCommand = 42;
// (self, ConCommandRef): the command is gone; its reference is not given out again.
inline constexpr std::size_t kUnregisterConCommand = 43;
// (self, ConCommandRef) -> ConCommandData* or null.
inline constexpr std::size_t kGetConCommandData = 44;
}  // namespace cvar_slot
using FindConVarFn = ConVarRef(VORELIX_GAME_CALL*)(void* self, const char* name,
                                                   bool allow_developer);
using GetConVarDataFn = ConVarData*(VORELIX_GAME_CALL*)(void* self, ConVarRef ref);
using FindConCommandFn = ConCommandRef(VORELIX_GAME_CALL*)(void* self, const char* name);
using DispatchConCommandFn = void(VORELIX_GAME_CALL*)(void* self, ConCommandRef ref,
                                                      const CommandContext& context,
                                                      const CCommand& command);
using GetCommandBreakCharactersFn = const CommandBreakSet*(VORELIX_GAME_CALL*)(void* self);
using RegisterConCommandFn = ConCommandRef(VORELIX_GAME_CALL*)(void* self, const char* name,
                                                               const char* help,
                                                               std::uint64_t flags,
                                                               ICommandCallback* callback);
using UnregisterConCommandFn = void(VORELIX_GAME_CALL*)(void* self, ConCommandRef ref);
struct ConCommandData;
using GetConCommandDataFn = ConCommandData*(VORELIX_GAME_CALL*)(void* self, ConCommandRef ref);

// The engine's numbering of variable types.
enum class ConVarType : std::int16_t {
    kInvalid = -1,
    kBool = 0,
    kInt16 = 1,
    kUInt16 = 2,
    kInt32 = 3,
    kUInt32 = 4,
    kInt64 = 5,
    kUInt64 = 6,
    kFloat32 = 7,
    kFloat64 = 8,
    kString = 9,
    kColor = 10,
    kVector2 = 11,
    kVector3 = 12,
    kVector4 = 13,
    kQAngle = 14,
};
inline constexpr std::int16_t kConVarTypeCount = 15;

// Whether a number converts into the type: the numeric types do, the others do not.
constexpr bool ConVarTypeIsConvertible(ConVarType type) noexcept {
    return type >= ConVarType::kBool && type <= ConVarType::kFloat64;
}

// One user slot's value; which member is live follows the variable's type.
union ConVarValue {
    bool asBool;
    std::int16_t asInt16;
    std::uint16_t asUInt16;
    std::int32_t asInt32;
    std::uint32_t asUInt32;
    std::int64_t asInt64;
    std::uint64_t asUInt64;
    float asFloat32;
    double asFloat64;
    EngineString asString;  // engine storage, see sdk/engine_memory.h
    std::uint8_t asColor[4];
    float asVector[4];  // vector2, vector3, vector4 and q-angle use the first 2, 3, 4, 3
};
static_assert(sizeof(ConVarValue) == 16);

// The record of the engine's stand-in data for a type, which no real variable holds.
inline constexpr std::uint64_t kConVarFlagPlaceholder = 1ULL << 63;

struct ConVarData {
    const char* name = nullptr;
    const char* helpText = nullptr;
    ConVarType type = ConVarType::kInvalid;
    std::uint32_t userSlotCount = 0;  // values held, one per user slot; [0] is the current one
    std::uint64_t flags = 0;
    ConVarValue* values = nullptr;
};
static_assert(offsetof(ConVarData, type) == 0x10);
static_assert(offsetof(ConVarData, userSlotCount) == 0x14);
static_assert(offsetof(ConVarData, flags) == 0x18);
static_assert(offsetof(ConVarData, values) == 0x20);

// A command's flag: the dispatch does not run it while set. A command registered through ICvar
// slot 42 carries it until its owner clears it in the command's data; unregistering sets it.
inline constexpr std::uint64_t kConCommandFlagNotDispatchable = 0x2;
// A command's flag (bit 24): a player's command line that names it goes to the engine as the
// client's own command (IVEngineServer2 slot 46) rather than straight to the dispatch.
inline constexpr std::uint64_t kConCommandFlagClientCommandRoute = 0x1000000;

// The engine's record of one console command (ICvar slot 44).
struct ConCommandData {
    const char* name = nullptr;
    const char* helpText = nullptr;
    std::uint64_t flags = 0;
    ICommandCallback* callback = nullptr;  // null for the game's own commands
};
static_assert(offsetof(ConCommandData, flags) == 0x10);
static_assert(offsetof(ConCommandData, callback) == 0x18);

}  // namespace vorelix::sdk
