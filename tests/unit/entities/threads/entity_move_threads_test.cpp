// Calls from another thread while the game thread teleports and changes collision rules: the
// other thread is refused and leaves the services' records and counts alone, so that what the
// game thread reads back is its own calls, exactly.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "entities/collision_rules_service.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::entities {
namespace {

// Runs one foreign thread and the game thread against the same two services and the same pawn,
// then checks that only the game thread's calls were counted. Both services are prepared with the
// id of the thread running the test body, which makes that thread the game thread. The foreign
// thread loops until the game thread sets the done flag, adding to foreignAccepted whenever a call
// is not refused as expected. Totals are read only after the join, when nothing else can change
// them.
TEST(EntityMoveThreads, ForeignCallsAreRefusedWithoutTouchingTheGameThreadsRecord) {
    sim::engine::SimEngine engine;
    void* server = engine.Interface("Source2Server001");
    ASSERT_NE(server, nullptr);
    // The first entry of the server interface's virtual table is the address that both Prepare
    // calls take as their anchor.
    const void* anchor = (*static_cast<const void* const* const*>(server))[0];
    std::string error;
    std::int32_t slot = -1;
    ASSERT_TRUE(engine.Server().Connect("Bot", true, &slot, error)) << error;
    void* pawn = engine.Entities().Find(engine.Server().Players().Entities(slot).pawn);
    ASSERT_NE(pawn, nullptr);

    EntityTeleportService teleport;
    CollisionRulesService collision;
    ASSERT_TRUE(teleport.Prepare(anchor, os::CurrentThreadId(), error)) << error;
    ASSERT_TRUE(collision.Prepare(anchor, os::CurrentThreadId(), error)) << error;
    teleport.SetMapGeneration(1);

    constexpr int kGameCalls = 2000;
    const std::array<float, 3> position{1.0f, 2.0f, 3.0f};
    std::atomic<bool> done{false};
    std::atomic<int> foreignAccepted{0};
    std::atomic<int> foreignCalls{0};
    std::thread foreign([&] {
        // Each thread writes its own error string; sharing one std::string between them would be a
        // data race.
        std::string foreignError;
        // At least a few calls even when the game thread finishes first.
        while (!done.load(std::memory_order_acquire) || foreignCalls.load() < 16) {
            if (teleport.Teleport(pawn, position.data(), nullptr, nullptr, foreignError)) {
                ++foreignAccepted;
            }
            // A refusal must also carry this exact sentence. Another text counts as accepted too,
            // so one round can add up to three.
            if (foreignError !=
                "Entity Teleport requires its resolved mapping on the game "
                "thread.") {
                ++foreignAccepted;
            }
            if (collision.CollisionRulesChanged(pawn, foreignError)) {
                ++foreignAccepted;
            }
            ++foreignCalls;
        }
    });
    for (int i = 0; i < kGameCalls; ++i) {
        ASSERT_TRUE(teleport.Teleport(pawn, position.data(), nullptr, nullptr, error)) << error;
        ASSERT_TRUE(collision.CollisionRulesChanged(pawn, error)) << error;
        ASSERT_EQ(teleport.Status(), EntityTeleportStatus::kReady);
        ASSERT_EQ(teleport.LastCall().entity, pawn);
    }
    // Set before the join, because the foreign loop ends only once it sees the flag.
    done.store(true, std::memory_order_release);
    foreign.join();
    EXPECT_EQ(foreignAccepted.load(), 0);
    EXPECT_GE(foreignCalls.load(), 16);
    EXPECT_EQ(teleport.Counters().calls, static_cast<std::uint64_t>(kGameCalls));
    EXPECT_EQ(teleport.Counters().failures, 0u);
    EXPECT_EQ(collision.Counters().calls, static_cast<std::uint64_t>(kGameCalls));
    EXPECT_EQ(collision.Counters().failures, 0u);
    // The simulated engine records one action per accepted call: 2000 teleports and 2000 rule
    // changes make 4000, and a foreign call that got through would raise it.
    EXPECT_EQ(engine.EntityActions().Calls().size(), static_cast<std::size_t>(2 * kGameCalls));
}

}  // namespace
}  // namespace vorelix::entities
