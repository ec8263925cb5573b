#pragma once
// The game's entity I/O as the system reads and calls it: outputs (an output object points at its
// description, whose first field is the output's name; FireOutputInternal fires one output),
// the input function that fires a named input with a variant value, and the two fixed virtual
// slots of CBaseEntity that move an entity and tell it that its collision rules changed. All
// in the game convention; entities are called by slot number.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

struct EntityOutputDescription {
    const char* name = nullptr;  // NUL-terminated, or null
    std::uint32_t flags = 0;
};
static_assert(offsetof(EntityOutputDescription, name) == 0x00);

// One output of an entity: its connections stay the game's; only the description is read.
struct EntityIOOutput {
    void* connections = nullptr;
    const EntityOutputDescription* description = nullptr;
};
static_assert(offsetof(EntityIOOutput, description) == 0x08);

// (output, activator, caller, value, delay, extra): the value is the game's variant (may be
// null), the delay the seconds before the connections act, `extra` passed on as it came.
using FireOutputInternalFn = void(VORELIX_GAME_CALL*)(void* output, void* activator, void* caller,
                                                      const void* value, float delay, void* extra);

// The game's variant value as an input receives it: the value's eight bytes, then its field
// type and flags. A C-string variant holds a NUL-terminated text; with kVariantOwnsValue set
// the text belongs to the variant (engine-allocated) and its owner frees it.
inline constexpr std::uint16_t kVariantFieldVoid = 0;
inline constexpr std::uint16_t kVariantFieldCString = 30;
inline constexpr std::uint16_t kVariantOwnsValue = 0x0001;

struct GameVariant {
    const char* text = nullptr;
    std::uint16_t fieldType = kVariantFieldVoid;
    std::uint16_t flags = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(GameVariant) == 16);
static_assert(offsetof(GameVariant, fieldType) == 8);
static_assert(offsetof(GameVariant, flags) == 10);

// CEntityInstance::AcceptInput (entity, input name, activator or null, caller or null, value,
// output id) -> whether an input of that name took it.
using EntityAcceptInputFn = bool(VORELIX_GAME_CALL*)(void* entity, const char* input,
                                                     void* activator, void* caller,
                                                     GameVariant* value, std::int32_t output_id);

// CBaseEntity slot 165 (entity, position, angles, velocity): three floats each (angles as pitch,
// yaw, roll in degrees); a null pointer leaves that value as it is.
inline constexpr std::size_t kEntityTeleportSlot = 165;
using EntityTeleportFn = void(VORELIX_GAME_CALL*)(void* entity, const float* position,
                                                  const float* angles, const float* velocity);

// CBaseEntity slot 188 (entity): the entity takes its collision fields as they now are.
inline constexpr std::size_t kEntityCollisionRulesChangedSlot = 188;
using EntityCollisionRulesChangedFn = void(VORELIX_GAME_CALL*)(void* entity);

}  // namespace vorelix::sdk
