// The game-frame pipeline on a stage table of its own: order and gates, the kill switch, a frame
// that ends early, and the developer-diagnostics timing with and without the clock.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "os/clock.h"
#include "plugin/frame/game_frame_pipeline.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"
#include "runtime/build_info.h"
#include "runtime/log.h"
#include "runtime/main_scheduler.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;

// Stages that record which of them ran in which frame, and that a test can make throw.
struct Owner {
    enum class Throw { kNothing, kStandard, kOther };

    bool First(FrameContext&, StageReportFields&) { return Record("first"); }
    bool Second(FrameContext&, StageReportFields& fields) {
        fields.Add("tick", 5);
        fields.Add("callbacks", 1);
        if (stepClock != nullptr) {
            stepClock->Advance(2'000'000);
        }
        if (throwInSecond == Throw::kStandard) {
            throw std::runtime_error("stage broke");
        }
        if (throwInSecond == Throw::kOther) {
            throw 42;
        }
        Record("second");
        return !endAfterSecond;
    }
    bool Third(FrameContext&, StageReportFields&) { return Record("third"); }
    bool Sixteenth(FrameContext&, StageReportFields&) { return Record("16th"); }
    bool SixtyFourth(FrameContext&, StageReportFields&) { return Record("64th"); }
    bool Scheduler(FrameContext&, StageReportFields& fields) {
        fields.Add("callbacks",
                   scheduler.Run(++now, runtime::MainScheduler::kMaxCallbacksPerFrame));
        return Record("scheduler");
    }

    // Records the context as the stage found it, then stamps a time of its own into it.
    bool Stamp(FrameContext& frame, StageReportFields&) {
        See(frame);
        frame.nowNs = 1'000 * static_cast<std::int64_t>(frame.frame);
        return true;
    }
    bool Observe(FrameContext& frame, StageReportFields&) {
        See(frame);
        return true;
    }
    void See(const FrameContext& frame) {
        seen.push_back(std::to_string(frame.frame) +
                       (frame.simulating ? " simulating " : " idle ") +
                       std::to_string(frame.nowNs));
    }

    bool Record(const char* stage) {
        ran.push_back(std::string(stage) + "@" + std::to_string(frameNumber));
        return true;
    }

    std::uint64_t frameNumber = 0;
    Throw throwInSecond = Throw::kNothing;
    bool endAfterSecond = false;
    os::ManualClock* stepClock = nullptr;
    std::vector<std::string> ran;
    std::vector<std::string> seen;
    runtime::MainScheduler scheduler;
    std::int64_t now = 0;
};

using Stage = GameFrameStage<Owner>;
constexpr Stage kStages[] = {
    {"stage.first", StageGate::kEveryFrame, &Owner::First},
    {"stage.second", StageGate::kEveryFrame, &Owner::Second},
    {"stage.third", StageGate::kEveryFrame, &Owner::Third},
};

class GameFramePipelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(capabilities_.Build());
        capabilities_.SetState(capability::kGameFrame, CapabilityState::kAvailable, 0);
        g_crash_context.Initialize(build_info::kBuildHash);
        CapturedLines().clear();
    }
    void TearDown() override { runtime::Log::SetSink(nullptr); }

    template <const auto& Stages>
    void Frame(bool simulating = true) {
        owner_.frameNumber = pipeline_.FrameCount() + 1;
        pipeline_.RunFrame<Stages>(owner_, simulating);
    }

    CapabilityList capabilities_;
    training::TrainingDeveloperDiagnostics diagnostics_;
    GameFramePipeline pipeline_{capabilities_, diagnostics_, &testing::CapturePrintf};
    Owner owner_;
};

