#include "engine/pe/try_read_pointer.h"

#include "os/memory_query.h"

namespace vorelix::engine {

bool TryReadPointerQuiet(std::uintptr_t address, std::uintptr_t& word) noexcept {
    constexpr std::uintptr_t kWidth = sizeof(std::uintptr_t);
    if (address == 0 || address + kWidth < address) {
        return false;
    }
    // os/ checks every byte against the live mappings (or an image's registered pages), which
    // is the platform's region test without a separate query that could be stale by the copy.
    std::uintptr_t read = 0;
    if (!os::TryReadMemory(reinterpret_cast<const void*>(address), &read, kWidth)) {
        return false;
    }
    word = read;
    return true;
}

bool TryReadPointer(std::uintptr_t address, std::uintptr_t& value) noexcept {
    value = 0;
    return TryReadPointerQuiet(address, value);
}

}  // namespace vorelix::engine
