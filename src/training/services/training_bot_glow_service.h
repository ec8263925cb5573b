#pragma once
// TrainingBotGlowService: the glow outlines that training modules put on bots, held as entries
// under an owner name (a module's "business.<module>.bot_glow" and the like), each keeping the
// token of the glow entity it made, and the 16-row Schema field table of the glow's fields.
//
// Prepare resets, binds the services and resolves the table in the server's type scope; a
// resolution failure becomes the service's status (kSchemaUnresolved, with the failing row's
// sentence as the last error) and is logged once as "[VORELIX] training bot glow unavailable:
// %s". Reset removes every entry (dropping a token asks for its entity's removal) and clears
// the bindings, counters and last error.
//
// Game thread only (checked in debug builds from Prepare to Reset). Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"
#include "runtime/game_thread_checker.h"
#include "training/services/training_schema_table.h"

namespace vorelix::entities {
class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

struct TrainingBotGlowEntry {
    std::string owner;
    entities::EntityHandle target = entities::kNoEntityHandle;  // the glowing bot
    entities::EntityToken glow;                                 // the glow entity
};

class TrainingBotGlowService {
  public:
    static constexpr std::size_t kFieldCount = 16;

    // The table with every binding unresolved.
    TrainingBotGlowService();
    TrainingBotGlowService(const TrainingBotGlowService&) = delete;
    TrainingBotGlowService& operator=(const TrainingBotGlowService&) = delete;

    // Resets, binds the services (none owned; they outlive the binding) and resolves the
    // table in the server type scope of `schema_system` (null: kSchemaUnavailable).
    void Prepare(void* schema_system, entities::EntityLifecycleService& lifecycle,
                 entities::EntitySystem& entity_system, entities::EntityInputService& input,
                 players::PlayerService& players) noexcept;
    // Every entry removed, the bindings and services forgotten, counters zero, last error
    // empty, status kNone.
    void Reset() noexcept;

    // Keeps `glow` as an entry of `owner` for `target`; false (the token dropped) when the
    // entry cannot be stored.
    bool AddGlow(std::string_view owner, entities::EntityHandle target,
                 entities::EntityToken glow) noexcept;
    // Removes every entry of `owner`; how many.
    std::size_t RemoveOwnerGlows(std::string_view owner) noexcept;
    // The number of entries held under `owner` (exact, case-sensitive).
    std::size_t CountOwnerGlows(std::string_view owner) const noexcept;

    TrainingServiceStatus Status() const noexcept { return status_; }
    bool IsReady() const noexcept { return status_ == TrainingServiceStatus::kReady; }
    const std::string& LastError() const noexcept { return lastError_; }
    const std::array<TrainingSchemaField, kFieldCount>& Fields() const noexcept { return fields_; }
    std::size_t EntryCount() const noexcept { return entries_.size(); }
    std::uint64_t GlowsAdded() const noexcept { return glowsAdded_; }
    std::uint64_t GlowsRemoved() const noexcept { return glowsRemoved_; }

    entities::EntityLifecycleService* Lifecycle() const noexcept { return lifecycle_; }
    entities::EntitySystem* Entities() const noexcept { return entitySystem_; }
    entities::EntityInputService* Input() const noexcept { return input_; }
    players::PlayerService* Players() const noexcept { return players_; }

  private:
    std::array<TrainingSchemaField, kFieldCount> fields_;
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    entities::EntityInputService* input_ = nullptr;
    players::PlayerService* players_ = nullptr;
    std::vector<TrainingBotGlowEntry> entries_;
    std::uint64_t glowsAdded_ = 0;
    std::uint64_t glowsRemoved_ = 0;
    std::string lastError_;
    TrainingServiceStatus status_ = TrainingServiceStatus::kNone;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
