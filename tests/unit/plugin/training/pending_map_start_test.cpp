// The pending map start over a driven clock, real schedulers and their map groups, and a fake
// coordinator whose pending start, environment and outcome the test sets.

#include "plugin/training/pending_map_start.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::plugin {
namespace {

// 10 ms in nanoseconds, so a retry delay of 100 ms spans ten frames.
constexpr std::int64_t kFrameNs = 10'000'000;

// Keeps copies of the request's texts, so they can be checked after the callback has returned.
struct Outcome {
    std::string module;
    std::string map;
    std::string locale;
    bool accepted = false;
};

// The callbacks passed to Prepare read the fixture's members when they are called. A test can
// therefore change pending, environment, accept or status at a chosen moment between scheduling
// and the frame.
class PendingMapStartTest : public ::testing::Test {
  protected:
    PendingMapStartTest() {
        // The map must be started first, since its generation is what the tests pass to Schedule.
        generation = map.Start("de_dust2");
        status.currentModule = "PreAim";
        status.activeMap = "de_dust2";
        start.Prepare({
            .map = map,
            .mapTickTasks = mapTickTasks,
            .mapTasks = mapTasks,
            .hasPendingStart = [this] { return pending; },
            .status = [this]() -> const training::TrainingCoordinatorStatus& { return status; },
            .checkEnvironment =
                [this](std::string_view module) {
                    EXPECT_EQ(module, "PreAim");
                    // Records the time of each environment check; the size of this list is also
                    // how tests count checks.
                    checkedAt.push_back(os::SteadyNowNs());
                    training::TrainingAvailability availability;
                    availability.state = environment;
                    return availability;
                },
            .runPendingStart =
                [this](std::string& error) {
                    ++runs;
                    // The pending start is used up whether it is accepted or not. Acceptance sets
                    // the active state and raises starts and sessionGeneration, while a rejection
                    // raises failures alone.
                    pending = false;
                    error = runError;
                    if (accept) {
                        status.state = training::TrainingCoordinatorState::kActive;
                        ++status.starts;
                        ++status.sessionGeneration;
                    } else {
                        ++status.failures;
                    }
                    return accept;
                },
            .refreshMenuInput = [this](std::string_view reason) { refreshes.emplace_back(reason); },
            .startOutcome =
                [this](const training::StartTrainingPayload& request, bool accepted,
                       const training::TrainingCoordinatorStatus&) {
                    outcomes.push_back({request.module, request.map, request.locale, accepted});
                },
            .printConsole = [this](const std::string& line) { console.push_back(line); },
        });
    }

    // One game frame `kFrameNs` after the last: the tick stage, then the wall-clock stage.
    void Frame() {
        // Time moves before either stage runs, so both see the new time. Because ticks run first,
        // a tick task queued by a wall-clock callback waits for the next frame.
        ASSERT_TRUE(clock.Advance(kFrameNs));
        ticks.Run(ticks.CurrentTick() + 1, runtime::TickScheduler::kMaxCallbacksPerFrame);
        scheduler.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }
    // Frames until the start ran, at most `frames`.
    void FramesUntilRun(int frames) {
        // The limit keeps a start that does not run from looping forever; the caller then sees
        // runs still at 0.
        for (int frame = 0; frame < frames && runs == 0; ++frame) {
            Frame();
        }
    }

