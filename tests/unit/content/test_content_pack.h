#pragma once
// Packs built inside a test, on the format header and os/'s AES-GCM: every field can be set to
// a wrong value before the pack is encrypted and digested, so each check of the store can be
// reached on its own. Keys come from a fixed test pattern, never from a real pack's pieces.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "content/content_pack_format.h"
#include "content/content_pack_key.h"
#include "content/packed_content_store.h"
#include "os/aes_gcm.h"
#include "os/sha256.h"

namespace vorelix::content::testing {

struct TestEntry {
    std::uint64_t key = 0;
    std::vector<std::uint8_t> content = {};
    std::uint16_t kind = 1;
    std::uint16_t codec = 0;
    // What is encrypted into the pack; the content when unset.
    std::optional<std::vector<std::uint8_t>> stored = std::nullopt;
    // Where the entry's span begins in the data area; right after the previous one when unset.
    std::optional<std::uint64_t> offset = std::nullopt;
    // Distinct for every entry when unset.
    std::optional<ContentPackNonce> nonce = std::nullopt;
    // Record fields as written into the index (and the entry's authenticated data).
    std::optional<std::uint32_t> ordinal = std::nullopt;
    std::optional<std::uint32_t> stored_length = std::nullopt;
    std::optional<std::uint32_t> content_length = std::nullopt;
    std::optional<os::Sha256Digest> digest = std::nullopt;
};

struct TestPackSpec {
    std::vector<TestEntry> entries = {};
    // The data area's size; the end of the last span when unset. Spans that do not fit are
    // left out of the bytes (their records stay).
    std::optional<std::uint64_t> data_area_size = std::nullopt;
    ContentPackNonce index_nonce = {0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D,
                                    0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D};
    // Runs on the filled-in header before it is written and authenticated.
    std::function<void(ContentPackHeader&)> edit_header = nullptr;
};

struct TestKeyPieces {
    std::array<std::uint8_t, kContentPackKeySize> material{};
    std::array<std::uint8_t, kContentPackKeySize> mask{};
    std::string_view context = "test context";

    TestKeyPieces() {
        for (std::size_t i = 0; i < kContentPackKeySize; ++i) {
            material[i] = static_cast<std::uint8_t>(0x40 + i * 3);
            mask[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 7));
        }
    }
};

struct TestPack {
    std::vector<std::uint8_t> bytes;
    os::Sha256Digest digest{};
    TestKeyPieces keys;

    // After the bytes were changed on purpose: the digest the caller would compile in.
    void Redigest() { os::Sha256::Compute(bytes, digest); }

    bool OpenIn(PackedContentStore& store) const {
        return store.Open(bytes, digest, keys.mask, keys.material, keys.context);
    }
};

inline std::vector<std::uint8_t> TestBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// `size` bytes of a pattern that differs for every seed.
inline std::vector<std::uint8_t> TestPattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

inline TestPack BuildTestPack(const TestPackSpec& spec) {
    TestPack pack;
    ContentPackHeader header;
    header.entry_count = static_cast<std::uint32_t>(spec.entries.size());
    header.index_length =
        header.entry_count * static_cast<std::uint32_t>(kContentPackIndexEntrySize);
    header.pack_id = 0x1122334455667788ULL;
    header.key_salt.fill(0x5A);
    header.reserved.fill(0xC3);
    header.index_nonce = spec.index_nonce;

    struct Placed {
        ContentPackIndexEntry record;
        std::vector<std::uint8_t> stored;
        ContentPackNonce nonce;
    };
    std::vector<Placed> placed;
    std::uint64_t next_offset = 0;
    std::uint64_t area_end = 0;
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const TestEntry& entry = spec.entries[i];
        Placed p;
        p.stored = entry.stored.value_or(entry.content);
        p.record.ordinal = entry.ordinal.value_or(static_cast<std::uint32_t>(i));
        p.record.key = entry.key;
        p.record.kind = entry.kind;
        p.record.codec = entry.codec;
        p.record.offset = entry.offset.value_or(next_offset);
        p.record.stored_length =
            entry.stored_length.value_or(static_cast<std::uint32_t>(p.stored.size()));
        p.record.content_length =
            entry.content_length.value_or(static_cast<std::uint32_t>(entry.content.size()));
        if (entry.digest) {
            p.record.digest = *entry.digest;
        } else {
            os::Sha256::Compute(entry.content, p.record.digest);
        }
        p.nonce = entry.nonce.value_or(ContentPackNonce{0xE0, static_cast<std::uint8_t>(i),
                                                        static_cast<std::uint8_t>(i >> 8)});
        next_offset = p.record.offset + kContentPackEntryOverhead + p.stored.size();
        area_end = std::max(area_end, next_offset);
        placed.push_back(std::move(p));
    }
    const std::uint64_t area_size = spec.data_area_size.value_or(area_end);
    header.data_length = area_size;
    if (spec.edit_header) {
        spec.edit_header(header);
    }

    ContentPackKey key{};
    DeriveContentPackKey(pack.keys.material, pack.keys.mask, pack.keys.context, header.key_salt,
                         key);

    std::array<std::uint8_t, kContentPackHeaderSize> header_bytes{};
    EncodeContentPackHeader(header, header_bytes);
    std::vector<std::uint8_t> index(placed.size() * kContentPackIndexEntrySize);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EncodeContentPackIndexEntry(placed[i].record, std::span(index)
                                                          .subspan(i * kContentPackIndexEntrySize)
                                                          .first<kContentPackIndexEntrySize>());
    }
    std::vector<std::uint8_t> index_ciphertext(index.size());
    std::array<std::uint8_t, kContentPackTagSize> index_tag{};
    os::EncryptAesGcm(index, header_bytes, key, header.index_nonce, index_ciphertext, index_tag);

    std::vector<std::uint8_t> data(area_size, 0xEE);
    for (const Placed& p : placed) {
        const std::uint64_t end = p.record.offset + kContentPackEntryOverhead + p.stored.size();
        if (end > data.size()) {
            continue;
        }
        std::array<std::uint8_t, kContentPackEntryAuthDataSize> auth_data{};
        BuildEntryAuthData(header.key_salt, p.record, auth_data);
        const auto span = std::span(data).subspan(p.record.offset, end - p.record.offset);
        std::copy(p.nonce.begin(), p.nonce.end(), span.begin());
        os::EncryptAesGcm(p.stored, auth_data, key, p.nonce,
                          span.subspan(kContentPackNonceSize, p.stored.size()),
                          span.last<kContentPackTagSize>());
    }

    pack.bytes.assign(header_bytes.begin(), header_bytes.end());
    pack.bytes.insert(pack.bytes.end(), index_ciphertext.begin(), index_ciphertext.end());
    pack.bytes.insert(pack.bytes.end(), index_tag.begin(), index_tag.end());
    pack.bytes.insert(pack.bytes.end(), data.begin(), data.end());
    pack.Redigest();
    return pack;
}

}  // namespace vorelix::content::testing