TEST_F(GameFramePipelineTest, AThrowingStageSwitchesThePipelineOffUntilTheNextLoad) {
    struct Case {
        Owner::Throw kind;
        const char* line;
    };
    const Case cases[] = {
        {Owner::Throw::kStandard,
         "[VORELIX] GameFrame exception suppressed: stage broke; game-frame capability disabled to "
         "keep the server alive."},
        {Owner::Throw::kOther,
         "[VORELIX] Unknown GameFrame exception suppressed; game-frame capability disabled to keep "
         "the server alive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CapturedLines().clear();
        owner_.ran.clear();
        pipeline_.ResetPerLoad();
        capabilities_.SetState(capability::kGameFrame, CapabilityState::kAvailable, 0);
        const std::uint64_t start = pipeline_.FrameCount();

        owner_.throwInSecond = c.kind;
        Frame<kStages>();
        EXPECT_EQ(owner_.ran, std::vector<std::string>{"first@" + std::to_string(start + 1)});
        EXPECT_EQ(CapturedLines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(pipeline_.IsDisabled());
        EXPECT_EQ(g_crash_context.lifecycleState, 5u);
        EXPECT_EQ(g_crash_context.lastStatusCode, 1303u);
        const CapabilityRecord* record = capabilities_.Find(capability::kGameFrame);
        EXPECT_EQ(record->state, CapabilityState::kUnavailable);
        EXPECT_EQ(record->errorCode, 1303u);

        // Later frames return at once, even once the stage would succeed, and do not count.
        owner_.throwInSecond = Owner::Throw::kNothing;
        Frame<kStages>();
        Frame<kStages>();
        EXPECT_EQ(owner_.ran.size(), 1u);
        EXPECT_EQ(pipeline_.FrameCount(), start + 1);
        EXPECT_EQ(CapturedLines().size(), 1u);
    }

    // The per-Load reset runs frames again; the counts went on from where they stopped.
    pipeline_.ResetPerLoad();
    owner_.ran.clear();
    Frame<kStages>();
    EXPECT_EQ(owner_.ran.size(), 3u);
    EXPECT_EQ(pipeline_.FrameCount(), 3u);
    EXPECT_FALSE(pipeline_.IsDisabled());
}

TEST_F(GameFramePipelineTest, AThrowingScheduledCallbackIsOnlyCounted) {
    static constexpr Stage kSchedulerStages[] = {
        {"stage.scheduler", StageGate::kEveryFrame, &Owner::Scheduler},
        {"stage.third", StageGate::kEveryFrame, &Owner::Third},
    };
    ASSERT_NE(owner_.scheduler.InsertAt(0, 0, [] { throw std::runtime_error("task broke"); }), 0u);
    Frame<kSchedulerStages>();
    Frame<kSchedulerStages>();
    EXPECT_EQ(owner_.scheduler.CallbackExceptions(), 1u);
    EXPECT_FALSE(pipeline_.IsDisabled());
    EXPECT_EQ(owner_.ran,
              (std::vector<std::string>{"scheduler@1", "third@1", "scheduler@2", "third@2"}));
    EXPECT_TRUE(CapturedLines().empty());
    EXPECT_EQ(capabilities_.Find(capability::kGameFrame)->state, CapabilityState::kAvailable);
}

TEST_F(GameFramePipelineTest, StagesShareOneFreshContextPerFrame) {
    static constexpr Stage kShared[] = {
        {"stage.stamp", StageGate::kEveryFrame, &Owner::Stamp},
        {"stage.observe", StageGate::kEveryFrame, &Owner::Observe},
    };
    Frame<kShared>(true);
    Frame<kShared>(false);
    EXPECT_EQ(owner_.seen, (std::vector<std::string>{"1 simulating 0", "1 simulating 1000",
                                                     "2 idle 0", "2 idle 2000"}));
}

TEST_F(GameFramePipelineTest, GatesFollowTheFrameCount) {
    static constexpr Stage kGated[] = {
        {"stage.16th", StageGate::kEvery16thFrame, &Owner::Sixteenth},
        {"stage.64th", StageGate::kEvery64thFrame, &Owner::SixtyFourth},
    };
    for (int i = 0; i < 128; ++i) {
        Frame<kGated>(i % 2 == 0);
    }
    EXPECT_EQ(owner_.ran,
              (std::vector<std::string>{"16th@16", "16th@32", "16th@48", "16th@64", "64th@64",
                                        "16th@80", "16th@96", "16th@112", "16th@128", "64th@128"}));
    EXPECT_EQ(pipeline_.FrameCount(), 128u);
    EXPECT_EQ(pipeline_.SimulatingFrameCount(), 64u);
}

TEST_F(GameFramePipelineTest, AStageCanEndTheFrame) {
    owner_.endAfterSecond = true;
    Frame<kStages>();
    owner_.endAfterSecond = false;
    Frame<kStages>();
    EXPECT_EQ(owner_.ran,
              (std::vector<std::string>{"first@1", "second@1", "first@2", "second@2", "third@2"}));
    EXPECT_FALSE(pipeline_.IsDisabled());
}

// Counts the steady-clock reads that reach it.
class CountingClock final : public os::Clock {
  public:
    std::int64_t SteadyNanoseconds() const noexcept override {
        ++reads;
        return 0;
    }
    std::int64_t WallUnixMilliseconds() const noexcept override { return 0; }
    mutable int reads = 0;
};

TEST_F(GameFramePipelineTest, DiagnosticsOffReadNoClock) {
    CountingClock clock;
    const os::ScopedClockOverride override(clock);
    Frame<kStages>();
    Frame<kStages>();
    EXPECT_EQ(clock.reads, 0);
    EXPECT_EQ(owner_.ran.size(), 6u);
}

TEST_F(GameFramePipelineTest, DiagnosticsOnReportSlowStagesWithTheCommonFields) {
    os::ManualClock clock(1'000'000);
    const os::ScopedClockOverride override(clock);
    runtime::Log::SetSink(&testing::CaptureLogSink);
    diagnostics_.enabled = true;
    owner_.stepClock = &clock;
    Frame<kStages>(false);
    EXPECT_EQ(CapturedLines(),
              (std::vector<std::string>{
                  "[VORELIX] debug slow-operation module=core operation=stage.second "
                  "durationUs=2000 thresholdUs=1000 frame=1 simulating=false simulatingFrame=0 "
                  "tick=5 callbacks=1",
                  "[VORELIX] debug slow-operation module=core operation=game-frame.total "
                  "durationUs=2000 thresholdUs=1000 frame=1 simulating=false simulatingFrame=0",
              }));

    // Every stage at threshold 0, each timed from the end of the report before it.
    CapturedLines().clear();
    diagnostics_.slowThresholdUs = 0;
    Frame<kStages>(true);
    ASSERT_EQ(CapturedLines().size(), 4u);
    EXPECT_EQ(CapturedLines()[0],
              "[VORELIX] debug slow-operation module=core operation=stage.first durationUs=0 "
              "thresholdUs=0 frame=2 simulating=true simulatingFrame=1");
    EXPECT_NE(CapturedLines()[1].find("operation=stage.second durationUs=2000 "),
              std::string::npos);
    EXPECT_NE(CapturedLines()[2].find("operation=stage.third durationUs=0 "), std::string::npos);
    EXPECT_NE(CapturedLines()[3].find("operation=game-frame.total durationUs=2000 "),
              std::string::npos);
}

TEST_F(GameFramePipelineTest, AnUnnamedStageRunsUnreportedAndTheNextStageCarriesItsTime) {
    os::ManualClock clock(1'000'000);
    const os::ScopedClockOverride override(clock);
    runtime::Log::SetSink(&testing::CaptureLogSink);
    diagnostics_.enabled = true;
    diagnostics_.slowThresholdUs = 0;
    owner_.stepClock = &clock;
    static constexpr Stage kUnnamed[] = {
        {"", StageGate::kEveryFrame, &Owner::Second},
        {"stage.third", StageGate::kEveryFrame, &Owner::Third},
    };
    Frame<kUnnamed>();
    EXPECT_EQ(owner_.ran, (std::vector<std::string>{"second@1", "third@1"}));
    ASSERT_EQ(CapturedLines().size(), 2u);
    EXPECT_NE(CapturedLines()[0].find("operation=stage.third durationUs=2000 "), std::string::npos)
        << CapturedLines()[0];
    EXPECT_NE(CapturedLines()[1].find("operation=game-frame.total "), std::string::npos);
}

}  // namespace
}  // namespace vorelix::plugin
