// The Prefire module without a server: Prepare binds what it is given and registers its named
// clean-ups, a stop of an idle module runs them only for a module switch, the runtime reset
// lets go of everything, and a start names every missing dependency in the check's order.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preaim/pre_aim_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::preaim {
namespace {

// Holds one module over service objects that exist but were never brought up, which is enough to
// test binding, clean-up and refusals without a server. Tests call PrepareModule themselves,
// because some of them need the module unprepared first.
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

    // Members are destroyed in reverse order, so the module goes first, while the schedulers, hook
    // registry and services it was given still exist. Keep module_ last.
    testing::TrainingModuleRuntime runtime_;
    testing::TrainingModuleServiceObjects services_;
    std::vector<std::string> cleanupReasons_;  // outlives the module, whose scope keeps the probe
    PreAimModule module_{runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry};
};

// Follows the bindings through their life: absent after construction, set by Prepare, gone after
// ResetRuntime.
TEST_F(PreAimModuleTest, PrepareBindsEveryServiceAndTheResetLetsGoOfThemAll) {
    EXPECT_EQ(module_.ResourceScope().OwnerName(), "business.preaim");
    EXPECT_EQ(module_.Name(), "PreAim");
    EXPECT_FALSE(module_.Prepared());
    PrepareModule();
    // A reference into the module, compared by address with the fixture's own objects, so a
    // service bound to the wrong field fails on its own line.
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
    // Prepare alone registers these six entries, before a map or a session exists. A clean-up
    // added to or taken out of Prepare changes this number.
    EXPECT_EQ(module_.ResourceScope().GetStats().cleanupEntries, 6U);

    // Both callbacks are set first so that finding them empty after the reset shows they were
    // cleared.
    module_.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    module_.ResetRuntime();
    EXPECT_EQ(module_.Bindings().players, nullptr);
    EXPECT_EQ(module_.Bindings().glow, nullptr);
    EXPECT_EQ(module_.Bindings().gameThread, 0U);
    EXPECT_FALSE(module_.StartTrainingCallback());
    EXPECT_FALSE(module_.StopTrainingCallback());
    EXPECT_FALSE(module_.Prepared());
    // Comparing with a default status covers its fields together, so a value that survives the
    // reset fails here.
    EXPECT_EQ(module_.RuntimeStatus(), training::PreAimRuntimeStatus{});
}

// No session is started, so a stop has nothing to end. An app request or a map change then leaves
// the clean-ups registered, while a module switch runs them, handing over the reason as
// "module-switch".
TEST_F(PreAimModuleTest, AnIdleStopRunsTheCleanUpsOnlyForAModuleSwitch) {
    PrepareModule();
    ASSERT_TRUE(module_.ResourceScope().AddCleanup(
        "probe", 0, [this](std::string_view reason) { cleanupReasons_.emplace_back(reason); }));
    module_.Stop(training::TrainingStopReason::kAppRequested);
    module_.Stop(training::TrainingStopReason::kMapChange);
    EXPECT_TRUE(cleanupReasons_.empty());
    module_.Stop(training::TrainingStopReason::kModuleSwitch);
    EXPECT_EQ(cleanupReasons_, std::vector<std::string>{"module-switch"});
}

// The rows narrow the list step by step. Unprepared, with "preaim" in the wrong case, the module
// lacks everything checked. Once prepared, HUD, menu input, loadouts and localizer drop out, since
// being bound is enough for them, while services such as the engine must also be ready. A local
// source then removes just the content store entry.
TEST_F(PreAimModuleTest, AStartListsEveryMissingDependencyInTheCheckOrder) {
    const struct {
        const char* name;
        bool prepare;
        std::string module;
        std::optional<std::string> source;
        std::string missing;
    } cases[] = {
        {"never prepared, another module's name", false, "preaim", std::nullopt,
         "content_store_or_prepare, game_thread, active_map, module_payload, map_payload, "
         "game_events, command_service, engine_service, player_service, hud_service, "
         "menu_service, menu_input, training_event_publisher, player_loadouts, localizer"},
        {"services present but not ready, another thread", true, "PreAim", "official",
         "content_store_or_prepare, game_thread, game_events, command_service, engine_service, "
         "player_service, menu_service, training_event_publisher"},
        {"local scenes need no content store", true, "PreAim", "local",
         "game_thread, game_events, command_service, engine_service, player_service, "
         "menu_service, training_event_publisher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one module; without the reset, bindings and map of one row would shorten
        // the list of the next.
        module_.ResetRuntime();
        if (c.prepare) {
            PrepareModule();
            // The map has to match payload.map below; together they clear active_map and
            // map_payload from the list.
            module_.OnMapBegin("de_dust2", 1);
        }
        training::StartTrainingPayload payload;
        payload.module = c.module;
        payload.map = "de_dust2";
        payload.scenarioSource = c.source;
        // Differs from the default rule 2 on purpose, so the status line at the end of the row can
        // show whether the refused start stored it.
        payload.playerRule = 5;
        std::string error;
        EXPECT_FALSE(module_.Start(payload, true, 9, error));
        const std::string expected =
            "Prefire unavailable; missing or invalid dependencies: " + c.missing + ".";
        EXPECT_EQ(error, expected);
        EXPECT_EQ(module_.RuntimeStatus().lastError, expected);
        EXPECT_FALSE(module_.RuntimeStatus().sessionActive);
        EXPECT_NE(module_.StatusLine().find("playerRule=2"), std::string::npos)
            << "no setting taken from a refused start";
    }
}

// The module is prepared but has no session and so no training player, which refuses the pick
// whatever identity is passed.
TEST_F(PreAimModuleTest, TheEquipmentPickNeedsATrainingPlayerAndTheTablesHoldTheirRows) {
    PrepareModule();
    std::string error;
    EXPECT_FALSE(module_.SelectEquipment({.slot = 0, .sessionId = 1000},
                                         training::WeaponSlot::kPrimary, "weapon_m4a1", error));
    EXPECT_EQ(error, "Prefire equipment requires the active training player.");
    EXPECT_EQ(PreAimModule::ServerSettings().size(), 46U);
    // Being the last setting, mp_warmup_end marks the end of the whole list for tests that check
    // the order of a start's commands.
    EXPECT_EQ(PreAimModule::ServerSettings().back(), "mp_warmup_end");
    // Difficulties run from 0 to 3. Values on either side, 4 and -1, give an empty path and do not
    // index past the table.
    EXPECT_EQ(PreAimModule::BotAiTree(2), "scripts/ai/_v/20/preaim/trees/preaim_hard.kv3");
    EXPECT_TRUE(PreAimModule::BotAiTree(4).empty());
    EXPECT_TRUE(PreAimModule::BotAiTree(-1).empty());
}

}  // namespace
}  // namespace vorelix::preaim
