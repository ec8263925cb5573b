#pragma once
// The layout of a content pack ("ContentPack V1"), shared by the store that reads packs and the
// writer that builds them. All multi-byte integers are little-endian and are read and written
// byte by byte, so a pack needs no alignment.
//
//   0-79    header (ContentPackHeader)
//   80-     the index: entry count records of 64 bytes, AES-256-GCM ciphertext
//   next 16 the index's tag; the authenticated data is the header's 80 bytes
//   rest    the data area: per entry its 12-byte nonce, the ciphertext, its 16-byte tag
//
// The functions here only move fields to and from bytes; the rules a reader enforces (counts,
// lengths, spans, nonces) are the store's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/sha256.h"

namespace vorelix::content {

inline constexpr std::array<std::uint8_t, 8> kContentPackMagic = {'V', 'R', 'L', 'X',
                                                                  'C', 'P', 'K', '1'};
inline constexpr std::uint16_t kContentPackVersion = 1;
inline constexpr std::size_t kContentPackHeaderSize = 80;
inline constexpr std::size_t kContentPackIndexTagSize = 16;
// Header and index tag: the size of a pack with an empty index.
inline constexpr std::size_t kContentPackFixedSize =
    kContentPackHeaderSize + kContentPackIndexTagSize;
inline constexpr std::size_t kContentPackIndexEntrySize = 64;
inline constexpr std::uint32_t kContentPackMaxEntries = 1024;
inline constexpr std::uint32_t kContentPackMaxEntryLength = 4 * 1024 * 1024;
inline constexpr std::size_t kContentPackNonceSize = 12;
inline constexpr std::size_t kContentPackTagSize = 16;
// Nonce and tag around each entry's ciphertext in the data area.
inline constexpr std::size_t kContentPackEntryOverhead =
    kContentPackNonceSize + kContentPackTagSize;
inline constexpr std::size_t kContentPackEntryAuthDataSize = 80;
inline constexpr std::size_t kContentPackKeySize = 32;
inline constexpr std::size_t kContentPackSaltSize = 16;

// Carried into each entry's authenticated data; the store does not otherwise read it.
enum class ContentKind : std::uint16_t {
    kText = 1,  // JSON, JSONC or plain text
    kKv3 = 2,
    kGzip = 3,
    kOther = 4,
};

enum class ContentCodec : std::uint16_t {
    kStored = 0,
    kXpressHuffman = 1,  // the raw LZ77+Huffman stream, no framing
};

using ContentPackSalt = std::array<std::uint8_t, kContentPackSaltSize>;
using ContentPackNonce = std::array<std::uint8_t, kContentPackNonceSize>;
using ContentPackKey = std::array<std::uint8_t, kContentPackKeySize>;

struct ContentPackHeader {
    std::array<std::uint8_t, 8> magic = kContentPackMagic;
    std::uint16_t version = kContentPackVersion;
    std::uint16_t header_length = kContentPackHeaderSize;
    std::uint32_t entry_count = 0;
    std::uint32_t index_length = 0;
    std::uint64_t data_length = 0;
    std::uint64_t pack_id = 0;
    ContentPackSalt key_salt{};
    std::array<std::uint8_t, 16> reserved{};
    ContentPackNonce index_nonce{};
};

struct ContentPackIndexEntry {
    std::uint32_t ordinal = 0;
    std::uint64_t key = 0;
    std::uint16_t kind = 0;
    std::uint16_t codec = 0;
    std::uint64_t offset = 0;  // from the start of the data area
    std::uint32_t stored_length = 0;
    std::uint32_t content_length = 0;
    os::Sha256Digest digest{};  // of the content after decompression
};

ContentPackHeader DecodeContentPackHeader(
    std::span<const std::uint8_t, kContentPackHeaderSize> bytes) noexcept;
void EncodeContentPackHeader(const ContentPackHeader& header,
                             std::span<std::uint8_t, kContentPackHeaderSize> bytes) noexcept;

ContentPackIndexEntry DecodeContentPackIndexEntry(
    std::span<const std::uint8_t, kContentPackIndexEntrySize> bytes) noexcept;
void EncodeContentPackIndexEntry(
    const ContentPackIndexEntry& entry,
    std::span<std::uint8_t, kContentPackIndexEntrySize> bytes) noexcept;

// An entry's authenticated data: the pack's key salt, the record's fields but the digest
// (little-endian, in record order), then the digest.
void BuildEntryAuthData(const ContentPackSalt& salt, const ContentPackIndexEntry& entry,
                        std::span<std::uint8_t, kContentPackEntryAuthDataSize> bytes) noexcept;

}  // namespace vorelix::content
