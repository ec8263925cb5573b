// The module registry: registration refusals that leave it unchanged, the two-step lookup by
// name, Clear; the stop-reason names; the base behaviours a module keeps.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "training/session/training_module_registry.h"
#include "unit/training/named_training_module.h"

namespace vorelix::training {
namespace {

using NamedModule = fixtures::NamedTrainingModule;

// The copy is independent of the registry, so a snapshot taken before a call keeps the old
// contents. Comparing two such vectors checks count, order and identity of the modules at once.
std::vector<TrainingModule*> Contents(const TrainingModuleRegistry& registry) {
    const auto modules = registry.Modules();
    return {modules.begin(), modules.end()};
}

TEST(TrainingModuleRegistryTest, RegistersTheSixKnownModulesInOrder) {
    // Owns the modules, while the registry is handed raw pointers. It is declared before the
    // registry, so the modules are destroyed after it. When the vector grows it moves the owners,
    // not the modules, and the registered addresses stay valid.
    std::vector<std::unique_ptr<NamedModule>> modules;
    TrainingModuleRegistry registry;
    for (const std::string_view name : KnownTrainingModuleNames) {
        modules.push_back(std::make_unique<NamedModule>(std::string(name)));
        EXPECT_TRUE(registry.Register(modules.back().get())) << name;
    }
    // An assertion rather than an expectation, because the loop below indexes Modules() by
    // position and must not run past a shorter list.
    ASSERT_EQ(registry.Count(), 6U);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(registry.Modules()[i], modules[i].get());
        EXPECT_EQ(registry.Find(KnownTrainingModuleNames[i]), modules[i].get());
    }
}

TEST(TrainingModuleRegistryTest, RefusalsLeaveTheRegistryUnchanged) {
    NamedModule preAim("PreAim");
    NamedModule nades("Nades");
    NamedModule empty("");
    NamedModule nadesAgain("Nades");
    NamedModule lowerPreAim("preaim");  // answers to the known name PreAim ignoring case
    TrainingModuleRegistry registry;
    ASSERT_TRUE(registry.Register(&preAim));
    ASSERT_TRUE(registry.Register(&nades));
    const std::vector<TrainingModule*> before = Contents(registry);

    struct Case {
        const char* name;
        TrainingModule* module;
    };
    // The last two cases differ: nadesAgain is another object with a name already taken, while
    // nades is the very pointer registered above. Neither may be added.
    const Case cases[] = {
        {"null module", nullptr},
        {"empty name", &empty},
        {"duplicate name", &nadesAgain},
        {"the same module twice", &nades},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(registry.Register(c.module));
        // Compared after each case, so a refused call that had still appended, replaced or
        // reordered a module shows up under its own trace.
        EXPECT_EQ(Contents(registry), before);
    }
    // The duplicate check is Find: "preaim" is no known name, so it does not find PreAim.
    EXPECT_TRUE(registry.Register(&lowerPreAim));
}

TEST(TrainingModuleRegistryTest, ASeventhRegistrationIsRefusedAndChangesNothing) {
    std::vector<std::unique_ptr<NamedModule>> modules;
    TrainingModuleRegistry registry;
    // Module0 to Module5 are not known names, so registration does not depend on the known list.
    // They fill the registry to its limit of six.
    for (int i = 0; i < 6; ++i) {
        modules.push_back(std::make_unique<NamedModule>("Module" + std::to_string(i)));
        ASSERT_TRUE(registry.Register(modules.back().get()));
    }
    const std::vector<TrainingModule*> before = Contents(registry);
    // The name is neither empty nor taken, so only the full registry is left as a ground for
    // refusal.
    NamedModule seventh("Seventh");
    EXPECT_FALSE(registry.Register(&seventh));
    EXPECT_EQ(Contents(registry), before);
    EXPECT_EQ(registry.Find("Seventh"), nullptr);
}

TEST(TrainingModuleRegistryTest, FindMatchesExactlyOrAKnownNameIgnoringCase) {
    NamedModule nades("Nades");
    NamedModule oddCase("SPRAYCONTROL");  // a module whose own name differs in case
    NamedModule custom("Custom");
    TrainingModuleRegistry registry;
    ASSERT_TRUE(registry.Register(&nades));
    ASSERT_TRUE(registry.Register(&oddCase));
    ASSERT_TRUE(registry.Register(&custom));

    struct Case {
        std::string_view query;
        TrainingModule* found;
    };
    // Find first looks for an exact name. Failing that, a query that is itself spelled as a known
    // name is compared ignoring case. "SprayControl" misses exactly, is a known name, and so
    // reaches SPRAYCONTROL; "spraycontrol" misses both steps, even though it differs from the
    // module only in case.
    const Case cases[] = {
        {"Nades", &nades},          {"nades", nullptr},  {"NADES", nullptr},
        {"Nades ", nullptr},        {"", nullptr},       {"SPRAYCONTROL", &oddCase},  // exact
        {"SprayControl", &oddCase},                       // a known name, compared ignoring case
        {"spraycontrol", nullptr},                        // not a known name
        {"Custom", &custom},        {"custom", nullptr},  // not a known name
        {"PreAim", nullptr},                              // known but not registered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query));
        EXPECT_EQ(registry.Find(c.query), c.found);
    }
}

TEST(TrainingModuleRegistryTest, ClearForgetsEveryModule) {
    NamedModule nades("Nades");
    TrainingModuleRegistry registry;
    ASSERT_TRUE(registry.Register(&nades));
    registry.Clear();
    EXPECT_EQ(registry.Count(), 0U);
    EXPECT_TRUE(registry.Modules().empty());
    EXPECT_EQ(registry.Find("Nades"), nullptr);
    // The same pointer is accepted again. An entry left behind by Clear would make this a
    // duplicate and refuse it.
    EXPECT_TRUE(registry.Register(&nades));
}

TEST(TrainingStopReasonTest, NamesEveryReasonAndInvalidOtherwise) {
    // Values 0 to 5 are the named reasons. 6 is the first value past them and 255 a distant one,
    // so both the edge and the far range fall back to "invalid".
    const std::pair<int, std::string_view> cases[] = {
        {0, "app-requested"}, {1, "module-switch"}, {2, "reconfigure"}, {3, "map-change"},
        {4, "start-failed"},  {5, "plugin-unload"}, {6, "invalid"},     {255, "invalid"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(TrainingStopReasonName(static_cast<TrainingStopReason>(value)), name) << value;
    }
}

TEST(TrainingModuleTest, BaseBehavioursReportNothingAndRefuse) {
    NamedModule module("Nades");
    TrainingModule& base = module;

    const TrainingPlayerStatus status = base.GetTrainingPlayerStatus();
    EXPECT_EQ(status.player.slot, -1);
    EXPECT_EQ(status.player.userId, -1);
    EXPECT_EQ(status.player.sessionId, 0U);
    EXPECT_FALSE(status.engaged);
    EXPECT_FALSE(status.restartPending);

    constexpr std::uint64_t kPawn = 0x1234;
    movement::UserCmdSnapshot snapshot;
    // Three different non-zero values, so a write to any one of the button words, or a swap
    // between them, would fail the comparison after OverrideBotUserCmd.
    snapshot.buttons = {1, 2, 3};
    EXPECT_FALSE(base.WantsUserCmdSnapshot(kPawn));
    EXPECT_FALSE(base.WantsBotUserCmdOverride(kPawn));
    EXPECT_FALSE(base.OverrideBotUserCmd(kPawn, snapshot));
    EXPECT_EQ(snapshot.buttons, (std::array<std::uint64_t, 3>{1, 2, 3}));
    EXPECT_FALSE(base.HandlesMenuInput(0));
    // Filled beforehand so that the last check can tell an untouched string from one that was
    // cleared: a refusing menu call leaves the caller's text alone.
    std::string error = "kept";
    EXPECT_FALSE(base.ToggleMenu(0, error));
    EXPECT_FALSE(base.MenuBack(0, error));
    EXPECT_EQ(error, "kept");
}

}  // namespace
}  // namespace vorelix::training
