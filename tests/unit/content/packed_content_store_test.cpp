#include "content/packed_content_store.h"

#include <string>

#include <gtest/gtest.h>

#include "unit/content/test_content_pack.h"

namespace vorelix::content {
namespace {

using testing::BuildTestPack;
using testing::TestBytes;
using testing::TestEntry;
using testing::TestPack;
using testing::TestPackSpec;
using testing::TestPattern;

std::string Name(ContentPackStatus status) {
    return std::string(ContentPackStatusName(status));
}

// Three entries of different kinds, their keys out of order in the index.
TestPackSpec ThreeEntries() {
    TestPackSpec spec;
    spec.entries = {
        {.key = 0x3000, .content = TestBytes(R"({"third": true})"), .kind = 1},
        {.key = 0x1000, .content = TestPattern(5000, 1), .kind = 4},
        {.key = 0x2000, .content = TestBytes("x"), .kind = 2},
    };
    return spec;
}

TEST(PackedContentStoreTest, EveryStatusHasItsName) {
    const struct {
        std::uint16_t value;
        const char* name;
    } cases[] = {
        {0, "none"},
        {1, "pack-missing"},
        {2, "pack-hash-mismatch"},
        {3, "format-invalid"},
        {4, "recovery-material-invalid"},
        {5, "index-authentication-failed"},
        {6, "index-invalid"},
        {7, "nonce-repeated"},
        {8, "entry-missing"},
        {9, "entry-authentication-failed"},
        {10, "entry-hash-mismatch"},
        {11, "codec-unsupported"},
        {12, "decompression-failed"},
        {13, "allocation-failed"},
        {14, "invalid"},
        {0xFFFF, "invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentPackStatusName(static_cast<ContentPackStatus>(c.value)), c.name)
            << c.value;
    }
}

TEST(PackedContentStoreTest, OpenReadsEveryEntryBackByteForByte) {
    const TestPackSpec spec = ThreeEntries();
    const TestPack pack = BuildTestPack(spec);
    PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store)) << Name(store.OpenStatus());
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.OpenStatus(), ContentPackStatus::kNone);
    EXPECT_EQ(store.PackId(), 0x1122334455667788ULL);
    EXPECT_EQ(store.EntryCount(), 3u);
    for (const TestEntry& entry : spec.entries) {
        const ContentLease lease = store.ReadEntry(entry.key);
        ASSERT_TRUE(lease.Ok()) << entry.key << ": " << Name(lease.Status());
        EXPECT_EQ(std::vector<std::uint8_t>(lease.Bytes().begin(), lease.Bytes().end()),
                  entry.content)
            << entry.key;
    }
    EXPECT_EQ(store.RequestCount(), 3u);
    EXPECT_EQ(store.FailureCount(), 0u);
}

// Shapes the pack's limits allow: they open, and every entry reads back.
TEST(PackedContentStoreTest, PacksAtTheEdgesOfTheRulesOpen) {
    const struct {
        const char* name;
        TestPackSpec spec;
    } cases[] = {
        {"spans that touch, in reverse order of offset",
         {.entries = {{.key = 1, .content = TestBytes("ab"), .offset = 30},
                      {.key = 2, .content = TestBytes("cd"), .offset = 0}}}},
        {"gaps between and after the spans",
         {.entries = {{.key = 5, .content = TestBytes("ab"), .offset = 7},
                      {.key = 6, .content = TestBytes("cd"), .offset = 100}},
          .data_area_size = 200}},
        {"the largest stored entry",
         {.entries = {{.key = 9, .content = TestPattern(kContentPackMaxEntryLength, 2)}}}},
        {"the largest key",
         {.entries = {{.key = ~std::uint64_t{0}, .content = TestBytes("k")},
                      {.key = 1, .content = TestBytes("l")}}}},
        {"every kind",
         {.entries = {{.key = 1, .content = TestBytes("a"), .kind = 1},
                      {.key = 2, .content = TestBytes("b"), .kind = 2},
                      {.key = 3, .content = TestBytes("c"), .kind = 3},
                      {.key = 4, .content = TestBytes("d"), .kind = 4}}}},
    };
    for (const auto& c : cases) {
        const TestPack pack = BuildTestPack(c.spec);
        PackedContentStore store;
        ASSERT_TRUE(pack.OpenIn(store)) << c.name << ": " << Name(store.OpenStatus());
        for (const TestEntry& entry : c.spec.entries) {
            const ContentLease lease = store.ReadEntry(entry.key);
            ASSERT_TRUE(lease.Ok()) << c.name << ": " << Name(lease.Status());
            EXPECT_TRUE(std::equal(lease.Bytes().begin(), lease.Bytes().end(),
                                   entry.content.begin(), entry.content.end()))
                << c.name;
        }
    }
}

