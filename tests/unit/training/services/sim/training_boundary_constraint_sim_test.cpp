// The boundary constraint on the simulated server: its look-ahead follows the server's time per
// tick within the range it accepts.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/training_developer_diagnostics.h"
#include "sim/engine/sim_engine.h"
#include "training/services/training_boundary_service.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::training {
namespace {

class TrainingBoundaryConstraintSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_));
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(engineService_.IsReady());
        boundary_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), players_,
                          engineService_, lifecycle_, entitySystem_, collision_, teleport_,
                          os::CurrentThreadId(), diagnostics_);
    }

    // The server's next frames last `interval` each.
    void TickEvery(float interval) {
        engine_.GameServer().secondsPerTick = interval;
        engine_.Server().RunFrame();
    }

    sim::engine::SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    engine::EngineService engineService_;
    players::PlayerService players_;
    entities::EntityLifecycleService lifecycle_;
    entities::EntitySystem entitySystem_;
    entities::CollisionRulesService collision_;
    entities::EntityTeleportService teleport_;
    TrainingDeveloperDiagnostics diagnostics_;
    TrainingBoundaryService boundary_;
};

TEST_F(TrainingBoundaryConstraintSimTest, TheLookAheadIsItsTicksOfTheServersIntervalWithinRange) {
    constexpr float kDefault = 1.0F / 64.0F;
    const struct {
        float interval;  // the server's time per tick
        float used;      // the interval the look-ahead counts in
    } intervals[] = {
        {1.0F / 64.0F, 1.0F / 64.0F},
        {1.0F / 128.0F, 1.0F / 128.0F},
        {1.0F / 200.0F, 1.0F / 200.0F},
        {0.05F, 0.05F},
        {0.1F, kDefault},           // a 0.1 s tick is longer than 1/16 s
        {1.0F / 300.0F, kDefault},  // shorter than 1/256 s
    };
    for (const auto& c : intervals) {
        TickEvery(c.interval);
        for (const std::int32_t ticks : {-3, 0, 1, 2, 5}) {
            SCOPED_TRACE(::testing::Message() << "interval " << c.interval << " ticks " << ticks);
            TrainingBoundaryStyle style;
            style.lookAheadTicks = ticks;
            EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style),
                            static_cast<float>(ticks < 1 ? 1 : ticks) * c.used);
        }
    }
}

TEST_F(TrainingBoundaryConstraintSimTest, WithoutATimingTheLookAheadCountsSixtyFourthsOfASecond) {
    TickEvery(1.0F / 128.0F);
    engine_.GameServer().mapActive = false;  // no globals: no timing
    TrainingBoundaryStyle style;
    style.lookAheadTicks = 3;
    EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style), 3.0F / 64.0F);

    boundary_.Reset();  // no engine bound
    EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style), 3.0F / 64.0F);
}

}  // namespace
}  // namespace vorelix::training
