#pragma once
// JsonArena: the memory of one parsed document's tree, given back all at once.
//
// Blocks are carved in order from chunks that grow geometrically from a small first one (so a
// short document costs one chunk) up to a bounded size; a request larger than the chunk in
// hand gets a chunk of its own size. No block is freed before the arena is cleared or
// destroyed, and nothing placed in it is destroyed: what lives here must need no destructor
// beyond the release of this memory. Moving the arena moves none of its blocks.
//
// Not thread-safe: one owner at a time. Allocation failure throws std::bad_alloc and leaves the
// arena as it was.

#include <cstddef>
#include <cstdint>

namespace vorelix::json {

class JsonArena {
  public:
    // Every block starts on this boundary; no value the tree holds needs a stricter one.
    static constexpr std::size_t kAlignment = 8;

    JsonArena() noexcept = default;
    JsonArena(JsonArena&& other) noexcept;
    JsonArena& operator=(JsonArena&& other) noexcept;
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;
    ~JsonArena() { Clear(); }

    // `bytes` of uninitialised memory aligned to kAlignment, valid until Clear or destruction.
    void* Allocate(std::size_t bytes) {
        const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
        if (rounded < bytes || rounded > static_cast<std::size_t>(end_ - next_)) {
            return AllocateInNewChunk(bytes);
        }
        void* block = next_;
        next_ += rounded;
        return block;
    }

    // Frees every chunk; the next allocation starts again from a small chunk.
    void Clear() noexcept;

    // The bytes of the chunks the arena holds (for tests and measurements).
    std::size_t ReservedBytes() const noexcept { return reserved_; }

  private:
    struct Chunk;

    void* AllocateInNewChunk(std::size_t bytes);

    Chunk* chunks_ = nullptr;  // the newest first
    char* next_ = nullptr;     // the free tail of the newest chunk
    char* end_ = nullptr;
    std::size_t reserved_ = 0;
};

}  // namespace vorelix::json
