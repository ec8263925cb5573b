/*
 * Opens an encrypted content pack held in memory and hands out its entries, each decrypted on
 * request. Open checks the pack's digest, header, index and entry spans before the store counts as
 * open, and ReadEntry then finds a record by key, decrypts it, unpacks it if needed and checks its
 * length and digest. Both turn their steps into one ContentPackStatus, and a failed Open leaves
 * its status behind as the answer to later reads. The pack bytes are borrowed, while the key and
 * the decrypted records belong to the store until Reset zero-fills them. Content leaves in a
 * ContentLease, which zero-fills its bytes when it ends.
 */
#include "content/packed_content_store.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "content/content_digest.h"
#include "content/content_pack_key.h"
#include "os/aes_gcm.h"
#include "os/secure_bytes.h"
#include "os/xpress_huffman.h"

namespace vorelix::content {
namespace {

// An empty span counts as all zero, as std::all_of holds for an empty range.
bool AllZero(std::span<const std::uint8_t> bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Zero-fills a buffer of clear text on every way out of a scope.
class ClearOnExit {
  public:
    // Keeps a reference, so the guard must be declared after its buffer: locals are destroyed in
    // reverse order, and the wipe then runs while the vector is still alive.
    explicit ClearOnExit(std::vector<std::uint8_t>& buffer) noexcept : buffer_(buffer) {}
    ~ClearOnExit() { os::SecureClearBytes(buffer_); }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

  private:
    std::vector<std::uint8_t>& buffer_;
};

// The parsed records are the decrypted index too: zero-filled when a failed Open drops them.
class ClearRecordsOnExit {
  public:
    explicit ClearRecordsOnExit(std::vector<ContentPackIndexEntry>& records) noexcept
        : records_(records) {}
    ~ClearRecordsOnExit() { ZeroRecords(records_); }
    ClearRecordsOnExit(const ClearRecordsOnExit&) = delete;
    ClearRecordsOnExit& operator=(const ClearRecordsOnExit&) = delete;

    // Covers size() records, not the capacity, so it must run before clear(): afterwards the size
    // is 0 and nothing would be overwritten.
    static void ZeroRecords(std::vector<ContentPackIndexEntry>& records) noexcept {
        os::SecureZeroBytes({reinterpret_cast<std::uint8_t*>(records.data()),
                             records.size() * sizeof(ContentPackIndexEntry)});
    }

  private:
    std::vector<ContentPackIndexEntry>& records_;
};

// `position` is the record's place in the index as stored, so this must run before the records are
// sorted by key. At position 2 only ordinal 2 passes, which refuses records that were reordered,
// dropped or doubled. Lengths start at 1, so no entry is empty.
bool ValidRecord(const ContentPackIndexEntry& entry, std::uint32_t position) noexcept {
    const auto valid_length = [](std::uint32_t length) {
        return length >= 1 && length <= kContentPackMaxEntryLength;
    };
    return entry.ordinal == position && entry.key != 0 && entry.kind >= 1 && entry.kind <= 4 &&
           entry.codec <= 1 && valid_length(entry.stored_length) &&
           valid_length(entry.content_length);
}

// Subtracts instead of adding, so that large offsets cannot wrap around. With data_length 100,
// offset 90 and stored_length 20, the second test compares 20 with the 10 bytes left and refuses.
// With offset 40 and stored_length 50 it passes, and the last 10 bytes must then hold the entry
// overhead.
bool SpanInsideData(const ContentPackIndexEntry& entry, std::uint64_t data_length) noexcept {
    if (entry.offset > data_length || entry.stored_length > data_length - entry.offset) {
        return false;
    }
    return data_length - entry.offset - entry.stored_length >= kContentPackEntryOverhead;
}

}  // namespace

std::string_view ContentPackStatusName(ContentPackStatus status) noexcept {
    switch (status) {
        case ContentPackStatus::kNone:
            return "none";
        case ContentPackStatus::kPackMissing:
            return "pack-missing";
        case ContentPackStatus::kPackHashMismatch:
            return "pack-hash-mismatch";
        case ContentPackStatus::kFormatInvalid:
            return "format-invalid";
        case ContentPackStatus::kRecoveryMaterialInvalid:
            return "recovery-material-invalid";
        case ContentPackStatus::kIndexAuthenticationFailed:
            return "index-authentication-failed";
        case ContentPackStatus::kIndexInvalid:
            return "index-invalid";
        case ContentPackStatus::kNonceRepeated:
            return "nonce-repeated";
        case ContentPackStatus::kEntryMissing:
            return "entry-missing";
        case ContentPackStatus::kEntryAuthenticationFailed:
            return "entry-authentication-failed";
        case ContentPackStatus::kEntryHashMismatch:
            return "entry-hash-mismatch";
        case ContentPackStatus::kCodecUnsupported:
            return "codec-unsupported";
        case ContentPackStatus::kDecompressionFailed:
            return "decompression-failed";
        case ContentPackStatus::kAllocationFailed:
            return "allocation-failed";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new status lacks a name.
    return "invalid";
}

ContentLease::ContentLease(ContentPackStatus status, std::vector<std::uint8_t> bytes) noexcept
    : status_(status), bytes_(std::move(bytes)) {}

ContentLease::~ContentLease() {
    Release();
}

ContentLease::ContentLease(ContentLease&& other) noexcept
    : status_(other.status_), bytes_(std::move(other.bytes_)) {
    // The source keeps its status but no bytes, so its destructor has no content left to wipe.
    other.bytes_.clear();
}

ContentLease& ContentLease::operator=(ContentLease&& other) noexcept {
    if (this != &other) {
        // Wipes the old content first, since the move assignment below would free that buffer
        // without zero-filling it. The self-assignment test matters for the same reason: without
        // it, a lease would wipe its own content here.
        Release();
        status_ = other.status_;
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

// Leaves status_ alone, so a lease released after a good read still reports kNone while holding no
// bytes.
void ContentLease::Release() noexcept {
    os::SecureClearBytes(bytes_);
}

PackedContentStore::~PackedContentStore() {
    Reset();
}

// Serves the destructor, the start of Open and a failed Open. It leaves openStatus_ as it is; Open
// sets that itself.
void PackedContentStore::Reset() noexcept {
    os::SecureZeroBytes(packKey_);
    keySalt_ = {};
    pack_ = {};
    ClearRecordsOnExit::ZeroRecords(records_);
    records_.clear();
    records_.shrink_to_fit();
    dataStart_ = 0;
    dataLength_ = 0;
    packId_ = 0;
    open_ = false;
}

void PackedContentStore::ClearDiagnostics() noexcept {
    requestCount_.store(0, std::memory_order_relaxed);
    failureCount_.store(0, std::memory_order_relaxed);
    lastRequestedKey_.store(0, std::memory_order_relaxed);
    lastFailureStatus_.store(ContentPackStatus::kNone, std::memory_order_relaxed);
}

// Drops the pack opened before, even when the new one is then refused. No lock is taken, so no
// ReadEntry may run on this store meanwhile. Leases already handed out own their bytes and stay
// valid.
bool PackedContentStore::Open(std::span<const std::uint8_t> pack,
                              std::span<const std::uint8_t, 32> expected_pack_digest,
                              std::span<const std::uint8_t, kContentPackKeySize> key_mask,
                              std::span<const std::uint8_t, kContentPackKeySize> key_material,
                              std::string_view context) noexcept {
    Reset();
    openStatus_ = ContentPackStatus::kNone;
    ClearDiagnostics();
    ContentPackStatus status = ContentPackStatus::kAllocationFailed;
    try {
        status = OpenChecked(pack, expected_pack_digest, key_mask, key_material, context);
    } catch (const std::bad_alloc&) {
        status = ContentPackStatus::kAllocationFailed;
    }
    if (status != ContentPackStatus::kNone) {
        // OpenChecked may have stored the key before it failed, so the store is wiped here rather
        // than at each return there.
        Reset();
        openStatus_ = status;
        return false;
    }
    openStatus_ = ContentPackStatus::kNone;
    open_ = true;
    return true;
}

// The order of the checks is part of the contract: the digest covers the whole pack before any
// header field is used, the header's lengths are proved before they slice the pack, and the index
// is authenticated before its records are decoded.
ContentPackStatus PackedContentStore::OpenChecked(
    std::span<const std::uint8_t> pack, std::span<const std::uint8_t, 32> expected_pack_digest,
    std::span<const std::uint8_t, kContentPackKeySize> key_mask,
    std::span<const std::uint8_t, kContentPackKeySize> key_material, std::string_view context) {
    if (pack.empty()) {
        return ContentPackStatus::kPackMissing;
    }
    os::Sha256Digest digest{};
    // A digest that cannot be computed is reported as a mismatch too, so the pack is refused
    // either way.
    if (!ComputeSha256(pack, digest) || !os::ConstantTimeEquals(digest, expected_pack_digest)) {
        return ContentPackStatus::kPackHashMismatch;
    }

    if (pack.size() < kContentPackFixedSize) {
        return ContentPackStatus::kFormatInvalid;
    }
    const ContentPackHeader header = DecodeContentPackHeader(pack.first<kContentPackHeaderSize>());
    // Held in 64 bits, as is the product it is compared with. The size test above keeps the
    // subtractions from wrapping, and the index must fit before it is subtracted for the data
    // length. If 1000 bytes follow the fixed part and the index takes 300, data_length must be
    // exactly 700: neither missing nor trailing bytes pass.
    const std::uint64_t index_length = header.index_length;
    if (header.magic != kContentPackMagic || header.version != kContentPackVersion ||
        header.header_length != kContentPackHeaderSize || header.pack_id == 0 ||
        header.entry_count < 1 || header.entry_count > kContentPackMaxEntries ||
        AllZero(header.key_salt) || AllZero(header.reserved) ||
        index_length != std::uint64_t{header.entry_count} * kContentPackIndexEntrySize ||
        index_length > pack.size() - kContentPackFixedSize ||
        header.data_length != pack.size() - kContentPackFixedSize - index_length) {
        return ContentPackStatus::kFormatInvalid;
    }

    ContentPackKey key{};
    if (!DeriveContentPackKey(key_material, key_mask, context, header.key_salt, key)) {
        return ContentPackStatus::kRecoveryMaterialInvalid;
    }
    // From here the key is the store's; Reset zero-fills it on every failure.
    packKey_ = key;
    // The local copy would otherwise stay on the stack after the return.
    os::SecureZeroBytes(key);

    std::vector<std::uint8_t> index(index_length);
    const ClearOnExit clear_index(index);
    const auto ciphertext = pack.subspan(kContentPackHeaderSize, index_length);
    const auto tag =
        pack.subspan(kContentPackHeaderSize + index_length).first<kContentPackTagSize>();
    // The header goes in as additional authenticated data, so the tag vouches for its fields as
    // well as for the index.
    if (!os::DecryptAesGcm(ciphertext, pack.first(kContentPackHeaderSize), packKey_,
                           header.index_nonce, tag, index)) {
        return ContentPackStatus::kIndexAuthenticationFailed;
    }

    std::vector<ContentPackIndexEntry> records;
    const ClearRecordsOnExit clear_records(records);  // empty once moved into the store
    // Reserving up front keeps push_back from reallocating, which would free a buffer of decrypted
    // records without wiping it.
    records.reserve(header.entry_count);
    for (std::uint32_t i = 0; i < header.entry_count; ++i) {
        const auto bytes = std::span<const std::uint8_t>(index).subspan(std::size_t{i} *
                                                                        kContentPackIndexEntrySize);
        const ContentPackIndexEntry entry =
            DecodeContentPackIndexEntry(bytes.first<kContentPackIndexEntrySize>());
        if (!ValidRecord(entry, i) || !SpanInsideData(entry, header.data_length)) {
            return ContentPackStatus::kIndexInvalid;
        }
        records.push_back(entry);
    }

    const std::size_t data_start = kContentPackFixedSize + index_length;
    const auto data = pack.subspan(data_start);
    std::vector<ContentPackNonce> nonces;
    nonces.reserve(records.size() + 1);
    // The index is encrypted under the same key as the entries, so its nonce takes part in the
    // comparison. AES-GCM loses its protection when a nonce repeats under one key.
    nonces.push_back(header.index_nonce);
    for (const ContentPackIndexEntry& entry : records) {
        ContentPackNonce nonce{};
        const auto at = data.subspan(entry.offset).first<kContentPackNonceSize>();
        std::copy(at.begin(), at.end(), nonce.begin());
        if (std::find(nonces.begin(), nonces.end(), nonce) != nonces.end()) {
            return ContentPackStatus::kNonceRepeated;
        }
        nonces.push_back(nonce);
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(records.size());
    for (const ContentPackIndexEntry& entry : records) {
        spans.emplace_back(entry.offset,
                           entry.offset + entry.stored_length + kContentPackEntryOverhead);
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. A span ending at
    // 150 may be followed by one starting at 150, but not at 149; gaps between spans are allowed.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            return ContentPackStatus::kIndexInvalid;
        }
    }

    // ReadChecked searches by binary search and needs this order. It also puts equal keys side by
    // side, where the loop below refuses them.
    std::sort(records.begin(), records.end(),
              [](const ContentPackIndexEntry& a, const ContentPackIndexEntry& b) {
                  return a.key < b.key;
              });
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (records[i].key == records[i - 1].key) {
            return ContentPackStatus::kIndexInvalid;
        }
    }

    // Only the span is kept, so the caller's pack must stay alive and unchanged while the store is
    // open.
    pack_ = pack;
    records_ = std::move(records);
    keySalt_ = header.key_salt;
    dataStart_ = data_start;
    dataLength_ = header.data_length;
    packId_ = header.pack_id;
    return ContentPackStatus::kNone;
}

ContentLease PackedContentStore::ReadEntry(std::uint64_t key) const noexcept {
    // The relaxed counters are diagnostics only: they order nothing between threads, and a
    // concurrent reader may see the count and the key of different requests.
    requestCount_.fetch_add(1, std::memory_order_relaxed);
    lastRequestedKey_.store(key, std::memory_order_relaxed);
    std::vector<std::uint8_t> content;
    ContentPackStatus status = ContentPackStatus::kAllocationFailed;
    try {
        status = ReadChecked(key, content);
    } catch (const std::bad_alloc&) {
        os::SecureClearBytes(content);
        status = ContentPackStatus::kAllocationFailed;
    }
    if (status != ContentPackStatus::kNone) {
        failureCount_.fetch_add(1, std::memory_order_relaxed);
        lastFailureStatus_.store(status, std::memory_order_relaxed);
        return ContentLease(status, {});
    }
    return ContentLease(ContentPackStatus::kNone, std::move(content));
}

ContentPackStatus PackedContentStore::ReadChecked(std::uint64_t key,
                                                  std::vector<std::uint8_t>& content) const {
    if (!open_) {
        // A failed Open answers every read with its own status; with no such failure on record,
        // the pack counts as missing.
        return openStatus_ != ContentPackStatus::kNone ? openStatus_
                                                       : ContentPackStatus::kPackMissing;
    }
    const auto found = std::lower_bound(records_.begin(), records_.end(), key,
                                        [](const ContentPackIndexEntry& entry,
                                           std::uint64_t wanted) { return entry.key < wanted; });
    if (found == records_.end() || found->key != key) {
        return ContentPackStatus::kEntryMissing;
    }
    const ContentPackIndexEntry& entry = *found;
    if (entry.codec != static_cast<std::uint16_t>(ContentCodec::kStored) &&
        entry.codec != static_cast<std::uint16_t>(ContentCodec::kXpressHuffman)) {
        return ContentPackStatus::kCodecUnsupported;
    }

    std::array<std::uint8_t, kContentPackEntryAuthDataSize> auth_data{};
    // Built from the salt and this record, so the entry's tag is checked against the record that
    // was looked up, not against the ciphertext alone.
    BuildEntryAuthData(keySalt_, entry, auth_data);
    // In range because Open ran SpanInsideData on each record. With a stored_length of 100, the
    // span is the nonce, 100 bytes of ciphertext, then the tag.
    const auto span =
        pack_.subspan(dataStart_ + entry.offset, kContentPackEntryOverhead + entry.stored_length);
    const auto nonce = span.first<kContentPackNonceSize>();
    const auto ciphertext = span.subspan(kContentPackNonceSize, entry.stored_length);
    const auto tag = span.last<kContentPackTagSize>();

    std::vector<std::uint8_t> plaintext(entry.stored_length);
    if (!os::DecryptAesGcm(ciphertext, auth_data, packKey_, nonce, tag, plaintext)) {
        os::SecureClearBytes(plaintext);
        return ContentPackStatus::kEntryAuthenticationFailed;
    }
    if (entry.codec == static_cast<std::uint16_t>(ContentCodec::kXpressHuffman)) {
        // The compressed form is clear text too, and is wiped whether or not decompression
        // succeeds.
        const ClearOnExit clear_plaintext(plaintext);
        os::XpressHuffmanError error = os::XpressHuffmanError::kNone;
        if (!os::DecompressXpressHuffman(plaintext, entry.content_length, content, error)) {
            os::SecureClearBytes(content);
            return error == os::XpressHuffmanError::kAllocationFailed
                       ? ContentPackStatus::kAllocationFailed
                       : ContentPackStatus::kDecompressionFailed;
        }
    } else {
        // Moves the buffer, so no second clear copy is left to wipe.
        content = std::move(plaintext);
    }

    // Open does not compare the two lengths of a record. A stored entry with stored_length 100 and
    // content_length 120 gets through it and is refused here.
    if (content.size() != entry.content_length) {
        os::SecureClearBytes(content);
        return ContentPackStatus::kIndexInvalid;
    }
    os::Sha256Digest digest{};
    // Compares the final, unpacked content with the digest from the authenticated index; on a
    // mismatch the content is wiped and none reaches the lease.
    if (!ComputeSha256(content, digest) || !os::ConstantTimeEquals(digest, entry.digest)) {
        os::SecureClearBytes(content);
        return ContentPackStatus::kEntryHashMismatch;
    }
    return ContentPackStatus::kNone;
}

}  // namespace vorelix::content
