// The readiness decision and the start-up probe against a fake plug-in: a missing required
// capability stops the link and reports every capability; a ready core probes one second later
// and the probe checks the thread, the GameFrame hook and the frame count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "plugin/readiness/startup_readiness.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"
#include "runtime/build_info.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;

// Stands in for the plug-in: it counts what the readiness code asks it to do and answers the
// probe's questions from plain fields. The defaults describe an installed hook and one counted
// frame, so a failing case needs to change just one of them.
struct FakeOwner final : ReadinessOwner {
    void StopLink() override { ++linkStops; }
    bool GameFrameHookInstalled() const noexcept override { return hookInstalled; }
    std::uint64_t GameFrameCount() const noexcept override { return frames; }
    void StartupProbeQueued() noexcept override { ++probesQueued; }

    int linkStops = 0;
    int probesQueued = 0;
    bool hookInstalled = true;
    std::uint64_t frames = 1;
};

class StartupReadinessTest : public ::testing::Test {
  protected:
    // Brings the capabilities to available with no error, so that a test starts from a core that
    // can become ready and breaks what it needs. It also resets the global crash context and the
    // shared console capture. One test calls it again for each of its cases, so it has to work on
    // a list that is already built.
    void SetUp() override {
        ASSERT_TRUE(capabilities_.Build());
        for (const CapabilityRecord& record : capabilities_.Records()) {
            capabilities_.SetState(record.id, CapabilityState::kAvailable, 0);
        }
        g_crash_context.Initialize(build_info::kBuildHash);
        CapturedLines().clear();
    }

