// The recoil module shell: Prepare binds what it is given and Shutdown stops, cleans its scope
// up and lets go of the services and the callbacks, also on a module never prepared.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "spray/spray_control_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::spray {
namespace {

TEST(SprayControlModuleTest, PrepareBindsEveryServiceAndShutdownLetsGoOfThemAll) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    std::string cleanup_reason;  // outlives the module, whose scope keeps the probe
    SprayControlModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(module.ResourceScope().OwnerName(), "business.spraycontrol");
    module.Shutdown();  // safe before any Prepare

    module.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.menus,
                   &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout,
                   &s.aiProfile, &s.localizer, &s.diagnostics, s.gameThread);
    const SprayControlBindings& b = module.Bindings();
    EXPECT_EQ(b.gameEvents, &s.gameEvents);
    EXPECT_EQ(b.commands, &s.commands);
    EXPECT_EQ(b.engine, &s.engine);
    EXPECT_EQ(b.players, &s.players);
    EXPECT_EQ(b.hud, &s.hud);
    EXPECT_EQ(b.menus, &s.menus);
    EXPECT_EQ(b.menuInput, &s.menuInput);
    EXPECT_EQ(b.content, &s.contentStore);
    EXPECT_EQ(b.publisher, &s.publisher);
    EXPECT_EQ(b.menuRegistry, &s.menuRegistry);
    EXPECT_EQ(b.loadout, &s.loadout);
    EXPECT_EQ(b.aiProfile, &s.aiProfile);
    EXPECT_EQ(b.localizer, &s.localizer);
    EXPECT_EQ(b.diagnostics, &s.diagnostics);
    EXPECT_EQ(b.gameThread, s.gameThread);

    module.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    ASSERT_TRUE(module.ResourceScope().AddCleanup(
        "probe", 0, [&](std::string_view reason) { cleanup_reason = reason; }));
    module.Shutdown();
    EXPECT_EQ(module.Bindings().players, nullptr);
    EXPECT_EQ(module.Bindings().diagnostics, nullptr);
    EXPECT_EQ(module.Bindings().gameThread, 0U);
    EXPECT_FALSE(module.StartTrainingCallback());
    EXPECT_FALSE(module.StopTrainingCallback());
    EXPECT_EQ(cleanup_reason, "plugin-unload");
}

}  // namespace
}  // namespace vorelix::spray
