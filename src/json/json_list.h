#pragma once
// JsonList: the owned sequence of a JSON array's items or an object's members.
//
// A vector in one pointer: the size and capacity live at the head of the heap block, so an empty
// list is a null pointer and a value that holds no children pays eight bytes for the list it
// does not use (a std::vector pays 24, and a parsed tree holds two lists per value). It offers
// the vector operations the tree's readers and editors use; elements are contiguous, and every
// operation that reallocates invalidates pointers into the list, as a vector's does.
//
// Copies are deep. Growth moves elements, which must not throw when moved; allocation failure
// throws std::bad_alloc and leaves the list as it was. At most 2^32 - 1 elements.
//
// A parser makes the arena-held form instead (`AssignInArena`): the block lives in the tree's
// JsonArena, its header's capacity is zero (an owned block always has room for one element), and
// eight bytes ahead of the header name the JsonSharedArena that owns it (none for a document's
// arena) and whether this list holds one of its references. Its release destroys the elements but
// frees nothing; a list that holds a reference gives it back then. A move of a list whose block
// lives in a sealed shared arena takes a reference when it has none (json_shared_arena.h), so a
// list moved out of a parsed tree keeps its block valid after the tree is gone. Growing it moves
// its elements into an owned block. Copies of it are ordinary owned lists.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "json/json_arena.h"
#include "json/json_shared_arena.h"