    // Runs the wall-clock tasks due `ns` after now.
    void After(std::int64_t ns) {
        // Time moves only here. The override makes SteadyNowNs read the manual clock, so the
        // scheduler is run at exactly the advanced time and no test has to wait.
        clock_.Advance(ns);
        scheduler_.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    // The order matters: the override refers to the clock, and readiness_ refers to the list and
    // the scheduler. Members are built from top to bottom and destroyed in reverse, so each
    // outlives what uses it.
    os::ManualClock clock_{1'000};
    os::ScopedClockOverride override_{clock_};
    CapabilityList capabilities_;
    runtime::MainScheduler scheduler_;
    StartupReadiness readiness_{capabilities_, scheduler_, &testing::CapturePrintf};
    FakeOwner owner_;
};

TEST_F(StartupReadinessTest, AMissingRequiredCapabilityStopsTheLinkAndReportsEveryCapability) {
    capabilities_.SetState(capability::kGameFrame, CapabilityState::kUnavailable,
                           status_code::kGameFrameHook);

    EXPECT_FALSE(readiness_.Decide(owner_, os::CurrentThreadId()));

    EXPECT_EQ(owner_.linkStops, 1);
    EXPECT_EQ(owner_.probesQueued, 0);
    EXPECT_EQ(g_crash_context.lifecycleState, static_cast<std::uint64_t>(LifecycleState::kFailed));
    // One line for the refusal and then one for each record, including those that are available.
    ASSERT_EQ(CapturedLines().size(), 1 + capabilities_.Records().size());
    EXPECT_EQ(CapturedLines()[0],
              "[VORELIX] native core cannot become ready: a required capability is unavailable.");
    EXPECT_NE(CapturedLines()[1].find("[VORELIX] capability name="), std::string::npos);
    // A task id of 0 means that no probe is scheduled, and the empty scheduler confirms it.
    EXPECT_EQ(readiness_.ProbeTaskId(), 0u);
    EXPECT_EQ(scheduler_.PendingCount(), 0u);
}

TEST_F(StartupReadinessTest, AReadyCoreProbesOneSecondLaterAndPasses) {
    // A count other than the default 1 shows that the number in the last console line comes from
    // the owner.
    owner_.frames = 64;
    ASSERT_TRUE(readiness_.Decide(owner_, os::CurrentThreadId()));
    EXPECT_EQ(owner_.linkStops, 0);
    EXPECT_EQ(owner_.probesQueued, 1);
    EXPECT_EQ(g_crash_context.lifecycleState, static_cast<std::uint64_t>(LifecycleState::kReady));
    EXPECT_NE(readiness_.ProbeTaskId(), 0u);

    // One nanosecond before the delay ends the task must still be pending; the next nanosecond
    // makes it due. Once it has run, its id goes back to 0.
    After(StartupReadiness::kStartupProbeDelayNs - 1);
    EXPECT_NE(readiness_.ProbeTaskId(), 0u);
    After(1);

    EXPECT_EQ(readiness_.ProbeTaskId(), 0u);
    EXPECT_TRUE(readiness_.ProbePassed());
    // SetUp already made this capability available, so the check shows that a passing probe does
    // not take it away.
    EXPECT_EQ(capabilities_.Find(capability::kScheduler)->state, CapabilityState::kAvailable);
    EXPECT_EQ(CapturedLines(),
              (std::vector<std::string>{
                  "[VORELIX] native core ready.",
                  "[VORELIX] scheduler probe passed on the Metamod load thread after 64 "
                  "GameFrame callbacks."}));
}

TEST_F(StartupReadinessTest, TheProbeFailsOffTheGameThreadWithoutTheHookOrWithoutFrames) {
    struct Case {
        const char* name;
        bool otherThread;
        bool hookInstalled;
        std::uint64_t frames;
    };
    // Each row breaks one of the three conditions and keeps the other two, so a failure can be put
    // down to that condition.
    const Case kCases[] = {
        {"another thread", true, true, 1},
        {"hook not installed", false, false, 1},
        {"no frame yet", false, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test, not per row, so the state that the previous row
        // failed is restored by hand. The clock, scheduler and readiness object carry on from row
        // to row.
        SetUp();
        owner_ = {};
        owner_.hookInstalled = c.hookInstalled;
        owner_.frames = c.frames;
        // The probe runs on the current thread, so a game thread id that is one higher can't match
        // it.
        const os::ThreadId gameThread = os::CurrentThreadId() + (c.otherThread ? 1 : 0);
        // Decide still succeeds in these cases, since it judges the capabilities; the broken
        // condition shows up when the probe runs.
        ASSERT_TRUE(readiness_.Decide(owner_, gameThread));
        After(StartupReadiness::kStartupProbeDelayNs);

        EXPECT_FALSE(readiness_.ProbePassed());
        const CapabilityRecord* scheduler = capabilities_.Find(capability::kScheduler);
        EXPECT_EQ(scheduler->state, CapabilityState::kUnavailable);
        EXPECT_EQ(scheduler->errorCode, status_code::kScheduler);
        EXPECT_EQ(g_crash_context.lifecycleState,
                  static_cast<std::uint64_t>(LifecycleState::kFailed));
        EXPECT_EQ(g_crash_context.lastStatusCode, status_code::kScheduler);
        // The ready line was printed first, so the failure is the second line and takes back what
        // the first one said.
        ASSERT_EQ(CapturedLines().size(), 2u);
        EXPECT_EQ(CapturedLines()[1],
                  "[VORELIX] scheduler probe failed; native core is no longer healthy.");
    }
}

TEST_F(StartupReadinessTest, AFailureMarksTheCapabilityAndTheStatusBlock) {
    readiness_.Fail(capability::kPluginBridge, status_code::kBridgeConfigInvalid);
    const CapabilityRecord* bridge = capabilities_.Find(capability::kPluginBridge);
    EXPECT_EQ(bridge->state, CapabilityState::kUnavailable);
    EXPECT_EQ(bridge->errorCode, status_code::kBridgeConfigInvalid);
    EXPECT_EQ(g_crash_context.lifecycleState, static_cast<std::uint64_t>(LifecycleState::kFailed));
    EXPECT_EQ(g_crash_context.lastStatusCode, status_code::kBridgeConfigInvalid);
    // Fail records the error in the capability and in the status block but prints nothing; a
    // console message is left to its caller.
    EXPECT_TRUE(CapturedLines().empty());
}

}  // namespace
}  // namespace vorelix::plugin