    // The clock and its override come before the schedulers and the start, so they are in place
    // first and removed last.
    os::ManualClock clock{100'000'000'000};
    os::ScopedClockOverride clockOverride{clock};
    runtime::MainScheduler scheduler;
    runtime::TickScheduler ticks;
    MapLifecycleRecord map;
    runtime::ScheduledTaskGroup mapTasks{scheduler};
    runtime::ScheduledTickTaskGroup mapTickTasks{ticks};
    std::uint64_t generation = 0;
    training::TrainingCoordinatorStatus status;
    bool pending = true;
    training::TrainingAvailabilityState environment = training::TrainingAvailabilityState::kReady;
    bool accept = true;
    std::string runError;
    int runs = 0;
    std::vector<std::int64_t> checkedAt;
    std::vector<std::string> refreshes;
    std::vector<Outcome> outcomes;
    std::vector<std::string> console;
    PendingMapStart start;
};

TEST_F(PendingMapStartTest, AReadyEnvironmentStartsInTheNextFrameOnce) {
    start.Schedule(generation, 0);
    // Schedule only queues the work: the environment is not checked until the next frame.
    EXPECT_TRUE(checkedAt.empty());

    Frame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(checkedAt.size(), 1u);
    EXPECT_EQ(refreshes, (std::vector<std::string>{"pending-map-start"}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].module, "PreAim");
    EXPECT_EQ(outcomes[0].map, "de_dust2");
    // No locale was set in this test, and the outcome carries "en".
    EXPECT_EQ(outcomes[0].locale, "en");
    EXPECT_TRUE(outcomes[0].accepted);
    // The counters are those after the run, hence sessionGeneration=1 and starts=1. An empty error
    // is printed as none.
    EXPECT_EQ(console, (std::vector<std::string>{
                           "[VORELIX] Native pending map start accepted on GameFrame: phase=active "
                           "module=PreAim map=de_dust2 sessionGeneration=1 starts=1 reconfigures=0 "
                           "failures=0 error=none\n"}));

    // Twenty frames are 200 ms, longer than one retry delay, so a leftover retry would show up as
    // a second run.
    for (int frame = 0; frame < 20; ++frame) {
        Frame();
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(PendingMapStartTest, APendingEnvironmentRetriesFiftyTimesAtLeast100msApartThenRunsAnyway) {
    environment = training::TrainingAvailabilityState::kPending;
    start.Schedule(generation, 0);
    // 2,000 frames give 20 s, while fifty retries of 100 ms need about 5 s, so the limit leaves
    // ample room.
    FramesUntilRun(2'000);

    EXPECT_EQ(runs, 1);
    // The first check and fifty retries.
    ASSERT_EQ(checkedAt.size(), 51u);
    for (std::size_t i = 1; i < checkedAt.size(); ++i) {
        // The gap is a lower bound, not an exact value, because callbacks run on whole frames and
        // may come later than their due time.
        EXPECT_GE(checkedAt[i] - checkedAt[i - 1], PendingMapStart::kRetryNs) << i;
    }
}

TEST_F(PendingMapStartTest, AnEnvironmentThatBecomesReadyStopsTheRetries) {
    environment = training::TrainingAvailabilityState::kPending;
    start.Schedule(generation, 0);
    // 25 frames are 250 ms: enough for the first check and at least one retry, but far from the
    // fifty that would force a run.
    for (int frame = 0; frame < 25; ++frame) {
        Frame();
    }
    ASSERT_EQ(runs, 0);
    const std::size_t checks = checkedAt.size();
    ASSERT_GE(checks, 2u);

    environment = training::TrainingAvailabilityState::kReady;
    FramesUntilRun(100);
    EXPECT_EQ(runs, 1);
    // The retry already queued finds the environment ready, so one more check is enough for the
    // start to run.
    EXPECT_EQ(checkedAt.size(), checks + 1);
}

TEST_F(PendingMapStartTest, NothingRunsOutsideItsMapGenerationOrWithoutAPendingStart) {
    // The map ended before the first frame.
    start.Schedule(generation, 0);
    // Ending the map and starting another changes the generation, so the task queued under the old
    // one must stop before it checks the environment.
    map.End();
    generation = map.Start("de_nuke");
    Frame();
    EXPECT_TRUE(checkedAt.empty());

    // A retry that comes due after the next level start.
    environment = training::TrainingAvailabilityState::kPending;
    start.Schedule(generation, 0);
    Frame();
    ASSERT_EQ(checkedAt.size(), 1u);
    map.End();
    map.Start("de_inferno");
    // 30 frames are 300 ms, so the 100 ms retry comes due, but it belongs to the ended map and
    // must not check again.
    for (int frame = 0; frame < 30; ++frame) {
        Frame();
    }
    EXPECT_EQ(checkedAt.size(), 1u);

    // No pending start: nothing is scheduled; one that went before its frame: nothing runs.
    generation = map.Start("de_ancient");
    pending = false;
    start.Schedule(generation, 0);
    // Set back to true before the frame, so a task wrongly queued by the call above would run a
    // check and be noticed.
    pending = true;
    Frame();
    EXPECT_EQ(checkedAt.size(), 1u);
    start.Schedule(generation, 0);
    // The reverse case: the task was queued properly, but it must look again for a pending start
    // when its frame comes.
    pending = false;
    Frame();
    EXPECT_EQ(checkedAt.size(), 1u);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(console.empty());
}

TEST_F(PendingMapStartTest, ARejectedStartRefreshesNothingAndPrintsItsEscapedError) {
    accept = false;
    // The newline would split the console line if the error were printed as it stands.
    runError = "Module\nbusy";
    status.locale = "de";
    start.Schedule(generation, 0);
    Frame();

    EXPECT_EQ(runs, 1);
    // The menu input is refreshed after an accepted start alone, while the outcome is reported in
    // both cases.
    EXPECT_TRUE(refreshes.empty());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].accepted);
    EXPECT_EQ(outcomes[0].locale, "de");
    ASSERT_EQ(console.size(), 1u);
    // A search that may match at position 0 alone makes this a prefix test. The text after error=
    // is checked separately, for the absence of the raw newline form.
    EXPECT_EQ(console[0].rfind("[VORELIX] Native pending map start rejected on GameFrame: "
                               "phase=idle module=PreAim map=de_dust2 sessionGeneration=0 "
                               "starts=0 reconfigures=0 failures=1 error=",
                               0),
              0u)
        << console[0];
    EXPECT_EQ(console[0].find("Module\nbusy"), std::string::npos) << console[0];
    EXPECT_EQ(console[0].back(), '\n');
}

}  // namespace
}  // namespace vorelix::plugin
