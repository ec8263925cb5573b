// The bot pool's initial state as the module host's constructor lays it down, its generator
// seeded once per construction from the process random source, and the host's binding and
// Shutdown.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "os/clock.h"
#include "os/random_source.h"
#include "unit/training_module_fixture.h"

namespace vorelix::dev {
namespace {

// Hands out the 32-bit values it was given, one per Fill, and counts the draws.
class SequenceRandomSource final : public os::RandomSource {
  public:
    explicit SequenceRandomSource(std::vector<std::uint32_t> values) : values_(std::move(values)) {}
    // Counts every request, even one it refuses. A value is used up only on success, and a request
    // for any size other than four bytes fails, as does one made after the last value.
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        ++draws;
        if (fail || next_ >= values_.size() || bytes.size() != sizeof(std::uint32_t)) {
            return false;
        }
        // Copies the value in the machine's own byte order, so a caller filling a 32-bit integer
        // gets back exactly the number listed.
        std::memcpy(bytes.data(), &values_[next_++], sizeof(std::uint32_t));
        return true;
    }
    int draws = 0;
    bool fail = false;

  private:
    std::vector<std::uint32_t> values_;
    std::size_t next_ = 0;
};

TEST(DevBotPoolModuleTest, ConstructionLaysDownTheIdleInitialState) {
    testing::TrainingModuleRuntime runtime;
    DevBotPoolModule pool(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(pool.Name(), "DevBotPool");
    EXPECT_EQ(pool.ResourceScope().OwnerName(), "business.devbotpool");
    EXPECT_TRUE(pool.Map().empty());
    EXPECT_FALSE(pool.Running());
    EXPECT_FALSE(pool.Prepared());
    EXPECT_EQ(pool.BotTeam(), 3);
    EXPECT_TRUE(pool.HiddenBots().empty());
    // Null until Prepare binds the services; the Shutdown test expects the same state again at its
    // end.
    EXPECT_EQ(pool.Services().players, nullptr);
}

TEST(DevBotPoolModuleTest, EachConstructionSeedsItsGeneratorWithOneFreshDraw) {
    SequenceRandomSource source({0x12345678U, 0x9abcdef0U});
    // Must stand before the modules are built, because the draw happens in their constructor.
    // Declared after the source, it is also destroyed before it.
    const os::ScopedRandomOverride override_source(source);
    testing::TrainingModuleRuntime runtime;

    DevBotPoolModule first(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(source.draws, 1);
    DevBotPoolModule second(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(source.draws, 2);

    EXPECT_EQ(first.Seed(), 0x12345678U);
    EXPECT_EQ(second.Seed(), 0x9abcdef0U);
    // The standard fixes the sequence mt19937 yields for a given seed. Equal first values
    // therefore show that the module's generator was seeded with Seed() alone and that
    // construction took no number from it.
    std::mt19937 expected_first(0x12345678U);
    std::mt19937 expected_second(0x9abcdef0U);
    const std::uint32_t first_draw = first.Random()();
    const std::uint32_t second_draw = second.Random()();
    EXPECT_EQ(first_draw, expected_first());
    EXPECT_EQ(second_draw, expected_second());
    EXPECT_NE(first_draw, second_draw);  // two loads pick bots in different orders
    EXPECT_EQ(source.draws, 2);          // drawing from the generator takes nothing more
}

TEST(DevBotPoolModuleTest, AFailingRandomSourceFallsBackToTheSteadyClockSoLoadsStillDiffer) {
    // The list is empty and `fail` is set, so each draw is refused and the seed has to come from
    // the clock.
    SequenceRandomSource source({});
    source.fail = true;
    const os::ScopedRandomOverride override_source(source);
    // The starting reading is below 2^32, so it fits a 32-bit seed whole and can be compared
    // exactly with first.Seed().
    os::ManualClock clock(1'000'000'007);
    const os::ScopedClockOverride override_clock(clock);
    testing::TrainingModuleRuntime runtime;

    DevBotPoolModule first(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    // Moves the clock between the two constructions. The first seed equals the reading itself, so
    // with an unmoved clock the second module would get the same 1'000'000'007.
    ASSERT_TRUE(clock.Advance(1'234'567));
    DevBotPoolModule second(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(first.Seed(), 1'000'000'007U);
    EXPECT_NE(first.Seed(), second.Seed());
}

TEST(DevBotPoolModuleTest, ShutdownCleansTheScopeUpAndDropsWhatPrepareBound) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    std::string cleanup_reason;  // outlives the module, whose scope keeps the probe
    DevBotPoolModule pool(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    pool.Prepare(&s.commands, &s.engine, &s.players, &s.entityLifecycle, &s.entitySystem, &s.hud,
                 &s.publisher, s.gameThread);
    const DevBotPoolServices& b = pool.Services();
    EXPECT_EQ(b.commands, &s.commands);
    EXPECT_EQ(b.engine, &s.engine);
    EXPECT_EQ(b.players, &s.players);
    EXPECT_EQ(b.entityLifecycle, &s.entityLifecycle);
    EXPECT_EQ(b.entitySystem, &s.entitySystem);
    EXPECT_EQ(b.hud, &s.hud);
    EXPECT_EQ(b.publisher, &s.publisher);
    EXPECT_EQ(b.gameThread, s.gameThread);
    // Checked before Shutdown so that the false expected afterwards is a real change and not just
    // the initial state.
    EXPECT_TRUE(pool.Prepared());

    // The reason arrives as a string_view, so the probe copies it into a string that can still be
    // read once the callback has returned. If the scope refused the probe, the check on the reason
    // would mean nothing, hence the assertion.
    ASSERT_TRUE(pool.ResourceScope().AddCleanup(
        "probe", 0, [&](std::string_view reason) { cleanup_reason = reason; }));
    pool.Shutdown();
    // Read straight after Shutdown returns, so the cleanup has to run within that call and receive
    // this exact reason.
    EXPECT_EQ(cleanup_reason, "devbotpool-stop");
    EXPECT_FALSE(pool.Prepared());
    EXPECT_FALSE(pool.Running());
    // Services() is asked again here, and the pointer Prepare stored must be gone although the
    // players object itself is still alive.
    EXPECT_EQ(pool.Services().players, nullptr);
    EXPECT_TRUE(pool.HiddenBots().empty());
}

}  // namespace
}  // namespace vorelix::dev
