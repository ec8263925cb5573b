#include "os/sha256.h"

#include <openssl/evp.h>

namespace vorelix::os {
namespace {

EVP_MD_CTX* AsContext(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

void Sha256::ContextDeleter::operator()(void* context) const noexcept {
    EVP_MD_CTX_free(AsContext(context));
}

Sha256::Sha256() noexcept {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) {
        setup_ = Sha256Setup::kNoHash;
        return;
    }
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return;
    }
    context_.reset(context);
    setup_ = Sha256Setup::kReady;
}

bool Sha256::Update(std::span<const std::uint8_t> bytes) noexcept {
    if (!context_) {
        return false;
    }
    if (!bytes.empty() &&
        EVP_DigestUpdate(AsContext(context_.get()), bytes.data(), bytes.size()) != 1) {
        context_.reset();  // a failed context is not trusted with more input
        return false;
    }
    return true;
}

bool Sha256::Finish(Sha256Digest& digest) noexcept {
    if (!context_) {
        return false;
    }
    unsigned int length = 0;
    const bool ok = EVP_DigestFinal_ex(AsContext(context_.get()), digest.data(), &length) == 1 &&
                    length == digest.size();
    context_.reset();
    return ok;
}

}  // namespace vorelix::os
