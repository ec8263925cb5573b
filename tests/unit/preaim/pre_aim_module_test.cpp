// The PreAim module shell: Prepare binds what it is given, the runtime reset stops, cleans its
// scope up and lets go of the services and callbacks, the callbacks are stored as handed over,
// and the sources of the host's counts report an idle module.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "preaim/pre_aim_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::preaim {
namespace {

class PreAimModuleTest : public ::testing::Test {
  protected:
    void PrepareModule() {
        testing::TrainingModuleServiceObjects& s = services_;
        module_.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.menus,
                        &s.menuInput, &s.contentStore, &s.manifest, &s.publisher, &s.menuRegistry,
                        &s.loadout, &s.environment, &s.aiProfile, &s.localizer, &s.schemaSystem,
                        &s.entityLifecycle, &s.entitySystem, &s.entityInput, &s.entityTeleport,
                        &s.glow, &s.diagnostics, s.gameThread);
    }

    testing::TrainingModuleRuntime runtime_;
    testing::TrainingModuleServiceObjects services_;
    std::string cleanupReason_;  // outlives the module, whose scope keeps the probe
    PreAimModule module_{runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry};
};

TEST_F(PreAimModuleTest, PrepareBindsEveryServiceAndTheResetLetsGoOfThemAll) {
    EXPECT_EQ(module_.ResourceScope().OwnerName(), "business.preaim");
    EXPECT_FALSE(module_.Prepared());
    PrepareModule();
    const PreAimBindings& b = module_.Bindings();
    const testing::TrainingModuleServiceObjects& s = services_;
    EXPECT_EQ(b.gameEvents, &s.gameEvents);
    EXPECT_EQ(b.commands, &s.commands);
    EXPECT_EQ(b.engine, &s.engine);
    EXPECT_EQ(b.players, &s.players);
    EXPECT_EQ(b.hud, &s.hud);
    EXPECT_EQ(b.menus, &s.menus);
    EXPECT_EQ(b.menuInput, &s.menuInput);
    EXPECT_EQ(b.content, &s.contentStore);
    EXPECT_EQ(b.manifest, &s.manifest);
    EXPECT_EQ(b.publisher, &s.publisher);
    EXPECT_EQ(b.menuRegistry, &s.menuRegistry);
    EXPECT_EQ(b.loadout, &s.loadout);
    EXPECT_EQ(b.environment, &s.environment);
    EXPECT_EQ(b.aiProfile, &s.aiProfile);
    EXPECT_EQ(b.localizer, &s.localizer);
    EXPECT_EQ(b.schemaSystem, &s.schemaSystem);
    EXPECT_EQ(b.entityLifecycle, &s.entityLifecycle);
    EXPECT_EQ(b.entitySystem, &s.entitySystem);
    EXPECT_EQ(b.entityInput, &s.entityInput);
    EXPECT_EQ(b.entityTeleport, &s.entityTeleport);
    EXPECT_EQ(b.glow, &s.glow);
    EXPECT_EQ(b.diagnostics, &s.diagnostics);
    EXPECT_EQ(b.gameThread, s.gameThread);
    EXPECT_TRUE(module_.Prepared());

    module_.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    ASSERT_TRUE(module_.ResourceScope().AddCleanup(
        "probe", 0, [this](std::string_view reason) { cleanupReason_ = reason; }));

    module_.ResetRuntime();
    EXPECT_EQ(module_.Bindings().players, nullptr);
    EXPECT_EQ(module_.Bindings().glow, nullptr);
    EXPECT_EQ(module_.Bindings().schemaSystem, nullptr);
    EXPECT_EQ(module_.Bindings().gameThread, 0U);
    EXPECT_FALSE(module_.StartTrainingCallback());
    EXPECT_FALSE(module_.StopTrainingCallback());
    EXPECT_FALSE(module_.Prepared());
    EXPECT_EQ(cleanupReason_, "plugin-unload");
}

TEST_F(PreAimModuleTest, AnIdleModuleReportsNoOpenMenuAndRefusesAnEquipmentPick) {
    module_.ResetRuntime();  // safe before any Prepare
    PrepareModule();
    EXPECT_EQ(module_.OpenMenuCount(), 0U);
    EXPECT_EQ(module_.SlotMenus().size(), 64U);
    EXPECT_EQ(module_.ResourceScope().WallTasks().LiveCount() +
                  module_.ResourceScope().TickTasks().LiveCount(),
              0U);
    std::string error;
    EXPECT_FALSE(module_.SelectEquipment({.slot = 0, .sessionId = 1000},
                                         training::WeaponSlot::kPrimary, "weapon_m4a1", error));
    EXPECT_EQ(error, training::kTrainingModuleNotBuiltText);
}

}  // namespace
}  // namespace vorelix::preaim
