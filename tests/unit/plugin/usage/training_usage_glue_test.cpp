/*
 * Drives TrainingUsageGlue from its inputs to the report text it sends. Published activity, a
 * scheduled tick or a direct refresh makes the glue look at the session state, the module's player
 * status and the player facts, and start or pause the tracker's period accordingly. Reports go out
 * through the sendReport callback while the link is connected. Time moves only when a test
 * advances the manual clock, so ticks and flushes fall at exact moments.
 */
#include "plugin/usage/training_usage_glue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module.h"
#include "unit/plugin/usage/player_status_module.h"

namespace vorelix::plugin::usage {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr players::PlayerIdentity kPlayer{3, 12, 1001};

using testing::PlayerStatusModule;

// The glue over a driven clock, a real scheduler and publisher, a fake link and a fake session
// whose training player is engaged and present on T. The account is enabled and the context
// counted, as the desktop and the coordinator would set them.
class TrainingUsageGlueTest : public ::testing::Test {
  protected:
    TrainingUsageGlueTest() {
        module.status = {kPlayer, true, false};
        // The callbacks capture the fixture and read its members when they are called. A test can
        // therefore change state, team, link or linkAccepts, and the next refresh sees it without
        // another Prepare.
        glue.Prepare({
            .tasks = tasks,
            .events = events,
            .linkTracker = [this](training::TrainingUsageTracker& tracker) { linked = &tracker; },
            .sessionState = [this] { return state; },
            .activeModule = [this]() -> training::TrainingModule* { return &module; },
            .playerFacts =
                [this](const players::PlayerIdentity&) {
                    return UsagePlayerFacts{true, true, true, true, team};
                },
            .link = [this] { return link; },
            .sendReport =
                [this](std::string_view payload) {
                    sent.emplace_back(payload);
                    return linkAccepts;
                },
        });
        glue.HandleAccountBoundary(true, "account-scope-1");
        // If Prepare did not hand over the tracker, this avoids a null dereference and leaves the
        // failure to the test that checks linked.
        if (linked != nullptr) {
            linked->OnContextChanged("PreAim", "de_mirage", true, training::WallClock::NowMs());
        }
    }

