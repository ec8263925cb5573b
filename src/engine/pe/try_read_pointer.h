#pragma once
// Guarded pointer reads: 8 bytes read only from committed, readable memory. They never fault,
// whatever the address. The copy is os::TryReadMemory: tens of nanoseconds inside the game's
// images, one system call elsewhere (os/memory_query.h). Any thread.

#include <cstdint>

namespace vorelix::engine {

// `value` is 0 on failure.
bool TryReadPointer(std::uintptr_t address, std::uintptr_t& value) noexcept;

// The same test; `word` is written only on success.
bool TryReadPointerQuiet(std::uintptr_t address, std::uintptr_t& word) noexcept;

}  // namespace vorelix::engine
