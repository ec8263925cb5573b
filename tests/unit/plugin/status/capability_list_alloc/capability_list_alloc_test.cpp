// Running out of memory while the capability list is built fails the build as a result, never as
// an exception through Load, and leaves an empty list that the next build fills.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "plugin/status/capability_list.h"

namespace {

// Allocations left before the next one fails; negative means never fail.
thread_local long g_allocations_left = -1;

void* Allocate(std::size_t size) {
    if (g_allocations_left == 0) {
        throw std::bad_alloc();
    }
    if (g_allocations_left > 0) {
        --g_allocations_left;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace vorelix::plugin {
namespace {

TEST(CapabilityListAllocation, EveryFailedAllocationFailsTheBuildAndLeavesTheListEmpty) {
    bool completed = false;
    for (long fail_at = 0; !completed; ++fail_at) {
        CapabilityList list;
        g_allocations_left = fail_at;
        bool built = false;
        EXPECT_NO_THROW(built = list.Build()) << fail_at;
        g_allocations_left = -1;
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
