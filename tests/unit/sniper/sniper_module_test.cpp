// The Sniper module without a server: Prepare binds what it is given and registers its four
// named clean-ups (also when prepared twice), Shutdown lets go of everything, also on a module
// never prepared; a start names every service it misses, in its order; the small slots answer
// as an idle module does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "sniper/sniper_module.h"
#include "training/session/start_training_payload.h"
#include "unit/runtime/log_capture.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::sniper {
namespace {

// Builds a fully bound module in one call, with the positional order of Prepare kept in a single
// place. The module ends up holding the addresses of the members of s, as the first test checks,
// so s has to outlive the module. Leaving out root prepares the module with an empty content path.
void PrepareSniperWith(SniperModule& module, testing::TrainingModuleServiceObjects& s,
                       std::filesystem::path root = {}) {
    module.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.menus,
                   &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout,
                   &s.boundary, &s.environment, &s.aiProfile, &s.glow, &s.entitySystem, &s.trace,
                   &s.localizer, &s.diagnostics, &s.dispatcher, std::move(root), s.gameThread);
}

TEST(SniperModuleTest, PrepareBindsEveryServiceAndShutdownLetsGoOfThemAll) {
    // The runtime and the services are declared before the module because locals are destroyed in
    // reverse order: the module goes first, while the schedulers, hook registry and services it
    // refers to still exist.
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    std::string cleanup_reason;  // outlives the module, whose scope keeps the probe
    SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    EXPECT_EQ(module.ResourceScope().OwnerName(), "business.sniper");
    module.Shutdown();  // safe before any Prepare

    // This Prepare follows a Shutdown, so the checks below also show that shutting down early does
    // not make the module unusable.
    PrepareSniperWith(module, s, "/srv/vorelix/content");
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
    EXPECT_TRUE(module.State().prepared);
    EXPECT_EQ(module.State().roundState, SniperRoundState::kIdle);

    // Both callbacks are installed so that Shutdown has something to clear. Without them the two
    // checks for empty callbacks further down could pass on a module that leaves its callbacks
    // alone.
    module.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    // The probe joins the module's own clean-ups and records the reason it is called with. It
    // captures by reference, so it writes straight into the string declared ahead of the module.
    ASSERT_TRUE(module.ResourceScope().AddCleanup(
        "probe", 0, [&](std::string_view reason) { cleanup_reason = reason; }));
    module.Shutdown();
    // The bindings are asked for again instead of read through b, so the check holds whether
    // Bindings() hands out a reference or a copy.
    EXPECT_EQ(module.Bindings().players, nullptr);
    EXPECT_EQ(module.Bindings().dispatcher, nullptr);
    EXPECT_TRUE(module.Bindings().contentRoot.empty());
    EXPECT_FALSE(module.StartTrainingCallback());
    EXPECT_FALSE(module.StopTrainingCallback());
    EXPECT_FALSE(module.State().prepared);
    // A text that is still empty here would mean that Shutdown did not run the scope's clean-ups.
    EXPECT_EQ(cleanup_reason, "plugin-unload");
}

TEST(SniperModuleTest, PreparingTwiceLeavesExactlyTheFourNamedCleanups) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    PrepareSniperWith(module, s);
    PrepareSniperWith(module, s);
    // If the second Prepare simply added its clean-ups to those of the first, the count would be 4
    // + 4 = 8.
    EXPECT_EQ(module.ResourceScope().GetStats().cleanupEntries, 4u);
}

