#pragma once
// The entity builders' services on the simulated server in the test process: the life cycle
// (EntityLifecycleSimTest) with the teleport, input and collision-rules services prepared on
// the generated server.dll for the running map, a main scheduler and a manual process clock,
// as Load and level init leave them. Frame() is one game frame's share of them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_teleport_service.h"
#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "unit/entities/sim/entity_lifecycle_fixture.h"

namespace vorelix::entities::sim_fixture {

using sim::server::EntityAction;
using sim::server::EntityActionKind;
using Vector3 = std::array<float, 3>;

inline constexpr std::int64_t kMs = 1'000'000;

class EntityBuildersSimTest : public EntityLifecycleSimTest {
  protected:
    void SetUp() override { StartWith({}); }

    // The engine started with `options` and every service prepared on it for the first map.
    void StartWith(sim::engine::SimEngineOptions options) {
        Start(std::move(options));
        if (HasFatalFailure()) {
            return;
        }
        void* server = engine_->Interface("Source2Server001");
        ASSERT_NE(server, nullptr);
        const void* anchor = (*static_cast<const void* const* const*>(server))[0];
        std::string error;
        ASSERT_TRUE(teleport_.Prepare(anchor, os::CurrentThreadId(), error)) << error;
        ASSERT_TRUE(input_.Prepare(anchor, os::CurrentThreadId(), error)) << error;
        ASSERT_TRUE(collision_.Prepare(anchor, os::CurrentThreadId(), error)) << error;
        teleport_.SetMapGeneration(1);
        engine_->EntityActions().ClearCalls();
        engine_->EntityLifecycle().ClearCalls();
        engine_->NetworkState().Clear();
    }

    void* SchemaSystem() { return interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem); }

    void TearDown() override {
        scheduler_.Reset();
        EntityLifecycleSimTest::TearDown();
    }

    // Level end, then level init with `generation`, as the plug-in orders them.
    void ChangeLevel(std::uint64_t generation) {
        service_.ReleaseAll();
        teleport_.SetMapGeneration(0);
        StartMap(generation);
        teleport_.SetMapGeneration(generation);
    }

    // The frame's stages as the plug-in orders them: the release drain, then the main
    // scheduler's pass.
    void Frame() {
        service_.DrainReleaseQueue();
        scheduler_.TakeQueued();
        scheduler_.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    std::vector<EntityAction> ActionsOf(EntityActionKind kind) {
        std::vector<EntityAction> found;
        for (const EntityAction& action : engine_->EntityActions().Calls()) {
            if (action.kind == kind) {
                found.push_back(action);
            }
        }
        return found;
    }

    // The spawn call of `handle`, or null.
    const EntityCall* SpawnOf(EntityHandle handle) {
        for (const EntityCall& call : engine_->EntityLifecycle().Calls()) {
            if (call.kind == EntityCallKind::kSpawn && call.handle == handle) {
                return &call;
            }
        }
        return nullptr;
    }

    os::ManualClock clock_{1'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
    EntityTeleportService teleport_;
    EntityInputService input_;
    CollisionRulesService collision_;
    runtime::MainScheduler scheduler_;
};

}  // namespace vorelix::entities::sim_fixture
