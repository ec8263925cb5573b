// The Sniper module shell: Prepare binds what it is given (the content root moved in) and
// Shutdown stops, cleans its scope up and lets go of everything, also on a module never
// prepared.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "sniper/sniper_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::sniper {
namespace {

TEST(SniperModuleTest, PrepareBindsEveryServiceAndShutdownLetsGoOfThemAll) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    std::string cleanup_reason;  // outlives the module, whose scope keeps the probe
    SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(module.ResourceScope().OwnerName(), "business.sniper");
    module.Shutdown();  // safe before any Prepare

    std::filesystem::path root = "/srv/vorelix/content";
    module.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.menus,
                   &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout,
                   &s.boundary, &s.environment, &s.aiProfile, &s.glow, &s.entitySystem, &s.trace,
                   &s.localizer, &s.diagnostics, &s.dispatcher, std::move(root), s.gameThread);
    const SniperBindings& b = module.Bindings();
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
    EXPECT_EQ(b.boundary, &s.boundary);
    EXPECT_EQ(b.environment, &s.environment);
    EXPECT_EQ(b.aiProfile, &s.aiProfile);
    EXPECT_EQ(b.glow, &s.glow);
    EXPECT_EQ(b.entitySystem, &s.entitySystem);
    EXPECT_EQ(b.trace, &s.trace);
    EXPECT_EQ(b.localizer, &s.localizer);
    EXPECT_EQ(b.diagnostics, &s.diagnostics);
    EXPECT_EQ(b.dispatcher, &s.dispatcher);
    EXPECT_EQ(b.contentRoot, std::filesystem::path("/srv/vorelix/content"));
    EXPECT_EQ(b.gameThread, s.gameThread);

    module.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    ASSERT_TRUE(module.ResourceScope().AddCleanup(
        "probe", 0, [&](std::string_view reason) { cleanup_reason = reason; }));
    module.Shutdown();
    EXPECT_EQ(module.Bindings().players, nullptr);
    EXPECT_EQ(module.Bindings().dispatcher, nullptr);
    EXPECT_TRUE(module.Bindings().contentRoot.empty());
    EXPECT_FALSE(module.StartTrainingCallback());
    EXPECT_FALSE(module.StopTrainingCallback());
    EXPECT_EQ(cleanup_reason, "plugin-unload");
}

}  // namespace
}  // namespace vorelix::sniper
