// The scenario sources' thread check in a debug build: a source is the thread that first used
// it until its Reset lets go; a use from another thread is reported under the source's name.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/prefire_scene_source.h"
#include "content/sniper_scenario_source.h"
#include "content/spray_scenario_source.h"
#include "os/thread.h"
#include "runtime/game_thread_checker.h"
#include "unit/runtime/game_thread_reports.h"

namespace vorelix::content {
namespace {

using runtime::testing::GameThreadReports;
using runtime::testing::RunOnAnotherThread;

TEST(ScenarioSourceThreadsTest, AUseOffTheThreadIsReportedUntilResetLetsGo) {
    if (!runtime::kGameThreadChecks) {
        GTEST_SKIP() << "release build: the thread check is compiled out";
    }
    PrefireSceneSource prefire;
    SprayScenarioSource spray;
    SniperScenarioSource sniper;
    std::vector<std::string> maps;
    std::string error;
    const struct {
        const char* where;
        std::function<void()> use;
        std::function<void()> reset;
    } sources[] = {
        {"PrefireSceneSource", [&] { prefire.ListMaps(maps, error); }, [&] { prefire.Reset(); }},
        {"SprayScenarioSource", [&] { spray.ListMaps(maps, error, SprayDataset::kNormal); },
         [&] { spray.Reset(); }},
        {"SniperScenarioSource", [&] { sniper.ListMaps(maps, error); }, [&] { sniper.Reset(); }},
    };
    GameThreadReports record;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.where);
        record.reports().clear();
        source.use();  // binds this thread
        const os::ThreadId other = RunOnAnotherThread(source.use);
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].where, source.where);
        EXPECT_EQ(record.reports()[0].bound, os::CurrentThreadId());
        EXPECT_EQ(record.reports()[0].caller, other);

        record.reports().clear();
        source.reset();
        RunOnAnotherThread(source.use);
        EXPECT_TRUE(record.reports().empty());
    }
}

}  // namespace
}  // namespace vorelix::content
