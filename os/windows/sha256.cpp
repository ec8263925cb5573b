#include "os/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <limits>

namespace vorelix::os {
namespace {

bool HashSucceeded(NTSTATUS status) noexcept {
    return status >= 0;
}

// One provider serves every hash of the process; it is opened on first use and kept.
BCRYPT_ALG_HANDLE Provider() noexcept {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!HashSucceeded(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return handle;
    }();
    return provider;
}

}  // namespace

void Sha256::ContextDeleter::operator()(void* context) const noexcept {
    ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(context));
}

Sha256::Sha256() noexcept {
    const BCRYPT_ALG_HANDLE provider = Provider();
    if (provider == nullptr) {
        return;
    }
    // The system allocates the hash object itself when given none.
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!HashSucceeded(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
        setup_ = Sha256Setup::kNoHash;
        return;
    }
    context_.reset(hash);
    setup_ = Sha256Setup::kReady;
}

bool Sha256::Update(std::span<const std::uint8_t> bytes) noexcept {
    if (!context_) {
        return false;
    }
    // BCryptHashData takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t kMostPerCall = std::numeric_limits<ULONG>::max();
    while (!bytes.empty()) {
        const std::size_t count = bytes.size() < kMostPerCall ? bytes.size() : kMostPerCall;
        if (!HashSucceeded(::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(context_.get()),
                                            const_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(count), 0))) {
            context_.reset();  // a failed context is not trusted with more input
            return false;
        }
        bytes = bytes.subspan(count);
    }
    return true;
}

bool Sha256::Finish(Sha256Digest& digest) noexcept {
    if (!context_) {
        return false;
    }
    const bool ok =
        HashSucceeded(::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(context_.get()),
                                         digest.data(), static_cast<ULONG>(digest.size()), 0));
    context_.reset();
    return ok;
}

}  // namespace vorelix::os
