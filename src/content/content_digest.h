#pragma once
// SHA-256 of content bytes, refusing (as the Windows form must) any input whose length does not
// fit in an unsigned 32-bit count.

#include <cstdint>
#include <span>

#include "os/sha256.h"

namespace vorelix::content {

bool ComputeSha256(std::span<const std::uint8_t> bytes, os::Sha256Digest& digest) noexcept;

}  // namespace vorelix::content
