#include "os/secure_bytes.h"

#include <string.h>

namespace vorelix::os {

void SecureZeroBytes(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) {
        ::explicit_bzero(bytes.data(), bytes.size());
    }
}

}  // namespace vorelix::os
