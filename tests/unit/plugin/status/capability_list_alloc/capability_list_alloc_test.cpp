// Running out of memory while the capability list is built fails the build as a result, never as
// an exception through Load, and leaves an empty list that the next build fills.

#include <gtest/gtest.h>

#include <new>

#include "plugin/status/capability_list.h"
#include "unit/failing_operator_new.h"

namespace vorelix::plugin {
namespace {

TEST(CapabilityListAllocation, EveryFailedAllocationFailsTheBuildAndLeavesTheListEmpty) {
    bool completed = false;
    for (long fail_at = 0; !completed; ++fail_at) {
        CapabilityList list;
        testing::FailAllocationsAfter(fail_at);
        bool built = false;
        EXPECT_NO_THROW(built = list.Build()) << fail_at;
        testing::StopFailingAllocations();
        if (built) {
            completed = true;
            EXPECT_EQ(list.Records().size(), kCapabilityCount);
            continue;
        }
        EXPECT_TRUE(list.Records().empty()) << fail_at;
        // With memory back, the same list builds whole.
        ASSERT_TRUE(list.Build()) << fail_at;
        EXPECT_EQ(list.Records().size(), kCapabilityCount) << fail_at;
        ASSERT_LT(fail_at, 100) << "the build never completed";
    }
}

}  // namespace
}  // namespace vorelix::plugin
