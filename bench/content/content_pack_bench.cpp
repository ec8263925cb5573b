// ReadEntry of a 1 MiB entry against the work it cannot avoid, measured in one run:
// - a stored entry against OpenSSL AES-256-GCM decryption plus SHA-256 of the same bytes
//   (target: within 1.2x);
// - an XPRESS Huffman entry of 1 MiB of JSON against zlib inflating the same text compressed at
//   level 6, plus the same decryption and hash (target: within 1.5x). The counters give the
//   encoded sizes of both codecs.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/packed_content_store.h"
#include "content/writer/xpress_huffman_encoder.h"
#include "tests/unit/content/test_content_pack.h"

namespace {

using vorelix::content::ContentLease;
using vorelix::content::PackedContentStore;
namespace t = vorelix::content::testing;

constexpr std::size_t kEntrySize = 1 << 20;
constexpr std::uint64_t kKey = 0x42;

// Records of a scenario catalogue, as the pack's JSON entries hold, until 1 MiB is reached.
std::vector<std::uint8_t> JsonText() {
    std::string text = "[";
    for (std::uint32_t i = 0; text.size() < kEntrySize - 200; ++i) {
        text += "{\"id\":\"scenario-" + std::to_string(i) + "\",\"map\":\"de_" +
                (i % 3 == 0   ? "mirage"
                 : i % 3 == 1 ? "inferno"
                              : "nuke") +
                "\",\"position\":[" + std::to_string((i * 7919) % 4096) + "." +
                std::to_string(i % 100) + "," + std::to_string((i * 104729) % 4096) + ",-" +
                std::to_string(i % 512) + "],\"difficulty\":" + std::to_string(i % 5) +
                ",\"tags\":[\"entry\",\"" + (i % 2 ? "long" : "short") + "\"]},";
    }
    text.back() = ']';
    text.resize(kEntrySize, ' ');
    return {text.begin(), text.end()};
}

// The entry's own ciphertext, nonce and tag, and the key, as the yardsticks decrypt them.
struct Fixture {
    t::TestPack pack;
    PackedContentStore store;
    std::vector<std::uint8_t> content;
    std::vector<std::uint8_t> ciphertext;
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> tag;
    std::vector<std::uint8_t> auth_data;
    vorelix::content::ContentPackKey key{};

    Fixture(std::vector<std::uint8_t> bytes, std::uint16_t codec, std::vector<std::uint8_t> stored)
        : content(std::move(bytes)) {
        t::TestEntry entry{.key = kKey, .content = content, .codec = codec};
        entry.stored = stored;
        pack = t::BuildTestPack({.entries = {entry}});
        pack.OpenIn(store);
        const std::size_t data = vorelix::content::kContentPackFixedSize + 64;
        nonce.assign(pack.bytes.begin() + data, pack.bytes.begin() + data + 12);
        ciphertext.assign(pack.bytes.begin() + data + 12,
                          pack.bytes.begin() + data + 12 + stored.size());
        tag.assign(pack.bytes.end() - 16, pack.bytes.end());
        vorelix::content::ContentPackIndexEntry record{
            .ordinal = 0,
            .key = kKey,
            .kind = 1,
            .codec = codec,
            .offset = 0,
            .stored_length = static_cast<std::uint32_t>(stored.size()),
            .content_length = static_cast<std::uint32_t>(content.size()),
            .digest = {}};
        EVP_Digest(content.data(), content.size(), record.digest.data(), nullptr, EVP_sha256(),
                   nullptr);
        auth_data.resize(vorelix::content::kContentPackEntryAuthDataSize);
        vorelix::content::ContentPackSalt salt{};
        salt.fill(0x5A);  // the test builder's salt
        vorelix::content::BuildEntryAuthData(
            salt, record,
            std::span<std::uint8_t, vorelix::content::kContentPackEntryAuthDataSize>(auth_data));
        vorelix::content::DeriveContentPackKey(pack.keys.material, pack.keys.mask,
                                               pack.keys.context, salt, key);
    }
};

Fixture& Stored() {
    static Fixture fixture(t::TestPattern(kEntrySize, 7), 0, t::TestPattern(kEntrySize, 7));
    return fixture;
}

Fixture& Compressed() {
    static Fixture fixture = [] {
        std::vector<std::uint8_t> json = JsonText();
        std::vector<std::uint8_t> stored = vorelix::content::CompressXpressHuffman(json);
        return Fixture(std::move(json), 1, std::move(stored));
    }();
    return fixture;
}

std::vector<std::uint8_t> Deflate6(const std::vector<std::uint8_t>& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, text.data(), static_cast<uLong>(text.size()), 6);
    out.resize(size);
    return out;
}

