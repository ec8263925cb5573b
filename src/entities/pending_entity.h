#pragma once
// PendingEntity: an owned entity its builder is still setting up. Until Commit hands the token
// to its long-term owner (a list, a slot, the caller), leaving the holder's scope removes the
// entity at once through EntityLifecycleService::DiscardOwned, so a failed step is an early
// return and the failed step's own sentence is what the caller sees. Move only; an empty holder
// (default, moved from or committed) touches nothing.
//
// Threads: the game thread, as the service's operations it calls.

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"

namespace vorelix::entities {

class EntityLifecycleService;

class PendingEntity {
  public:
    PendingEntity() noexcept = default;
    PendingEntity(EntityLifecycleService& lifecycle, EntityToken token) noexcept
        : lifecycle_(&lifecycle), token_(std::move(token)) {}
    PendingEntity(PendingEntity&& other) noexcept;
    // Discards what it holds first.
    PendingEntity& operator=(PendingEntity&& other) noexcept;
    PendingEntity(const PendingEntity&) = delete;
    PendingEntity& operator=(const PendingEntity&) = delete;
    ~PendingEntity() { Discard(); }

    bool Empty() const noexcept { return token_.Empty(); }
    EntityHandle Handle() const noexcept { return token_.Handle(); }
    // For the service's steps that take the token (DispatchSpawn and its kin).
    const EntityToken& Token() const noexcept { return token_; }
    // Hands the token on and leaves the holder empty.
    [[nodiscard]] EntityToken Commit() noexcept;

  private:
    void Discard() noexcept;

    EntityLifecycleService* lifecycle_ = nullptr;
    EntityToken token_;
};

}  // namespace vorelix::entities
