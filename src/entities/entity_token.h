#pragma once
// EntityToken: the one owner handle of an entity that EntityLifecycleService created. Move
// only; dropping, overwriting or releasing it asks for the entity's removal, which the game
// frame's release drain carries out on a following frame (at most 64 a frame, in release
// order). A token belongs to one map generation: after the level changes, or once the service
// is reset or gone, it is inert (IsActive false, spawning refuses it, releasing does nothing).
//
// Threads: Release, IsActive and destruction may run on any thread (a token captured by a
// callback may die anywhere); a state is queued at most once, however many threads release
// it. Everything else about the state is the game thread's.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/entities/entity_handle.h"

namespace vorelix::entities {

struct EntityReleaseQueue;

// Shared by a token, the service's owned list and the release queue; allocated with its
// control record in one block from the engine's allocator.
struct EntityTokenState {
    static constexpr std::uint64_t kNotListed = ~std::uint64_t{0};
    static constexpr std::size_t kMaxOwnerLength = 64;

    EntityHandle handle = kNoEntityHandle;
    std::uint64_t generation = 0;
    std::uint64_t listIndex = kNotListed;  // game thread
    std::array<char, kMaxOwnerLength> owner{};
    std::uint8_t ownerLength = 0;
    bool hudLayout = false;
    // Set once by a release request, or when the service removes the entity.
    std::atomic<bool> releaseRequested{false};
    // Written on the game thread (release store) once the entity is removed or given up; read
    // on any thread (acquire).
    std::atomic<bool> released{false};
    std::weak_ptr<EntityReleaseQueue> queue;

    std::string_view OwnerId() const noexcept { return {owner.data(), ownerLength}; }
};

class EntityToken {
  public:
    EntityToken() noexcept = default;
    explicit EntityToken(std::shared_ptr<EntityTokenState> state) noexcept
        : state_(std::move(state)) {}
    EntityToken(EntityToken&& other) noexcept = default;
    // Releases the token it overwrites first.
    EntityToken& operator=(EntityToken&& other) noexcept;
    EntityToken(const EntityToken&) = delete;
    EntityToken& operator=(const EntityToken&) = delete;
    ~EntityToken() { Release(); }

    // Asks for the entity's removal on a following frame and leaves the token empty. Nothing
    // for an empty token, a released one, or one whose queue is closed or gone. Any thread.
    void Release() noexcept;
    // Not empty, not released and not release-requested. Any thread.
    bool IsActive() const noexcept;
    bool Empty() const noexcept { return state_ == nullptr; }
    // kNoEntityHandle and 0 for an empty token.
    EntityHandle Handle() const noexcept {
        return state_ != nullptr ? state_->handle : kNoEntityHandle;
    }
    std::uint64_t Generation() const noexcept { return state_ != nullptr ? state_->generation : 0; }

  private:
    friend class EntityLifecycleService;

    std::shared_ptr<EntityTokenState> state_;
};

}  // namespace vorelix::entities
