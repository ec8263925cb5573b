// The training player's run of duck presses on a lineup: which run starts the demonstration in
// mode 1 or mode 2, and which press or check starts the run over.

#include "nades/core/nades_ctrl_press_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace vorelix::nades {
namespace {

// Plays scripted presses and checks against NadesCtrlPressSequence and compares the mode that each
// step returns, then the run left at the end. Steps are built by two small helpers, one for
// presses and one for checks, and sit in a table where each row is a separate scenario. The steps
// of a row share one sequence object, so their order and their times decide the result. Times are
// in nanoseconds, and this helper lets the rows state them in milliseconds: 400 becomes
// 400,000,000.
constexpr std::int64_t CtrlMs(std::int64_t ms) {
    return ms * 1'000'000;
}

// One press or one check after a pass's presses, and the mode it must give.
struct CtrlStep {
    // Selects the call made for the step: true goes to Press, false to Expire.
    bool press = true;
    std::int64_t nowNs = 0;
    std::string_view lineup;
    // 0 means that the step must not start a demonstration.
    std::int32_t mode = 0;
};

// The mode defaults to 0, so a row names one only at the step that must complete a run.
CtrlStep CtrlPress(std::int64_t now_ns, std::string_view lineup, std::int32_t mode = 0) {
    return {true, now_ns, lineup, mode};
}

CtrlStep CtrlCheck(std::int64_t now_ns, std::string_view lineup, std::int32_t mode = 0) {
    return {false, now_ns, lineup, mode};
}

// The rows pin two windows. After one press, a second still joins at exactly 500 ms. After two, a
// third at exactly 300 ms gives mode 2, while a check at that same 300 ms already gives mode 1.
// With the second press at 400 ms, a check at 699 waits and one at 700 completes. A third press
// that comes too late, such as 401 after 100, returns mode 1 and leaves a count of 0, so it does
// not open a new run.
TEST(NadesCtrlPressSequenceTest, PressesAndChecksGiveTheDemonstrationMode) {
    // The distance between these two limits does not fit in a signed 64-bit integer, so a plain
    // subtraction would overflow. The rows that use them require the gap to count as a very long
    // one.
    constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::string_view name;
        std::vector<CtrlStep> steps;
        // The run left after the last step; the time is checked only while a run is pending.
        std::int32_t pressCount;
        // Empty when the run was cleared. The comparison is case-sensitive, so "abc" and "ABC" are
        // different lineups.
        std::string_view lineup;
        std::int64_t lastPressNs;
    } cases[] = {
        {"one press waits", {CtrlPress(0, "a")}, 1, "a", 0},
        {"two presses then 299 ms quiet wait",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(400), "a"), CtrlCheck(CtrlMs(699), "a")},
         2,
         "a",
         CtrlMs(400)},
        {"two presses then 300 ms quiet give mode 1",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(400), "a"), CtrlCheck(CtrlMs(700), "a", 1)},
         0,
         "",
         0},
        {"a third press 299 ms after the second gives mode 2",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlPress(CtrlMs(399), "a", 2)},
         0,
         "",
         0},
        {"a third press 300 ms after the second gives mode 2",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlPress(CtrlMs(400), "a", 2)},
         0,
         "",
         0},
        {"a third press 301 ms after the second gives mode 1",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlPress(CtrlMs(401), "a", 1)},
         0,
         "",
         0},
        {"a third press 1 ns past the window gives mode 1",
         {CtrlPress(0, "a"), CtrlPress(0, "a"), CtrlPress(CtrlMs(300) + 1, "a", 1)},
         0,
         "",
         0},
        {"a press after a completed run starts a new one",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlPress(CtrlMs(200), "a", 2),
          CtrlPress(CtrlMs(250), "a")},
         1,
         "a",
         CtrlMs(250)},
        {"a second press 500 ms after the first continues",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(500), "a")},
         2,
         "a",
         CtrlMs(500)},
        {"a second press 600 ms after the first starts over",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(600), "a")},
         1,
         "a",
         CtrlMs(600)},
        {"a press on another lineup starts over",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlPress(CtrlMs(200), "b")},
         1,
         "b",
         CtrlMs(200)},
        {"a press on the same id in another case starts over",
         {CtrlPress(0, "abc"), CtrlPress(CtrlMs(100), "ABC")},
         1,
         "ABC",
         CtrlMs(100)},
        {"a press with the clock gone back starts over",
         {CtrlPress(CtrlMs(1000), "a"), CtrlPress(CtrlMs(900), "a")},
         1,
         "a",
         CtrlMs(900)},
        {"a single press is kept 500 ms",
         {CtrlPress(0, "a"), CtrlCheck(CtrlMs(500), "a")},
         1,
         "a",
         0},
        {"a single press expires after 500 ms without a mode",
         {CtrlPress(0, "a"), CtrlCheck(CtrlMs(500) + 1, "a")},
         0,
         "",
         0},
        {"a check on another lineup resets",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlCheck(CtrlMs(150), "b")},
         0,
         "",
         0},
        {"a check with the clock gone back resets",
         {CtrlPress(0, "a"), CtrlPress(CtrlMs(100), "a"), CtrlCheck(CtrlMs(50), "a")},
         0,
         "",
         0},
        {"a check without a run does nothing", {CtrlCheck(CtrlMs(900), "a")}, 0, "", 0},
        {"the whole clock range between presses",
         {CtrlPress(kEarliest, "a"), CtrlPress(kLatest, "a")},
         1,
         "a",
         kLatest},
        {"the whole clock range before a check",
         {CtrlPress(kEarliest, "a"), CtrlPress(kEarliest, "a"), CtrlCheck(kLatest, "a", 1)},
         0,
         "",
         0},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps a pending run from leaking into the next scenario.
        NadesCtrlPressSequence sequence;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const CtrlStep& step = c.steps[i];
            const std::int32_t mode = step.press ? sequence.Press(step.nowNs, step.lineup)
                                                 : sequence.Expire(step.nowNs, step.lineup);
            // EXPECT lets the remaining steps run after a mismatch, so one wrong step can cause
            // further failures in the same row; the first reported index is the one to look at.
            EXPECT_EQ(mode, step.mode) << c.name << ", step " << i;
        }
        EXPECT_EQ(sequence.pressCount, c.pressCount) << c.name;
        EXPECT_EQ(sequence.lineupId, c.lineup) << c.name;
        // In rows with a count of 0, the last time is only a filler and sets no requirement.
        if (c.pressCount != 0) {
            EXPECT_EQ(sequence.lastPressNs, c.lastPressNs) << c.name;
        }
    }
}

}  // namespace
}  // namespace vorelix::nades
