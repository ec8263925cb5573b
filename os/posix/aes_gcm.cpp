#include "os/aes_gcm.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

#include "os/secure_bytes.h"

namespace vorelix::os {
namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

bool FitsCount(std::size_t size) noexcept {
    return size <= std::numeric_limits<std::uint32_t>::max();
}

// Sets up `context` for AES-256-GCM under `key` and `nonce` and feeds it the authenticated data.
bool Begin(EVP_CIPHER_CTX* context, bool encrypt, AesGcmKeyView key, AesGcmNonceView nonce,
           std::span<const std::uint8_t> authenticated_data) noexcept {
    const int direction = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, direction) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                            nullptr) != 1 ||
        EVP_CipherInit_ex(context, nullptr, nullptr, key.data(), nonce.data(), direction) != 1) {
        return false;
    }
    int written = 0;
    return authenticated_data.empty() ||
           EVP_CipherUpdate(context, nullptr, &written, authenticated_data.data(),
                            static_cast<int>(authenticated_data.size())) == 1;
}

// EVP takes int lengths: the input goes through in pieces below 2 GiB.
bool Transform(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output) noexcept {
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < input.size()) {
        const std::size_t count = std::min(input.size() - done, kMostPerCall);
        int written = 0;
        if (EVP_CipherUpdate(context, output.data() + done, &written, input.data() + done,
                             static_cast<int>(count)) != 1 ||
            static_cast<std::size_t>(written) != count) {
            return false;
        }
        done += count;
    }
    return true;
}

}  // namespace

bool DecryptAesGcm(std::span<const std::uint8_t> ciphertext,
                   std::span<const std::uint8_t> authenticated_data, AesGcmKeyView key,
                   AesGcmNonceView nonce, std::span<const std::uint8_t, kAesGcmTagSize> tag,
                   std::span<std::uint8_t> plaintext) noexcept {
    const bool ok = [&] {
        if (plaintext.size() != ciphertext.size() || !FitsCount(ciphertext.size()) ||
            !FitsCount(authenticated_data.size())) {
            return false;
        }
        const CipherContext context(EVP_CIPHER_CTX_new());
        if (!context || !Begin(context.get(), false, key, nonce, authenticated_data) ||
            !Transform(context.get(), ciphertext, plaintext)) {
            return false;
        }
        // OpenSSL reads the expected tag from this buffer and does not write it.
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                const_cast<std::uint8_t*>(tag.data())) != 1) {
            return false;
        }
        int written = 0;
        return EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &written) ==
                   1 &&
               written == 0;
    }();
    if (!ok) {
        SecureZeroBytes(plaintext);
    }
    return ok;
}

bool EncryptAesGcm(std::span<const std::uint8_t> plaintext,
                   std::span<const std::uint8_t> authenticated_data, AesGcmKeyView key,
                   AesGcmNonceView nonce, std::span<std::uint8_t> ciphertext,
                   std::span<std::uint8_t, kAesGcmTagSize> tag) noexcept {
    const bool ok = [&] {
        if (ciphertext.size() != plaintext.size() || !FitsCount(plaintext.size()) ||
            !FitsCount(authenticated_data.size())) {
            return false;
        }
        const CipherContext context(EVP_CIPHER_CTX_new());
        if (!context || !Begin(context.get(), true, key, nonce, authenticated_data) ||
            !Transform(context.get(), plaintext, ciphertext)) {
            return false;
        }
        int written = 0;
        return EVP_EncryptFinal_ex(context.get(), ciphertext.data() + ciphertext.size(),
                                   &written) == 1 &&
               written == 0 &&
               EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                                   static_cast<int>(tag.size()), tag.data()) == 1;
    }();
    if (!ok) {
        SecureZeroBytes(ciphertext);
        SecureZeroBytes(tag);
    }
    return ok;
}

}  // namespace vorelix::os
