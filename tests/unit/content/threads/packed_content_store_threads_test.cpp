#include "content/packed_content_store.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "unit/content/test_content_pack.h"

namespace vorelix::content {
namespace {

using testing::BuildTestPack;
using testing::TestPackSpec;
using testing::TestPattern;

TEST(PackedContentStoreThreadsTest, ReadersOnSeveralThreadsGetEveryEntryAndEveryCount) {
    TestPackSpec spec;
    for (std::uint32_t i = 0; i < 16; ++i) {
        spec.entries.push_back({.key = 100 + i, .content = TestPattern(64 + i * 257, i)});
    }
    const testing::TestPack pack = BuildTestPack(spec);
    PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store));

    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < spec.entries.size(); ++i) {
                    const auto& entry =
                        spec.entries[(i + static_cast<std::size_t>(t)) % spec.entries.size()];
                    const ContentLease lease = store.ReadEntry(entry.key);
                    if (!lease.Ok() || !std::equal(lease.Bytes().begin(), lease.Bytes().end(),
                                                   entry.content.begin(), entry.content.end())) {
                        wrong.fetch_add(1);
                    }
                }
                // A missing key, so the failure count and status are written concurrently too.
                if (store.ReadEntry(99).Status() != ContentPackStatus::kEntryMissing) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    const std::uint64_t reads_per_thread = kRounds * (spec.entries.size() + 1);
    EXPECT_EQ(store.RequestCount(), kThreads * reads_per_thread);
    EXPECT_EQ(store.FailureCount(), std::uint64_t{kThreads * kRounds});
    EXPECT_EQ(store.LastFailureStatus(), ContentPackStatus::kEntryMissing);
}

}  // namespace
}  // namespace vorelix::content