namespace vorelix::json {

template <typename T>
class JsonList {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    JsonList() noexcept = default;
    JsonList(const JsonList& other) { AssignCopies(other.begin(), other.end()); }
    JsonList(JsonList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {
        if (block_ != nullptr && IsArenaHeld()) {
            TakeArenaReference(Prefix(block_));
        }
    }
    JsonList& operator=(const JsonList& other) {
        if (this != &other) {
            JsonList copy(other);
            swap(copy);
        }
        return *this;
    }
    JsonList& operator=(JsonList&& other) noexcept {
        JsonList taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~JsonList() { Release(); }

    void swap(JsonList& other) noexcept { std::swap(block_, other.block_); }

    size_type size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
    size_type capacity() const noexcept {
        return block_ == nullptr ? 0 : IsArenaHeld() ? block_->size : block_->capacity;
    }
    bool empty() const noexcept { return size() == 0; }

    T* data() noexcept { return block_ == nullptr ? nullptr : Elements(block_); }
    const T* data() const noexcept { return block_ == nullptr ? nullptr : Elements(block_); }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    T& operator[](size_type index) noexcept { return data()[index]; }
    const T& operator[](size_type index) const noexcept { return data()[index]; }
    T& at(size_type index) {
        CheckIndex(index);
        return data()[index];
    }
    const T& at(size_type index) const {
        CheckIndex(index);
        return data()[index];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    // Frees the block too: a cleared list is as small as a new one.
    void clear() noexcept { Release(); }

    void reserve(size_type count) {
        if (count > capacity()) {
            Reallocate(count);
        }
    }

    // Replaces the contents with [first, last) in one block of exactly that many elements.
    template <typename ForwardIt>
    void assign(ForwardIt first, ForwardIt last) {
        JsonList fresh;
        fresh.AssignCopies(first, last);
        swap(fresh);
    }

    // Replaces the contents with [first, last), built in one block of `arena`: the arena-held form
    // above, of `owner` when the arena is a shared one. Building an element must not throw (move
    // iterators over the parser's scratch).
    template <typename ForwardIt>
    void AssignInArena(ForwardIt first, ForwardIt last, JsonArena& arena,
                       JsonSharedArena* owner = nullptr) {
        static_assert(std::is_nothrow_constructible_v<T, decltype(*first)>);
        static_assert(alignof(T) <= JsonArena::kAlignment);
        const auto count = static_cast<size_type>(std::distance(first, last));
        if (count > kMaxSize) {
            throw std::length_error("JsonList is full");
        }
        Header* block = nullptr;
        if (count != 0) {
            auto* prefix = static_cast<ArenaPrefix*>(
                arena.Allocate(sizeof(ArenaPrefix) + sizeof(Header) + count * sizeof(T)));
            prefix->owner = reinterpret_cast<std::uintptr_t>(owner);
            block = reinterpret_cast<Header*>(prefix + 1);
            std::uninitialized_copy(first, last, Elements(block));
            block->size = static_cast<std::uint32_t>(count);
            block->capacity = kArenaHeld;
        }
        Release();
        block_ = block;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        const size_type count = size();
        if (count == capacity()) {
            // The new element is built before the old ones move: an argument may refer to one.
            Header* grown = Allocate(GrownCapacity(count));
            T* slot = Elements(grown) + count;
            try {
                ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
            } catch (...) {
                Deallocate(grown);
                throw;
            }
            MoveInto(grown, count);
            grown->size = static_cast<std::uint32_t>(count + 1);
            return *slot;
        }
        T* slot = ::new (static_cast<void*>(data() + count)) T(std::forward<Args>(args)...);
        ++block_->size;
        return *slot;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    void pop_back() noexcept {
        std::destroy_at(&back());
        --block_->size;
    }

    // Removes one element, moving the later ones down; returns the position after it.
    iterator erase(const_iterator position) noexcept {
        const auto index = static_cast<size_type>(position - begin());
        T* items = data();
        const size_type count = size();
        std::move(items + index + 1, items + count, items + index);
        std::destroy_at(items + count - 1);
        --block_->size;
        return items + index;
    }

  private:
    // Eight bytes ahead of the elements; no element type needs a stricter alignment here.
    struct alignas(8) Header {
        std::uint32_t size;
        std::uint32_t capacity;
    };

    static T* Elements(Header* block) noexcept { return reinterpret_cast<T*>(block + 1); }
    static const T* Elements(const Header* block) noexcept {
        return reinterpret_cast<const T*>(block + 1);
    }

    static constexpr size_type kMaxSize = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kArenaHeld = 0;  // the capacity an arena-held block records

    bool IsArenaHeld() const noexcept { return block_->capacity == kArenaHeld; }

    // Ahead of an arena-held block's header: its shared arena, or none, with the low bit set when
    // the list that holds the block holds a reference on it. One list holds a block at a time, so
    // the bit travels with the block.
    struct alignas(8) ArenaPrefix {
        std::uintptr_t owner;
    };
    static constexpr std::uintptr_t kCounted = 1;

    static ArenaPrefix* Prefix(Header* block) noexcept {
        return reinterpret_cast<ArenaPrefix*>(block) - 1;
    }
    static JsonSharedArena* Owner(const ArenaPrefix* prefix) noexcept {
        return reinterpret_cast<JsonSharedArena*>(prefix->owner & ~kCounted);
    }
    static void TakeArenaReference(ArenaPrefix* prefix) noexcept {
        JsonSharedArena* const owner = Owner(prefix);
        if (owner != nullptr && (prefix->owner & kCounted) == 0 && owner->Sealed()) {
            owner->AddReference();
            prefix->owner |= kCounted;
        }
    }
    // Gives back the block's reference, when its list holds one; the block may be freed.
    static void DropArenaReference(Header* block) noexcept {
        const ArenaPrefix* prefix = Prefix(block);
        if ((prefix->owner & kCounted) != 0) {
            Owner(prefix)->DropReference();
        }
    }

    static size_type GrownCapacity(size_type count) {
        if (count >= kMaxSize) {
            throw std::length_error("JsonList is full");
        }
        return count < 2 ? 4 : std::min(kMaxSize, count * 2);
    }

    static Header* Allocate(size_type capacity) {
        static_assert(alignof(T) <= alignof(Header));
        if (capacity > kMaxSize) {
            throw std::length_error("JsonList is full");
        }
        auto* block = static_cast<Header*>(::operator new(sizeof(Header) + capacity * sizeof(T)));
        block->size = 0;
        block->capacity = static_cast<std::uint32_t>(capacity);
        return block;
    }

    static void Deallocate(Header* block) noexcept { ::operator delete(block); }

    void CheckIndex(size_type index) const {
        if (index >= size()) {
            throw std::out_of_range("JsonList index is out of range");
        }
    }

    // Moves the current elements into `grown` (which takes the list's place) and frees the old
    // block; `grown->size` is left for the caller.
    void MoveInto(Header* grown, size_type count) noexcept {
        static_assert(std::is_nothrow_move_constructible_v<T>);
        if (block_ != nullptr) {
            std::uninitialized_move(Elements(block_), Elements(block_) + count, Elements(grown));
            std::destroy(Elements(block_), Elements(block_) + count);
            if (IsArenaHeld()) {
                DropArenaReference(block_);
            } else {
                Deallocate(block_);
            }
        }
        block_ = grown;
        grown->size = static_cast<std::uint32_t>(count);
    }

    void Reallocate(size_type capacity) { MoveInto(Allocate(capacity), size()); }

    // Builds a block of exactly the range's length; the list must be empty.
    template <typename ForwardIt>
    void AssignCopies(ForwardIt first, ForwardIt last) {
        const auto count = static_cast<size_type>(std::distance(first, last));
        if (count == 0) {
            return;
        }
        Header* block = Allocate(count);
        try {
            std::uninitialized_copy(first, last, Elements(block));
        } catch (...) {
            Deallocate(block);
            throw;
        }
        block->size = static_cast<std::uint32_t>(count);
        block_ = block;
    }

    void Release() noexcept {
        if (block_ != nullptr) {
            // Arena-held elements are destroyed too: a caller may have put owned values there.
            std::destroy(Elements(block_), Elements(block_) + block_->size);
            if (IsArenaHeld()) {
                DropArenaReference(block_);
            } else {
                Deallocate(block_);
            }
            block_ = nullptr;
        }
    }

    Header* block_ = nullptr;
};

}  // namespace vorelix::json
