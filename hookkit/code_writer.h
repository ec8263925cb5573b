#pragma once
// Writes into mapped code: the pages covered are made writable for the copy and then given
// back exactly the protection each had, and the instruction cache is flushed over the bytes
// written (a no-op on x86-64 Linux; what Windows asks of code that changes code).
//
// The write is not atomic: no thread may execute the bytes being written while it runs.

#include <cstdint>
#include <span>

#include "hookkit/hook_error.h"

namespace vorelix::hookkit {

class CodeWriter {
  public:
    // kProtectionFailed when a covered page is unmapped or cannot be made writable; nothing
    // is written then.
    static HookError Write(void* address, std::span<const std::uint8_t> bytes) noexcept;
};

}  // namespace vorelix::hookkit
