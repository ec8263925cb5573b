#include "content/writer/content_pack_writer.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "os/random_source.h"

namespace vorelix::content {
namespace {

ContentPackSource Source(std::string path, std::vector<std::uint8_t> bytes) {
    return {std::move(path), std::move(bytes)};
}

std::vector<std::uint8_t> Text(std::string_view text) {
    return {text.begin(), text.end()};
}

ContentPackKeyPieces TestPieces() {
    ContentPackKeyPieces pieces;
    for (std::size_t i = 0; i < pieces.material.size(); ++i) {
        pieces.material[i] = static_cast<std::uint8_t>(i * 5 + 1);
        pieces.mask[i] = static_cast<std::uint8_t>(0x5A ^ i);
    }
    pieces.context = "writer test";
    return pieces;
}

// Serves a fixed script of bytes, then repeats its last byte; a test of what the writer does
// with what the source gives.
class ScriptedRandomSource final : public os::RandomSource {
  public:
    explicit ScriptedRandomSource(std::vector<std::uint8_t> script) : script_(std::move(script)) {}
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        for (std::uint8_t& byte : bytes) {
            byte = at_ < script_.size() ? script_[at_++] : script_.back();
        }
        return true;
    }

  private:
    std::vector<std::uint8_t> script_;
    std::size_t at_ = 0;
};

TEST(ContentKindOfPathTest, TheExtensionGivesTheKind) {
    const struct {
        const char* path;
        ContentKind kind;
    } cases[] = {
        {"scripts/ai/_v/00/0000000000000101.jsonc", ContentKind::kText},
        {"scripts/ai/_v/10/a.JSON", ContentKind::kText},
        {"scripts/ai/_v/10/preaim/de_dust2/a.txt", ContentKind::kText},
        {"scripts/ai/_v/20/nades/trees/a.kv3", ContentKind::kKv3},
        {"scripts/ai/_v/10/sniper/x/replays/a.json.gz", ContentKind::kGzip},
        {"scripts/ai/_v/10/a.png", ContentKind::kOther},
        {"scripts/ai/_v/10/json", ContentKind::kOther},
        {"scripts/ai/_v/10/a.json.bak", ContentKind::kOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentKindOfPath(c.path), c.kind) << c.path;
    }
}

TEST(ContentPackWriterTest, EveryEntryReadsBackFromThePackItWrites) {
    std::vector<std::uint8_t> incompressible(5000);
    ASSERT_TRUE(os::FillRandomBytes(incompressible));
    const std::vector<ContentPackSource> sources = {
        Source("scripts/ai/_v/a/one-byte.txt", {0x7F}),
        Source("scripts/ai/_v/a/long-run.json", std::vector<std::uint8_t>(200000, '{')),
        Source("scripts/ai/_v/a/random.bin", incompressible),
        Source("scripts/ai/_v/a/limit.kv3", std::vector<std::uint8_t>(4 * 1024 * 1024, 'k')),
    };
    const ContentPackKeyPieces pieces = TestPieces();
    ContentPackPlan plan;
    std::vector<std::uint8_t> pack;
    os::Sha256Digest digest{};
    std::string error;
    ASSERT_TRUE(WriteContentPack(sources, pieces, plan, pack, digest, error)) << error;

    PackedContentStore store;
    ASSERT_TRUE(store.Open(pack, digest, pieces.mask, pieces.material, pieces.context))
        << ContentPackStatusName(store.OpenStatus());
    EXPECT_EQ(store.EntryCount(), sources.size());
    EXPECT_EQ(store.PackId(), plan.header.pack_id);
    for (const ContentPackSource& source : sources) {
        const ContentLease lease = store.ReadEntry(MakeContentKey(source.path).key);
        ASSERT_TRUE(lease.Ok()) << source.path << ": " << ContentPackStatusName(lease.Status());
        EXPECT_TRUE(std::equal(lease.Bytes().begin(), lease.Bytes().end(), source.bytes.begin(),
                               source.bytes.end()))
            << source.path;
    }
    const auto codec_of = [&](std::string_view path) {
        const auto entry = std::find_if(plan.entries.begin(), plan.entries.end(),
                                        [&](const auto& e) { return e.path == path; });
        return entry == plan.entries.end() ? 0xFFFF : entry->record.codec;
    };
    // A long run shrinks; random bytes and a single byte never do, so they are stored.
    EXPECT_EQ(codec_of("scripts/ai/_v/a/long-run.json"), 1);
    EXPECT_EQ(codec_of("scripts/ai/_v/a/limit.kv3"), 1);
    EXPECT_EQ(codec_of("scripts/ai/_v/a/one-byte.txt"), 0);
    EXPECT_EQ(codec_of("scripts/ai/_v/a/random.bin"), 0);
    for (const ContentPackPlanEntry& entry : plan.entries) {
        if (entry.record.codec == static_cast<std::uint16_t>(ContentCodec::kXpressHuffman)) {
            EXPECT_LT(entry.record.stored_length, entry.record.content_length) << entry.path;
        } else {
            EXPECT_EQ(entry.record.stored_length, entry.record.content_length) << entry.path;
        }
    }
}

TEST(ContentPackWriterTest, PlansRecordsInKeyOrderWithTouchingSpansAndConsistentLengths) {
    std::vector<ContentPackSource> sources;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(Source("scripts/ai/_v/f" + std::to_string(i) + ".txt",
                                 Text(std::string(static_cast<std::size_t>(i + 1), 'a' + i % 26))));
    }
    ContentPackPlan plan;
    std::string error;
    ASSERT_TRUE(PlanContentPack(sources, plan, error)) << error;
    ASSERT_EQ(plan.entries.size(), sources.size());
    const ContentPackHeader& header = plan.header;
    EXPECT_EQ(header.entry_count, sources.size());
    EXPECT_EQ(header.index_length, sources.size() * kContentPackIndexEntrySize);
    EXPECT_NE(header.pack_id, 0u);
    EXPECT_FALSE(std::all_of(header.key_salt.begin(), header.key_salt.end(),
                             [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(std::all_of(header.reserved.begin(), header.reserved.end(),
                             [](std::uint8_t b) { return b == 0; }));
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ContentPackIndexEntry& record = plan.entries[i].record;
        EXPECT_EQ(record.ordinal, i);
        EXPECT_EQ(record.offset, offset);
        if (i > 0) {
            EXPECT_LT(plan.entries[i - 1].record.key, record.key);
        }
        offset += kContentPackEntryOverhead + record.stored_length;
    }
    EXPECT_EQ(header.data_length, offset);
}

TEST(ContentPackWriterTest, RedrawsANonceTheIndexOrAnotherEntryAlreadyHas) {
    // Id, salt and reserved take bytes 1-40; then the index nonce (all 7s), then nonces that
    // first repeat it and each other before they differ.
    std::vector<std::uint8_t> script;
    for (int i = 0; i < 40; ++i) {
        script.push_back(static_cast<std::uint8_t>(i + 1));
    }
    const auto nonce = [&](std::uint8_t value) { script.insert(script.end(), 12, value); };
    nonce(7);  // the index's
    nonce(7);  // entry 0: the index's again, redrawn
    nonce(8);  // entry 0
    nonce(8);  // entry 1: entry 0's, redrawn
    nonce(7);  // entry 1: the index's, redrawn
    nonce(9);  // entry 1
    ScriptedRandomSource source(script);
    os::ScopedRandomOverride scoped(source);

    const std::vector<ContentPackSource> sources = {Source("scripts/ai/_v/a.txt", Text("a")),
                                                    Source("scripts/ai/_v/b.txt", Text("b"))};
    ContentPackPlan plan;
    std::string error;
    ASSERT_TRUE(PlanContentPack(sources, plan, error)) << error;
    std::set<ContentPackNonce> nonces = {plan.header.index_nonce};
    for (const ContentPackPlanEntry& entry : plan.entries) {
        nonces.insert(entry.nonce);
    }
    EXPECT_EQ(nonces.size(), 3u);
    ContentPackNonce sevens;
    sevens.fill(7);
    EXPECT_EQ(plan.header.index_nonce, sevens);
}

TEST(ContentPackWriterTest, ARandomSourceThatOnlyRepeatsFailsThePlan) {
    ScriptedRandomSource zeros({0});
    os::ScopedRandomOverride scoped(zeros);
    const std::vector<ContentPackSource> sources = {Source("scripts/ai/_v/a.txt", Text("a"))};
    ContentPackPlan plan;
    std::string error;
    EXPECT_FALSE(PlanContentPack(sources, plan, error));
    EXPECT_EQ(error, "The system's random source failed.");
}

TEST(ContentPackWriterTest, RefusesNoFilesAndMoreThan1024) {
    ContentPackPlan plan;
    std::string error;
    EXPECT_FALSE(PlanContentPack({}, plan, error));
    EXPECT_EQ(error, "The pack needs at least one file.");

    std::vector<ContentPackSource> sources;
    for (int i = 0; i < 1025; ++i) {
        sources.push_back(Source("scripts/ai/_v/" + std::to_string(i), Text("x")));
    }
    EXPECT_FALSE(PlanContentPack(sources, plan, error));
    EXPECT_EQ(error, "The pack holds at most 1024 files, not 1025.");
    sources.pop_back();
    EXPECT_TRUE(PlanContentPack(sources, plan, error)) << error;
}

}  // namespace
}  // namespace vorelix::content
