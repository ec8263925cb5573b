// The module host: the registry filled in the set's order after the modules were prepared, and
// the training menus' four entries before them, both cleared first so that every Load starts
// afresh; a refused registration undoes it all; the release's steps. And the shell's base
// slots.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "training/host/training_module_host.h"
#include "training/host/training_module_set.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module_shell.h"
#include "unit/training/host/recording_module_set.h"
#include "unit/training/session/registration_order.h"

namespace vorelix::training {
namespace {

using test::kRegistrationOrder;
using test::RecordingModuleSet;

std::vector<std::string_view> RegisteredNames(const TrainingModuleRegistry& registry) {
    std::vector<std::string_view> names;
    for (const TrainingModule* module : registry.Modules()) {
        names.push_back(module->Name());
    }
    return names;
}

const std::vector<std::string_view> kSixInOrder(kRegistrationOrder.begin(),
                                                kRegistrationOrder.end());

// "key=name" of each menu entry, in order.
std::vector<std::string> MenuEntries(const TrainingModuleHost& host) {
    std::vector<std::string> entries;
    for (const TrainingMenuEntry& entry : host.MenuRegistry().Entries()) {
        entries.push_back(std::string(entry.moduleKey) + "=" + std::string(entry.displayName));
    }
    return entries;
}

const std::vector<std::string> kMenuEntriesInOrder = {
    "PreAim=Prefire", "Nades=Nades", "SprayControl=Spray Control", "SniperTraining=Sniper"};

TEST(TrainingModuleHostTest, PreparesTheModulesThenRegistersTheSixInTheSetsOrder) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    players::PlayerService players;

    ASSERT_TRUE(host.Prepare({.players = &players}));

    EXPECT_EQ(calls, (std::vector<std::string>{"prepare with players", "modules"}));
    EXPECT_EQ(RegisteredNames(host.Registry()), kSixInOrder);
    EXPECT_EQ(host.Registry().Find("SniperTraining")->Name(), "SniperTraining");
    // The menus offer the four training modules, never the developer ones.
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);
}

// Every module receives the host's own menu registry and loadout, whatever Load passed.
TEST(TrainingModuleHostTest, TheModulesReceiveTheHostsMenuRegistryAndLoadout) {
    std::vector<std::string> calls;
    auto set = std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder);
    const RecordingModuleSet& seen = *set;
    TrainingModuleHost host(std::move(set));
    players::PlayerService players;
    TrainingPlayerLoadoutService other;
    ASSERT_TRUE(host.Prepare({.players = &players, .loadout = &other}));
    EXPECT_EQ(seen.Services().players, &players);
    EXPECT_EQ(seen.Services().menuRegistry, &host.MenuRegistry());
    EXPECT_EQ(seen.Services().loadout, &host.Loadout());
}

// The stored choices carry over between modules, never between Loads: Prepare and the release
// write the defaults back.
TEST(TrainingModuleHostTest, PrepareAndTheReleaseWriteTheLoadoutDefaults) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    const auto choose = [&host] {
        TrainingPlayerLoadoutService& loadout = host.Loadout();
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kPrimary, "weapon_m4a1"));
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kSecondary, "weapon_glock"));
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kKnife, "weapon_knife_karambit"));
    };
    const auto expect_defaults = [&host] {
        EXPECT_EQ(host.Loadout().StoredPrimary(), "weapon_ak47");
        EXPECT_EQ(host.Loadout().StoredSecondary(), "weapon_deagle");
        EXPECT_EQ(host.Loadout().StoredKnife(), "weapon_knife");
    };
    choose();
    ASSERT_TRUE(host.Prepare({}));
    expect_defaults();
    choose();
    host.ClearRegistry();
    host.ResetModules();
    EXPECT_EQ(host.Loadout().StoredPrimary(), "weapon_m4a1");  // the modules' reset leaves it
    host.ResetSharedState();
    expect_defaults();
}

// The environment and bot AI services the modules share: bound to Load's engine at Prepare,
// handed to the modules, and unbound by the release and by a Prepare that gives up.
TEST(TrainingModuleHostTest, TheEngineBoundServicesFollowPrepareAndTheRelease) {
    engine::EngineService engine;
    const auto expect_bound = [&engine](TrainingModuleHost& host, bool bound) {
        EXPECT_EQ(host.Environment().Engine(), bound ? &engine : nullptr);
        EXPECT_EQ(host.AiProfile().Engine(), bound ? &engine : nullptr);
    };
    std::vector<std::string> calls;
    auto set = std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder);
    const RecordingModuleSet& seen = *set;
    TrainingModuleHost host(std::move(set));
    ASSERT_TRUE(host.Prepare({.engine = &engine}));
    expect_bound(host, true);
    EXPECT_EQ(seen.Services().environment, &host.Environment());
    EXPECT_EQ(seen.Services().aiProfile, &host.AiProfile());
    ASSERT_TRUE(host.Prepare({}));
    expect_bound(host, false);
    ASSERT_TRUE(host.Prepare({.engine = &engine}));
    host.ClearRegistry();
    host.ResetModules();
    host.ResetSharedState();
    expect_bound(host, false);

    TrainingModuleHost refused(std::make_unique<RecordingModuleSet>(
        calls, std::array<std::string_view, kTrainingModuleCount>{
                   "", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor"}));
    EXPECT_FALSE(refused.Prepare({.engine = &engine}));
    expect_bound(refused, false);
}

TEST(TrainingModuleHostTest, ASecondPrepareStartsFromAnEmptyRegistry) {
    // Without the clear, the second Load would find every name taken and fail.
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    ASSERT_TRUE(host.Prepare({}));
    ASSERT_TRUE(host.Prepare({}));
    EXPECT_EQ(RegisteredNames(host.Registry()), kSixInOrder);
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);
}

TEST(TrainingModuleHostTest, ARefusedRegistrationResetsTheModulesAndEmptiesTheRegistry) {
    struct Case {
        const char* what;
        std::array<std::string_view, kTrainingModuleCount> names;
    };
    const Case cases[] = {
        {"an empty name first",
         {"", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor"}},
        {"an empty name last",
         {"PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", ""}},
        {"a name twice",
         {"PreAim", "Nades", "SprayControl", "Nades", "DevBotPool", "DevSceneEditor"}},
        {"a canonical name after its lower-case spelling",
         {"preaim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "PreAim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, c.names));
        EXPECT_FALSE(host.Prepare({}));
        EXPECT_EQ(host.Registry().Count(), 0U);
        EXPECT_EQ(host.MenuRegistry().Count(), 0U);
        EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "modules", "reset"}));
    }
}

TEST(TrainingModuleHostTest, AHostWithoutAModuleSetNeverPrepares) {
    TrainingModuleHost host(nullptr);
    EXPECT_FALSE(host.Prepare({}));
    EXPECT_EQ(host.Registry().Count(), 0U);
    EXPECT_EQ(host.MenuRegistry().Count(), 0U);
    host.ClearRegistry();
    host.ResetModules();  // nothing to reset, and no crash
    host.ResetSharedState();
}

TEST(TrainingModuleHostTest, TheReleaseEmptiesTheRegistryAndResetsTheModules) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    ASSERT_TRUE(host.Prepare({}));
    calls.clear();

    host.ClearRegistry();
    EXPECT_EQ(host.Registry().Count(), 0U);
    EXPECT_EQ(host.Registry().Find("PreAim"), nullptr);
    host.ResetModules();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset"}));
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);  // the modules' reset leaves it
    host.ResetSharedState();
    EXPECT_EQ(host.MenuRegistry().Count(), 0U);
}

}  // namespace
}  // namespace vorelix::training
