#include "os/aes_gcm.h"

#include <windows.h>

#include <bcrypt.h>

#include <array>
#include <limits>

#include "os/secure_bytes.h"

namespace vorelix::os {
namespace {

bool Succeeded(NTSTATUS status) noexcept {
    return status >= 0;
}

bool FitsCount(std::size_t size) noexcept {
    return size <= std::numeric_limits<ULONG>::max();
}

// The provider, the key object's buffer and the key, each given back on every path; the key
// object's buffer is zero-filled first, since it holds the expanded key. The buffer is on the
// stack (AES key objects take well under a kilobyte), or from the process heap for a provider
// that asks for more: never from operator new, whose failure would read as a refused tag.
class GcmKey {
  public:
    explicit GcmKey(AesGcmKeyView key) noexcept {
        if (!Succeeded(
                ::BCryptOpenAlgorithmProvider(&provider_, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            provider_ = nullptr;
            return;
        }
        if (!Succeeded(::BCryptSetProperty(
                provider_, BCRYPT_CHAINING_MODE,
                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
            return;
        }
        DWORD object_length = 0;
        ULONG written = 0;
        if (!Succeeded(::BCryptGetProperty(provider_, BCRYPT_OBJECT_LENGTH,
                                           reinterpret_cast<PUCHAR>(&object_length),
                                           sizeof(object_length), &written, 0)) ||
            object_length == 0) {
            return;
        }
        if (object_length <= local_.size()) {
            object_ = std::span<std::uint8_t>(local_.data(), object_length);
        } else {
            void* block = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, object_length);
            if (block == nullptr) {
                return;
            }
            heapBlock_ = block;
            object_ = std::span<std::uint8_t>(static_cast<std::uint8_t*>(block), object_length);
        }
        if (!Succeeded(::BCryptGenerateSymmetricKey(
                provider_, &key_, object_.data(), static_cast<ULONG>(object_.size()),
                const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0))) {
            key_ = nullptr;
        }
    }
    ~GcmKey() {
        if (key_ != nullptr) {
            ::BCryptDestroyKey(key_);
        }
        SecureZeroBytes(object_);
        if (heapBlock_ != nullptr) {
            ::HeapFree(::GetProcessHeap(), 0, heapBlock_);
        }
        if (provider_ != nullptr) {
            ::BCryptCloseAlgorithmProvider(provider_, 0);
        }
    }
    GcmKey(const GcmKey&) = delete;
    GcmKey& operator=(const GcmKey&) = delete;

    BCRYPT_KEY_HANDLE Handle() const noexcept { return key_; }

  private:
    BCRYPT_ALG_HANDLE provider_ = nullptr;
    std::array<std::uint8_t, 2048> local_{};
    void* heapBlock_ = nullptr;
    std::span<std::uint8_t> object_;
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(AesGcmNonceView nonce,
                                               std::span<const std::uint8_t> authenticated_data,
                                               std::uint8_t* tag) noexcept {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data());
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = const_cast<PUCHAR>(authenticated_data.data());
    info.cbAuthData = static_cast<ULONG>(authenticated_data.size());
    info.pbTag = tag;
    info.cbTag = static_cast<ULONG>(kAesGcmTagSize);
    return info;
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
        const GcmKey gcm_key(key);
        if (gcm_key.Handle() == nullptr) {
            return false;
        }
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
            ModeInfo(nonce, authenticated_data, const_cast<PUCHAR>(tag.data()));
        ULONG written = 0;
        // A null buffer with a zero length is what BCrypt wants for empty input.
        const PUCHAR input = ciphertext.empty() ? nullptr : const_cast<PUCHAR>(ciphertext.data());
        const PUCHAR output = plaintext.empty() ? nullptr : plaintext.data();
        return Succeeded(::BCryptDecrypt(
                   gcm_key.Handle(), input, static_cast<ULONG>(ciphertext.size()), &info, nullptr,
                   0, output, static_cast<ULONG>(plaintext.size()), &written, 0)) &&
               written == ciphertext.size();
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
        const GcmKey gcm_key(key);
        if (gcm_key.Handle() == nullptr) {
            return false;
        }
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
            ModeInfo(nonce, authenticated_data, tag.data());
        ULONG written = 0;
        const PUCHAR input = plaintext.empty() ? nullptr : const_cast<PUCHAR>(plaintext.data());
        const PUCHAR output = ciphertext.empty() ? nullptr : ciphertext.data();
        return Succeeded(::BCryptEncrypt(
                   gcm_key.Handle(), input, static_cast<ULONG>(plaintext.size()), &info, nullptr, 0,
                   output, static_cast<ULONG>(ciphertext.size()), &written, 0)) &&
               written == plaintext.size();
    }();
    if (!ok) {
        SecureZeroBytes(ciphertext);
        SecureZeroBytes(tag);
    }
    return ok;
}

}  // namespace vorelix::os
