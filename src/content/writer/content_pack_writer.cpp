#include "content/writer/content_pack_writer.h"

#include <algorithm>
#include <unordered_map>

#include "content/content_digest.h"
#include "content/content_key.h"
#include "content/content_pack_key.h"
#include "content/writer/xpress_huffman_encoder.h"
#include "os/aes_gcm.h"
#include "os/random_source.h"
#include "os/secure_bytes.h"
#include "os/xpress_huffman.h"

namespace vorelix::content {
namespace {

// A working random source repeats a value this many times in a row with no real chance; a
// source that does is broken, and the plan fails rather than loop.
constexpr int kRandomAttempts = 16;

bool AllZero(std::span<const std::uint8_t> bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Fills `bytes` with random bytes that `acceptable` takes.
template <typename Acceptable>
bool DrawRandom(std::span<std::uint8_t> bytes, Acceptable acceptable) {
    for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
        if (!os::FillRandomBytes(bytes)) {
            return false;
        }
        if (acceptable()) {
            return true;
        }
    }
    return false;
}

bool EndsWith(std::string_view text, std::string_view ending) noexcept {
    if (text.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
        return lower == b;
    });
}

// Codec 1 only when it is smaller and its stream reads back to the very bytes: a fault of the
// encoder fails the build here, not a read in the plug-in.
bool ChooseCodec(const ContentPackSource& source, ContentPackPlanEntry& entry, std::string& error) {
    std::vector<std::uint8_t> encoded = CompressXpressHuffman(source.bytes);
    if (encoded.empty() || encoded.size() >= source.bytes.size()) {
        entry.record.codec = static_cast<std::uint16_t>(ContentCodec::kStored);
        entry.stored = source.bytes;
        return true;
    }
    std::vector<std::uint8_t> decoded;
    os::XpressHuffmanError decode_error = os::XpressHuffmanError::kNone;
    if (!os::DecompressXpressHuffman(encoded, source.bytes.size(), decoded, decode_error) ||
        decoded != source.bytes) {
        error = source.path + ": the XPRESS Huffman stream made for it does not decode back (" +
                std::string(os::XpressHuffmanErrorName(decode_error)) + ").";
        return false;
    }
    entry.record.codec = static_cast<std::uint16_t>(ContentCodec::kXpressHuffman);
    entry.stored = std::move(encoded);
    return true;
}

// Every nonce differs from the index's and from each other.
bool DrawNonces(ContentPackPlan& plan) {
    std::vector<const ContentPackNonce*> taken;
    taken.reserve(plan.entries.size() + 1);
    taken.push_back(&plan.header.index_nonce);
    for (ContentPackPlanEntry& entry : plan.entries) {
        const bool drawn = DrawRandom(entry.nonce, [&] {
            return std::none_of(taken.begin(), taken.end(), [&](const ContentPackNonce* other) {
                return *other == entry.nonce;
            });
        });
        if (!drawn) {
            return false;
        }
        taken.push_back(&entry.nonce);
    }
    return true;
}

// Owns the derived key and zero-fills it on every way out.
struct ClearedKey {
    ContentPackKey key{};
    ~ClearedKey() { os::SecureZeroBytes(key); }
};

struct ClearedBuffer {
    std::vector<std::uint8_t> bytes;
    ~ClearedBuffer() { os::SecureClearBytes(bytes); }
};

}  // namespace

ContentPackKeyPieces::~ContentPackKeyPieces() {
    os::SecureZeroBytes(material);
    os::SecureZeroBytes(mask);
    os::SecureZeroBytes(std::span(reinterpret_cast<std::uint8_t*>(context.data()), context.size()));
}

ContentKind ContentKindOfPath(std::string_view path) noexcept {
    if (EndsWith(path, ".json") || EndsWith(path, ".jsonc") || EndsWith(path, ".txt")) {
        return ContentKind::kText;
    }
    if (EndsWith(path, ".kv3")) {
        return ContentKind::kKv3;
    }
    if (EndsWith(path, ".gz")) {
        return ContentKind::kGzip;
    }
    return ContentKind::kOther;
}

