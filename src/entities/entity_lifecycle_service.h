#pragma once
// EntityLifecycleService: the only way the system creates, spawns, re-models and removes game
// entities. Prepare binds four server.dll functions through the audited descriptors of
// "core.entity_lifecycle" (create by designer name, dispatch spawn and remove are required; set
// model may stay unbound). CreateOwned hands each new entity to its creator as an EntityToken;
// a released token's entity goes in the game frame's release drain (at most 64 a frame, in
// release order), RemoveOwned removes one at once, and ReleaseAll (level end) removes every
// owned entity still listed.
//
// Life cycle: unprepared -> Prepare -> prepared, every operation refused until
// BeginMapGeneration (level init) gives a map generation -> ready -> ReleaseAll (level end):
// prepared again -> ... -> Reset (Unload): unprepared. Tokens of an older generation, and
// every token once the service is reset or destroyed, are inert.
//
// Limits: 1024 live owned entities of other designer names and, counted apart, 32 of exactly
// "custom_hud_layout" (letter case counts); owner identifiers, designer names and key names
// 1..64 characters of ASCII letters, digits, '_', '-', '.'; model paths and key values 1..256
// of those and '/'; 1..8 key values a spawn.
//
// Threads: every operation runs on the game thread given to Prepare and refuses any other
// (DrainReleaseQueue answers 0 there); only the tokens are usable anywhere. Each operation with
// an error text clears it on entry and writes one English sentence on failure; nothing throws.
// Token states and the release queue come from tier0's allocator, so a token that outlives the
// service hands its memory back to tier0 and never to the plug-in's own heap; the service frees
// its list and queue in Reset (inside Load..Unload), not at destruction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "engine/pe/module_image.h"
#include "entities/engine_block_allocator.h"
#include "entities/entity_key_value.h"
#include "entities/entity_release_queue.h"
#include "entities/entity_token.h"
#include "os/thread.h"
#include "sdk/entity_lifecycle.h"

namespace vorelix::entities {

class EntitySystem;

// The service's status byte; the capability code at Load is 2600 + status for 1..5, else 2606.
namespace entity_lifecycle_status {
inline constexpr std::uint8_t kReady = 0;
inline constexpr std::uint8_t kServerLibrary = 1;
inline constexpr std::uint8_t kInconsistentDigests = 3;
inline constexpr std::uint8_t kInvalidPattern = 4;
inline constexpr std::uint8_t kMatchCount = 5;
inline constexpr std::uint8_t kNotExecutable = 6;
inline constexpr std::uint8_t kNoGameThread = 7;
inline constexpr std::uint8_t kNotActive = 8;
inline constexpr std::uint8_t kBounds = 9;
inline constexpr std::uint8_t kOwnerBounds = 10;
inline constexpr std::uint8_t kCapacity = 11;
inline constexpr std::uint8_t kServerRefused = 12;
inline constexpr std::uint8_t kStale = 13;
}  // namespace entity_lifecycle_status

struct EntityLifecycleCounters {
    std::uint64_t createCalls = 0;
    std::uint64_t spawnCalls = 0;
    std::uint64_t setModelCalls = 0;
    std::uint64_t setModelSuccesses = 0;
    std::uint64_t setModelFailures = 0;
    std::uint64_t removeCalls = 0;
    std::uint64_t entitiesRemoved = 0;
    std::uint64_t tokensReleased = 0;
    std::uint64_t refusedCalls = 0;
};

// What the audit report and the runtime status read.
struct EntityLifecycleBinding {
    bool serverLibraryLocated = false;
    bool buildDigestMatched = false;
    bool createBound = false;
    bool spawnBound = false;
    bool setModelBound = false;
    bool removeBound = false;
    std::uint64_t createOffset = 0;
    std::uint64_t spawnOffset = 0;
    std::uint64_t setModelOffset = 0;
    std::uint64_t removeOffset = 0;
    // What each pattern's scan found (the audit wants exactly one).
    std::uint64_t createMatches = 0;
    std::uint64_t spawnMatches = 0;
    std::uint64_t setModelMatches = 0;
    std::uint64_t removeMatches = 0;
};

class EntityLifecycleService {
  public:
    static constexpr std::uint64_t kMaxOwnedEntities = 1024;
    static constexpr std::uint64_t kMaxOwnedHudLayouts = 32;
    static constexpr std::size_t kMaxDrainPerFrame = 64;
    static constexpr std::size_t kMaxKeyValues = 8;
    static constexpr std::string_view kHudLayoutDesigner = "custom_hud_layout";

