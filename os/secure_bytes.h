#pragma once
// Handling of secret bytes: a clear the compiler cannot drop (explicit_bzero on Linux,
// SecureZeroMemory on Windows) and a comparison whose time depends on the length alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "os/export.h"

namespace vorelix::os {

// Zero-fills `bytes`, even when the memory is about to be freed.
VORELIX_OS_API void SecureZeroBytes(std::span<std::uint8_t> bytes) noexcept;

// Zero-fills the whole capacity of `buffer`, then empties it and gives its memory back, so no
// copy of the bytes is kept.
VORELIX_OS_API void SecureClearBytes(std::vector<std::uint8_t>& buffer) noexcept;

// False at once for different lengths; equal lengths (zero included) are compared by OR-ing
// the XOR of every byte pair, without an early exit.
VORELIX_OS_API bool ConstantTimeEquals(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b) noexcept;

}  // namespace vorelix::os