bool PlanContentPack(std::span<const ContentPackSource> sources, ContentPackPlan& plan,
                     std::string& error) {
    plan = ContentPackPlan{};
    error.clear();
    if (sources.empty()) {
        error = "The pack needs at least one file.";
        return false;
    }
    if (sources.size() > kContentPackMaxEntries) {
        error = "The pack holds at most 1024 files, not " + std::to_string(sources.size()) + ".";
        return false;
    }
    std::unordered_map<std::uint64_t, const std::string*> paths_by_key;
    for (const ContentPackSource& source : sources) {
        const ContentKey key = MakeContentKey(source.path);
        if (key.status != ContentKeyStatus::kValid) {
            error = source.path + ": not a valid content path (scripts/ai/_v/...).";
            return false;
        }
        if (const auto [at, added] = paths_by_key.emplace(key.key, &source.path); !added) {
            error = source.path + ": repeats the content key of " + *at->second + ".";
            return false;
        }
        if (source.bytes.empty()) {
            error = source.path + ": the file is empty.";
            return false;
        }
        if (source.bytes.size() > kContentPackMaxEntryLength) {
            error = source.path + ": the file is larger than 4 MiB.";
            return false;
        }
        ContentPackPlanEntry& entry = plan.entries.emplace_back();
        entry.path = source.path;
        entry.record.key = key.key;
        entry.record.kind = static_cast<std::uint16_t>(ContentKindOfPath(source.path));
        entry.record.content_length = static_cast<std::uint32_t>(source.bytes.size());
        if (!ComputeSha256(source.bytes, entry.record.digest)) {
            error = source.path + ": its SHA-256 could not be computed.";
            return false;
        }
        if (!ChooseCodec(source, entry, error)) {
            return false;
        }
        entry.record.stored_length = static_cast<std::uint32_t>(entry.stored.size());
    }
    std::sort(plan.entries.begin(), plan.entries.end(),
              [](const ContentPackPlanEntry& a, const ContentPackPlanEntry& b) {
                  return a.record.key < b.record.key;
              });
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        ContentPackIndexEntry& record = plan.entries[i].record;
        record.ordinal = static_cast<std::uint32_t>(i);
        record.offset = offset;
        offset += kContentPackEntryOverhead + record.stored_length;
    }

    ContentPackHeader& header = plan.header;
    header.entry_count = static_cast<std::uint32_t>(plan.entries.size());
    header.index_length =
        header.entry_count * static_cast<std::uint32_t>(kContentPackIndexEntrySize);
    header.data_length = offset;
    std::array<std::uint8_t, 8> id{};
    const bool drawn = DrawRandom(id, [&] { return !AllZero(id); }) &&
                       DrawRandom(header.key_salt, [&] { return !AllZero(header.key_salt); }) &&
                       DrawRandom(header.reserved, [&] { return !AllZero(header.reserved); }) &&
                       os::FillRandomBytes(header.index_nonce) && DrawNonces(plan);
    if (!drawn) {
        error = "The system's random source failed.";
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        header.pack_id |= std::uint64_t{id[i]} << (8 * i);
    }
    return true;
}

bool AssembleContentPack(const ContentPackPlan& plan, const ContentPackKeyPieces& pieces,
                         std::vector<std::uint8_t>& pack, os::Sha256Digest& digest,
                         std::string& error) {
    error.clear();
    pack.clear();
    ClearedKey key;
    if (!DeriveContentPackKey(pieces.material, pieces.mask, pieces.context, plan.header.key_salt,
                              key.key)) {
        error = "The pack key could not be derived.";
        return false;
    }
    const std::size_t index_length = plan.entries.size() * kContentPackIndexEntrySize;
    const std::size_t data_start = kContentPackFixedSize + index_length;
    pack.assign(data_start + plan.header.data_length, 0);
    const auto header_bytes = std::span(pack).first<kContentPackHeaderSize>();
    EncodeContentPackHeader(plan.header, header_bytes);

    ClearedBuffer index;
    index.bytes.resize(index_length);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        EncodeContentPackIndexEntry(plan.entries[i].record,
                                    std::span(index.bytes)
                                        .subspan(i * kContentPackIndexEntrySize)
                                        .first<kContentPackIndexEntrySize>());
    }
    const auto index_out = std::span(pack).subspan(kContentPackHeaderSize, index_length);
    const auto index_tag = std::span(pack)
                               .subspan(kContentPackHeaderSize + index_length)
                               .first<kContentPackIndexTagSize>();
    if (!os::EncryptAesGcm(index.bytes, header_bytes, key.key, plan.header.index_nonce, index_out,
                           index_tag)) {
        error = "The pack's index could not be enciphered.";
        return false;
    }

    const auto data = std::span(pack).subspan(data_start);
    for (const ContentPackPlanEntry& entry : plan.entries) {
        const ContentPackIndexEntry& record = entry.record;
        const std::uint64_t span_length = kContentPackEntryOverhead + entry.stored.size();
        if (record.offset > data.size() || span_length > data.size() - record.offset) {
            continue;  // a span the plan names outside the data area
        }
        const auto out = data.subspan(record.offset, span_length);
        std::copy(entry.nonce.begin(), entry.nonce.end(), out.begin());
        std::array<std::uint8_t, kContentPackEntryAuthDataSize> auth{};
        BuildEntryAuthData(plan.header.key_salt, record, auth);
        if (!os::EncryptAesGcm(entry.stored, auth, key.key, entry.nonce,
                               out.subspan(kContentPackNonceSize, entry.stored.size()),
                               out.last<kContentPackTagSize>())) {
            error = entry.path + ": could not be enciphered.";
            return false;
        }
    }
    if (!ComputeSha256(pack, digest)) {
        error = "The pack's SHA-256 could not be computed.";
        return false;
    }
    return true;
}

bool WriteContentPack(std::span<const ContentPackSource> sources,
                      const ContentPackKeyPieces& pieces, ContentPackPlan& plan,
                      std::vector<std::uint8_t>& pack, os::Sha256Digest& digest,
                      std::string& error) {
    return PlanContentPack(sources, plan, error) &&
           AssembleContentPack(plan, pieces, pack, digest, error);
}

}  // namespace vorelix::content
