#pragma once
// EntitySystem: binds to the game's entity system through the game resource service, listens
// to entity creation and deletion, and keeps its own index of the live entities (the entity by
// index, its designer-name and target-name hashes, and the index by entity), so that a handle
// resolves only to the entity it was made for and never to a later one in the same slot.
//
// Life cycle: Prepare (bound to the service, engine2's audit known) -> per map BeginMap ->
// Refresh (resolved, active, listener registered, index built) -> entities come and go through
// the listener -> EndMap or the next BeginMap -> ... -> Shutdown. The raw positions inside
// engine2's objects are used only when engine2.dll's digest equals the audited one. Binding
// reads the game's memory only through guarded reads; once bound, identities are trusted.
//
// Game thread only (checked in debug builds): the game calls the listener on the thread that
// creates and deletes entities. Queries never fail loudly: they answer null or none, and
// nothing until a Refresh after BeginMap has succeeded. `Refresh` clears `error` on entry and
// writes one sentence on failure. Nothing here throws.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "runtime/game_thread_checker.h"
#include "runtime/status.h"

namespace vorelix::entities {

// A visit callback: false stops the visit.
using EntityVisitor = bool (*)(EntityHandle handle, void* context);

struct EntityAtIndexResult {
    EntityHandle handle = kNoEntityHandle;
    void* entity = nullptr;
};

// The checks of the audited engine layout, a seam for tests: whether the module holding an
// address is the audited engine2.dll (`mismatch` set when a digest was computed and differs,
// `reason` says why not),
// and whether an address is executable code of the module that contains it (`reason` says why
// not: the module image's sentence, the address, the module's file).
struct EngineLayoutChecks {
    bool (*verifyEngineDigest)(const void* address, bool& mismatch,
                               runtime::Status& reason) noexcept = nullptr;
    bool (*isExecutableCode)(const void* address, runtime::Status& reason) noexcept = nullptr;

    // The build audit and the module images.
    static EngineLayoutChecks Audited() noexcept;
};

// The text when a NUL occurs within its first 128 bytes; none for null or a longer text.
std::optional<std::string_view> ReadBoundedCString(const char* text) noexcept;

class EntitySystem {
  public:
    static constexpr std::size_t kMaxNameLength = 128;
    static constexpr std::size_t kMaxTargetMatches = 32;

    explicit EntitySystem(EngineLayoutChecks checks = EngineLayoutChecks::Audited());
    EntitySystem(const EntitySystem&) = delete;
    EntitySystem& operator=(const EntitySystem&) = delete;
    ~EntitySystem();

    // Binds to "GameResourceServiceServerV001" (null allowed) and learns engine2's audit.
    void Prepare(void* game_resource_service) noexcept;
    // Binds to the game's entity system for the running map, registers the listener and
    // rebuilds the index from the game's identities.
    bool Refresh(std::string& error) noexcept;
    // Why the last Refresh failed, for tests and diagnostics: its sentence, or (when the vtable
    // is not code) the check's reason with the sentence as its context. Success otherwise.
    const runtime::Status& RefreshFailure() const noexcept { return refreshFailure_; }
    // `generation` is the plugin's new map generation (never 0).
    void BeginMap(std::uint64_t generation) noexcept;
    void EndMap() noexcept;
    void Shutdown() noexcept;

    bool IsEngineAudited() const noexcept { return engineAudited_; }
    // Clears `mask` in the flags word of live `entity`'s identity record, whose layout holds
    // only on the audited engine2: false, with nothing written, on any other build.
    bool ClearIdentityFlags(void* entity, std::uint32_t mask) const noexcept;
    bool HasEngineMismatch() const noexcept { return engineMismatch_; }
    // Why Prepare found engine2 not audited (no service, no module, unreadable or differing
    // file); ok when it is audited.
    const runtime::Status& EngineAuditFailure() const noexcept { return engineAuditFailure_; }
    bool IsReady() const noexcept {
        return gameEntitySystem_ != nullptr && systemResolved_ && systemActive_;
    }
    bool IsListenerRegistered() const noexcept { return listenerRegistered_; }
    bool IsIndexBuilt() const noexcept { return indexBuilt_; }
    std::int32_t MaxPlayers() const noexcept { return maxPlayers_; }
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }
    std::uint64_t IndexedCount() const noexcept { return indexedCount_; }
    // Entity indices in list order.
    std::span<const std::int32_t> IndexedSlots() const noexcept { return indexedSlots_; }

