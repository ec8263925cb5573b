#pragma once
// The EntityLifecycleService on the simulated server in the test process: prepared on the
// generated server.dll with an entity system bound to the running map, as Load and level init
// leave it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::entities::sim_fixture {

using sim::server::EntityCall;
using sim::server::EntityCallKind;

class EntityLifecycleSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({}); }

    // The engine started with `options`, the entity system and the service prepared on it, the
    // first map running.
    void Start(sim::engine::SimEngineOptions options) {
        engine_ = std::make_unique<sim::engine::SimEngine>(std::move(options));
        interfaces_.Reset();
        for (const engine::EngineInterfaceEntry& entry : interfaces_.Entries()) {
            interfaces_.Set(static_cast<engine::EngineInterfaceId>(entry.id),
                            engine_->Interface(entry.version));
        }
        entitySystem_ = std::make_unique<EntitySystem>();
        entitySystem_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        std::string error;
        ASSERT_TRUE(service_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                                     entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        StartMap(1);
    }

    void TearDown() override {
        service_.Reset();
        entitySystem_->Shutdown();
        entitySystem_.reset();
        engine_.reset();
    }

    // Level init as the plug-in orders it: the entity system first, then the service.
    void StartMap(std::uint64_t generation) {
        entitySystem_->BeginMap(generation);
        std::string error;
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        service_.BeginMapGeneration(generation);
    }

    EntityToken Create(std::string_view designer = "prop_dynamic",
                       std::string_view owner = "test.owner") {
        std::string error;
        std::optional<EntityToken> token = service_.CreateOwned(owner, designer, error);
        EXPECT_TRUE(token.has_value()) << error;
        return token ? std::move(*token) : EntityToken();
    }

    bool Live(EntityHandle handle) { return engine_->Entities().Find(handle) != nullptr; }

    std::vector<EntityHandle> CallsOf(EntityCallKind kind) {
        std::vector<EntityHandle> handles;
        for (const EntityCall& call : engine_->EntityLifecycle().Calls()) {
            if (call.kind == kind) {
                handles.push_back(call.handle);
            }
        }
        return handles;
    }

    std::unique_ptr<sim::engine::SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
    std::unique_ptr<EntitySystem> entitySystem_;
    EntityLifecycleService service_;
};

}  // namespace vorelix::entities::sim_fixture
