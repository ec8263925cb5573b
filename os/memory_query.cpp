#include "os/memory_query.h"

#include "os/memory_detail.h"

namespace vorelix::os {

MemoryRegion QueryMemory(const void* address) noexcept {
    const MemoryProbe* probe = detail::InstalledMemoryProbe();
    return probe != nullptr ? probe->Region(address)
                            : detail::QueryRegion(reinterpret_cast<std::uintptr_t>(address));
}

bool TryReadMemory(const void* address, void* out, std::size_t size) noexcept {
    if (size == 0) {
        return true;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (start == 0 || out == nullptr || start + size < start) {
        return false;
    }
    // The game's libraries first: a direct copy, without a system call.
    if (detail::TryReadRegisteredImage(start, out, size)) {
        return true;
    }
    const MemoryProbe* probe = detail::InstalledMemoryProbe();
    return probe != nullptr ? probe->CopyFromProcess(start, out, size)
                            : detail::ReadProcessBytes(start, out, size);
}

}  // namespace vorelix::os
