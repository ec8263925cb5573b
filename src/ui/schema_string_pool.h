#pragma once
// SchemaStringPool: the process-wide pool of the texts the system writes into the game's Schema
// string fields (a custom HUD layout's Panorama path). The game keeps pointing at a text from
// its entities for as long as it likes, so a pooled text is never freed, and one text is
// pooled once however many entities point at it.
//
// Copies of up to 4096 bytes (the NUL included) are cut from 8192-byte chunks taken from the
// engine's allocator; a copy that does not fit the rest of the current chunk takes a new chunk
// and the rest is abandoned. Longer copies get an allocation of their own from it. The index
// (FNV-1a 64 over the bytes, 8 buckets at start, load factor at most 1) lives in storage that is
// never destroyed: no destructor runs at library exit, after Unload, to hand anything back.
//
// Any thread: look-ups take the lock shared; an insert takes it exclusive and looks again
// first. Intern clears its error on entry and writes one sentence on failure; nothing throws.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "entities/engine_block_allocator.h"
#include "runtime/fnv1a.h"

namespace vorelix::ui {

class SchemaStringPool {
  public:
    static constexpr std::size_t kChunkSize = 8192;
    static constexpr std::size_t kMaxChunkedCopy = 4096;  // NUL included

    // The process's pool, built on first use.
    static SchemaStringPool& Process() noexcept;

    SchemaStringPool();
    SchemaStringPool(const SchemaStringPool&) = delete;
    SchemaStringPool& operator=(const SchemaStringPool&) = delete;

    // The pooled NUL-terminated copy of `text`, taken from `engine` when new; null with a
    // sentence when `engine` has no allocator, the size overflows or an allocation fails.
    const char* Intern(std::string_view text, const entities::EngineBlockFunctions& engine,
                       std::string& error) noexcept;

    // Texts pooled so far.
    std::size_t Size() const;

  private:
    struct Hash {
        std::size_t operator()(std::string_view text) const noexcept {
            return static_cast<std::size_t>(runtime::Fnv1a64(text));
        }
    };

    // Room for `size` bytes; null when the engine refuses.
    char* Allocate(std::size_t size, const entities::EngineBlockFunctions& engine) noexcept;

    mutable std::shared_mutex mutex_;
    // Views of the pooled copies (without their NUL).
    std::unordered_set<std::string_view, Hash> index_;
    char* chunk_ = nullptr;
    std::size_t chunkLeft_ = 0;
};

}  // namespace vorelix::ui
