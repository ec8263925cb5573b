#include "os/secure_bytes.h"

namespace vorelix::os {

void SecureClearBytes(std::vector<std::uint8_t>& buffer) noexcept {
    // The capacity too: bytes beyond size() may still hold what an earlier resize cut off.
    buffer.resize(buffer.capacity());
    SecureZeroBytes(buffer);
    std::vector<std::uint8_t>().swap(buffer);
}

bool ConstantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    // volatile keeps the compiler from turning the loop into one with an early exit.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

}  // namespace vorelix::os
