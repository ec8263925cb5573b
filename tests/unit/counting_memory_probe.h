#pragma once
// CountingMemoryProbe: installs itself as the process's memory probe for its lifetime and counts
// every question that reaches the operating system (region queries, readable-range snapshots,
// guarded copies outside the registered images), forwarding each to the system probe. Reads
// inside registered images never reach a probe, so they are not counted. Counts from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/memory_probe.h"

namespace vorelix::testing {

class CountingMemoryProbe final : public os::MemoryProbe {
  public:
    CountingMemoryProbe() = default;
    CountingMemoryProbe(const CountingMemoryProbe&) = delete;
    CountingMemoryProbe& operator=(const CountingMemoryProbe&) = delete;

    os::MemoryRegion Region(const void* address) const noexcept override {
        regions_.fetch_add(1, std::memory_order_relaxed);
        return system_.Region(address);
    }
    std::vector<os::AddressRange> ReadableRanges(std::uintptr_t begin,
                                                 std::uintptr_t end) const override {
        snapshots_.fetch_add(1, std::memory_order_relaxed);
        return system_.ReadableRanges(begin, end);
    }
    bool CopyFromProcess(std::uintptr_t start, void* out,
                         std::size_t size) const noexcept override {
        copies_.fetch_add(1, std::memory_order_relaxed);
        return system_.CopyFromProcess(start, out, size);
    }

    // Region queries and readable-range snapshots together.
    std::uint64_t Queries() const noexcept {
        return regions_.load(std::memory_order_relaxed) +
               snapshots_.load(std::memory_order_relaxed);
    }
    // Guarded copies the kernel made.
    std::uint64_t KernelReads() const noexcept { return copies_.load(std::memory_order_relaxed); }
    void Clear() noexcept {
        regions_.store(0, std::memory_order_relaxed);
        snapshots_.store(0, std::memory_order_relaxed);
        copies_.store(0, std::memory_order_relaxed);
    }

  private:
    os::SystemMemoryProbe system_;
    mutable std::atomic<std::uint64_t> regions_{0};
    mutable std::atomic<std::uint64_t> snapshots_{0};
    mutable std::atomic<std::uint64_t> copies_{0};
    // Last: installed once the counters exist, removed before they go.
    os::ScopedMemoryProbeOverride override_{*this};
};

}  // namespace vorelix::testing
