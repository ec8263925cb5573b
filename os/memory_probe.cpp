#include "os/memory_probe.h"

#include <atomic>

#include "os/memory_detail.h"

namespace vorelix::os {
namespace {

constinit const SystemMemoryProbe g_system_probe;
// Null means the system probe; kept separate so that no static-initialisation order matters.
std::atomic<const MemoryProbe*> g_process_probe{nullptr};

}  // namespace

namespace detail {

const MemoryProbe* InstalledMemoryProbe() noexcept {
    return g_process_probe.load(std::memory_order_acquire);
}

}  // namespace detail

MemoryRegion SystemMemoryProbe::Region(const void* address) const noexcept {
    return detail::QueryRegion(reinterpret_cast<std::uintptr_t>(address));
}

std::vector<AddressRange> SystemMemoryProbe::ReadableRanges(std::uintptr_t begin,
                                                            std::uintptr_t end) const {
    return detail::ReadableRangesWithin(begin, end);
}

bool SystemMemoryProbe::CopyFromProcess(std::uintptr_t start, void* out,
                                        std::size_t size) const noexcept {
    return detail::ReadProcessBytes(start, out, size);
}

const MemoryProbe& ProcessMemoryProbe() noexcept {
    const MemoryProbe* probe = detail::InstalledMemoryProbe();
    return probe != nullptr ? *probe : g_system_probe;
}

const MemoryProbe* SetProcessMemoryProbe(const MemoryProbe* probe) noexcept {
    const MemoryProbe* previous = g_process_probe.exchange(probe, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &g_system_probe;
}

}  // namespace vorelix::os
