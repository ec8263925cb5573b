// The Spray module's object and life cycle on the simulated server: what Prepare binds and when
// the module is ready, what Shutdown lets go of.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "spray/spray_control_module.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayLifeCycleTest = SprayModuleSimTest;

TEST_F(SprayLifeCycleTest, PrepareBindsTheServicesAndIsReadyWithAnOpenPackAndHidePositions) {
    const SprayControlBindings& b = module_->Bindings();
    EXPECT_EQ(b.players, &players_);
    EXPECT_EQ(b.content, &packStore_);
    EXPECT_EQ(b.diagnostics, &others_.diagnostics);
    EXPECT_EQ(module_->ResourceScope().OwnerName(), "business.spray");
    EXPECT_TRUE(module_->Status().ready);
    EXPECT_EQ(module_->Status().mapName, "de_dust2");
    EXPECT_EQ(module_->Status().flowStateName, "Idle");

    module_->SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    module_->Shutdown();
    EXPECT_EQ(module_->Bindings().players, nullptr);
    EXPECT_EQ(module_->Bindings().gameThread, 0U);
    EXPECT_FALSE(module_->StartTrainingCallback());
    EXPECT_FALSE(module_->Status().ready);
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_ak47");
    module_->Shutdown();  // a second release is harmless
}

TEST_F(SprayLifeCycleTest, WithoutAnOpenPackTheModuleIsNotReady) {
    content::PackedContentStore closed;
    testing::TrainingModuleServiceObjects& s = others_;
    module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                     &s.menuInput, &closed, &s.publisher, &s.menuRegistry, &s.loadout, &s.aiProfile,
                     &s.localizer, &s.diagnostics, os::CurrentThreadId());
    EXPECT_FALSE(module_->Status().ready);
    module_->Shutdown();
}

}  // namespace
}  // namespace vorelix::spray
