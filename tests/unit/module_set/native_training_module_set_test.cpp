// The module set vorelix_mm holds: the six modules' own classes in registration order, each a
// shell until its own work fills it: Start and Reconfigure refuse, Stop is accepted at any
// time, slot 7 reports the empty status; and the module host registers all six.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "module_set/native_training_module_set.h"
#include "training/host/training_module_host.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::module_set {
namespace {

using training::TrainingModule;
using training::TrainingStopReason;

// Checks the native module set over a bare test runtime. It reads the modules in order, calls each
// one directly through the TrainingModule interface while nothing has been prepared, applies two
// link configurations, and hands a set to the module host for two rounds of prepare, clear and
// reset. The names below share their index with Modules() and with the host's registry, so a
// change in registration order must be made here too. Modules are compared by pointer, which shows
// that the set and the host hand out the same objects.
constexpr std::array<std::string_view, training::kTrainingModuleCount> kRegistrationOrder = {
    "PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor",
};

// The six named reasons are followed by a raw 200, which matches none of these names. Stop
// therefore also has to cope with a value that a switch over the named reasons would not catch.
constexpr std::array<TrainingStopReason, 7> kEveryReason = {
    TrainingStopReason::kAppRequested,    TrainingStopReason::kModuleSwitch,
    TrainingStopReason::kReconfigure,     TrainingStopReason::kMapChange,
    TrainingStopReason::kStartFailed,     TrainingStopReason::kPluginUnload,
    static_cast<TrainingStopReason>(200),
};

TEST(NativeTrainingModuleSetTest, HoldsTheSixModulesInRegistrationOrder) {
    testing::TrainingModuleRuntime runtime;
    NativeTrainingModuleSet set(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    const auto modules = set.Modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // A null entry has to end the test here, because the next line calls through the pointer.
        ASSERT_NE(modules[i], nullptr);
        EXPECT_EQ(modules[i]->Name(), kRegistrationOrder[i]);
    }
    EXPECT_EQ(set.Modules(), modules);  // the same modules for the set's whole life
}

// Each module goes through one sequence on the same object: a refused start, seven stops, a map
// begin and end, a refused reconfigure, a second refused start and a status read. Getting the same
// refusal text all three times shows that none of the calls in between counts as preparation.
TEST(NativeTrainingModuleSetTest, EveryModuleRefusesAnUnpreparedStartAndAcceptsStopAtAnyTime) {
    testing::TrainingModuleRuntime runtime;
    NativeTrainingModuleSet set(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    // One payload serves all modules. Only its module name changes per round, so each module is
    // asked to start under its own name.
    training::StartTrainingPayload payload;
    payload.map = "de_mirage";
    for (TrainingModule* module : set.Modules()) {
        SCOPED_TRACE(module->Name());
        payload.module = std::string(module->Name());
        // Nades and the bot pool refuse while unprepared, the editor while not configured;
        // PreAim and Sniper name every dependency they lack; Spray is not ready without a map.
        const std::string_view refusal =
            module->Name() == "Nades"    ? std::string_view("Nades module is not prepared.")
            : module->Name() == "PreAim" ? std::string_view(
                                               "Prefire unavailable; missing or invalid "
                                               "dependencies: content_store_or_prepare, "
                                               "game_thread, active_map, map_payload, "
                                               "game_events, command_service, engine_service, "
                                               "player_service, hud_service, menu_service, "
                                               "menu_input, training_event_publisher, "
                                               "player_loadouts, localizer.")
            : module->Name() == "SniperTraining"
                ? std::string_view(
                      "Sniper unavailable; missing or invalid dependencies: "
                      "commands, game_events, engine, players, hud, menus, "
                      "menu_input, player_loadouts, publisher, "
                      "training_environment, bot_ai_profiles, localizer.")
            : module->Name() == "SprayControl"
                ? std::string_view("SprayControl native module is not ready for this map.")
            : module->Name() == "DevBotPool"
                ? std::string_view("DevBotPool is not prepared.")
                : std::string_view("Scene editor is unavailable. Start it from the desktop app.");
        // The string starts with other text, so the comparison below passes only if Start replaces
        // it rather than appending to it or leaving it alone.
        std::string error = "an earlier sentence";
        EXPECT_FALSE(module->Start(payload, true, 1, error));
        EXPECT_EQ(error, refusal);

        // Stop after the refused start, as the coordinator sends it, and for every reason.
        for (const TrainingStopReason reason : kEveryReason) {
            module->Stop(reason);
        }
        // The map that begins here differs from the payload's de_mirage, and it ends again at
        // once. The refusals below must read as they did before it.
        module->OnMapBegin("de_dust2", 1);
        module->OnMapEnd();

        // Emptied so that the text left by the refused Start cannot satisfy the next comparison.
        // Reconfigure has to write the sentence itself.
        error.clear();
        EXPECT_FALSE(module->Reconfigure(payload, 2, error));
        EXPECT_EQ(error, refusal);
        error.clear();
        EXPECT_FALSE(module->Start(payload, true, 3, error));
        EXPECT_EQ(error, refusal);

        // No start succeeded, so no player may be reported: slot and user id are -1, the session
        // id is 0 and both flags are false.
        const training::TrainingPlayerStatus status = module->GetTrainingPlayerStatus();
        EXPECT_EQ(status.player.slot, -1);
        EXPECT_EQ(status.player.userId, -1);
        EXPECT_EQ(status.player.sessionId, 0U);
        EXPECT_FALSE(status.engaged);
        EXPECT_FALSE(status.restartPending);
    }
}

TEST(NativeTrainingModuleSetTest,
     TheLinkConfigurationGivesTheSceneModulesTheirFolderAndConfiguresTheEditor) {
    testing::TrainingModuleRuntime runtime;
    NativeTrainingModuleSet set(runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    // The system's temporary folder is used only as a path to compare. The test writes nothing
    // into it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    set.ApplyConfiguration(folder, true, true);
    EXPECT_EQ(set.PreAim().SceneDirectory(), folder);
    EXPECT_EQ(set.SprayControl().SceneDirectory(), folder);
    EXPECT_EQ(set.Sniper().SceneDirectory(), folder);
    EXPECT_EQ(set.DevSceneEditor().SceneRoot(), folder);
    // Never prepared: without a command service the editor stays off, whatever was asked.
    EXPECT_FALSE(set.DevSceneEditor().Enabled());

    set.ApplyConfiguration({}, false, false);  // a configuration that names no folder
    // The same set held a real folder a moment ago, so an empty path here shows that a new
    // configuration replaces the old folder and does not keep it when none is named.
    EXPECT_TRUE(set.PreAim().SceneDirectory().empty());
    EXPECT_TRUE(set.Sniper().SceneDirectory().empty());
    EXPECT_TRUE(set.DevSceneEditor().SceneRoot().empty());
}

TEST(NativeTrainingModuleSetTest, TheHostRegistersAllSixAndPreparesThemAgainAfterAReset) {
    testing::TrainingModuleRuntime runtime;
    auto owned = std::make_unique<NativeTrainingModuleSet>(
        runtime.mainScheduler, runtime.tickScheduler, runtime.hookRegistry);
    // The pointers have to be read before the set is moved into the host, since owned can't be
    // used afterwards.
    const auto modules = owned->Modules();
    training::TrainingModuleHost host(std::move(owned));
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(host.Prepare({}));
        // The count has to match before the loop, which indexes the registry up to modules.size().
        ASSERT_EQ(host.Registry().Count(), modules.size());
        for (std::size_t i = 0; i < modules.size(); ++i) {
            EXPECT_EQ(host.Registry().Modules()[i], modules[i]);
            EXPECT_EQ(host.Registry().Find(kRegistrationOrder[i]), modules[i]);
        }
        host.ClearRegistry();
        host.ResetModules();
        // The second round starts from this empty registry and compares against the pointers taken
        // before the first. Prepare must therefore register the same module objects again, not new
        // ones.
        EXPECT_EQ(host.Registry().Count(), 0U);
    }
}

}  // namespace
}  // namespace vorelix::module_set
