/*
 * Checks how the row ids of the two training menu pages are turned into choices. Both functions
 * depend on the id text alone, and an id they do not recognise keeps the page open instead of
 * causing an action.
 */
#include "plugin/menu/training_menu_selection.h"

#include <gtest/gtest.h>

namespace vorelix::plugin::menu {
namespace {

// Ids are compared whole and by case: "STOP" and "page:modules " with a trailing blank both keep
// the page open.
TEST(TrainingMenuSelectionTest, TheRootPageActsOnlyOnItsTwoLiveRows) {
    const struct {
        const char* id;
        TrainingRootChoice choice;
    } cases[] = {
        {"page:modules", TrainingRootChoice::kOpenModules},
        {"stop", TrainingRootChoice::kStop},
        {"current", TrainingRootChoice::kKeepOpen},
        {"no_active", TrainingRootChoice::kKeepOpen},
        {"STOP", TrainingRootChoice::kKeepOpen},
        {"page:modules ", TrainingRootChoice::kKeepOpen},
        {"back", TrainingRootChoice::kKeepOpen},
        {"", TrainingRootChoice::kKeepOpen},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseTrainingRootAction(c.id), c.choice) << c.id;
    }
}

// A module row needs the exact lower-case prefix and at least one character after it: "module:x"
// switches, while "module:" and "modules:PreAim" keep the page open.
TEST(TrainingMenuSelectionTest, TheSwitchPageGoesBackOrSwitchesOnlyForAModuleRow) {
    const struct {
        const char* id;
        TrainingSwitchChoice choice;
    } cases[] = {
        {"back", TrainingSwitchChoice::kBack},
        {"module:PreAim", TrainingSwitchChoice::kSwitchModule},
        // The key is checked by the registry, which refuses what it does not know.
        {"module:nosuch", TrainingSwitchChoice::kSwitchModule},
        {"module:x", TrainingSwitchChoice::kSwitchModule},
        {"module:", TrainingSwitchChoice::kKeepOpen},
        {"Module:PreAim", TrainingSwitchChoice::kKeepOpen},
        {"modules:PreAim", TrainingSwitchChoice::kKeepOpen},
        {"current_module", TrainingSwitchChoice::kKeepOpen},
        {"switch:none", TrainingSwitchChoice::kKeepOpen},
        {"Back", TrainingSwitchChoice::kKeepOpen},
        {"stop", TrainingSwitchChoice::kKeepOpen},
        {"", TrainingSwitchChoice::kKeepOpen},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseTrainingSwitchAction(c.id), c.choice) << c.id;
    }
}

}  // namespace
}  // namespace vorelix::plugin::menu
