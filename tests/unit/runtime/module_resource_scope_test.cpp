/*
 * Follows a scope that ties a module's wall timers, tick timers, hooks and clean-up callbacks
 * together. RunCleanup calls phase 0 while everything is live, cancels the timers, calls phase 1,
 * releases the hooks, then calls phase 2. Callbacks record the live counts they see in a shared
 * event list, so the order of these steps can be read from it. Captured log lines show when a run
 * ended in a warning.
 */
#include "runtime/module_resource_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "os/clock.h"

namespace vorelix::runtime {
namespace {

class ModuleResourceScopeTest : public ::testing::Test {
  protected:
    // What a clean-up sees: its phase, the reason, and what is still live.
    CleanupCallback Observe(std::string name) {
        // The counts are read when the clean-up runs, not when it is registered, so each event
        // shows how far the release has got by then.
        return [this, name](std::string_view reason) {
            const ModuleResourceScopeStats stats = scope->GetStats();
            events.push_back(name + " " + std::string(reason) +
                             " wall=" + std::to_string(stats.wallTimers) +
                             " tick=" + std::to_string(stats.tickTimers) +
                             " hooks=" + std::to_string(stats.liveHooks));
        };
    }
    // Creates one wall timer, one tick timer and one hook. The hook's release callback leaves an
    // event of its own, placing the release between the phases.
    void MakeLive() {
        scope->WallTasks().ScheduleAfter(1'000, [] {});
        scope->TickTasks().ScheduleNextTick([] {});
        scope->Hooks().Add([this] { events.push_back("hook released"); });
    }

    os::ManualClock clock;
    os::ScopedClockOverride useClock{clock};
    testing::LogCapture log;
    MainScheduler mainScheduler;
    TickScheduler tickScheduler;
    hooks::HookRegistry registry;
    std::vector<std::string> events;
    // Declared last so that it is destroyed first: its destructor still runs clean-ups, which need
    // the event list, and it was built on the schedulers and the registry above.
    std::optional<ModuleResourceScope> scope{std::in_place, mainScheduler, tickScheduler, registry,
                                             "nades"};
};

TEST_F(ModuleResourceScopeTest, CleanupRunsInPhasesAroundTimersAndHooks) {
    ASSERT_TRUE(scope->AddCleanup("late", 2, Observe("phase2")));
    ASSERT_TRUE(scope->AddCleanup("early", 0, Observe("phase0")));
    ASSERT_TRUE(scope->AddCleanup("middle", 1, Observe("phase1")));
    // Phase 3 is accepted and counted as an entry, but no step of the run calls it. That gives 4
    // entries but 3 calls per run, 6 after two runs.
    ASSERT_TRUE(scope->AddCleanup("never", 3, Observe("phase3")));
    MakeLive();

    scope->RunCleanup("app-requested");
    EXPECT_EQ(events, (std::vector<std::string>{
                          "phase0 app-requested wall=1 tick=1 hooks=1",
                          "phase1 app-requested wall=0 tick=0 hooks=1",
                          "hook released",
                          "phase2 app-requested wall=0 tick=0 hooks=0",
                      }));
    // Time 10'000 is well past the wall timer's delay, so zero runs here means that the timer is
    // gone from the shared scheduler, not merely uncounted by the scope.
    EXPECT_EQ(mainScheduler.Run(10'000, 128), 0u);
    EXPECT_EQ(tickScheduler.Run(1, 128), 0u);
    EXPECT_TRUE(log.lines().empty());

    // The clean-ups stay registered: the next run calls them again.
    events.clear();
    scope->RunCleanup("module-switch");
    EXPECT_EQ(events.size(), 3u);
    const ModuleResourceScopeStats stats = scope->GetStats();
    EXPECT_EQ(stats.cleanupRuns, 2u);
    EXPECT_EQ(stats.cleanupCalls, 6u);
    EXPECT_EQ(stats.cleanupEntries, 4u);
    EXPECT_EQ(stats.ownerName, "nades");
}

TEST_F(ModuleResourceScopeTest, ThrowingCleanupIsCountedAndWarnedOnce) {
    scope->AddCleanup("first", 0, [](std::string_view) { throw std::runtime_error("x"); });
    scope->AddCleanup("second", 0, Observe("second"));
    scope->AddCleanup("third", 2, Observe("third"));
    MakeLive();
    // A second wall timer on top of the one from MakeLive, hence beforeWallTimers=2 in the
    // warning.
    scope->WallTasks().ScheduleAfter(5, [] {});

    scope->RunCleanup("map-change");
    EXPECT_EQ(events.size(), 3u);  // second, hook released, third
    const ModuleResourceScopeStats stats = scope->GetStats();
    // The throwing clean-up counts as a call too, and the others still run after it.
    EXPECT_EQ(stats.cleanupCalls, 3u);
    EXPECT_EQ(stats.cleanupExceptions, 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[VORELIX] module resource cleanup warning owner=nades reason=map-change "
              "beforeWallTimers=2 beforeTickTimers=1 beforeHooks=1 cleanupCalls=3 "
              "cleanupExceptions=1\n");

    // The warning reports this run's growth, not the totals.
    scope->RunCleanup("plugin-unload");
    ASSERT_EQ(log.lines().size(), 2u);
    // The first run already released timers and hooks, so they are 0 here, and one new exception
    // is reported although the total is now 2.
    EXPECT_NE(log.lines()[1].find("reason=plugin-unload beforeWallTimers=0 beforeTickTimers=0 "
                                  "beforeHooks=0 cleanupCalls=3 cleanupExceptions=1\n"),
              std::string::npos);
}

TEST_F(ModuleResourceScopeTest, ResetRunsCleanupsOnlyWhenSomethingIsLive) {
    scope->AddCleanup("a", 1, Observe("a"));
    scope->RunCleanup("stop");
    // Nothing is live, so the clean-up is dropped without a second call; the only event comes from
    // the explicit run. The counters start again from zero.
    scope->Reset();
    EXPECT_EQ(events, (std::vector<std::string>{"a stop wall=0 tick=0 hooks=0"}));
    ModuleResourceScopeStats stats = scope->GetStats();
    EXPECT_EQ(stats.cleanupEntries, 0u);
    EXPECT_EQ(stats.cleanupRuns, 0u);
    EXPECT_EQ(stats.cleanupCalls, 0u);

    events.clear();
    scope->AddCleanup("b", 0, Observe("b"));
    // One pending tick timer is enough to make Reset call the clean-ups, and phase 0 still sees
    // it.
    scope->TickTasks().ScheduleAfterTicks(3, [] {});
    scope->Reset();
    EXPECT_EQ(events, (std::vector<std::string>{"b scope-reset wall=0 tick=1 hooks=0"}));
    stats = scope->GetStats();
    EXPECT_EQ(stats.cleanupEntries, 0u);
    // Zero although a clean-up has just run: the counters are cleared after that run, not before
    // it.
    EXPECT_EQ(stats.cleanupRuns, 0u);
    EXPECT_EQ(stats.totalTimers, 0u);
}

TEST_F(ModuleResourceScopeTest, DestructionAlwaysRunsTheCleanups) {
    scope->AddCleanup("a", 2,
                      [this](std::string_view reason) { events.push_back(std::string(reason)); });
    // No timer or hook was ever added, yet the clean-up runs; unlike Reset, destruction does not
    // depend on something being live.
    scope.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"scope-destroyed"}));
}

TEST_F(ModuleResourceScopeTest, AddCleanupRefusesEmptyNameOrCallback) {
    EXPECT_FALSE(scope->AddCleanup("", 0, Observe("x")));
    EXPECT_FALSE(scope->AddCleanup("x", 0, CleanupCallback{}));
    EXPECT_EQ(scope->GetStats().cleanupEntries, 0u);
}

}  // namespace
}  // namespace vorelix::runtime