    // Moves the clock and runs the tasks that came due.
    void Advance(std::int64_t ns) {
        ASSERT_TRUE(clock.Advance(ns));
        // The scheduler is given the time of the overridden clock, so a task runs once the manual
        // time has reached its due time.
        scheduler.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    // The order of these members matters. The clock and its override come first so that what
    // follows is built under manual time; the glue comes last so that it is destroyed while the
    // scheduler, the tasks and the publisher it was given still exist.
    os::ManualClock clock{100 * kSecondNs};
    os::ScopedClockOverride clockOverride{clock};
    runtime::MainScheduler scheduler;
    runtime::ScheduledTaskGroup tasks{scheduler};
    training::TrainingEventPublisher events;
    training::TrainingCoordinatorState state = training::TrainingCoordinatorState::kActive;
    PlayerStatusModule module;
    std::uint8_t team = 2;
    UsageLinkStatus link;
    bool linkAccepts = true;
    std::vector<std::string> sent;
    training::TrainingUsageTracker* linked = nullptr;
    int ids = 0;
    // Numbered ids make the report text predictable: the first period is usage-test-1.
    TrainingUsageGlue glue{[this] { return "usage-test-" + std::to_string(++ids); }};
};

TEST_F(TrainingUsageGlueTest, PrepareLinksTheTrackerAndThePublisherDrivesTheActivity) {
    ASSERT_EQ(linked, &glue.Tracker());
    EXPECT_FALSE(glue.Tracker().Running());

    // No time passes between the notification and the check, so the refresh happens within the
    // call and not on a later tick.
    events.NotifyActivity();
    EXPECT_TRUE(glue.Tracker().Running());

    // Without an active session the period stops.
    state = training::TrainingCoordinatorState::kIdle;
    events.NotifyActivity();
    EXPECT_FALSE(glue.Tracker().Running());
}

TEST_F(TrainingUsageGlueTest, TheTickFlushesAtOnceAfterEachConnectionElseEveryThirtySeconds) {
    // The link is down: the period runs, nothing is built or sent.
    Advance(kSecondNs);
    EXPECT_TRUE(glue.Tracker().Running());
    EXPECT_TRUE(sent.empty());

    link = {true, 1};
    Advance(kSecondNs);
    ASSERT_EQ(sent.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(sent[0].rfind(R"({"schemaVersion":1,"id":"usage-test-1",)", 0), 0u) << sent[0];

    // The next flush is due 30 s after the connection's, on the tick.
    for (int second = 0; second < 29; ++second) {
        // The flush on connecting counts as second 0. These 29 ticks reach second 29 and send
        // nothing; the next one reaches 30.
        Advance(kSecondNs);
    }
    EXPECT_EQ(sent.size(), 1u);
    Advance(kSecondNs);
    EXPECT_EQ(sent.size(), 2u);

    // A new connection flushes at once.
    link = {true, 2};
    Advance(kSecondNs);
    EXPECT_EQ(sent.size(), 3u);
}

// Each tick reads the module's player status once. A tick left over from the first Prepare would
// make the count rise by two per second.
TEST_F(TrainingUsageGlueTest, ASecondPrepareLeavesOneTick) {
    glue.Prepare({
        .tasks = tasks,
        .events = events,
        .linkTracker = [this](training::TrainingUsageTracker& tracker) { linked = &tracker; },
        .sessionState = [this] { return state; },
        .activeModule = [this]() -> training::TrainingModule* { return &module; },
        .playerFacts = [](const players::PlayerIdentity&) { return UsagePlayerFacts{}; },
        .link = [this] { return link; },
        .sendReport = [](std::string_view) { return true; },
    });
    const int before = module.reads;
    Advance(kSecondNs);
    EXPECT_EQ(module.reads, before + 1);
    Advance(kSecondNs);
    EXPECT_EQ(module.reads, before + 2);
}

TEST_F(TrainingUsageGlueTest, TheTrainingPlayerLeavingPausesAndFlushesAnotherSlotChangesNothing) {
    link = {true, 1};
    glue.RefreshActivity();
    ASSERT_TRUE(glue.Tracker().Running());
    // Taken as a baseline because the refresh may already have sent a report; the checks below
    // count only what the pauses add.
    const std::size_t flushed = sent.size();
    Advance(kSecondNs / 2);

    glue.PauseForDisconnect(kPlayer.slot + 1, module);
    EXPECT_TRUE(glue.Tracker().Running());
    EXPECT_EQ(sent.size(), flushed);

    // The pause flushes immediately, without waiting for the thirty-second interval, so the time
    // up to the leave is reported.
    glue.PauseForDisconnect(kPlayer.slot, module);
    EXPECT_FALSE(glue.Tracker().Running());
    EXPECT_EQ(sent.size(), flushed + 1);

    // A paused period flushes nothing more on a second leave.
    glue.PauseForDisconnect(kPlayer.slot, module);
    EXPECT_EQ(sent.size(), flushed + 1);
}

// An exception from the module does not escape the refresh; it counts as having no training player
// and ends the period. The next refresh with good answers starts it again.
TEST_F(TrainingUsageGlueTest, AModuleThatThrowsOrAPlayerOffTeamStopsTheRunningPeriod) {
    glue.RefreshActivity();
    ASSERT_TRUE(glue.Tracker().Running());
    module.throws = true;
    glue.RefreshActivity();
    EXPECT_FALSE(glue.Tracker().Running());

    module.throws = false;
    glue.RefreshActivity();
    ASSERT_TRUE(glue.Tracker().Running());
    team = 1;  // spectators
    glue.RefreshActivity();
    EXPECT_FALSE(glue.Tracker().Running());
}

TEST_F(TrainingUsageGlueTest, AReportIsBuiltOnlyWhileTheLinkIsConnected) {
    training::TrainingUsageRecord record;
    record.id = "usage-record-1";
    EXPECT_FALSE(glue.SendReport(record));
    EXPECT_TRUE(sent.empty());

    link = {true, 1};
    EXPECT_TRUE(glue.SendReport(record));
    // A link that turns the report down still receives the text, so sent grows to two while
    // SendReport returns false. With the link disconnected, nothing reaches the callback.
    linkAccepts = false;
    EXPECT_FALSE(glue.SendReport(record));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("id":"usage-record-1")"), std::string::npos) << sent[0];
}

// Before Prepare the glue has no callbacks to ask. The read count of 0 shows that even the module
// passed to PauseForDisconnect is not asked for its status.
TEST(TrainingUsageGlueUnpreparedTest, RefreshTickAndPauseDoNothing) {
    TrainingUsageGlue glue;
    PlayerStatusModule module;
    glue.RefreshActivity();
    glue.Tick();
    glue.PauseForDisconnect(kPlayer.slot, module);
    EXPECT_EQ(module.reads, 0);
    EXPECT_FALSE(glue.Tracker().Running());
}

}  // namespace
}  // namespace vorelix::plugin::usage