    EntityLifecycleService() = default;
    // Resets (releasing what it still owns while its game thread is current).
    ~EntityLifecycleService();
    EntityLifecycleService(const EntityLifecycleService&) = delete;
    EntityLifecycleService& operator=(const EntityLifecycleService&) = delete;

    // `server_interface` is any object inside server.dll (IServerGameDLL). Resets first.
    bool Prepare(const void* server_interface, EntitySystem* entity_system,
                 os::ThreadId game_thread, std::string& error) noexcept;
    bool IsReady() const noexcept;

    std::optional<EntityToken> CreateOwned(std::string_view owner_id,
                                           std::string_view designer_name,
                                           std::string& error) noexcept;
    // With a model path, spawns with the key value "model"; without, with no key values.
    bool DispatchSpawn(const EntityToken& token, std::string& error,
                       std::string_view model_path = {}) noexcept;
    bool DispatchSpawnWithKeyValues(const EntityToken& token, const EntityKeyValue* key_values,
                                    std::size_t count, std::string& error) noexcept;
    bool SetModel(void* model_entity, std::string_view model_path, std::string& error) noexcept;
    // Removes any live entity at once, owned or not.
    bool Remove(EntityHandle handle, std::string& error) noexcept;
    // Removes an owned entity at once and empties the token (except an empty one).
    bool RemoveOwned(EntityToken& token, std::string& error) noexcept;
    // RemoveOwned with its sentence discarded: a builder's failure path (PendingEntity), where
    // the failed step's own sentence is what its caller sees.
    void DiscardOwned(EntityToken& token) noexcept;
    // The game-frame stage: retires at most 64 queued tokens; the number removed.
    std::size_t DrainReleaseQueue() noexcept;
    // A released entity's state waits for the drain, lock-free.
    bool HasQueuedReleases() const noexcept {
        return queue_ != nullptr && queue_->pending.load(std::memory_order_acquire) != 0;
    }
    void ReleaseAll() noexcept;
    // Level init: the plug-in's new generation (never 0), after the entity system's BeginMap.
    void BeginMapGeneration(std::uint64_t generation) noexcept;
    void Reset() noexcept;

    std::uint8_t Status() const noexcept { return status_; }
    const EntityLifecycleBinding& Binding() const noexcept { return binding_; }
    const EntityLifecycleCounters& Counters() const noexcept { return counters_; }
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }
    std::uint64_t OwnedCount() const noexcept { return ownedCount_; }
    std::uint64_t HudOwnedCount() const noexcept { return hudOwnedCount_; }
    // Queued releases not yet drained.
    std::uint64_t PendingReleases() const noexcept;
    // tier0's block functions, looked up once at Prepare (both null before, after Reset or
    // without tier0): what a game-thread caller that allocates engine blocks hands on instead
    // of looking them up again in its frame.
    EngineBlockFunctions BlockFunctions() const noexcept { return blocks_; }

  private:
    using StatePointer = std::shared_ptr<EntityTokenState>;

    bool OnGameThread() const noexcept;
    bool Operational() const noexcept;
    bool Refuse(std::uint8_t status, std::string_view sentence, std::string& error) noexcept;
    // The state of a token that spawning may use; null otherwise.
    EntityTokenState* CurrentState(const EntityToken& token) const noexcept;
    bool Spawn(EntityTokenState& state, sdk::EntityKeyValues* values, std::string& error) noexcept;
    // Removes the entity of `state` when it still resolves (counted).
    void RemoveIfLive(const EntityTokenState& state) noexcept;
    // Marks the state released (and release-requested with `removed`), unlists it.
    void Retire(EntityTokenState& state, bool removed) noexcept;
    void Unlist(EntityTokenState& state) noexcept;

    std::optional<engine::ModuleImage> serverImage_;
    EntitySystem* entitySystem_ = nullptr;
    os::ThreadId gameThread_ = 0;
    sdk::CreateEntityByNameFn create_ = nullptr;
    sdk::DispatchSpawnFn spawn_ = nullptr;
    sdk::SetModelFn setModel_ = nullptr;
    sdk::RemoveEntityFn remove_ = nullptr;
    std::vector<StatePointer> owned_;
    std::shared_ptr<EntityReleaseQueue> queue_;
    EngineBlockFunctions blocks_;
    std::uint8_t status_ = 0;
    EntityLifecycleBinding binding_;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t ownedCount_ = 0;
    std::uint64_t hudOwnedCount_ = 0;
    EntityLifecycleCounters counters_;
};

}  // namespace vorelix::entities
