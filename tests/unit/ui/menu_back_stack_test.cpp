/*
 * Checks the per-slot history that lets a menu go back to the page and row it came from. Most of
 * the behaviour is written as scripts of pushes, pops and clears, which one loop replays on a
 * fresh stack for several slots. A slot keeps its newest sixteen entries and gives them back last
 * in, first out; slots from 0 to 63 have separate histories, and other numbers are ignored. The
 * remaining tests cover that separation, the ownership of the row id and the conversion of an
 * entry into options for opening a menu.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ui/menu_back_stack.h"

namespace vorelix::ui {
namespace {

// One instruction of a script. For kPopEmpty and kClear the id is not compared with anything and
// is left empty.
struct Step {
    enum Kind { kPush, kPop, kPopEmpty, kClear } kind;
    std::string id;  // pushed, or expected from the pop
};

struct StackCase {
    const char* name;
    std::vector<Step> steps;
};

// The page id and index follow from the id, so that a pop shows whether all three fields came
// back from the same push.
std::uint8_t PageOf(const std::string& id) {
    // Calls back(), so the id must not be empty. "item:3" gives 6 * 7 + 51 = 93; larger sums are
    // cut to eight bits, the same way on push and on pop.
    return static_cast<std::uint8_t>(id.size() * 7 + static_cast<unsigned char>(id.back()));
}
// The base of 2^40 does not fit in 32 bits, so an index narrowed on its way through the stack
// would come back different.
std::uint64_t IndexOf(const std::string& id) {
    return (std::uint64_t{1} << 40) + id.size() * 1000 + static_cast<unsigned char>(id.back());
}

// Both ends are included, so 1 to 16 makes sixteen pushes.
std::vector<Step> PushNumbered(int first, int last) {
    std::vector<Step> steps;
    for (int i = first; i <= last; ++i) {
        steps.push_back({Step::kPush, "item:" + std::to_string(i)});
    }
    return steps;
}
// Counts down, because the newest entry comes back first. After 40 pushes the sixteen kept are 25
// to 40, so the pops run from 40 to 25 and the next one finds nothing.
std::vector<Step> PopNumbered(int newest, int oldest) {
    std::vector<Step> steps;
    for (int i = newest; i >= oldest; --i) {
        steps.push_back({Step::kPop, "item:" + std::to_string(i)});
    }
    return steps;
}
// Flattens the parts in the order given, so a script can mix numbered runs with single steps.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(MenuBackStack, PushPopAndClearFollowTheTable) {
    const StackCase cases[] = {
        {"pops come back newest first",
         {{Step::kPush, "page:maps"},
          {Step::kPush, "item:3"},
          {Step::kPop, "item:3"},
          {Step::kPop, "page:maps"},
          {Step::kPopEmpty, ""}}},
        {"pops and pushes interleave",
         {{Step::kPush, "a"},
          {Step::kPush, "b"},
          {Step::kPop, "b"},
          {Step::kPush, "c"},
          {Step::kPop, "c"},
          {Step::kPop, "a"},
          {Step::kPopEmpty, ""}}},
        {"sixteen pushes are all kept",
         Join({PushNumbered(1, 16), PopNumbered(16, 1), {{Step::kPopEmpty, ""}}})},
        {"the seventeenth push drops the first",
         Join({PushNumbered(1, 17), PopNumbered(17, 2), {{Step::kPopEmpty, ""}}})},
        {"forty pushes keep the last sixteen in order",
         Join({PushNumbered(1, 40), PopNumbered(40, 25), {{Step::kPopEmpty, ""}}})},
        {"a full stack popped once takes a push without dropping",
         Join({PushNumbered(1, 16),
               {{Step::kPop, "item:16"}, {Step::kPush, "x"}},
               {{Step::kPop, "x"}},
               PopNumbered(15, 1),
               {{Step::kPopEmpty, ""}}})},
        {"clear empties the stack and it fills again",
         {{Step::kPush, "a"},
          {Step::kPush, "b"},
          {Step::kClear, ""},
          {Step::kPopEmpty, ""},
          {Step::kPush, "c"},
          {Step::kPop, "c"},
          {Step::kPopEmpty, ""}}},
        {"an empty id is kept as given",
         {{Step::kPush, ""}, {Step::kPop, ""}, {Step::kPopEmpty, ""}}},
    };
    for (const StackCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Both ends of the slot range and one in between.
        for (const std::int32_t slot : {0, 17, 63}) {
            SCOPED_TRACE(slot);
            MenuBackStack stack;
            for (std::size_t i = 0; i < test.steps.size(); ++i) {
                SCOPED_TRACE(i);
                const Step& step = test.steps[i];
                // PageOf and IndexOf need a last character, so an empty id borrows "-" for them.
                // The push below still stores the empty id itself.
                const std::string key = step.id.empty() ? std::string("-") : step.id;
                // Recognisable values, renewed for every step, so a pop that fails can be seen to
                // have left them alone.
                MenuBackStackEntry out{99, 99, "untouched"};
                switch (step.kind) {
                    case Step::kPush:
                        stack.Push(slot, PageOf(key), IndexOf(key), step.id);
                        break;
                    case Step::kPop:
                        // Stops at the first missing entry, as the later steps of the script would
                        // only repeat the failure.
                        ASSERT_TRUE(stack.Pop(slot, out));
                        EXPECT_EQ(out.selectedItemId, step.id);
                        EXPECT_EQ(out.pageId, PageOf(key));
                        EXPECT_EQ(out.selectedIndex, IndexOf(key));
                        break;
                    case Step::kPopEmpty:
                        // Returning false is not enough: the caller's entry must keep its three
                        // fields.
                        EXPECT_FALSE(stack.Pop(slot, out));
                        EXPECT_EQ(out.pageId, 99);
                        EXPECT_EQ(out.selectedIndex, 99u);
                        EXPECT_EQ(out.selectedItemId, "untouched");
                        break;
                    case Step::kClear:
                        stack.Clear(slot);
                        break;
                }
            }
        }
    }
}

// Clearing 63 between the pushes and the pops of slot 0 must leave both entries of slot 0 in
// order. Slot 1 was never pushed to, so it is simply empty.
TEST(MenuBackStack, SlotsKeepTheirOwnHistory) {
    MenuBackStack stack;
    stack.Push(0, 1, 10, "first-of-0");
    stack.Push(63, 2, 20, "first-of-63");
    stack.Push(0, 3, 30, "second-of-0");
    stack.Clear(63);

    MenuBackStackEntry out;
    EXPECT_FALSE(stack.Pop(63, out));
    ASSERT_TRUE(stack.Pop(0, out));
    EXPECT_EQ(out.selectedItemId, "second-of-0");
    ASSERT_TRUE(stack.Pop(0, out));
    EXPECT_EQ(out.selectedItemId, "first-of-0");
    EXPECT_FALSE(stack.Pop(1, out));
}

TEST(MenuBackStack, SlotsOutsideTheTableAreIgnored) {
    // The values sit just past both ends and at the limits of the type. Reduced modulo 64, 64 and
    // 128 would hit slot 0 and -1 would hit slot 63, the two slots that hold an entry here.
    const std::int32_t outside[] = {-1,
                                    64,
                                    65,
                                    128,
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()};
    for (const std::int32_t slot : outside) {
        SCOPED_TRACE(slot);
        MenuBackStack stack;
        stack.Push(0, 1, 1, "kept");
        stack.Push(63, 2, 2, "kept");
        stack.Push(slot, 5, 5, "stray");
        stack.Clear(slot);

        MenuBackStackEntry out{99, 99, "untouched"};
        EXPECT_FALSE(stack.Pop(slot, out));
        EXPECT_EQ(out.selectedItemId, "untouched");
        // Nothing landed on (or was taken from) a slot the number wraps to.
        for (const std::int32_t inside : {0, 63}) {
            ASSERT_TRUE(stack.Pop(inside, out));
            EXPECT_EQ(out.selectedItemId, "kept");
            // The second pop proves that the slot held exactly one entry, so the stray push did
            // not end up beneath the kept one.
            EXPECT_FALSE(stack.Pop(inside, out));
        }
    }
}

TEST(MenuBackStack, PushCopiesTheRowId) {
    MenuBackStack stack;
    std::string buffer = "item:a row id longer than any short-string buffer";
    stack.Push(4, 1, 2, buffer);
    // Overwrites the characters at the same length, so a stack that kept only a view of the buffer
    // would now return a row of 'x'.
    buffer.assign(buffer.size(), 'x');

    MenuBackStackEntry out;
    ASSERT_TRUE(stack.Pop(4, out));
    EXPECT_EQ(out.selectedItemId, "item:a row id longer than any short-string buffer");
}

// The index must arrive as a present value for the whole 64-bit range: neither 0 nor the maximum
// may be taken for "none". The presentation stays unset, so the entry does not impose one on the
// reopened menu.
TEST(MenuBackStack, OpenOptionsPutTheCursorBackWithoutAPresentation) {
    const MenuBackStackEntry entries[] = {
        {3, 0, "back"},  // row 0 is a cursor too, not "no index"
        {7, 12, "item:12"},
        {0, std::numeric_limits<std::uint64_t>::max(), ""},
    };
    for (const MenuBackStackEntry& entry : entries) {
        SCOPED_TRACE(entry.selectedIndex);
        const MenuOpenOptions options = MenuBackStack::ToOpenOptions(entry);
        // Must hold before the optional is dereferenced on the next line.
        ASSERT_TRUE(options.selectedIndex.has_value());
        EXPECT_EQ(*options.selectedIndex, entry.selectedIndex);
        EXPECT_EQ(options.selectedItemId, entry.selectedItemId);
        EXPECT_FALSE(options.presentation.has_value());
    }
}

}  // namespace
}  // namespace vorelix::ui
