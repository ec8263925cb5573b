#pragma once
// Read-only access to the content pack carried inside the plug-in, entry by entry, by content
// key (content/content_key.h).
//
// Open checks the whole pack once: its SHA-256 against the caller's digest, the header, the
// index (decrypted under the pack key derived from the caller's pieces, content/
// content_pack_key.h) and every entry's span and nonce. After a successful Open each ReadEntry
// authenticates and decrypts one entry, decompresses it when its codec says so and checks its
// digest; the caller gets the content in a ContentLease and nothing else in clear outlives the
// call: the decrypted index, compressed plaintext, rejected content and every buffer of the key
// derivation are zero-filled before release, on success and on failure.
//
// Threads: Open and Reset run while no reader runs (start-up and shutdown, on the game thread).
// ReadEntry only reads the store's state and may run on several threads at once. The request
// and failure counts are atomic; the last requested key and last failure status are relaxed
// single-word diagnostics that concurrent readers may overwrite. Nothing throws; running out of
// memory is the status kAllocationFailed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "content/content_pack_format.h"

namespace vorelix::content {

enum class ContentPackStatus : std::uint16_t {
    kNone = 0,
    kPackMissing = 1,
    kPackHashMismatch = 2,
    kFormatInvalid = 3,
    kRecoveryMaterialInvalid = 4,
    kIndexAuthenticationFailed = 5,
    kIndexInvalid = 6,
    kNonceRepeated = 7,
    kEntryMissing = 8,
    kEntryAuthenticationFailed = 9,
    kEntryHashMismatch = 10,
    kCodecUnsupported = 11,
    kDecompressionFailed = 12,
    kAllocationFailed = 13,
};

// "none", "pack-missing", ... ; "invalid" for a value outside the list.
std::string_view ContentPackStatusName(ContentPackStatus status) noexcept;

// One entry's content, owned by its holder and zero-filled when released (by Release or by the
// destructor). Move-only; a moved-from lease is empty.
class ContentLease {
  public:
    ContentLease() = default;
    ContentLease(ContentPackStatus status, std::vector<std::uint8_t> bytes) noexcept;
    ~ContentLease();
    ContentLease(ContentLease&& other) noexcept;
    ContentLease& operator=(ContentLease&& other) noexcept;
    ContentLease(const ContentLease&) = delete;
    ContentLease& operator=(const ContentLease&) = delete;

    ContentPackStatus Status() const noexcept { return status_; }
    bool Ok() const noexcept { return status_ == ContentPackStatus::kNone; }
    // The content on success, empty otherwise and after Release.
    std::span<const std::uint8_t> Bytes() const noexcept { return bytes_; }
    std::string_view Text() const noexcept {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    // Zero-fills the bytes, then frees them. The status stays.
    void Release() noexcept;

  private:
    ContentPackStatus status_ = ContentPackStatus::kPackMissing;
    std::vector<std::uint8_t> bytes_;
};

class PackedContentStore {
  public:
    PackedContentStore() = default;
    ~PackedContentStore();
    PackedContentStore(const PackedContentStore&) = delete;
    PackedContentStore& operator=(const PackedContentStore&) = delete;

    // `pack` is a view of a block that outlives the store (or the next Open or Reset); it is
    // not copied. On false, OpenStatus() says why and the store is closed.
    bool Open(std::span<const std::uint8_t> pack,
              std::span<const std::uint8_t, 32> expected_pack_digest,
              std::span<const std::uint8_t, kContentPackKeySize> key_mask,
              std::span<const std::uint8_t, kContentPackKeySize> key_material,
              std::string_view context) noexcept;

    // Safe from several threads at once. Before a successful Open: the open status, or
    // pack-missing when there is none.
    ContentLease ReadEntry(std::uint64_t key) const noexcept;

    // Forgets everything Open built and zero-fills the pack key; leaves the open status, so
    // later reads still say why the store is closed.
    void Reset() noexcept;

    bool IsOpen() const noexcept { return open_; }
    ContentPackStatus OpenStatus() const noexcept { return openStatus_; }
    std::uint64_t PackId() const noexcept { return packId_; }
    std::size_t EntryCount() const noexcept { return records_.size(); }

    // Diagnostics, reset by Open.
    std::uint64_t RequestCount() const noexcept {
        return requestCount_.load(std::memory_order_relaxed);
    }
    std::uint64_t FailureCount() const noexcept {
        return failureCount_.load(std::memory_order_relaxed);
    }
    std::uint64_t LastRequestedKey() const noexcept {
        return lastRequestedKey_.load(std::memory_order_relaxed);
    }
    ContentPackStatus LastFailureStatus() const noexcept {
        return lastFailureStatus_.load(std::memory_order_relaxed);
    }

  private:
    ContentPackStatus OpenChecked(std::span<const std::uint8_t> pack,
                                  std::span<const std::uint8_t, 32> expected_pack_digest,
                                  std::span<const std::uint8_t, kContentPackKeySize> key_mask,
                                  std::span<const std::uint8_t, kContentPackKeySize> key_material,
                                  std::string_view context);
    ContentPackStatus ReadChecked(std::uint64_t key, std::vector<std::uint8_t>& content) const;
    void ClearDiagnostics() noexcept;

    std::span<const std::uint8_t> pack_;
    std::vector<ContentPackIndexEntry> records_;  // sorted by key, ascending
    ContentPackKey packKey_{};
    ContentPackSalt keySalt_{};
    std::size_t dataStart_ = 0;
    std::uint64_t dataLength_ = 0;
    std::uint64_t packId_ = 0;
    ContentPackStatus openStatus_ = ContentPackStatus::kNone;
    bool open_ = false;

    mutable std::atomic<std::uint64_t> requestCount_{0};
    mutable std::atomic<std::uint64_t> failureCount_{0};
    mutable std::atomic<std::uint64_t> lastRequestedKey_{0};
    mutable std::atomic<ContentPackStatus> lastFailureStatus_{ContentPackStatus::kNone};
};

}  // namespace vorelix::content
