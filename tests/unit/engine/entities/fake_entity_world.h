#pragma once
// A fake engine entity system laid out as sdk/entity_system.h declares it: the game resource
// service, the entity system with identity chunks and its listener list, and entity instances.
// Creating and deleting an entity calls the registered listeners as the game does.

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "sdk/entity_system.h"

namespace vorelix::testing {

class FakeEntityWorld {
  public:
    FakeEntityWorld() {
        system.vtable = kSystemTable;
        system.maxPlayers = 64;
        service.vtable = kSystemTable;
        service.entitySystem = &system;
    }
    FakeEntityWorld(const FakeEntityWorld&) = delete;
    FakeEntityWorld& operator=(const FakeEntityWorld&) = delete;
    ~FakeEntityWorld() { sdk::EngineListRelease(system.listeners); }

    static constexpr std::uint32_t Handle(std::uint32_t index, std::uint32_t serial) {
        return (serial << 15) | index;
    }

    // Places an entity in its identity record without telling anyone.
    sdk::EntityInstance* Place(std::uint32_t handle, const char* designer = nullptr,
                               const char* target = nullptr) {
        sdk::EntityIdentity& record = Record(handle & sdk::kEntityIndexMask);
        sdk::EntityInstance& entity = entities_.emplace_back();
        entity.identity = &record;
        record.instance = &entity;
        record.handle = handle;
        record.designerName = designer != nullptr ? Keep(designer) : nullptr;
        record.targetName = target != nullptr ? Keep(target) : nullptr;
        return &entity;
    }

    // Places an entity and calls every listener's created slot.
    sdk::EntityInstance* Create(std::uint32_t handle, const char* designer = nullptr,
                                const char* target = nullptr) {
        sdk::EntityInstance* entity = Place(handle, designer, target);
        Notify(sdk::entity_listener_slot::kCreated, entity);
        return entity;
    }

    // Calls every listener's deleted slot, then empties the record.
    void Delete(sdk::EntityInstance* entity) {
        Notify(sdk::entity_listener_slot::kDeleted, entity);
        entity->identity->instance = nullptr;
        entity->identity->handle = sdk::kInvalidEntityHandle;
        entity->identity = nullptr;
    }

    sdk::GameResourceService service;
    sdk::GameEntitySystem system;

  private:
    static void VORELIX_GAME_CALL Nothing(void*) {}
    static inline const void* const kSystemTable[2] = {reinterpret_cast<const void*>(&Nothing),
                                                       nullptr};

    sdk::EntityIdentity& Record(std::uint32_t index) {
        auto& chunk = chunks_[sdk::EntityIdentityChunk(index)];
        if (!chunk) {
            chunk = std::make_unique<sdk::EntityIdentity[]>(sdk::kEntityIdentitiesPerChunk);
            system.identityChunks[sdk::EntityIdentityChunk(index)] = chunk.get();
        }
        return chunk[sdk::EntityIdentityRecord(index)];
    }

    void Notify(std::size_t slot, void* entity) {
        for (std::int32_t i = 0; i < system.listeners.count; ++i) {
            sdk::CallVirtual<void>(system.listeners.elements[i], slot, entity);
        }
    }

    const char* Keep(const char* text) { return names_.emplace_back(text).c_str(); }

    std::array<std::unique_ptr<sdk::EntityIdentity[]>, sdk::kEntityIdentityChunkCount> chunks_;
    std::deque<sdk::EntityInstance> entities_;
    std::deque<std::string> names_;
};

}  // namespace vorelix::testing
