#pragma once
// SimEntitySystem: the game's entity system laid out as sdk/entity_system.h declares it:
// identity chunks of 512 records allocated as indexes come into use, handles of index plus a
// serial that grows each time an index is reused, target and designer names, the flags word
// (bit 0x4 set at creation, as the game sets it), and the listener list whose members hear of
// every creation (created, then spawned) and deletion.
//
// Entities are zeroed blocks of their Schema class's size that start with the entity header
// (virtual table, identity pointer). A listener may not create or remove entities from inside
// its call. Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"

namespace vorelix::sim::engine {

class SimEntitySystem {
  public:
    // The identity flags of every new entity.
    static constexpr std::uint32_t kCreatedIdentityFlags = 0x4;

    // `systemTable` is the entity system's virtual table, `entityTable` every entity's.
    SimEntitySystem(const void* const* system_table, const void* const* entity_table,
                    std::int32_t max_players);
    ~SimEntitySystem();
    SimEntitySystem(const SimEntitySystem&) = delete;
    SimEntitySystem& operator=(const SimEntitySystem&) = delete;

    sdk::GameEntitySystem* Game() noexcept { return &system_; }

    // Creates an entity of `size` bytes (at least the header), named before the listeners hear
    // of it, in the lowest free index at or above `firstIndex`, with virtual table `vtable`
    // (null: every entity's); returns its handle, or the invalid handle when no index is free.
    std::uint32_t Create(std::string_view designer_name, std::size_t size,
                         std::string_view target_name = {}, std::uint32_t first_index = 0,
                         const void* const* vtable = nullptr);
    // Removes the entity of `handle`; false for a stale or unknown handle.
    bool Remove(std::uint32_t handle);
    // The entity of `handle`, or null when the handle is stale or unknown.
    void* Find(std::uint32_t handle) const noexcept;
    // Renames the entity of `handle` (empty: no target name); false for a stale handle.
    bool SetTargetName(std::uint32_t handle, std::string_view target_name);
    // The live entities' handles, by index.
    std::vector<std::uint32_t> Handles() const;

  private:
    struct Entity {
        std::unique_ptr<std::uint8_t[]> memory;
        std::string designerName;
        std::string targetName;
    };

    sdk::EntityIdentity* Record(std::uint32_t index);
    void Notify(std::size_t slot, void* entity) const;

    sdk::GameEntitySystem system_;
    const void* const* entityTable_;
    std::array<std::unique_ptr<sdk::EntityIdentity[]>, sdk::kEntityIdentityChunkCount> chunks_;
    std::vector<Entity> entities_;        // by index
    std::vector<std::uint32_t> serials_;  // by index: the serial the next entity there gets
};

}  // namespace vorelix::sim::engine
