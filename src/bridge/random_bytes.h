#pragma once
// The link's random source, until os/ offers one for the whole system: the kernel's generator
// (getrandom), never a seeded library engine. Any thread.

#include <cstddef>

namespace vorelix::bridge {

// Fills `size` bytes at `out`; false when the generator fails (the bytes are then unspecified).
bool ReadRandomBytes(void* out, std::size_t size) noexcept;

}  // namespace vorelix::bridge
