#pragma once
// SHA-256, one-shot and incremental: on OpenSSL's EVP interface on Linux, on BCrypt on Windows.
//
// `Sha256` owns one digest context (move-only). A context that could not be set up reports
// !IsValid(), says why in Setup(), and refuses Update and Finish. After Finish the object is
// spent: further Update or Finish calls are refused. Any thread; one object is not shared
// between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "os/export.h"

namespace vorelix::os {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How the constructor left a `Sha256`.
enum class Sha256Setup : std::uint8_t {
    kReady,
    kNoAlgorithm,  // SHA-256 itself could not be set up (Windows: BCrypt's algorithm provider)
    kNoHash,       // the algorithm is there, but no hash object could be created
};

class VORELIX_OS_API Sha256 {
  public:
    Sha256() noexcept;
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool IsValid() const noexcept { return context_ != nullptr; }
    // Why the constructor could not set the context up; kReady once it did, even after Finish.
    Sha256Setup Setup() const noexcept { return setup_; }

    bool Update(std::span<const std::uint8_t> bytes) noexcept;
    bool Finish(Sha256Digest& digest) noexcept;

    // The digest of `bytes` in one call.
    static bool Compute(std::span<const std::uint8_t> bytes, Sha256Digest& digest) noexcept;

  private:
    struct ContextDeleter {
        void operator()(void* context) const noexcept;
    };
    std::unique_ptr<void, ContextDeleter> context_;
    Sha256Setup setup_ = Sha256Setup::kNoAlgorithm;
};

}  // namespace vorelix::os
