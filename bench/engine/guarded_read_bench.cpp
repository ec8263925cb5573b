// Guarded 8-byte reads: TryReadPointer inside a registered image and elsewhere (the kernel-
// checked copy), against the rejected
// alternative (a cached /proc/self/maps snapshot looked up under a shared lock, then a plain
// copy) and against a fresh region query. A plain load is the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include <sys/mman.h>

#include "engine/pe/try_read_pointer.h"
#include "os/memory_query.h"
#include "os/module_registry.h"

namespace {

// Shared target word in this program's own writable data, so the runs that use it all aim at the
// same mapped, readable address.
std::uintptr_t g_target = 0x1122334455667788;

void BM_TryReadPointer(benchmark::State& state) {
    const auto address = reinterpret_cast<std::uintptr_t>(&g_target);
    for (auto _ : state) {
        std::uintptr_t value = 0;
        benchmark::DoNotOptimize(vorelix::engine::TryReadPointer(address, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_TryReadPointer);

// A word inside a registered image: the path every read of the game's libraries takes.
void BM_TryReadPointerInImage(benchmark::State& state) {
    constexpr std::size_t kSize = 1 << 20;
    void* image =
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const auto base = reinterpret_cast<std::uintptr_t>(image);
    // The mapping is tested first, so a failed one is never registered.
    if (image == MAP_FAILED ||
        !vorelix::os::RegisterModule({base, kSize, "/bench/server.dll", "server.dll"})) {
        state.SkipWithError("cannot map and register an image");
        return;
    }
    for (auto _ : state) {
        std::uintptr_t value = 0;
        // Offset 0x8000 is 32 KiB into the 1 MiB range, so all eight bytes lie inside the
        // registered image.
        benchmark::DoNotOptimize(vorelix::engine::TryReadPointer(base + 0x8000, value));
        benchmark::DoNotOptimize(value);
    }
    // Unregistered before the unmapping, so the registry never lists a range that is already gone;
    // a repeated run of this function then registers its own mapping afresh.
    vorelix::os::UnregisterModule(base);
    ::munmap(image, kSize);
}
BENCHMARK(BM_TryReadPointerInImage);

void BM_TryReadPointerRefused(benchmark::State& state) {
    for (auto _ : state) {
        std::uintptr_t value = 0;
        // Address 0x10 lies in the lowest page, which Linux normally leaves unmapped, so this
        // times the refusal rather than a copy.
        benchmark::DoNotOptimize(vorelix::engine::TryReadPointer(0x10, value));
    }
}
BENCHMARK(BM_TryReadPointerRefused);

// The snapshot alternative, as it would have been built.
struct CachedMaps {
    struct Run {
        std::uintptr_t start, end;
        bool readable;
    };
    // Parses the map once, so later mappings are not seen. A line starting "1000-2000 r--p" gives
    // start 0x1000, end 0x2000 and readable true; the char read consumes the dash. The kernel
    // lists runs by ascending address, the order Read's binary search relies on.
    CachedMaps() {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream in(line);
            std::uintptr_t start = 0, end = 0;
            char dash = 0;
            std::string perms;
            in >> std::hex >> start >> dash >> end >> perms;
            runs.push_back({start, end, !perms.empty() && perms[0] == 'r'});
        }
    }
    bool Read(std::uintptr_t address, std::uintptr_t& value) {
        std::shared_lock lock(mutex);
        // Finds the first run starting above the address, so only the one before it can hold the
        // word. With runs 0x1000-0x2000 and 0x3000-0x4000, 0x1ff8 passes because its word ends
        // exactly at 0x2000, while 0x1ff9 and the gap address 0x2800 are refused.
        auto it = std::upper_bound(runs.begin(), runs.end(), address,
                                   [](std::uintptr_t a, const Run& run) { return a < run.start; });
        if (it == runs.begin() || !std::prev(it)->readable || address + 8 > std::prev(it)->end) {
            return false;
        }
        std::memcpy(&value, reinterpret_cast<const void*>(address), 8);
        return true;
    }
    std::shared_mutex mutex;
    std::vector<Run> runs;
};

void BM_CachedMapsLookupAndCopy(benchmark::State& state) {
    // Built before the timed loop, so only the lock, lookup and copy are measured.
    CachedMaps cache;
    const auto address = reinterpret_cast<std::uintptr_t>(&g_target);
    for (auto _ : state) {
        std::uintptr_t value = 0;
        benchmark::DoNotOptimize(cache.Read(address, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_CachedMapsLookupAndCopy);

void BM_QueryMemoryFresh(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorelix::os::QueryMemory(&g_target));
    }
}
BENCHMARK(BM_QueryMemoryFresh)->Unit(benchmark::kMicrosecond);

void BM_PlainLoad(benchmark::State& state) {
    const std::uintptr_t* address = &g_target;
    for (auto _ : state) {
        // Makes the compiler treat the pointer as possibly changed, so the load is repeated on
        // each pass instead of being hoisted or folded.
        benchmark::DoNotOptimize(address);
        std::uintptr_t value = *address;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PlainLoad);

}  // namespace
