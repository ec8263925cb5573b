#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag: on OpenSSL's EVP interface on Linux, on
// BCrypt's "AES" provider in GCM chaining mode on Windows.
//
// Both directions write exactly as many bytes as they read: `output` must be as long as
// `input`, else the call fails. Inputs (and authenticated data) whose length does not fit in an
// unsigned 32-bit count fail. Decryption succeeds only when the tag authenticates the nonce,
// the authenticated data and the ciphertext; on every failure the output is zero-filled, so no
// unauthenticated plaintext survives. The key is used only during the call and no copy is kept.
// Any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/export.h"

namespace vorelix::os {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

using AesGcmKeyView = std::span<const std::uint8_t, kAesGcmKeySize>;
using AesGcmNonceView = std::span<const std::uint8_t, kAesGcmNonceSize>;

VORELIX_OS_API bool DecryptAesGcm(std::span<const std::uint8_t> ciphertext,
                                  std::span<const std::uint8_t> authenticated_data,
                                  AesGcmKeyView key, AesGcmNonceView nonce,
                                  std::span<const std::uint8_t, kAesGcmTagSize> tag,
                                  std::span<std::uint8_t> plaintext) noexcept;

// The writer's side. On failure the ciphertext and the tag are zero-filled.
VORELIX_OS_API bool EncryptAesGcm(std::span<const std::uint8_t> plaintext,
                                  std::span<const std::uint8_t> authenticated_data,
                                  AesGcmKeyView key, AesGcmNonceView nonce,
                                  std::span<std::uint8_t> ciphertext,
                                  std::span<std::uint8_t, kAesGcmTagSize> tag) noexcept;

}  // namespace vorelix::os
