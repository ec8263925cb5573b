#pragma once
// JsonSharedArena: the arena of a tree that `JsonValue::Parse` hands out as an ordinary value.
//
// The parser builds every list and long text of the tree in one JsonArena, as a document's
// parser does, so that dropping the tree frees a few chunks instead of one block per list and per
// text. Unlike a document's arena, this one is owned by the tree itself, through counted
// references: each arena-held list or text that is moved out of its place in the arena (the
// root's, when the parse hands the tree over, or any subtree a caller moves out) takes one, and
// gives it back when it is released. The arena goes with the last reference, so a value moved out
// of a tree stays valid after the tree is gone, on any thread.
//
// Until `Seal`, while the parser builds, moves transfer arena-held storage without counting:
// the parser holds the one reference that keeps the arena alive.
//
// The arena object lives in its own first chunk. Counting is atomic; everything else is for the
// one thread that builds the tree.

#include <atomic>
#include <cstddef>

#include "json/json_arena.h"

namespace vorelix::json {

class JsonSharedArena {
  public:
    // The builder's reference: it drops its reference when it goes.
    class Holder {
      public:
        explicit Holder(JsonSharedArena* arena) noexcept : arena_(arena) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder() { arena_->DropReference(); }

        JsonSharedArena* operator->() const noexcept { return arena_; }
        JsonSharedArena* get() const noexcept { return arena_; }

      private:
        JsonSharedArena* arena_;
    };

    JsonSharedArena(const JsonSharedArena&) = delete;
    JsonSharedArena& operator=(const JsonSharedArena&) = delete;

    // A new arena whose one reference the holder keeps. Throws std::bad_alloc.
    static Holder Create();

    JsonArena& Arena() noexcept { return arena_; }

    // Once sealed, a move of an arena-held list or text out of its place takes a reference.
    void Seal() noexcept { sealed_ = true; }
    bool Sealed() const noexcept { return sealed_; }

    void AddReference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    // Frees the arena, and this object with it, when this was the last reference.
    void DropReference() noexcept;

  private:
    JsonSharedArena() noexcept = default;
    ~JsonSharedArena() = default;

    std::atomic<std::size_t> references_{1};
    bool sealed_ = false;
    JsonArena arena_;
};

}  // namespace vorelix::json
