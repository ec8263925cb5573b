#include "os/aes_gcm.h"

#include "os/secure_bytes.h"

namespace vorelix::os {

bool DecryptAesGcm(std::span<const std::uint8_t>, std::span<const std::uint8_t>, AesGcmKeyView,
                   AesGcmNonceView, std::span<const std::uint8_t, kAesGcmTagSize>,
                   std::span<std::uint8_t> plaintext) noexcept {
    SecureZeroBytes(plaintext);
    return false;
}

bool EncryptAesGcm(std::span<const std::uint8_t>, std::span<const std::uint8_t>, AesGcmKeyView,
                   AesGcmNonceView, std::span<std::uint8_t> ciphertext,
                   std::span<std::uint8_t, kAesGcmTagSize> tag) noexcept {
    SecureZeroBytes(ciphertext);
    SecureZeroBytes(tag);
    return false;
}

}  // namespace vorelix::os
