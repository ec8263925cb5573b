#include "sim/engine/sim_memory.h"

#include <new>

namespace vorelix::sim::engine {

void SimMemory::BindImports(game::GameImportTable& imports) {
    imports.Bind("tier0.dll", "MemAlloc_Alloc", &MemAllocAlloc);
    imports.Bind("tier0.dll", "MemAlloc_Free", &MemAllocFree);
}

// Without a live SimMemory the process allocator answers, as the engine's stands on it.
void* SimMemory::MemAllocAlloc(std::size_t size) {
    SimMemory* memory = game::ImportTarget<SimMemory>::Current();
    return memory != nullptr ? memory->Alloc(size) : ::operator new(size, std::nothrow);
}

void SimMemory::MemAllocFree(void* block) {
    SimMemory* memory = game::ImportTarget<SimMemory>::Current();
    if (memory != nullptr) {
        memory->Free(block);
    } else {
        ::operator delete(block);
    }
}

void* SimMemory::Alloc(std::size_t size) noexcept {
    const Filter filter = ReadFilter();
    void* block = nullptr;
    if (filter.thread == 0 || size < filter.minimumSize || filter.thread != os::CurrentThreadId()) {
        block = ::operator new(size, std::nothrow);
    }
    (block != nullptr ? allocations_ : failedAllocations_).fetch_add(1);
    return block;
}

void SimMemory::Free(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    frees_.fetch_add(1);
    ::operator delete(block);
}

void SimMemory::FailAllocations(os::ThreadId thread, std::size_t minimum_size) noexcept {
    SetFilter({thread, minimum_size});
}

void SimMemory::StopFailing() noexcept {
    SetFilter({});
}

// Every access is sequentially consistent: a reader whose two sequence loads agree on an even
// value read both fields between them, before any later writer began.
void SimMemory::SetFilter(Filter filter) noexcept {
    std::uint64_t sequence = filterSequence_.load();
    do {
        while (sequence % 2 != 0) {
            sequence = filterSequence_.load();
        }
    } while (!filterSequence_.compare_exchange_weak(sequence, sequence + 1));
    failThread_.store(filter.thread);
    failMinimumSize_.store(filter.minimumSize);
    filterSequence_.store(sequence + 2);
}

SimMemory::Filter SimMemory::ReadFilter() const noexcept {
    for (;;) {
        const std::uint64_t before = filterSequence_.load();
        if (before % 2 != 0) {
            continue;
        }
        const Filter filter{failThread_.load(), failMinimumSize_.load()};
        if (filterSequence_.load() == before) {
            return filter;
        }
    }
}

}  // namespace vorelix::sim::engine
