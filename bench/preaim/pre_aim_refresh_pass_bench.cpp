// One refresh pass of Prefire's managed bots over a full server: the module in this process on
// the simulated engine with its real services (the practice flow's test fixture, whose set-up
// this program borrows: it runs as that fixture's one case, which then runs the benchmarks), a
// training player on CT set up, and every other one of the 64 player slots a bot on T.
//
// Two cases, each timing single passes (PreAimModule::ReconcileTrainingBots, reached through
// the module tests' accessor); before each (untimed) every free slot gets a bot on T again, as
// a pass kicks at most two bots the module does not manage:
// - Steady: the practice's three bots managed and laid out; the pass looks at the training
//   player and its own bots (the targeted listing).
// - Listing: one of the three bindings missing, so every pass lists all 64 slots, indexes them
//   by slot and looks for a bot to take; the bot it could take is on the server, and the pass
//   adopts it, so the binding is dropped again before each timed pass (untimed).
// Target: under 20 us a pass. Reported: Time the mean pass (manual time), and "slots" the
// players on the server.

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/preaim/pre_aim_module_flow_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr int kRefreshBenchSlots = 64;
constexpr int kRefreshBenchManaged = 3;  // "bravo": 3 bots on 6 targets

class PreAimRefreshPassBench;
PreAimRefreshPassBench*& RefreshBenchFixture() {
    static PreAimRefreshPassBench* fixture = nullptr;
    return fixture;
}

class PreAimRefreshPassBench : public PreAimFlowTest {
  public:
    // Untimed: a pass that leaves the roster as the case wants it, then `passes` timed passes;
    // their total time.
    std::chrono::nanoseconds TimePasses(bool listing, int passes) {
        std::chrono::nanoseconds total{0};
        for (int pass = 0; pass < passes; ++pass) {
            if (listing) {
                DropOneBinding();
            }
            TopUp();
            const auto started = std::chrono::steady_clock::now();
            PreAimModuleAccess::ReconcileBots(*module_);
            total += std::chrono::steady_clock::now() - started;
        }
        return total;
    }

    // Fills the server and lays the practice's bots out.
    void Fill() {
        StartWithPlayer(FlowPayload("bravo"));
        for (int bot = 0; bot < kRefreshBenchManaged; ++bot) {
            managed_.push_back(ManagedBot("Managed" + std::to_string(bot)));
        }
        TopUp();
    }

    std::size_t Slots() const { return engine_->Server().ClientCount(); }

  private:
    // Every free slot a bot on T, spawned: the pass takes them for the module's world's and
    // kicks two of them at most, so each timed pass finds the server full again.
    void TopUp() {
        while (engine_->Server().ClientCount() < static_cast<std::size_t>(kRefreshBenchSlots)) {
            JoinSpawned("Idle" + std::to_string(++idle_), true, 2);
        }
    }

    // The last binding goes, as when its bot left: the next pass lists every slot.
    void DropOneBinding() {
        std::vector<ManagedBotBinding>& bots = PreAimModuleAccess::ManagedBots(*module_);
        if (bots.size() == kRefreshBenchManaged) {
            bots.pop_back();
        }
    }

    std::vector<players::PlayerRef> managed_;
    int idle_ = 0;
};

void PreAimRefreshPass(benchmark::State& state, bool listing) {
    PreAimRefreshPassBench* fixture = RefreshBenchFixture();
    if (fixture == nullptr) {
        state.SkipWithError("the module is not set up");
        return;
    }
    constexpr int kPassesPerIteration = 64;
    for (auto _ : state) {
        const std::chrono::nanoseconds spent = fixture->TimePasses(listing, kPassesPerIteration);
        state.SetIterationTime(std::chrono::duration<double>(spent).count() / kPassesPerIteration);
    }
    state.counters["slots"] = static_cast<double>(fixture->Slots());
}

BENCHMARK_CAPTURE(PreAimRefreshPass, steady, false)
    ->Name("PreAimRefreshPass/steady/64-slots")
    ->Iterations(32)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(PreAimRefreshPass, listing, true)
    ->Name("PreAimRefreshPass/listing/64-slots")
    ->Iterations(32)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);

// The fixture's one case: the server filled, then the benchmarks.
TEST_F(PreAimRefreshPassBench, RunsTheBenchmarks) {
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_EQ(Slots(), static_cast<std::size_t>(kRefreshBenchSlots));
    RefreshBenchFixture() = this;
    benchmark::RunSpecifiedBenchmarks();
    RefreshBenchFixture() = nullptr;
}

}  // namespace
}  // namespace vorelix::preaim

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    benchmark::Initialize(&argc, argv);
    return RUN_ALL_TESTS();
}
