// The delayed bot quota re-sync: once at the call with the caller's label, then 1, 4 and 20
// ticks later with ":quota-sync:" and the delay, each only while the caller still wants that
// count; the repeats die with their tick group.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/scheduled_tick_task_group.h"
#include "runtime/tick_scheduler.h"
#include "training/drills/bot_quota_sync.h"

namespace vorelix::training {
namespace {

class BotQuotaSyncTest : public ::testing::Test {
  protected:
    // The syncs made, "COUNT LABEL", at each tick passed.
    void RunTicks(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            scheduler_.Run(scheduler_.CurrentTick() + 1, 128);
        }
    }
    void Schedule(std::uint64_t count, std::string_view label) {
        ScheduleTrainingBotQuotaSync(
            group_, count, label,
            [this](std::uint64_t bots, std::string_view sync_label) {
                syncs_.push_back(std::to_string(bots) + " " + std::string(sync_label) + " @" +
                                 std::to_string(scheduler_.CurrentTick()));
            },
            [this]() { return current_; });
    }

    runtime::TickScheduler scheduler_;
    runtime::ScheduledTickTaskGroup group_{scheduler_};
    std::vector<std::string> syncs_;
    bool current_ = true;
};

TEST_F(BotQuotaSyncTest, SyncsNowThenAfterOneFourAndTwentyTicksWithTheDelayInTheLabel) {
    Schedule(3, "plan");
    EXPECT_EQ(syncs_, (std::vector<std::string>{"3 plan @0"}));
    RunTicks(25);
    EXPECT_EQ(syncs_,
              (std::vector<std::string>{"3 plan @0", "3 plan:quota-sync:1 @1",
                                        "3 plan:quota-sync:4 @4", "3 plan:quota-sync:20 @20"}));
    EXPECT_EQ(group_.LiveCount(), 0U);
}

TEST_F(BotQuotaSyncTest, RepeatsDoNothingOnceTheCountIsNoLongerCurrentOrTheGroupIsCancelled) {
    Schedule(2, "refresh");
    RunTicks(2);
    current_ = false;  // a new plan, another session or another count
    RunTicks(25);
    EXPECT_EQ(syncs_, (std::vector<std::string>{"2 refresh @0", "2 refresh:quota-sync:1 @1"}));

    syncs_.clear();
    current_ = true;
    Schedule(5, "again");
    group_.CancelAll();  // the session's clean-up
    RunTicks(25);
    EXPECT_EQ(syncs_, (std::vector<std::string>{"5 again @27"}));
}

}  // namespace
}  // namespace vorelix::training
