#pragma once
// EngineBlockAllocator: a standard allocator over tier0's MemAlloc_Alloc and MemAlloc_Free,
// looked up once by the owner and carried by every block's control record, so a block goes
// back to the allocator that gave it wherever its last owner drops it: a token kept past the
// plug-in's Unload frees its state into tier0, never into the process's heap. Without tier0's
// functions it uses ::operator new and delete. Any thread.

#include <cstddef>
#include <new>

#include "sdk/tier0_memory.h"

namespace vorelix::entities {

struct EngineBlockFunctions {
    sdk::MemAllocAllocFn allocate = nullptr;
    sdk::MemAllocFreeFn release = nullptr;

    // tier0.dll's pair, or both null when tier0 or either export is missing.
    static EngineBlockFunctions FromTier0() noexcept;
};

template <class T>
class EngineBlockAllocator {
  public:
    using value_type = T;

    explicit EngineBlockAllocator(EngineBlockFunctions functions) noexcept
        : functions_(functions) {}
    template <class U>
    EngineBlockAllocator(const EngineBlockAllocator<U>& other) noexcept  // NOLINT: rebinding
        : functions_(other.Functions()) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= 16, "tier0 aligns to 16");
        const std::size_t size = count * sizeof(T);
        if (functions_.allocate == nullptr || functions_.release == nullptr) {
            return static_cast<T*>(::operator new(size));
        }
        void* block = functions_.allocate(size);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t) noexcept {
        if (functions_.allocate == nullptr || functions_.release == nullptr) {
            ::operator delete(block);
        } else {
            functions_.release(block);
        }
    }

    EngineBlockFunctions Functions() const noexcept { return functions_; }

    template <class U>
    bool operator==(const EngineBlockAllocator<U>& other) const noexcept {
        return functions_.allocate == other.Functions().allocate &&
               functions_.release == other.Functions().release;
    }

  private:
    EngineBlockFunctions functions_;
};

}  // namespace vorelix::entities