    // The game's entity system of the last successful Refresh, for the engine's entity
    // key-value routines compiled into the plug-in; null after any reset. Any thread.
    static void* PublishedGameEntitySystem() noexcept {
        return published_.load(std::memory_order_acquire);
    }

    // Listener callbacks, called by the game.
    void OnEntityCreated(void* entity) noexcept;
    void OnEntityDeleted(void* entity) noexcept;

    void* LookupHandle(EntityHandle handle) const noexcept;
    void* Resolve(EntityHandle handle) const noexcept;
    bool IsLive(EntityHandle handle) const noexcept { return Resolve(handle) != nullptr; }
    std::optional<EntityHandle> ReadHandle(const void* entity) const noexcept;
    std::optional<EntityHandle> HandleOf(const void* entity) const noexcept;
    // The live index holds `entity`: the game announced it and has not deleted it, so its
    // memory may be read directly. Reads nothing of `entity`; false for any other address.
    bool Vouches(const void* entity) const noexcept;
    std::optional<EntityHandle> HandleAtIndex(std::uint32_t index) const noexcept;
    EntityAtIndexResult EntityAtIndex(std::uint32_t index) const noexcept;
    std::optional<std::string> GetDesignerName(EntityHandle handle) const noexcept;

    // Visits the live entities whose designer name equals `name` (letter case kept), at most
    // `maximum` (and 32768); returns the number of visits.
    std::size_t FindByDesignerName(std::string_view name, EntityVisitor visitor, void* context,
                                   std::size_t maximum) const noexcept;
    // The same for target names compared without letter case, at most 32 matches.
    std::size_t FindByTargetName(std::string_view name, EntityVisitor visitor,
                                 void* context) const noexcept;

  private:
    struct Listener;

    void ResetBinding() noexcept;
    // Keeps `status` as the refresh failure and writes its sentence into `error`; false.
    bool Fail(std::string& error, runtime::Status status) noexcept;
    void UnregisterListener() noexcept;
    void ClearIndex() noexcept;
    void IndexEntity(void* entity) noexcept;
    void RebuildIndex() noexcept;
    std::size_t FindByName(std::string_view name, EntityVisitor visitor, void* context,
                           std::size_t limit, bool target_name) const noexcept;

    static inline std::atomic<void*> published_{nullptr};

    EngineLayoutChecks checks_;
    runtime::Status refreshFailure_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
    void* resourceService_ = nullptr;
    void* gameEntitySystem_ = nullptr;
    std::unique_ptr<Listener> listener_;
    bool listenerRegistered_ = false;
    std::array<void*, kEntityIndexCount> slotTable_{};
    std::vector<std::int32_t> indexedSlots_;
    std::vector<std::uint64_t> designerNameHashes_;
    std::vector<std::uint64_t> targetNameHashes_;
    std::array<std::int32_t, kEntityIndexCount> slotPositions_{};
    std::unordered_map<const void*, std::uint32_t> entityToSlot_;
    std::uint64_t entitySystemOffset_ = 0;
    bool serviceBound_ = false;
    bool engineAudited_ = false;
    bool engineMismatch_ = false;
    runtime::Status engineAuditFailure_;
    bool systemResolved_ = false;
    bool systemActive_ = false;
    bool listenerRegisteredStatus_ = false;
    bool indexBuilt_ = false;
    std::int32_t maxPlayers_ = 0;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t indexedCount_ = 0;
};

}  // namespace vorelix::entities
