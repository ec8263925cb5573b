#pragma once
// The process's mapped regions and their protections, as the kernel lists them. Used to check
// a hook target before reading it and to put page protections back exactly as they were.
// Any thread; reads the map afresh on every call.

#include <cstdint>
#include <vector>

namespace vorelix::hookkit {

struct MemoryRegion {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;  // one past the last byte
    int protection = 0;      // PROT_READ | PROT_WRITE | PROT_EXEC bits
};

class MemoryMap {
  public:
    // The regions overlapping [begin, end), in address order; empty when none does or the map
    // cannot be read (or held in memory).
    static std::vector<MemoryRegion> Query(std::uintptr_t begin, std::uintptr_t end) noexcept;

    // How many bytes from `address` (at most `limit`) lie in contiguous regions that all have
    // every bit of `protection`; 0 when `address` itself does not.
    static std::size_t Extent(std::uintptr_t address, std::size_t limit, int protection) noexcept;
};

}  // namespace vorelix::hookkit
