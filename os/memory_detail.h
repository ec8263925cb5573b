#pragma once
// What the module registry and the memory queries share inside os/; not exported.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorelix::os::detail {

struct AddressRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;  // one past the last byte
};

// The readable parts of the live mappings within [begin, end), clipped to it, adjacent parts
// joined. Reads /proc/self/maps.
std::vector<AddressRange> ReadableRangesWithin(std::uintptr_t begin, std::uintptr_t end);

// Copies `size` bytes when they lie in a registered image and in what was readable of it at
// registration; false otherwise (the caller then asks the kernel).
bool TryReadRegisteredImage(std::uintptr_t address, void* out, std::size_t size) noexcept;

}  // namespace vorelix::os::detail
