#include "os/sha256.h"

namespace vorelix::os {

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

bool Sha256::Compute(std::span<const std::uint8_t> bytes, Sha256Digest& digest) noexcept {
    Sha256 hash;
    return hash.Update(bytes) && hash.Finish(digest);
}

}  // namespace vorelix::os
