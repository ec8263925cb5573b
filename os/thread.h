#pragma once
// Thread identity, in the form the rest of the system records it (a 32-bit thread id, as the
// game's platform gives it).

#include <cstdint>

#include "os/export.h"

namespace vorelix::os {

using ThreadId = std::uint32_t;

// The calling thread's id; never 0.
VORELIX_OS_API ThreadId CurrentThreadId() noexcept;

}  // namespace vorelix::os
