// The back-off of the Nades lineup data requests without a server: the two kinds' tables, the
// capped doubling of the delay and the remote jitter.

#include "nades/core/nades_data_request_retry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vorelix::nades {
namespace {

// The delay for streak n is the base times 2^(n-1), held at the kind's cap. Remote streak 3 gives
// 15000 * 4 = 60000, exactly its cap, while Local streak 5 would give 16000 and stays at 8000.
// Streak 0 waits as long as streak 1.
TEST(NadesDataRequestRetryTest, DelaysDoubleUpToTheCapOfTheirKind) {
    // The largest streak shows that the doubling neither overflows nor wraps once the cap is
    // reached.
    constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
    const struct {
        DataRequestRetryKind kind;
        std::uint32_t streak;
        std::int64_t delayMs;
    } cases[] = {
        {DataRequestRetryKind::Local, 0, 1000},
        {DataRequestRetryKind::Local, 1, 1000},
        {DataRequestRetryKind::Local, 2, 2000},
        {DataRequestRetryKind::Local, 3, 4000},
        {DataRequestRetryKind::Local, 4, 8000},
        {DataRequestRetryKind::Local, 5, 8000},
        {DataRequestRetryKind::Local, 6, 8000},
        {DataRequestRetryKind::Local, kHuge, 8000},
        {DataRequestRetryKind::Remote, 1, 15000},
        {DataRequestRetryKind::Remote, 2, 30000},
        {DataRequestRetryKind::Remote, 3, 60000},
        {DataRequestRetryKind::Remote, 4, 60000},
        {DataRequestRetryKind::Remote, kHuge, 60000},
        // Any value but Remote's reads as Local.
        {static_cast<DataRequestRetryKind>(7), 3, 4000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataRequestRetryDelayMs(c.kind, c.streak), c.delayMs)
            << static_cast<int>(c.kind) << " streak " << c.streak;
    }
}

TEST(NadesDataRequestRetryTest, TheKindsTablesAndNames) {
    const DataRequestRetryPolicy& local = DataRequestRetryPolicyOf(DataRequestRetryKind::Local);
    // The delay reaches its cap at streak 4, so the last three of the six local retries each wait
    // 8000 ms.
    EXPECT_EQ(local.streakLimit, 6U);
    EXPECT_EQ(local.maxJitterMs, 0);
    const DataRequestRetryPolicy& remote = DataRequestRetryPolicyOf(DataRequestRetryKind::Remote);
    EXPECT_EQ(remote.streakLimit, 3U);
    EXPECT_EQ(remote.maxJitterMs, 5000);
    // Comparing addresses proves that an unknown kind gets the Local table itself, not another
    // with equal values.
    EXPECT_EQ(&DataRequestRetryPolicyOf(static_cast<DataRequestRetryKind>(200)), &local);
    EXPECT_EQ(DataRequestRetryKindName(DataRequestRetryKind::Local), "local");
    EXPECT_EQ(DataRequestRetryKindName(DataRequestRetryKind::Remote), "remote");
    EXPECT_EQ(DataRequestRetryKindName(static_cast<DataRequestRetryKind>(2)), "local");
}

// The jitter depends on its arguments alone, which lets the data flow test recompute a scheduled
// delay from the streak, clock, session and module address.
TEST(NadesDataRequestRetryTest, TheJitterIsMurmurFinalizerModulo5001) {
    // Reference values of MurmurHash3's fmix64, computed apart from this code.
    EXPECT_EQ(MurmurFinalize64(0), 0U);
    EXPECT_EQ(MurmurFinalize64(1), 0xb456bcfc34c2cb2cULL);
    EXPECT_EQ(MurmurFinalize64(~0ULL), 0x64b5720b4b825f21ULL);
    EXPECT_EQ(MurmurFinalize64(0x123456789abcdef0ULL), 0x18b8c062f6f42398ULL);
    // (2 << 32) ^ 5 s ^ session 1007 ^ the address.
    EXPECT_EQ(DataRequestRemoteJitterMs(2, 5'000'000'000, 1007, 0x7f0000001000), 1792);
    // With time and address zero, the mixed value is (1 << 32) ^ 7 = 4294967303.
    EXPECT_EQ(DataRequestRemoteJitterMs(1, 0, 7, 0), 2185);
    // Every input lands in 0..5000.
    for (std::uint32_t streak = 1; streak <= 3; ++streak) {
        // The factor 7919 spreads the 2000 times over about 15.8 ms.
        for (std::int64_t now = 0; now < 2000; ++now) {
            const std::int64_t jitter = DataRequestRemoteJitterMs(streak, now * 7919, 9, 0x1000);
            // The hash can set the top bit, so a signed remainder could turn negative; this bound
            // catches that.
            EXPECT_GE(jitter, 0);
            EXPECT_LE(jitter, 5000);
        }
    }
}

}  // namespace
}  // namespace vorelix::nades
