#include "json/json_arena.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace vorelix::json {
namespace {

constexpr std::size_t kFirstChunkBytes = 1024;
// Large enough that a big document takes few chunks, small enough that the allocator keeps
// handing back the same warm memory instead of mapping fresh pages for every parse.
constexpr std::size_t kLargestChunkBytes = std::size_t{256} * 1024;

}  // namespace

// The chunk's header; its blocks follow it.
struct alignas(JsonArena::kAlignment) JsonArena::Chunk {
    Chunk* next;
    std::size_t bytes;  // including this header
};

JsonArena::JsonArena(JsonArena&& other) noexcept
    : chunks_(std::exchange(other.chunks_, nullptr)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)) {}

JsonArena& JsonArena::operator=(JsonArena&& other) noexcept {
    if (this != &other) {
        Clear();
        chunks_ = std::exchange(other.chunks_, nullptr);
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

void JsonArena::Clear() noexcept {
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        ::operator delete(chunks_);
        chunks_ = next;
    }
    next_ = nullptr;
    end_ = nullptr;
    reserved_ = 0;
}

void* JsonArena::AllocateInNewChunk(std::size_t bytes) {
    constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 2;
    if (bytes > kLimit) {
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    const std::size_t grown =
        chunks_ == nullptr ? kFirstChunkBytes : std::min(chunks_->bytes * 2, kLargestChunkBytes);
    const std::size_t chunk_bytes = std::max(grown, sizeof(Chunk) + rounded);
    auto* chunk = static_cast<Chunk*>(::operator new(chunk_bytes));
    chunk->next = chunks_;
    chunk->bytes = chunk_bytes;
    chunks_ = chunk;
    reserved_ += chunk_bytes;
    char* const first = reinterpret_cast<char*>(chunk + 1);
    next_ = first + rounded;
    end_ = reinterpret_cast<char*>(chunk) + chunk_bytes;
    return first;
}

}  // namespace vorelix::json
