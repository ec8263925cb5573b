// The simulated entity system read by the system's own EntitySystem: the audited engine2
// layout, handles with serials, listener calls that keep its index in step, and name visits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entities/entity_system.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

bool Collect(entities::EntityHandle handle, void* context) {
    static_cast<std::vector<entities::EntityHandle>*>(context)->push_back(handle);
    return true;
}

class SimEntitySystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        system_.Prepare(engine_.Interface("GameResourceServiceServerV001"));
        system_.BeginMap(1);
    }
    void TearDown() override { system_.Shutdown(); }

    SimEngine engine_;
    entities::EntitySystem system_;
};

TEST_F(SimEntitySystemTest, RefreshBindsTheAuditedLayoutAndIndexesExistingEntities) {
    SimEntitySystem& entities = engine_.Entities();
    const std::uint32_t world = entities.Create("worldent", 64);
    EXPECT_TRUE(system_.IsEngineAudited());
    std::string error;
    ASSERT_TRUE(system_.Refresh(error)) << error;
    EXPECT_TRUE(system_.IsListenerRegistered());
    EXPECT_EQ(system_.MaxPlayers(), 64);
    EXPECT_EQ(system_.IndexedCount(), 1u);
    EXPECT_EQ(system_.Resolve(world), entities.Find(world));
    EXPECT_EQ(system_.GetDesignerName(world), "worldent");
}

TEST_F(SimEntitySystemTest, ReusedIndexGetsANewSerialAndTheOldHandleGoesStale) {
    std::string error;
    ASSERT_TRUE(system_.Refresh(error)) << error;
    SimEntitySystem& entities = engine_.Entities();
    const std::uint32_t first = entities.Create("prop_dynamic", 64, {}, 100);
    ASSERT_NE(system_.Resolve(first), nullptr);
    ASSERT_TRUE(entities.Remove(first));
    EXPECT_EQ(system_.Resolve(first), nullptr);
    EXPECT_FALSE(entities.Remove(first));

    const std::uint32_t second = entities.Create("prop_dynamic", 64, {}, 100);
    EXPECT_EQ(second & 0x7FFF, first & 0x7FFF);
    EXPECT_NE(second, first);
    EXPECT_EQ(system_.Resolve(first), nullptr);
    EXPECT_EQ(system_.Resolve(second), entities.Find(second));
    EXPECT_EQ(system_.IndexedCount(), 1u);
}

TEST_F(SimEntitySystemTest, NameVisitsSeeNamedEntities) {
    std::string error;
    ASSERT_TRUE(system_.Refresh(error)) << error;
    SimEntitySystem& entities = engine_.Entities();
    const std::uint32_t a = entities.Create("info_target", 64, "Spawn_A");
    const std::uint32_t b = entities.Create("info_target", 64);
    entities.Create("prop_dynamic", 64);
    std::vector<entities::EntityHandle> found;
    EXPECT_EQ(system_.FindByDesignerName("info_target", &Collect, &found, 32), 2u);
    EXPECT_EQ(found, (std::vector<entities::EntityHandle>{a, b}));
    found.clear();
    EXPECT_EQ(system_.FindByTargetName("spawn_a", &Collect, &found), 1u);
    EXPECT_EQ(found, (std::vector<entities::EntityHandle>{a}));
}

TEST_F(SimEntitySystemTest, InactiveEntitySystemIsRefused) {
    engine_.SetEntitySystemActive(false);
    std::string error;
    EXPECT_FALSE(system_.Refresh(error));
    EXPECT_EQ(error, "GameEntitySystem is not active yet.");
}

}  // namespace
}  // namespace vorelix::sim::engine