// Each case breaks one rule of Open; the store stays closed and says why.
TEST(PackedContentStoreTest, OpenRefusesABrokenPackWithItsStatus) {
    const auto one_entry = [] {
        return TestPackSpec{.entries = {{.key = 0x10, .content = TestBytes("one")}}};
    };
    const auto two_entries = [] {
        return TestPackSpec{.entries = {{.key = 0x10, .content = TestBytes("one")},
                                        {.key = 0x20, .content = TestBytes("two")}}};
    };
    const auto with_header = [&](std::function<void(ContentPackHeader&)> edit) {
        TestPackSpec spec = one_entry();
        spec.edit_header = std::move(edit);
        return BuildTestPack(spec);
    };
    const auto with_entry = [&](std::function<void(TestEntry&)> edit) {
        TestPackSpec spec = two_entries();
        edit(spec.entries[1]);
        return BuildTestPack(spec);
    };
    const auto edited = [](TestPack pack, std::function<void(TestPack&)> edit) {
        edit(pack);
        return pack;
    };
    // One entry of 3 bytes: its span is 31 bytes, the data area's size when nothing is set.
    constexpr std::uint64_t kOneSpan = 3 + kContentPackEntryOverhead;

    const struct {
        const char* name;
        TestPack pack;
        ContentPackStatus status;
    } cases[] = {
        {"an empty pack",
         edited(BuildTestPack(one_entry()),
                [](TestPack& p) {
                    p.bytes.clear();
                    p.Redigest();
                }),
         ContentPackStatus::kPackMissing},
        {"another digest",
         edited(BuildTestPack(one_entry()), [](TestPack& p) { p.digest[31] ^= 1; }),
         ContentPackStatus::kPackHashMismatch},
        {"one byte shorter than its header claims",
         edited(BuildTestPack(one_entry()), [](TestPack& p) { p.bytes.pop_back(); }),
         ContentPackStatus::kPackHashMismatch},
        {"96 bytes with no entry", BuildTestPack({}), ContentPackStatus::kFormatInvalid},
        {"shorter than a header and its tag",
         edited(BuildTestPack(one_entry()),
                [](TestPack& p) {
                    p.bytes.resize(95);
                    p.Redigest();
                }),
         ContentPackStatus::kFormatInvalid},
        {"another magic", with_header([](ContentPackHeader& h) { h.magic[7] = '2'; }),
         ContentPackStatus::kFormatInvalid},
        {"version 2", with_header([](ContentPackHeader& h) { h.version = 2; }),
         ContentPackStatus::kFormatInvalid},
        {"header length 81", with_header([](ContentPackHeader& h) { h.header_length = 81; }),
         ContentPackStatus::kFormatInvalid},
        {"pack identifier 0", with_header([](ContentPackHeader& h) { h.pack_id = 0; }),
         ContentPackStatus::kFormatInvalid},
        {"1025 entries claimed", with_header([](ContentPackHeader& h) {
             h.entry_count = 1025;
             h.index_length = 1025 * 64;
         }),
         ContentPackStatus::kFormatInvalid},
        {"a key salt of zeros", with_header([](ContentPackHeader& h) { h.key_salt.fill(0); }),
         ContentPackStatus::kFormatInvalid},
        {"a reserved field of zeros", with_header([](ContentPackHeader& h) { h.reserved.fill(0); }),
         ContentPackStatus::kFormatInvalid},
        {"index length not count times 64",
         with_header([](ContentPackHeader& h) { h.index_length = 63; }),
         ContentPackStatus::kFormatInvalid},
        {"an index running past the end", with_header([](ContentPackHeader& h) {
             h.entry_count = 1024;
             h.index_length = 1024 * 64;
         }),
         ContentPackStatus::kFormatInvalid},
        {"data length one more", with_header([](ContentPackHeader& h) { ++h.data_length; }),
         ContentPackStatus::kFormatInvalid},
        {"data length one less", with_header([](ContentPackHeader& h) { --h.data_length; }),
         ContentPackStatus::kFormatInvalid},
        {"another key material",
         edited(BuildTestPack(one_entry()), [](TestPack& p) { p.keys.material[0] ^= 1; }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"another key mask",
         edited(BuildTestPack(one_entry()), [](TestPack& p) { p.keys.mask[31] ^= 0x80; }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"another context",
         edited(BuildTestPack(one_entry()), [](TestPack& p) { p.keys.context = "test contexT"; }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"a changed reserved byte (authenticated data)",
         edited(BuildTestPack(one_entry()),
                [](TestPack& p) {
                    p.bytes[60] ^= 1;
                    p.Redigest();
                }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"a changed index byte",
         edited(BuildTestPack(one_entry()),
                [](TestPack& p) {
                    p.bytes[80] ^= 1;
                    p.Redigest();
                }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"a changed index tag",
         edited(BuildTestPack(one_entry()),
                [](TestPack& p) {
                    p.bytes[80 + 64 + 15] ^= 1;
                    p.Redigest();
                }),
         ContentPackStatus::kIndexAuthenticationFailed},
        {"an ordinal out of place", with_entry([](TestEntry& e) { e.ordinal = 0; }),
         ContentPackStatus::kIndexInvalid},
        {"key 0", with_entry([](TestEntry& e) { e.key = 0; }), ContentPackStatus::kIndexInvalid},
        {"kind 0", with_entry([](TestEntry& e) { e.kind = 0; }), ContentPackStatus::kIndexInvalid},
        {"kind 5", with_entry([](TestEntry& e) { e.kind = 5; }), ContentPackStatus::kIndexInvalid},
        {"codec 2", with_entry([](TestEntry& e) { e.codec = 2; }),
         ContentPackStatus::kIndexInvalid},
        {"stored length 0", with_entry([](TestEntry& e) { e.stored_length = 0; }),
         ContentPackStatus::kIndexInvalid},
        {"content length 0", with_entry([](TestEntry& e) { e.content_length = 0; }),
         ContentPackStatus::kIndexInvalid},
        {"content length one above 4 MiB",
         with_entry([](TestEntry& e) { e.content_length = kContentPackMaxEntryLength + 1; }),
         ContentPackStatus::kIndexInvalid},
        {"stored length one above 4 MiB",
         BuildTestPack({.entries = {{.key = 1,
                                     .content = TestPattern(kContentPackMaxEntryLength + 1, 3),
                                     .content_length = 1}}}),
         ContentPackStatus::kIndexInvalid},
        {"a repeated key", with_entry([](TestEntry& e) { e.key = 0x10; }),
         ContentPackStatus::kIndexInvalid},
        {"spans overlapping by one byte",
         with_entry([&](TestEntry& e) { e.offset = kOneSpan - 1; }),
         ContentPackStatus::kIndexInvalid},
        {"an offset past the data area",
         BuildTestPack(
             {.entries = {{.key = 1, .content = TestBytes("one"), .offset = kOneSpan + 1}},
              .data_area_size = kOneSpan}),
         ContentPackStatus::kIndexInvalid},
        {"a span one byte longer than the data area",
         BuildTestPack({.entries = {{.key = 1, .content = TestBytes("one")}},
                        .data_area_size = kOneSpan - 1}),
         ContentPackStatus::kIndexInvalid},
        {"a stored length running past the data area",
         BuildTestPack(
             {.entries = {{.key = 1, .content = TestBytes("one"), .stored_length = 0xFFFFFFF0u}},
              .data_area_size = kOneSpan}),
         ContentPackStatus::kIndexInvalid},
        {"two entries sharing a nonce",
         BuildTestPack(
             {.entries = {{.key = 1, .content = TestBytes("one"), .nonce = ContentPackNonce{7}},
                          {.key = 2, .content = TestBytes("two"), .nonce = ContentPackNonce{7}}}}),
         ContentPackStatus::kNonceRepeated},
        {"an entry sharing the index's nonce",
         with_entry([](TestEntry& e) { e.nonce = TestPackSpec{}.index_nonce; }),
         ContentPackStatus::kNonceRepeated},
    };
    for (const auto& c : cases) {
        PackedContentStore store;
        EXPECT_FALSE(c.pack.OpenIn(store)) << c.name;
        EXPECT_EQ(Name(store.OpenStatus()), Name(c.status)) << c.name;
        EXPECT_FALSE(store.IsOpen()) << c.name;
        EXPECT_EQ(store.EntryCount(), 0u) << c.name;
        EXPECT_EQ(store.PackId(), 0u) << c.name;
        // Reads report why the store is closed.
        EXPECT_EQ(Name(store.ReadEntry(0x10).Status()), Name(c.status)) << c.name;
    }
}

TEST(PackedContentStoreTest, ReadEntryRefusesWithItsStatus) {
    TestPackSpec spec = ThreeEntries();
    spec.entries.push_back({.key = 0x4000, .content = TestBytes("stored")});
    spec.entries.back().content_length = 7;  // one more than is stored
    spec.entries.push_back({.key = 0x5000, .content = TestBytes("digest")});
    spec.entries.back().digest = os::Sha256Digest{1};
    spec.entries.push_back(
        {.key = 0x6000, .content = TestPattern(100, 4), .codec = 1, .stored = TestBytes("?")});
    spec.entries.push_back({.key = 0x7000, .content = TestBytes("tampered")});
    TestPack pack = BuildTestPack(spec);
    // The last entry's first ciphertext byte sits 8 + 16 bytes before the pack's end.
    pack.bytes[pack.bytes.size() - 24] ^= 1;
    pack.Redigest();
    PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store)) << Name(store.OpenStatus());

    const struct {
        const char* name;
        std::uint64_t key;
        ContentPackStatus status;
    } cases[] = {
        {"a key between two keys", 0x1800, ContentPackStatus::kEntryMissing},
        {"a key below every key", 0x0FFF, ContentPackStatus::kEntryMissing},
        {"a key above every key", 0x7001, ContentPackStatus::kEntryMissing},
        {"key 0", 0, ContentPackStatus::kEntryMissing},
        {"a stored entry shorter than its content length", 0x4000,
         ContentPackStatus::kIndexInvalid},
        {"content whose digest differs", 0x5000, ContentPackStatus::kEntryHashMismatch},
        {"a compressed entry that does not decompress", 0x6000,
         ContentPackStatus::kDecompressionFailed},
        {"a changed ciphertext byte", 0x7000, ContentPackStatus::kEntryAuthenticationFailed},
    };
    for (const auto& c : cases) {
        const ContentLease lease = store.ReadEntry(c.key);
        EXPECT_EQ(Name(lease.Status()), Name(c.status)) << c.name;
        EXPECT_TRUE(lease.Bytes().empty()) << c.name;
        EXPECT_EQ(store.LastRequestedKey(), c.key) << c.name;
        EXPECT_EQ(store.LastFailureStatus(), c.status) << c.name;
    }
    // The refusals leave the other entries readable.
    EXPECT_EQ(store.ReadEntry(0x2000).Text(), "x");
    EXPECT_EQ(store.FailureCount(), std::size(cases));
    EXPECT_EQ(store.RequestCount(), std::size(cases) + 1);
}

TEST(PackedContentStoreTest, AClosedStoreSaysWhyItIsClosed) {
    const TestPack pack = BuildTestPack(ThreeEntries());
    PackedContentStore store;
    EXPECT_EQ(store.ReadEntry(0x1000).Status(), ContentPackStatus::kPackMissing);

    ASSERT_TRUE(pack.OpenIn(store));
    store.Reset();
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.EntryCount(), 0u);
    EXPECT_EQ(store.ReadEntry(0x1000).Status(), ContentPackStatus::kPackMissing);

    TestPack tampered = pack;
    tampered.digest[0] ^= 1;
    EXPECT_FALSE(tampered.OpenIn(store));
    store.Reset();  // keeps the failed Open's status
    EXPECT_EQ(store.ReadEntry(0x1000).Status(), ContentPackStatus::kPackHashMismatch);

    // A second Open starts from scratch.
    ASSERT_TRUE(pack.OpenIn(store));
    EXPECT_TRUE(store.ReadEntry(0x1000).Ok());
}

TEST(PackedContentStoreTest, OpenResetsTheDiagnostics) {
    const TestPack pack = BuildTestPack(ThreeEntries());
    PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store));
    static_cast<void>(store.ReadEntry(0x1000));
    static_cast<void>(store.ReadEntry(0x9999));
    EXPECT_EQ(store.RequestCount(), 2u);
    EXPECT_EQ(store.FailureCount(), 1u);
    EXPECT_EQ(store.LastRequestedKey(), 0x9999u);
    EXPECT_EQ(store.LastFailureStatus(), ContentPackStatus::kEntryMissing);

    ASSERT_TRUE(pack.OpenIn(store));
    EXPECT_EQ(store.RequestCount(), 0u);
    EXPECT_EQ(store.FailureCount(), 0u);
    EXPECT_EQ(store.LastRequestedKey(), 0u);
    EXPECT_EQ(store.LastFailureStatus(), ContentPackStatus::kNone);
}

TEST(PackedContentStoreTest, AReleasedOrMovedLeaseHoldsNoBytes) {
    const TestPack pack = BuildTestPack(ThreeEntries());
    PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store));

    ContentLease lease = store.ReadEntry(0x1000);
    ASSERT_EQ(lease.Bytes().size(), 5000u);
    ContentLease moved = std::move(lease);
    EXPECT_TRUE(lease.Bytes().empty());
    EXPECT_EQ(moved.Bytes().size(), 5000u);

    moved.Release();
    EXPECT_TRUE(moved.Bytes().empty());
    EXPECT_TRUE(moved.Ok());  // the status stays

    ContentLease assigned = store.ReadEntry(0x2000);
    assigned = store.ReadEntry(0x3000);
    EXPECT_EQ(assigned.Text(), R"({"third": true})");
}

}  // namespace
}  // namespace vorelix::content
