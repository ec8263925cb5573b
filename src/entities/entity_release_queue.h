#pragma once
// EntityReleaseQueue: the tokens released since the last drain, in release order. Tokens on any
// thread append under the mutex; the game thread's drain skips an empty queue on one atomic
// load of `pending` and otherwise copies at most 64 states out before touching the server.
// One per prepared EntityLifecycleService, which holds it; tokens reach it through a weak
// reference, so a token that outlives the service finds none.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace vorelix::entities {

struct EntityTokenState;

struct EntityReleaseQueue {
    std::mutex mutex;
    std::deque<std::shared_ptr<EntityTokenState>> states;  // guarded by mutex
    std::atomic<std::uint64_t> pending{0};                 // states.size(), readable unlocked
    bool accepting = true;                                 // guarded by mutex
};

}  // namespace vorelix::entities