// Each row leaves the listed services unbound; the start names them in the check's order.
TEST(SniperModuleTest, StartNamesEveryMissingServiceInOrder) {
    // A flag set to true passes null for that service. The flags stand in the order in which the
    // error text names the services, which is not the order of Prepare's parameters: there the
    // events come before the commands.
    struct Row {
        const char* name;
        bool noCommands, noEvents, noEngine, noPlayers, noHud, noMenus, noMenuInput, noLoadout,
            noPublisher, noEnvironment, noAiProfile, noLocalizer;
        std::string_view list;
    };
    // The rows are filled by position, so a flag put in the wrong place tests another service. In
    // the last row the sixth, ninth and eleventh flags are set, which gives "menus, publisher,
    // bot_ai_profiles".
    const Row rows[] = {
        {"commands and localizer", true, false, false, false, false, false, false, false, false,
         false, false, true, "commands, localizer"},
        {"all twelve", true, true, true, true, true, true, true, true, true, true, true, true,
         "commands, game_events, engine, players, hud, menus, menu_input, player_loadouts, "
         "publisher, training_environment, bot_ai_profiles, localizer"},
        {"the environment alone", false, false, false, false, false, false, false, false, false,
         true, false, false, "training_environment"},
        {"menus, publisher and tree", false, false, false, false, false, true, false, false, true,
         false, true, false, "menus, publisher, bot_ai_profiles"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own runtime, services and module, so an error text or a hook from one
        // row cannot satisfy or spoil the checks of the next.
        testing::TrainingModuleRuntime runtime;
        testing::TrainingModuleServiceObjects s;
        SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
        // The generic pointer parameter lets one lambda serve services of different types; the
        // conditional turns nullptr into the pointer type of the service given.
        const auto pick = [](bool missing, auto* service) { return missing ? nullptr : service; };
        // Eight services are bound in each row because the error text has no name for them here:
        // content store, menu registry, boundary, glow, entity system, trace, diagnostics and
        // dispatcher.
        module.Prepare(
            pick(row.noEvents, &s.gameEvents), pick(row.noCommands, &s.commands),
            pick(row.noEngine, &s.engine), pick(row.noPlayers, &s.players), pick(row.noHud, &s.hud),
            pick(row.noMenus, &s.menus), pick(row.noMenuInput, &s.menuInput), &s.contentStore,
            pick(row.noPublisher, &s.publisher), &s.menuRegistry, pick(row.noLoadout, &s.loadout),
            &s.boundary, pick(row.noEnvironment, &s.environment),
            pick(row.noAiProfile, &s.aiProfile), &s.glow, &s.entitySystem, &s.trace,
            pick(row.noLocalizer, &s.localizer), &s.diagnostics, &s.dispatcher, {}, s.gameThread);
        training::StartTrainingPayload payload;
        payload.module = "SniperTraining";
        payload.map = "de_inferno";
        std::string error;
        EXPECT_FALSE(module.Start(payload, true, 7, error));
        // For the third row this gives "Sniper unavailable; missing or invalid dependencies:
        // training_environment." The full stop belongs to the sentence, not to the list.
        const std::string expected =
            "Sniper unavailable; missing or invalid dependencies: " + std::string(row.list) + ".";
        EXPECT_EQ(error, expected);
        // The refusal reaches the caller through the out parameter and stays readable in the
        // state, with the same text in both.
        EXPECT_EQ(module.State().lastError, expected);
        EXPECT_FALSE(module.State().active);
        // A refused start must not leave a live hook behind, since no session exists that would
        // later remove it.
        EXPECT_EQ(module.ResourceScope().Hooks().LiveCount(), 0u);
    }
}

TEST(SniperModuleTest, AnIdleModuleAnswersItsSlotsAsStopped) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    PrepareSniperWith(module, s);
    EXPECT_EQ(module.Name(), "SniperTraining");
    const training::TrainingPlayerStatus status = module.GetTrainingPlayerStatus();
    // No player is shown as -1 because 0 is itself a slot number, as the calls below use it.
    EXPECT_EQ(status.player.slot, -1);
    EXPECT_FALSE(status.engaged);
    EXPECT_FALSE(status.restartPending);
    EXPECT_FALSE(module.HandlesMenuInput(0));
    EXPECT_FALSE(module.HandlesMenuInput(64));
    std::string error;
    // Toggle and back refuse for different reasons, a missing training session and a missing menu
    // session. Both write to the same string, so the second comparison also shows that the old
    // text is replaced.
    EXPECT_FALSE(module.ToggleMenu(0, error));
    EXPECT_EQ(error, "Sniper menu toggle has no active training session.");
    EXPECT_FALSE(module.MenuBack(0, error));
    EXPECT_EQ(error, "Sniper menu back requires an active menu session.");
    EXPECT_FALSE(module.WantsUserCmdSnapshot(0));
    EXPECT_FALSE(module.WantsUserCmdSnapshot(0x1234));

    // A stop of an inactive module counts nothing.
    module.Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(module.State().stopCount, 0u);
    EXPECT_FALSE(module.State().active);
}

// Without a loadout service the session keeps the Sniper defaults; a gate the engine refuses
// prints the gate's console line with the engine's text, and nothing without an engine.
TEST(SniperModuleTest, LoadoutDefaultsAndTheGateFailureLine) {
    testing::TrainingModuleRuntime runtime;
    testing::TrainingModuleServiceObjects s;
    runtime::testing::LogCapture log;
    SniperModule module(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    // The call is spelled out because PrepareSniperWith cannot leave a service out; only the
    // loadout is null.
    module.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.menus,
                   &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, nullptr,
                   &s.boundary, &s.environment, &s.aiProfile, &s.glow, &s.entitySystem, &s.trace,
                   &s.localizer, &s.diagnostics, &s.dispatcher, {}, s.gameThread);
    EXPECT_EQ(module.State().primaryWeapon, "weapon_awp");
    EXPECT_EQ(module.State().knifeWeapon, "weapon_knife");

    SniperModuleAccess::SetBotShootingGate(module, true, "duel-start");
    std::size_t gate_lines = 0;
    for (const std::string& line : log.lines()) {
        // The prefix stops right after "error=", and the second condition rejects a line that ends
        // there. A line therefore counts only if the engine's text follows. The captured lines
        // keep their line break, hence the "\n" in the comparison.
        if (line.starts_with("[VORELIX] Sniper bot shooting gate failed enabled=yes "
                             "reason=duel-start error=") &&
            !line.ends_with("error=\n")) {
            ++gate_lines;
        }
    }
    EXPECT_EQ(gate_lines, 1u);

    // Prepared again without a Shutdown in between: the loadout is now bound and the engine is
    // null.
    module.Prepare(&s.gameEvents, &s.commands, nullptr, &s.players, &s.hud, &s.menus, &s.menuInput,
                   &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout, &s.boundary,
                   &s.environment, &s.aiProfile, &s.glow, &s.entitySystem, &s.trace, &s.localizer,
                   &s.diagnostics, &s.dispatcher, {}, s.gameThread);
    // The count is taken after Prepare, so that lines Prepare may write are not charged to the
    // gate call.
    const std::size_t before = log.lines().size();
    SniperModuleAccess::SetBotShootingGate(module, false, "stop-training");
    EXPECT_EQ(log.lines().size(), before);
}

}  // namespace
}  // namespace vorelix::sniper
