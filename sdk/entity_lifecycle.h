#pragma once
// The server's entity life cycle as the system calls it and the simulated server answers it:
// the four server.dll functions found by byte pattern (create by designer name, spawn with key
// values, set model, remove), and the entity key-values object that spawning takes.
//
// The key-values object is the engine's: allocated from the engine's allocator (both sides use
// ::operator new and ::operator delete through the routines below, as sdk/engine_memory.h
// does), reference counted, created with no reference. Whoever keeps it takes a reference and
// drops it; the last drop frees it and its values. Keys are string tokens: the symbol hash of
// the key (StringTokenHash), whose text was registered with tier0's RegisterStringToken before
// the object reached the server. Game thread only.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sdk {

struct EntityKeyValues;

// (designer name, forced entity index or -1) -> the new, unspawned entity; null for a designer
// name the server does not know.
using CreateEntityByNameFn = void*(VORELIX_GAME_CALL*)(const char* designer_name,
                                                       std::int32_t forced_slot);
// (entity, key values or null): spawns the entity with its key values.
using DispatchSpawnFn = void(VORELIX_GAME_CALL*)(void* entity, EntityKeyValues* values);
// (model entity, model path).
using SetModelFn = void(VORELIX_GAME_CALL*)(void* entity, const char* model);
// (entity): removes it; null is ignored.
using RemoveEntityFn = void(VORELIX_GAME_CALL*)(void* entity);

struct EntityKeyValue {
    std::uint32_t keyHash = 0;  // StringTokenHash of the key name
    std::uint32_t reserved = 0;
    EngineString value;  // a string value
};
static_assert(sizeof(EntityKeyValue) == 16);

struct EntityKeyValues {
    std::int32_t references = 0;
    std::int32_t reserved = 0;
    EngineList<EntityKeyValue> values;  // in the order they were set
};
static_assert(offsetof(EntityKeyValues, values) == 8);

// A new object with no reference, or null when out of memory.
inline EntityKeyValues* EntityKeyValuesCreate() noexcept {
    void* block = ::operator new(sizeof(EntityKeyValues), std::nothrow);
    return block != nullptr ? new (block) EntityKeyValues{} : nullptr;
}

inline void EntityKeyValuesAddRef(EntityKeyValues* values) noexcept {
    ++values->references;
}

// Drops one reference; the last frees the object and its values.
inline void EntityKeyValuesRelease(EntityKeyValues* values) noexcept {
    if (--values->references > 0) {
        return;
    }
    for (std::int32_t i = 0; i < values->values.count; ++i) {
        EngineStringRelease(values->values.elements[i].value);
    }
    EngineListRelease(values->values);
    values->~EntityKeyValues();
    ::operator delete(values);
}

// Sets `key_hash` to the string `value` (a later set of the same key replaces it); false when
// out of memory, the object unchanged.
inline bool EntityKeyValuesSetString(EntityKeyValues* values, std::uint32_t key_hash,
                                     std::string_view value) noexcept {
    for (std::int32_t i = 0; i < values->values.count; ++i) {
        if (values->values.elements[i].keyHash == key_hash) {
            return EngineStringAssign(values->values.elements[i].value, value);
        }
    }
    EntityKeyValue entry{key_hash, 0, {}};
    if (!EngineStringAssign(entry.value, value)) {
        return false;
    }
    if (!EngineListAppend(values->values, entry)) {
        EngineStringRelease(entry.value);
        return false;
    }
    return true;
}

}  // namespace vorelix::sdk
