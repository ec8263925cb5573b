#pragma once
// PreAimSceneEntities on the simulated server in the test process: the entity system, the
// life cycle, teleport and input services and a main scheduler prepared as Load leaves them,
// a map started as the engine starts one (its own entities spawned, then level init's
// BeginMap), and the toolkit bound to the engine's Schema system.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "os/clock.h"
#include "os/thread.h"
#include "runtime/main_scheduler.h"
#include "sim/engine/sim_engine.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::training::sim_fixture {

using sim::engine::SchemaTable;
using sim::engine::SimEngineOptions;

// The Prefire module's owner prefix, the toolkit's under test.
inline constexpr std::string_view kOwnerPrefix = "business.preaim";

class PreAimSceneSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({}); }

    void TearDown() override { Stop(); }

    void Stop() {
        scene_.reset();
        lifecycle_.Reset();
        teleport_.Reset();
        input_.Reset();
        if (entitySystem_) {
            entitySystem_->Shutdown();
        }
        entitySystem_.reset();
        engine_.reset();
    }

    // A fresh engine with `options` on `map`, every service prepared and the toolkit bound.
    void Start(SimEngineOptions options, std::string_view map = "de_dust2") {
        Stop();
        table_ = options.schema;
        engine_ = std::make_unique<sim::engine::SimEngine>(std::move(options));
        interfaces_.Reset();
        for (const engine::EngineInterfaceEntry& entry : interfaces_.Entries()) {
            interfaces_.Set(static_cast<engine::EngineInterfaceId>(entry.id),
                            engine_->Interface(entry.version));
        }
        entitySystem_ = std::make_unique<entities::EntitySystem>();
        entitySystem_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        const void* anchor = (*static_cast<const void* const* const*>(server))[0];
        std::string error;
        ASSERT_TRUE(lifecycle_.Prepare(server, entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        ASSERT_TRUE(teleport_.Prepare(anchor, os::CurrentThreadId(), error)) << error;
        ASSERT_TRUE(input_.Prepare(anchor, os::CurrentThreadId(), error)) << error;
        StartMap(map);
        scene_ = std::make_unique<PreAimSceneEntities>(kOwnerPrefix);
        Bind();
    }

    void Bind() {
        scene_->BindSchema(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                           entitySystem_.get(), &teleport_);
    }

    // A map start as the engine makes one, then level init's order: the entity system, the
    // life cycle, the teleport service.
    void StartMap(std::string_view map) {
        ++generation_;
        engine_->Server().StartMap(map);
        entitySystem_->BeginMap(generation_);
        std::string error;
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        lifecycle_.BeginMapGeneration(generation_);
        teleport_.SetMapGeneration(generation_);
    }

    // A game frame: the scheduler's pass, then the entity release drain.
    void Frame() {
        scheduler_.TakeQueued();
        scheduler_.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
        lifecycle_.DrainReleaseQueue();
    }

    // Level end: tokens go inert, the builders are not ready.
    void EndMap() {
        lifecycle_.ReleaseAll();
        teleport_.SetMapGeneration(0);
        entitySystem_->EndMap();
    }

    bool Live(entities::EntityHandle handle) { return engine_->Entities().Find(handle) != nullptr; }

    // The live entities of `designer` the engine holds.
    std::vector<entities::EntityHandle> LiveOf(std::string_view designer) {
        std::vector<entities::EntityHandle> handles;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(handle);
            if (state != nullptr && state->designer == designer) {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    // The field of a Schema class inside `object`.
    template <class T>
    T Read(const void* object, std::string_view class_name, std::string_view field_name) {
        const sim::engine::SchemaFieldRow* field = table_.FindField(class_name, field_name);
        EXPECT_NE(field, nullptr) << field_name;
        T value{};
        if (field != nullptr && object != nullptr) {
            std::memcpy(&value, static_cast<const std::uint8_t*>(object) + field->offset,
                        sizeof(T));
        }
        return value;
    }

    static constexpr std::int64_t kMs = 1'000'000;
    os::ManualClock clock_{1'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
    SchemaTable table_;
    std::unique_ptr<sim::engine::SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
    std::unique_ptr<entities::EntitySystem> entitySystem_;
    entities::EntityLifecycleService lifecycle_;
    entities::EntityTeleportService teleport_;
    entities::EntityInputService input_;
    runtime::MainScheduler scheduler_;
    std::unique_ptr<PreAimSceneEntities> scene_;
    std::uint64_t generation_ = 0;
};

}  // namespace vorelix::training::sim_fixture
