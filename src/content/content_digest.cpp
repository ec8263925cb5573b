#include "content/content_digest.h"

#include <limits>

namespace vorelix::content {

bool ComputeSha256(std::span<const std::uint8_t> bytes, os::Sha256Digest& digest) noexcept {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    return os::Sha256::Compute(bytes, digest);
}

}  // namespace vorelix::content
