#pragma once
// The game's entity system as the system reads it and the simulated server lays it out: the
// game resource service, the entity system with its identity chunks, listener list and
// maximum player count, identity records and entity instances.

#include <cstddef>
#include <cstdint>

#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr std::uint32_t kInvalidEntityHandle = 0xFFFFFFFFu;
inline constexpr std::uint32_t kEntityIndexMask = 0x7FFF;
inline constexpr std::size_t kEntityIdentityChunkCount = 64;
inline constexpr std::size_t kEntityIdentitiesPerChunk = 512;

// Chunk of an index or handle: bits 9..14; record: bits 0..8.
constexpr std::size_t EntityIdentityChunk(std::uint32_t index_or_handle) noexcept {
    return (index_or_handle >> 9) & (kEntityIdentityChunkCount - 1);
}
constexpr std::size_t EntityIdentityRecord(std::uint32_t index_or_handle) noexcept {
    return index_or_handle & (kEntityIdentitiesPerChunk - 1);
}

struct EntityIdentity {
    void* instance = nullptr;  // the entity, or null for an empty record
    std::uint32_t handle = kInvalidEntityHandle;
    const char* targetName = nullptr;    // NUL-terminated, or null
    const char* designerName = nullptr;  // NUL-terminated, or null
    std::uint8_t reserved[0x10] = {};
    std::uint32_t flags = 0;  // the identity's flags word
};
static_assert(sizeof(EntityIdentity) == 0x38);
static_assert(offsetof(EntityIdentity, handle) == 0x08);
static_assert(offsetof(EntityIdentity, targetName) == 0x10);
static_assert(offsetof(EntityIdentity, designerName) == 0x18);
static_assert(offsetof(EntityIdentity, flags) == 0x30);

// Every entity instance: its virtual table, then its identity record.
struct EntityInstance {
    const void* const* vtable = nullptr;
    EntityIdentity* identity = nullptr;
};
static_assert(offsetof(EntityInstance, identity) == 0x08);

// A listener in the entity system's list. Slots (self, entity) -> nothing, in this order.
namespace entity_listener_slot {
inline constexpr std::size_t kCreated = 0;
inline constexpr std::size_t kSpawned = 1;
inline constexpr std::size_t kDeleted = 2;
inline constexpr std::size_t kParentChanged = 3;  // (self, entity, new parent)
inline constexpr std::size_t kCount = 4;
}  // namespace entity_listener_slot
using EntityListenerFn = void(VORELIX_GAME_CALL*)(void* self, void* entity);
using EntityParentChangedFn = void(VORELIX_GAME_CALL*)(void* self, void* entity, void* parent);

struct GameEntitySystem {
    const void* const* vtable = nullptr;
    std::uint64_t reserved = 0;
    EntityIdentity* identityChunks[kEntityIdentityChunkCount] = {};  // 512 records each, or null
    EngineList<void*> listeners;
    std::int32_t maxPlayers = 0;
};
static_assert(offsetof(GameEntitySystem, identityChunks) == 0x10);
static_assert(offsetof(GameEntitySystem, listeners) == 0x210);
static_assert(offsetof(GameEntitySystem, maxPlayers) == 0x220);

// "GameResourceServiceServerV001": the entity-system pointer at a fixed place.
struct GameResourceService {
    const void* const* vtable = nullptr;
    std::uint8_t reserved[0x50] = {};
    GameEntitySystem* entitySystem = nullptr;
};
static_assert(offsetof(GameResourceService, entitySystem) == 0x58);

}  // namespace vorelix::sdk
