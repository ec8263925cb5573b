#pragma once
// The process's mapped regions and their protections, as the system's memory queries report
// them (os/memory_query.h). Used to check a hook target before reading it and to put page
// protections back exactly as they were. Any thread; asks the system afresh on every call.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorelix::hookkit {

struct MemoryRegion {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;  // one past the last byte
    int protection = 0;      // os::PageAccess bits (os/executable_memory.h)
};

class MemoryMap {
  public:
    // The mapped regions overlapping [begin, end), in address order; empty when none does or
    // the system cannot be asked. Guard pages are left out, as if nothing were mapped there.
    static std::vector<MemoryRegion> Query(std::uintptr_t begin, std::uintptr_t end) noexcept;

    // How many bytes from `address` (at most `limit`) lie in contiguous regions that all have
    // every bit of `protection`; 0 when `address` itself does not.
    static std::size_t Extent(std::uintptr_t address, std::size_t limit, int protection) noexcept;
};

}  // namespace vorelix::hookkit
