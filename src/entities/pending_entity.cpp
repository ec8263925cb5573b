#include "entities/pending_entity.h"

#include <utility>

#include "entities/entity_lifecycle_service.h"

namespace vorelix::entities {

PendingEntity::PendingEntity(PendingEntity&& other) noexcept
    : lifecycle_(std::exchange(other.lifecycle_, nullptr)), token_(std::move(other.token_)) {}

PendingEntity& PendingEntity::operator=(PendingEntity&& other) noexcept {
    if (this != &other) {
        Discard();
        lifecycle_ = std::exchange(other.lifecycle_, nullptr);
        token_ = std::move(other.token_);
    }
    return *this;
}

EntityToken PendingEntity::Commit() noexcept {
    lifecycle_ = nullptr;
    return std::move(token_);
}

void PendingEntity::Discard() noexcept {
    // An empty token would count as a refused removal: nothing to discard, nothing to count.
    if (lifecycle_ != nullptr && !token_.Empty()) {
        lifecycle_->DiscardOwned(token_);
    }
    lifecycle_ = nullptr;
}

}  // namespace vorelix::entities
