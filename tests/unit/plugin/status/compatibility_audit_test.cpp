/*
 * Drives the audit through its two delayed steps: a bot command two seconds after scheduling and a
 * snapshot file at ten. The audit reaches the server through ports, which the fixture fills with
 * lambdas that record commands and console lines. Prepare hands over the ports, Configure sets the
 * switch and the folder, and Schedule queues the steps for one map generation. Time moves when a
 * test calls RunAt, so both deadlines can be checked to the nanosecond.
 */
#include "plugin/status/compatibility_audit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"

namespace vorelix::plugin {
namespace {

// Both constants are in nanoseconds, and RunAt offsets count from kStart.
constexpr std::int64_t kStart = 1'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// The audit over a driven clock, a scheduler the test runs by hand, a fake server command line
// and a recording console; its folder is its own.
class CompatibilityAuditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vorelix-audit-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run left behind. The folder is not created here, so a test can
        // prove that nothing was written by checking that it does not exist.
        std::filesystem::remove_all(folder);
        CompatibilityAuditPorts ports;
        ports.mapTasks = &mapTasks;
        // Compares with the member at call time, so a test can change the level after the tasks
        // were queued.
        ports.isCurrentMap = [this](std::uint64_t generation) {
            return generation == currentGeneration;
        };
        ports.mapName = [] { return std::string("de_dust2"); };
        ports.executeCommand = [this](std::string_view command, std::string& error) {
            commands.emplace_back(command);
            error = commandError;
            return commandAccepted;
        };
        ports.playerProbeSuccesses = [] { return std::uint64_t{3}; };
        ports.reportText = [] { return std::string(R"({"report":1})"); };
        ports.print = [this](std::string_view line) { lines.emplace_back(line); };
        audit.Prepare(std::move(ports));
        // The snapshot goes beside the given configuration file, under the name that Snapshot()
        // returns.
        audit.Configure(true, folder / "plugin-bridge.json");
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the scheduler at `offset` after the start.
    void RunAt(std::int64_t offset) {
        // The clock and the scheduler get the same time, so code that reads the clock inside a
        // task agrees with the time the task ran.
        clock.SetSteady(kStart + offset);
        mainScheduler.Run(kStart + offset, runtime::MainScheduler::kMaxCallbacksPerFrame);
    }
    std::filesystem::path Snapshot() const { return folder / "compat-audit-runtime.json"; }
    std::string SnapshotText() const {
        std::ifstream in(Snapshot(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Members are destroyed in reverse order, so the audit goes before the task group it points
    // to, the group before its scheduler, and the clock override before its clock.
    os::ManualClock clock{kStart, 0};
    os::ScopedClockOverride useClock{clock};
    runtime::MainScheduler mainScheduler;
    runtime::ScheduledTaskGroup mapTasks{mainScheduler};
    std::filesystem::path folder;
    std::uint64_t currentGeneration = 7;
    bool commandAccepted = true;
    std::string commandError;
    std::vector<std::string> commands;
    std::vector<std::string> lines;
    CompatibilityAudit audit;
};

TEST_F(CompatibilityAuditTest, TheBotCommandComesAfterTwoSecondsAndTheSnapshotAfterTen) {
    audit.Schedule(7);
    EXPECT_EQ(mapTasks.LiveCount(), 2u);

    // One nanosecond early must do nothing, which fixes the delay at no less than two seconds.
    RunAt(2 * kSecond - 1);
    EXPECT_TRUE(commands.empty());
    RunAt(2 * kSecond);
    EXPECT_EQ(commands, std::vector<std::string>{"bot_add_ct"});
    EXPECT_TRUE(audit.BotCommandAccepted());

    RunAt(10 * kSecond - 1);
    EXPECT_FALSE(std::filesystem::exists(Snapshot()));
    EXPECT_TRUE(lines.empty());
    RunAt(10 * kSecond);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[VORELIX] compatibility audit runtime snapshot written.\n"});
    const std::string snapshot = SnapshotText();
    EXPECT_NE(snapshot.find(R"("map":"de_dust2","mapGeneration":7)"), std::string::npos)
        << snapshot;
    EXPECT_NE(
        snapshot.find(R"("auditFixture":{"botCommandAccepted":true,"livePlayerObserved":true,)"
                      R"("playerProbeSuccesses":3})"),
        std::string::npos)
        << snapshot;
    EXPECT_NE(snapshot.find(R"("compat":{"report":1})"), std::string::npos) << snapshot;
    // The pending file must be gone once the snapshot stands under its final name.
    EXPECT_FALSE(std::filesystem::exists(folder / "compat-audit-runtime.json.tmp"));
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(CompatibilityAuditTest, ARefusedBotCommandIsPrintedAndRecordedInTheSnapshot) {
    struct Case {
        std::string error;
        std::string line;
    };
    // The second pass is scheduled when the clock already stands at 10 s, so its steps fall due at
    // 12 s and 20 s.
    std::int64_t scheduledAt = 0;
    // An empty error gets a default text. A newline inside the error is printed as \x0A, so the
    // message stays on one console line.
    for (const Case& c : {Case{"", "unknown engine command error"},
                          Case{"no bots\n[VORELIX] x", "no bots\\x0A[VORELIX] x"}}) {
        SCOPED_TRACE(c.line);
        lines.clear();
        commandAccepted = false;
        commandError = c.error;
        audit.Schedule(7);
        RunAt(scheduledAt + 2 * kSecond);
        RunAt(scheduledAt + 10 * kSecond);
        scheduledAt += 10 * kSecond;
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[VORELIX] compatibility audit Bot command failed: " + c.line + "\n");
        EXPECT_FALSE(audit.BotCommandAccepted());
        EXPECT_NE(SnapshotText().find(R"("botCommandAccepted":false)"), std::string::npos);
    }
}

TEST_F(CompatibilityAuditTest, AnotherMapsTasksDoNothing) {
    audit.Schedule(7);
    currentGeneration = 8;  // the level changed before the group dropped the tasks
    // Both steps are overdue at this point, and both must notice the changed generation.
    RunAt(10 * kSecond);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CompatibilityAuditTest, OffOrResetSchedulesNothingAndUnpreparedNothingEither) {
    audit.Configure(false, folder / "plugin-bridge.json");
    EXPECT_TRUE(audit.ReportPath().empty());
    audit.Schedule(7);
    EXPECT_EQ(mapTasks.LiveCount(), 0u);

    audit.Configure(true, folder / "plugin-bridge.json");
    EXPECT_EQ(audit.ReportPath(), Snapshot());
    audit.Reset();
    EXPECT_FALSE(audit.Enabled());
    audit.Schedule(7);
    EXPECT_EQ(mapTasks.LiveCount(), 0u);

    // Enabled but without ports, it must neither schedule nor write, even when WriteSnapshot is
    // called directly.
    CompatibilityAudit unprepared;
    unprepared.Configure(true, folder / "plugin-bridge.json");
    unprepared.Schedule(7);
    unprepared.WriteSnapshot(7);
    EXPECT_EQ(mapTasks.LiveCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CompatibilityAuditTest, APendingNameThatCannotBeCreatedKeepsTheEarlierSnapshot) {
    // A directory under the pending file's name makes opening that file fail. The call also
    // creates the folder that the earlier snapshot needs.
    std::filesystem::create_directories(folder / "compat-audit-runtime.json.tmp");
    { std::ofstream(Snapshot()) << "earlier"; }
    audit.WriteSnapshot(7);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[VORELIX] compatibility audit report could not be opened.\n"});
    // The new text goes to the pending name first, so a failed open leaves the old snapshot whole.
    EXPECT_EQ(SnapshotText(), "earlier");
}

}  // namespace
}  // namespace vorelix::plugin
