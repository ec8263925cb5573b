#include "entities/entity_token.h"

#include <mutex>

#include "entities/entity_release_queue.h"

namespace vorelix::entities {

EntityToken& EntityToken::operator=(EntityToken&& other) noexcept {
    if (this != &other) {
        Release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void EntityToken::Release() noexcept {
    std::shared_ptr<EntityTokenState> state = std::move(state_);
    if (state == nullptr || state->released.load(std::memory_order_acquire) ||
        state->releaseRequested.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // A closed or vanished queue means the service already gave the entity up, or is gone.
    const std::shared_ptr<EntityReleaseQueue> queue = state->queue.lock();
    if (queue == nullptr) {
        return;
    }
    try {
        const std::lock_guard lock(queue->mutex);
        if (queue->accepting) {
            queue->states.push_back(state);
            queue->pending.fetch_add(1, std::memory_order_release);
        }
    } catch (...) {
        // Out of memory: the entity stays until the level ends and ReleaseAll removes it.
    }
}

bool EntityToken::IsActive() const noexcept {
    return state_ != nullptr && !state_->released.load(std::memory_order_acquire) &&
           !state_->releaseRequested.load(std::memory_order_acquire);
}

}  // namespace vorelix::entities
