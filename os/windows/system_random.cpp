#include <windows.h>

#include <bcrypt.h>

#include <limits>

#include "os/random_source.h"

namespace vorelix::os {

bool SystemRandomSource::Fill(std::span<std::uint8_t> bytes) noexcept {
    // BCryptGenRandom takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t kMostPerCall = std::numeric_limits<ULONG>::max();
    while (!bytes.empty()) {
        const std::size_t count = bytes.size() < kMostPerCall ? bytes.size() : kMostPerCall;
        if (::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
            return false;
        }
        bytes = bytes.subspan(count);
    }
    return true;
}

}  // namespace vorelix::os
