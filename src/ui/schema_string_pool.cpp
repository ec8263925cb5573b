#include "ui/schema_string_pool.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "runtime/assign_error.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vorelix::ui {
namespace {

constexpr std::size_t kInitialBuckets = 8;

// The pool's memory is kept on purpose for the process's life (see the header), and its index
// lives in the library's own storage, which the host unmaps at unload: under the leak checker,
// what the pool allocates is marked as meant to stay.
class KeptOnPurpose {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabler_;
#endif
};

}  // namespace

SchemaStringPool& SchemaStringPool::Process() noexcept {
    // Built in place and never destroyed (see the header): its texts outlive the plug-in.
    alignas(SchemaStringPool) static unsigned char storage[sizeof(SchemaStringPool)];
    static SchemaStringPool* const pool = ::new (static_cast<void*>(storage)) SchemaStringPool();
    return *pool;
}

SchemaStringPool::SchemaStringPool() {
    [[maybe_unused]] const KeptOnPurpose kept;
    index_.max_load_factor(1.0F);
    index_.rehash(kInitialBuckets);
}

std::size_t SchemaStringPool::Size() const {
    const std::shared_lock lock(mutex_);
    return index_.size();
}

char* SchemaStringPool::Allocate(std::size_t size,
                                 const entities::EngineBlockFunctions& engine) noexcept {
    if (size > kMaxChunkedCopy) {
        return static_cast<char*>(engine.allocate(size));
    }
    if (chunk_ == nullptr || chunkLeft_ < size) {
        // The rest of the old chunk is abandoned: its texts stay where they are.
        char* const chunk = static_cast<char*>(engine.allocate(kChunkSize));
        if (chunk == nullptr) {
            return nullptr;
        }
        chunk_ = chunk;
        chunkLeft_ = kChunkSize;
    }
    char* const copy = chunk_;
    chunk_ += size;
    chunkLeft_ -= size;
    return copy;
}

const char* SchemaStringPool::Intern(std::string_view text,
                                     const entities::EngineBlockFunctions& engine,
                                     std::string& error) noexcept {
    error.clear();
    if (engine.allocate == nullptr || engine.release == nullptr) {
        runtime::AssignError(error, "Schema string pool requires the engine allocator.");
        return nullptr;
    }
    if (text.size() > std::numeric_limits<std::size_t>::max() - 1) {
        runtime::AssignError(error, "Schema pooled string allocation size overflowed.");
        return nullptr;
    }
    try {
        {
            const std::shared_lock lock(mutex_);
            if (const auto found = index_.find(text); found != index_.end()) {
                return found->data();
            }
        }
        const std::unique_lock lock(mutex_);
        if (const auto found = index_.find(text); found != index_.end()) {
            return found->data();
        }
        [[maybe_unused]] const KeptOnPurpose kept;
        char* const copy = Allocate(text.size() + 1, engine);
        if (copy == nullptr) {
            runtime::AssignError(error, "Schema string pool allocation failed.");
            return nullptr;
        }
        if (!text.empty()) {
            std::memcpy(copy, text.data(), text.size());
        }
        copy[text.size()] = '\0';
        // Should the index fail to grow, the copy stays unlisted: pooled memory is never freed.
        index_.insert(std::string_view(copy, text.size()));
        return copy;
    } catch (...) {
        runtime::AssignError(error, "Schema string pool allocation failed.");
        return nullptr;
    }
}

}  // namespace vorelix::ui
