#include "json/json_shared_arena.h"

#include <memory>
#include <new>
#include <utility>

namespace vorelix::json {

JsonSharedArena::Holder JsonSharedArena::Create() {
    JsonArena arena;
    auto* shared = ::new (arena.Allocate(sizeof(JsonSharedArena))) JsonSharedArena();
    shared->arena_ = std::move(arena);
    return Holder(shared);
}

void JsonSharedArena::DropReference() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // This object lives in the arena's first chunk: the chunks go only once it is gone.
        JsonArena memory = std::move(arena_);
        this->~JsonSharedArena();
    }
}

}  // namespace vorelix::json
