// Memory running out inside a push must clear the slot's history whole, never keep part of it or
// let the exception out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/menu_back_stack.h"
#include "unit/failing_operator_new.h"

namespace vorelix::ui {
namespace {

std::string LongId(int n) {
    return "item:" + std::to_string(n) + " with an id longer than any short-string buffer";
}

std::vector<std::string> PopAll(MenuBackStack& stack, std::int32_t slot) {
    std::vector<std::string> ids;
    MenuBackStackEntry out;
    while (stack.Pop(slot, out)) {
        ids.push_back(out.selectedItemId);
    }
    return ids;
}

TEST(MenuBackStackAllocation, AFailedPushClearsTheSlotAndSparesTheOthers) {
    // 4 entries fill the vector's capacity (1, 2, 4), so the push also has to grow it; 16 take
    // the drop-the-oldest path.
    for (const int before : {0, 4, 16}) {
        SCOPED_TRACE(before);
        bool completed = false;
        for (long fail_at = 0; !completed; ++fail_at) {
            SCOPED_TRACE(fail_at);
            MenuBackStack stack;
            for (int i = 1; i <= before; ++i) {
                stack.Push(9, 1, static_cast<std::uint64_t>(i), LongId(i));
            }
            stack.Push(10, 1, 1, LongId(100));
            const std::string id = LongId(before + 1);

            testing::FailAllocationsAfter(fail_at);
            stack.Push(9, 2, 0, id);
            testing::StopFailingAllocations();

            const std::vector<std::string> ids = PopAll(stack, 9);
            if (!ids.empty()) {
                completed = true;
                ASSERT_EQ(ids.size(), static_cast<std::size_t>(before < 16 ? before + 1 : 16));
                EXPECT_EQ(ids.front(), id);
                EXPECT_EQ(ids.back(), LongId(before < 16 ? 1 : 2));
            } else {
                ASSERT_LT(fail_at, 100) << "the push never completed";
            }
            EXPECT_EQ(PopAll(stack, 10), std::vector<std::string>{LongId(100)});
        }
    }
}

}  // namespace
}  // namespace vorelix::ui
