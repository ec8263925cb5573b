// The schedulers' frame stages: the tick stage reads the clock once into the frame's context and
// the wall-clock stage runs at that reading, not at a later one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/clock.h"
#include "plugin/frame/scheduler_stages.h"

namespace vorelix::plugin {
namespace {

TEST(SchedulerStagesTest, TheWallClockPassRunsAtTheTimeTheTickStageRead) {
    os::ManualClock clock(1'000);
    const os::ScopedClockOverride override(clock);
    runtime::MainScheduler main;
    runtime::TickScheduler ticks;
    std::vector<std::string> ran;
    ASSERT_NE(main.InsertAt(0, 1'000, [&] { ran.push_back("due at the reading"); }), 0u);
    ASSERT_NE(main.InsertAt(0, 2'000, [&] { ran.push_back("due later"); }), 0u);

    FrameContext frame{1, true, 0};
    StageReportFields tickFields;
    RunTickSchedulerStage(main, ticks, frame, tickFields);
    EXPECT_EQ(frame.nowNs, 1'000);
    // Time that passes between the stages is not this frame's.
    clock.Advance(5'000);
    StageReportFields mainFields;
    RunMainSchedulerStage(main, frame, mainFields);

    EXPECT_EQ(ran, std::vector<std::string>{"due at the reading"});
    ASSERT_EQ(tickFields.View().size(), 3u);
    EXPECT_EQ(tickFields.View()[0].key, "tick");
    EXPECT_EQ(tickFields.View()[0].value, 1u);
    ASSERT_EQ(mainFields.View().size(), 2u);
    EXPECT_EQ(mainFields.View()[0].key, "queuedBefore");
    EXPECT_EQ(mainFields.View()[0].value, 2u);
    EXPECT_EQ(mainFields.View()[1].key, "callbacks");
    EXPECT_EQ(mainFields.View()[1].value, 1u);
}

// A frame that reports nothing still runs both passes; only the fields are left out.
TEST(SchedulerStagesTest, UnreportedFramesRunBothPassesWithoutFields) {
    os::ManualClock clock(1'000);
    const os::ScopedClockOverride override(clock);
    runtime::MainScheduler main;
    runtime::TickScheduler ticks;
    int ran = 0;
    ASSERT_NE(main.InsertAt(0, 1'000, [&] { ++ran; }), 0u);

    FrameContext frame{1, true, 0};
    StageReportFields fields(false);
    RunTickSchedulerStage(main, ticks, frame, fields);
    RunMainSchedulerStage(main, frame, fields);

    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ticks.CurrentTick(), 1u);
    EXPECT_TRUE(fields.View().empty());
}

}  // namespace
}  // namespace vorelix::plugin
