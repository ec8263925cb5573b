// The thread check of the session's stateful parts in a debug build: each is the thread that
// first used it (or bound it) until its release lets go; a use from another thread is reported
// under its own name, and after the release another thread may take it over.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os/thread.h"
#include "runtime/game_thread_checker.h"
#include "training/session/training_module_registry.h"
#include "training/session/training_usage_tracker.h"
#include "training/session/wall_clock.h"
#include "unit/runtime/game_thread_reports.h"

namespace vorelix::training {
namespace {

using runtime::testing::GameThreadReports;
using runtime::testing::RunOnAnotherThread;

TEST(TrainingSessionThreadsTest, AUseOffTheThreadIsReportedUntilTheReleaseLetsGo) {
    if (!runtime::kGameThreadChecks) {
        GTEST_SKIP() << "release build: the thread check is compiled out";
    }
    TrainingModuleRegistry registry;
    TrainingUsageTracker tracker([] { return std::string("usage-test"); });
    const struct {
        const char* where;
        std::function<void()> use;
        std::function<void()> release;
    } parts[] = {
        {"TrainingModuleRegistry", [&] { registry.Find("Nades"); }, [&] { registry.Clear(); }},
        {"TrainingUsageTracker",
         [&] {
             tracker.SetActive(true, true, WallClockStamp{1, 1});
         },
         [&] { tracker.Reset(); }},
    };
    GameThreadReports record;
    for (const auto& part : parts) {
        SCOPED_TRACE(part.where);
        record.reports().clear();
        part.use();  // binds this thread
        EXPECT_TRUE(record.reports().empty());

        const os::ThreadId other = RunOnAnotherThread(part.use);
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].where, part.where);
        EXPECT_EQ(record.reports()[0].bound, os::CurrentThreadId());
        EXPECT_EQ(record.reports()[0].caller, other);

        // After the release another thread takes it over, and this one is the stranger.
        record.reports().clear();
        part.release();
        const os::ThreadId next = RunOnAnotherThread(part.use);
        EXPECT_TRUE(record.reports().empty());
        part.use();
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].bound, next);
        part.release();
    }
}

}  // namespace
}  // namespace vorelix::training
