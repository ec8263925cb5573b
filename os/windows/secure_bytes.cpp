#include "os/secure_bytes.h"

#include <windows.h>

namespace vorelix::os {

void SecureZeroBytes(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) {
        ::SecureZeroMemory(bytes.data(), bytes.size());
    }
}

}  // namespace vorelix::os
