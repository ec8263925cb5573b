// One refresh pass of Prefire's managed bots over a full server: the module in this process on
// the simulated engine with its real services (the practice flow's test fixture, whose set-up
// this program borrows: it runs as that fixture's one case, which then runs the benchmarks), a
// training player on CT set up, and every other one of the 64 player slots a bot on T.
//
// The set-up runs frames on a manual clock until the practice's three bots stand armed on their
// targets and nothing is pending (no provisioning run, kick, team correction or availability
// check), with the server holding only them and the training player; then the idle bots fill
// the other slots. Two cases, each timing single passes (PreAimModule::ReconcileTrainingBots,
// reached through the module tests' accessor):
// - Steady: every bot in place, nothing to kick; the pass asks about the training player and its
//   own bots alone (the targeted listing). No client leaves inside the timed region: a pass that
//   kicks, or finds fewer than three bots in place, stops the case with an error.
// - Listing: one of the three bindings missing, so every pass lists all 64 slots, indexes them
//   by slot and adopts an idle bot for it; before each pass (untimed) the adopted binding is
//   dropped again and the server filled. The idle bots beyond the practice's count are surplus,
//   but the clock stands still, so once the first pass's two kicks are asked for the kick's
//   settle period never ends and no pass after it kicks ("kicks" shows the share).
// Target: a steady pass under 20 us. Reported: Time the mean pass (manual time), "slots" the
// players on the server, "kicks" the kicks a pass asked for.

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "os/clock.h"
#include "unit/preaim/pre_aim_module_flow_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr int kRefreshBenchSlots = 64;
constexpr std::uint64_t kRefreshBenchManaged = 3;  // "bravo": 3 bots on 6 targets
constexpr std::int64_t kRefreshBenchFrameNs = 10'000'000;
constexpr int kRefreshBenchSettleFrames = 1000;  // 10 s of game time

class PreAimRefreshPassBench;
PreAimRefreshPassBench*& RefreshBenchFixture() {
    static PreAimRefreshPassBench* fixture = nullptr;
    return fixture;
}

// Set before the fixture's module, so that every time it reads is the manual clock's.
struct PreAimRefreshBenchClock {
    os::ManualClock refreshClock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride refreshClockOverride_{refreshClock_};
};

class PreAimRefreshPassBench : protected PreAimRefreshBenchClock, public PreAimFlowTest {
  public:
    struct Passes {
        std::chrono::nanoseconds spent{0};
        std::size_t kicks = 0;
        bool steady = true;
    };

    // Untimed: the server full and the roster as the case wants it; then `passes` timed passes.
    Passes TimePasses(bool listing, int passes) {
        Passes result;
        for (int pass = 0; pass < passes; ++pass) {
            if (listing) {
                DropOneBinding();
            }
            TopUp();
            const std::size_t kicks = engine_->DisconnectRequests().size();
            const auto started = std::chrono::steady_clock::now();
            PreAimModuleAccess::ReconcileBots(*module_);
            result.spent += std::chrono::steady_clock::now() - started;
            result.kicks += engine_->DisconnectRequests().size() - kicks;
            result.steady = result.steady && Steady();
        }
        return result;
    }

    // The practice's bots laid out with nothing pending, then the server filled.
    void Fill() {
        StartWithPlayer(FlowPayload("bravo"));
        for (std::uint64_t bot = 0; bot < kRefreshBenchManaged; ++bot) {
            managed_.push_back(ManagedBot("Managed" + std::to_string(bot)));
        }
        for (int frame = 0; frame < kRefreshBenchSettleFrames && !Steady(); ++frame) {
            Frame();
        }
        ASSERT_TRUE(Steady()) << module_->StatusLine();
        TopUp();
    }

    // Every managed bot in place and nothing that makes the next pass list every slot.
    bool Steady() const {
        const PreAimBotRoster& roster = PreAimModuleAccess::Roster(*module_);
        return module_->RuntimeStatus().botsInPlace == kRefreshBenchManaged &&
               roster.managedBots.size() == kRefreshBenchManaged && roster.removedBots.empty() &&
               roster.availabilityPending.empty() && roster.teamCorrections.empty() &&
               !roster.provisioningPending;
    }

    std::size_t Slots() const { return engine_->Server().ClientCount(); }

  private:
    // One game frame 10 ms after the last: the wall-clock tasks, then the tick tasks.
    void Frame() {
        ASSERT_TRUE(refreshClock_.Advance(kRefreshBenchFrameNs));
        registry_.mainScheduler.TakeQueued();
        registry_.mainScheduler.Run(os::SteadyNowNs(),
                                    runtime::MainScheduler::kMaxCallbacksPerFrame);
        Tick();
    }

    // Every free slot a bot on T, spawned.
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
    std::size_t kicks = 0;
    std::size_t passes = 0;
    for (auto _ : state) {
        const auto timed = fixture->TimePasses(listing, kPassesPerIteration);
        if (!listing && (timed.kicks != 0 || !timed.steady)) {
            state.SkipWithError("a steady pass kicked a bot or found one out of place");
            return;
        }
        kicks += timed.kicks;
        passes += kPassesPerIteration;
        state.SetIterationTime(std::chrono::duration<double>(timed.spent).count() /
                               kPassesPerIteration);
    }
    state.counters["slots"] = static_cast<double>(fixture->Slots());
    state.counters["kicks"] = static_cast<double>(kicks) / static_cast<double>(passes);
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
