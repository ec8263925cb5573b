// The two once-per-Load verdicts of the game frame, given through the pipeline over views of
// their owners' status: the lines, the capabilities, the status block and the order in which the
// owner's part runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/frame/game_frame_pipeline.h"
#include "plugin/status/diagnostic_status_block.h"
#include "runtime/build_info.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;

class GameFrameVerdictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(capabilities_.Build());
        g_crash_context.Initialize(build_info::kBuildHash);
        CapturedLines().clear();
    }

    static UserCmdProbeStatusView Probe() {
        UserCmdProbeStatusView status;
        status.callbacks = 12;
        status.loadThreadCallbacks = 12;
        status.valid = 9;
        status.rejected = 3;
        status.consecutiveRejected = 2;
        status.lastResult = 4;
        status.samples = 7;
        status.commandChanges = 5;
        status.buttonTransitions = 2;
        status.command = 4242;
        status.buttons = {0x20, 0xA00000000ULL, 0};
        status.header = 0x1F;
        return status;
    }

    CapabilityList capabilities_;
    training::TrainingDeveloperDiagnostics diagnostics_;
    GameFramePipeline pipeline_{capabilities_, diagnostics_, &testing::CapturePrintf};
};

TEST(UserCmdProbeResultName, NamesEveryResult) {
    const char* const names[] = {"success",
                                 "null-usercmd",
                                 "button-states-offset-invalid",
                                 "command-number-unreadable",
                                 "button-state-header-unreadable",
                                 "button-state-header-invalid",
                                 "button-state-unreadable"};
    for (std::uint8_t result = 0; result < std::size(names); ++result) {
        EXPECT_EQ(UserCmdProbeResultName(result), names[result]);
    }
    EXPECT_EQ(UserCmdProbeResultName(7), "invalid");
    EXPECT_EQ(UserCmdProbeResultName(255), "invalid");
}

TEST_F(GameFrameVerdictTest, UserCmdProbeFailingClosedDisablesTheCapabilityOnce) {
    UserCmdProbeStatusView status = Probe();
    status.failedClosed = true;
    int disabled = 0;
    EXPECT_FALSE(pipeline_.GiveUserCmdVerdict(status, [&] {
        // The owner's part runs after the flags and before the records.
        EXPECT_TRUE(pipeline_.Flags().userCmdVerdictFailed);
        EXPECT_EQ(capabilities_.Find(capability::kMovementUserCmd)->state,
                  CapabilityState::kUnknown);
        ++disabled;
    }));
    EXPECT_EQ(disabled, 1);
    EXPECT_TRUE(pipeline_.Flags().userCmdCapabilityUnavailable);
    EXPECT_EQ(CapturedLines(),
              std::vector<std::string>{
                  "[VORELIX] movement/UserCmd structural probe failed closed: callbacks=12 valid=9 "
                  "rejected=3 consecutiveRejected=2 last=button-state-header-unreadable; "
                  "capability disabled."});
    const CapabilityRecord* record = capabilities_.Find(capability::kMovementUserCmd);
    EXPECT_EQ(record->state, CapabilityState::kUnavailable);
    EXPECT_EQ(record->errorCode, 1707u);
    EXPECT_EQ(g_crash_context.lifecycleState, 5u);
    EXPECT_EQ(g_crash_context.lastStatusCode, 1707u);

    // Given once: neither a later failure nor a pass is looked at.
    status.passed = true;
    EXPECT_TRUE(pipeline_.GiveUserCmdVerdict(status, [&] { ++disabled; }));
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(CapturedLines().size(), 1u);
}

TEST_F(GameFrameVerdictTest, UserCmdProbePassingNamesTheThreadsItRanOn) {
    UserCmdProbeStatusView status = Probe();
    EXPECT_TRUE(pipeline_.GiveUserCmdVerdict(status, [] { FAIL(); }));
    EXPECT_TRUE(CapturedLines().empty());

    status.passed = true;
    EXPECT_TRUE(pipeline_.GiveUserCmdVerdict(status, [] { FAIL(); }));
    EXPECT_EQ(CapturedLines(),
              std::vector<std::string>{
                  "[VORELIX] movement/UserCmd structural probe passed: callbacks=12 samples=7 "
                  "commandChanges=5 buttonTransitions=2 command=4242 "
                  "buttons=(0x0000000000000020,0x0000000A00000000,0x0000000000000000) header=0x1F "
                  "thread=load-thread."});
    EXPECT_TRUE(pipeline_.Flags().userCmdVerdictPassed);
    EXPECT_FALSE(pipeline_.Flags().userCmdCapabilityUnavailable);
    EXPECT_EQ(g_crash_context.lifecycleState, 1u);

    // Another pipeline, another Load: a callback off the Load thread makes it mixed.
    GameFramePipeline other(capabilities_, diagnostics_, &testing::CapturePrintf);
    status.loadThreadCallbacks = 11;
    other.GiveUserCmdVerdict(status, [] {});
    EXPECT_TRUE(CapturedLines().back().ends_with(" thread=mixed-or-worker."));
}

TEST_F(GameFrameVerdictTest, ContentPackFailureKindDecidesTheCode) {
    struct Case {
        std::uint64_t parseFailures;
        std::uint64_t contentOpenFailures;
        std::uint8_t kind;
        std::uint64_t code;
    };
    const Case cases[] = {{0, 0, 0, 0}, {3, 0, 9, 1807}, {0, 1, 8, 1902}, {2, 1, 8, 1902}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + static_cast<int>(c.parseFailures));
        GameFramePipeline pipeline(capabilities_, diagnostics_, &testing::CapturePrintf);
        CapturedLines().clear();
        ContentPackStatusView status;
        status.callbacks = 40;
        status.parseFailures = c.parseFailures;
        status.contentOpenFailures = c.contentOpenFailures;
        status.contentErrorName = "entry-missing";
        status.pathId = 77;
        EXPECT_EQ(ContentPackFailureKind(status), c.kind);
        std::uint8_t removed = 0;
        pipeline.GiveContentPackVerdict(status, [&](std::uint8_t kind) { removed = kind; });
        EXPECT_EQ(removed, c.kind);
        EXPECT_EQ(pipeline.Flags().contentPackVerdictGiven, c.kind != 0);
        if (c.kind == 0) {
            EXPECT_TRUE(CapturedLines().empty());
            continue;
        }
        EXPECT_EQ(CapturedLines(),
                  std::vector<std::string>{
                      "[VORELIX] KV3 memory ContentPack/parser failed closed: callbacks=40 "
                      "parseFailures=" +
                      std::to_string(c.parseFailures) +
                      " contentOpenFailures=" + std::to_string(c.contentOpenFailures) +
                      " contentError=entry-missing pathId=77 error=" + std::to_string(c.code) +
                      "; hook disabled."});
        const CapabilityRecord* record = capabilities_.Find(capability::kKv3Memory);
        EXPECT_EQ(record->state, CapabilityState::kUnavailable);
        EXPECT_EQ(record->errorCode, c.code);
        EXPECT_EQ(g_crash_context.lastStatusCode, c.code);
        // Given once per Load.
        pipeline.GiveContentPackVerdict(status, [](std::uint8_t) { FAIL(); });
        EXPECT_EQ(CapturedLines().size(), 1u);
    }
}

}  // namespace
}  // namespace vorelix::plugin
