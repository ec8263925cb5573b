#pragma once
// SimMemory: the simulated tier0 allocator behind the MemAlloc_Alloc and MemAlloc_Free exports.
// Blocks come from the process's ::operator new (nothrow form) and go back to its
// ::operator delete, so a block taken on either side may be released on the other. It counts
// the calls it answers and, on demand, refuses the allocations of one thread from a given size
// upwards, so that a test can make an allocation fail inside the plug-in.
//
// The exports' bodies serve the live SimMemory (one at a time; a second is refused with
// std::runtime_error) and, with none, the process's allocator, as the engine's stands on it.
//
// Every member is safe to call from any thread: the plug-in's own threads allocate too.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os/thread.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimMemory {
  public:
    // Binds tier0.dll's MemAlloc_Alloc and MemAlloc_Free to the live SimMemory.
    static void BindImports(game::GameImportTable& imports);

    SimMemory() = default;
    SimMemory(const SimMemory&) = delete;
    SimMemory& operator=(const SimMemory&) = delete;

    // A block of `size` bytes, or null when the failure filter matches this call or the
    // process is out of memory.
    void* Alloc(std::size_t size) noexcept;
    // Releases a block of Alloc or of the process's ::operator new; null is ignored and not
    // counted.
    void Free(void* block) noexcept;

    // From now until StopFailing, every allocation on `thread` of at least `minimumSize` bytes
    // answers null; all other allocations succeed. Replaces the filter in place; thread 0 (no
    // thread has it) arms nothing. An allocation that runs while the filter changes sees the
    // old or the new filter whole, never a mix.
    void FailAllocations(os::ThreadId thread, std::size_t minimum_size) noexcept;
    void StopFailing() noexcept;

    // Allocations answered with a block, allocations answered with null, blocks released.
    std::uint64_t Allocations() const noexcept { return allocations_.load(); }
    std::uint64_t FailedAllocations() const noexcept { return failedAllocations_.load(); }
    std::uint64_t Frees() const noexcept { return frees_.load(); }

  private:
    struct Filter {
        os::ThreadId thread = 0;
        std::size_t minimumSize = 0;
    };

    static VORELIX_GAME_CALL void* MemAllocAlloc(std::size_t size);
    static VORELIX_GAME_CALL void MemAllocFree(void* block);

    void SetFilter(Filter filter) noexcept;
    Filter ReadFilter() const noexcept;

    std::atomic<std::uint64_t> allocations_{0};
    std::atomic<std::uint64_t> failedAllocations_{0};
    std::atomic<std::uint64_t> frees_{0};
    // The filter's two fields are written under a sequence count (odd while a writer is
    // between its stores), so that a reader takes both from the same arming.
    std::atomic<std::uint64_t> filterSequence_{0};
    std::atomic<os::ThreadId> failThread_{0};
    std::atomic<std::size_t> failMinimumSize_{0};
    game::ImportTarget<SimMemory> imports_{*this, "Another simulated tier0 allocator is running."};
};

}  // namespace vorelix::sim::engine
