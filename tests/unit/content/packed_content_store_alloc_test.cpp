// Memory running out at any allocation inside Open or ReadEntry must come back as
// allocation-failed, never as an exception, and leave the store closed or the lease empty.

#include <gtest/gtest.h>

#include <new>

#include "content/packed_content_store.h"
#include "unit/content/test_content_pack.h"
#include "unit/failing_operator_new.h"

namespace vorelix::content {
namespace {

using vorelix::testing::FailAllocationsAfter;
using vorelix::testing::StopFailingAllocations;

TEST(PackedContentStoreAllocation, EveryFailedAllocationBecomesAllocationFailed) {
    const testing::TestPack pack =
        testing::BuildTestPack({.entries = {{.key = 2, .content = testing::TestPattern(300, 1)},
                                            {.key = 1, .content = testing::TestBytes("one")}}});
    PackedContentStore store;
    bool opened = false;
    for (long fail_at = 0; !opened; ++fail_at) {
        FailAllocationsAfter(fail_at);
        opened = pack.OpenIn(store);
        StopFailingAllocations();
        if (!opened) {
            EXPECT_EQ(store.OpenStatus(), ContentPackStatus::kAllocationFailed) << fail_at;
            EXPECT_FALSE(store.IsOpen()) << fail_at;
            EXPECT_EQ(store.EntryCount(), 0u) << fail_at;
        }
        ASSERT_LT(fail_at, 100) << "Open never completed";
    }

    bool read = false;
    for (long fail_at = 0; !read; ++fail_at) {
        FailAllocationsAfter(fail_at);
        const ContentLease lease = store.ReadEntry(2);
        StopFailingAllocations();
        read = lease.Ok();
        if (read) {
            EXPECT_EQ(lease.Bytes().size(), 300u);
        } else {
            EXPECT_EQ(lease.Status(), ContentPackStatus::kAllocationFailed) << fail_at;
            EXPECT_TRUE(lease.Bytes().empty()) << fail_at;
        }
        ASSERT_LT(fail_at, 100) << "ReadEntry never completed";
    }
    EXPECT_EQ(store.LastFailureStatus(), ContentPackStatus::kAllocationFailed);
    EXPECT_TRUE(store.ReadEntry(1).Ok());
}

}  // namespace
}  // namespace vorelix::content
