#include "sim/engine/sim_entity_system.h"

#include <algorithm>

#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sim::engine {
namespace {

constexpr std::uint32_t kIndexCount = sdk::kEntityIndexMask + 1;
constexpr std::uint32_t kSerialShift = 15;
// Serials stay below the bit that would make a handle the invalid value.
constexpr std::uint32_t kSerialMask = 0xFFFF;

std::uint32_t IndexOf(std::uint32_t handle) {
    return handle & sdk::kEntityIndexMask;
}

}  // namespace

SimEntitySystem::SimEntitySystem(const void* const* system_table, const void* const* entity_table,
                                 std::int32_t max_players)
    : entityTable_(entity_table), entities_(kIndexCount), serials_(kIndexCount, 1) {
    system_.vtable = system_table;
    system_.maxPlayers = max_players;
}

SimEntitySystem::~SimEntitySystem() {
    sdk::EngineListRelease(system_.listeners);
}

sdk::EntityIdentity* SimEntitySystem::Record(std::uint32_t index) {
    auto& chunk = chunks_[sdk::EntityIdentityChunk(index)];
    if (!chunk) {
        chunk = std::make_unique<sdk::EntityIdentity[]>(sdk::kEntityIdentitiesPerChunk);
        system_.identityChunks[sdk::EntityIdentityChunk(index)] = chunk.get();
    }
    return &chunk[sdk::EntityIdentityRecord(index)];
}

std::uint32_t SimEntitySystem::Create(std::string_view designer_name, std::size_t size,
                                      std::string_view target_name, std::uint32_t first_index,
                                      const void* const* vtable) {
    std::uint32_t index = first_index;
    while (index < kIndexCount && entities_[index].memory) {
        ++index;
    }
    if (index >= kIndexCount) {
        return sdk::kInvalidEntityHandle;
    }
    Entity& entity = entities_[index];
    const std::size_t bytes = std::max(size, sizeof(sdk::EntityInstance));
    entity.memory = std::make_unique<std::uint8_t[]>(bytes);
    entity.designerName = designer_name;
    entity.targetName = target_name;
    sdk::EntityIdentity* identity = Record(index);
    const std::uint32_t handle = (serials_[index] << kSerialShift) | index;
    auto* instance = reinterpret_cast<sdk::EntityInstance*>(entity.memory.get());
    instance->vtable = vtable != nullptr ? vtable : entityTable_;
    instance->identity = identity;
    identity->instance = instance;
    identity->handle = handle;
    identity->designerName = entity.designerName.c_str();
    identity->targetName = target_name.empty() ? nullptr : entity.targetName.c_str();
    identity->flags = kCreatedIdentityFlags;
    Notify(sdk::entity_listener_slot::kCreated, instance);
    Notify(sdk::entity_listener_slot::kSpawned, instance);
    return handle;
}

bool SimEntitySystem::Remove(std::uint32_t handle) {
    void* instance = Find(handle);
    if (instance == nullptr) {
        return false;
    }
    // Listeners hear of the deletion while the entity is still whole.
    Notify(sdk::entity_listener_slot::kDeleted, instance);
    const std::uint32_t index = IndexOf(handle);
    *Record(index) = sdk::EntityIdentity{};
    entities_[index] = Entity{};
    serials_[index] = (serials_[index] + 1) & kSerialMask;
    return true;
}

void* SimEntitySystem::Find(std::uint32_t handle) const noexcept {
    if (handle == sdk::kInvalidEntityHandle) {
        return nullptr;
    }
    const std::uint32_t index = IndexOf(handle);
    const auto& chunk = chunks_[sdk::EntityIdentityChunk(index)];
    if (!chunk) {
        return nullptr;
    }
    const sdk::EntityIdentity& identity = chunk[sdk::EntityIdentityRecord(index)];
    return identity.handle == handle ? identity.instance : nullptr;
}

bool SimEntitySystem::SetTargetName(std::uint32_t handle, std::string_view target_name) {
    if (Find(handle) == nullptr) {
        return false;
    }
    const std::uint32_t index = IndexOf(handle);
    Entity& entity = entities_[index];
    entity.targetName = target_name;
    Record(index)->targetName = target_name.empty() ? nullptr : entity.targetName.c_str();
    return true;
}

std::vector<std::uint32_t> SimEntitySystem::Handles() const {
    std::vector<std::uint32_t> handles;
    for (std::uint32_t index = 0; index < kIndexCount; ++index) {
        if (entities_[index].memory) {
            handles.push_back((serials_[index] << kSerialShift) | index);
        }
    }
    return handles;
}

void SimEntitySystem::Notify(std::size_t slot, void* entity) const {
    // A copy: a listener may unregister itself while hearing of an entity.
    std::vector<void*> listeners(system_.listeners.elements,
                                 system_.listeners.elements + system_.listeners.count);
    for (void* listener : listeners) {
        sdk::CallVirtual<void>(listener, slot, entity);
    }
}

}  // namespace vorelix::sim::engine