// OpenSSL directly: decrypt and check the tag.
bool Decrypt(const Fixture& f, std::vector<std::uint8_t>& plaintext) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, f.key.data(),
                                 f.nonce.data()) == 1 &&
              EVP_DecryptUpdate(context, nullptr, &written, f.auth_data.data(),
                                static_cast<int>(f.auth_data.size())) == 1 &&
              EVP_DecryptUpdate(context, plaintext.data(), &written, f.ciphertext.data(),
                                static_cast<int>(f.ciphertext.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16,
                                  const_cast<std::uint8_t*>(f.tag.data())) == 1 &&
              EVP_DecryptFinal_ex(context, plaintext.data() + plaintext.size(), &written) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

void BM_ReadEntryStored1MiB(benchmark::State& state) {
    Fixture& f = Stored();
    for (auto _ : state) {
        ContentLease lease = f.store.ReadEntry(kKey);
        if (!lease.Ok()) {
            state.SkipWithError("the stored entry did not read");
            return;
        }
        benchmark::DoNotOptimize(lease.Bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ReadEntryStored1MiB);

void BM_OpenSslGcmAndSha256_1MiB(benchmark::State& state) {
    Fixture& f = Stored();
    for (auto _ : state) {
        std::vector<std::uint8_t> plaintext(f.ciphertext.size());
        std::uint8_t digest[32];
        if (!Decrypt(f, plaintext) || EVP_Digest(plaintext.data(), plaintext.size(), digest,
                                                 nullptr, EVP_sha256(), nullptr) != 1) {
            state.SkipWithError("OpenSSL refused the entry");
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_OpenSslGcmAndSha256_1MiB);

void BM_ReadEntryXpressJson1MiB(benchmark::State& state) {
    Fixture& f = Compressed();
    for (auto _ : state) {
        ContentLease lease = f.store.ReadEntry(kKey);
        if (!lease.Ok()) {
            state.SkipWithError("the compressed entry did not read (is the codec in place?)");
            return;
        }
        benchmark::DoNotOptimize(lease.Bytes().data());
    }
    state.counters["encoded_bytes"] = static_cast<double>(f.ciphertext.size());
    state.counters["zlib6_bytes"] = static_cast<double>(Deflate6(f.content).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ReadEntryXpressJson1MiB);

// The same text as zlib's level-6 stream, enciphered as an entry: decrypt, inflate, hash.
void BM_ZlibInflateGcmAndSha256Json1MiB(benchmark::State& state) {
    Fixture& f = Compressed();
    const std::vector<std::uint8_t> deflated = Deflate6(f.content);
    Fixture zlib_entry(f.content, 0, deflated);  // zlib's stream, enciphered as an entry
    for (auto _ : state) {
        std::vector<std::uint8_t> plaintext(zlib_entry.ciphertext.size());
        std::uint8_t digest[32];
        if (!Decrypt(zlib_entry, plaintext)) {
            state.SkipWithError("OpenSSL refused the entry");
            return;
        }
        std::vector<std::uint8_t> text(kEntrySize);
        uLongf size = static_cast<uLongf>(text.size());
        if (uncompress(text.data(), &size, plaintext.data(),
                       static_cast<uLong>(plaintext.size())) != Z_OK ||
            size != text.size() ||
            EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) {
            state.SkipWithError("zlib refused the text");
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.counters["zlib6_bytes"] = static_cast<double>(deflated.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ZlibInflateGcmAndSha256Json1MiB);

}  // namespace

BENCHMARK_MAIN();
