/*
 * Pins how a training hotkey is routed from three inputs: the action text, the module name and
 * whether the equipment panel is open. A single table holds the expected route for a set of input
 * combinations, and the loop at the end calls the routing function once per row. No state passes
 * from row to row, so the order of rows does not matter.
 */
#include "plugin/link/training_hotkey_route.h"

#include <gtest/gtest.h>

namespace vorelix::plugin::link {
namespace {

// The equipment toggle, the scene editor's buy hint and the editor's menu toggle are decided
// before the open-panel check. An empty action therefore gives kIgnoredWhilePanelOpen with the
// panel open and kIgnoredEmpty with it closed.
TEST(TrainingHotkeyRouteTest, FollowsTheOrderOfPrecedence) {
    using Route = TrainingHotkeyRoute;
    const struct {
        const char* action;
        const char* module;
        bool panelOpen;
        Route route;
    } cases[] = {
        {"training.equipmentMenuToggle", "", false, Route::kToggleEquipmentPanel},
        {"training.equipmentMenuToggle", "PreAim", true, Route::kToggleEquipmentPanel},
        {"training.buyHint", "DevSceneEditor", false, Route::kToggleEquipmentPanel},
        {"training.buyHint", "DevSceneEditor", true, Route::kToggleEquipmentPanel},
        {"editor.menuToggle", "DevSceneEditor", true, Route::kCloseEquipmentPanelsThenRun},
        {"editor.menuToggle", "", false, Route::kCloseEquipmentPanelsThenRun},
        // An open panel swallows everything else, the buy hint of other modules included.
        {"training.buyHint", "PreAim", true, Route::kIgnoredWhilePanelOpen},
        {"nades.throw", "Nades", true, Route::kIgnoredWhilePanelOpen},
        {"", "", true, Route::kIgnoredWhilePanelOpen},
        {"training.buyHint", "PreAim", false, Route::kShowBuyHint},
        {"training.buyHint", "", false, Route::kShowBuyHint},
        // The scene editor's name must match byte for byte.
        {"training.buyHint", "devsceneeditor", false, Route::kShowBuyHint},
        {"nades.throw", "Nades", false, Route::kRunInModuleHost},
        {"Training.EquipmentMenuToggle", "", false, Route::kRunInModuleHost},
        {"", "Nades", false, Route::kIgnoredEmpty},
    };
    for (const auto& c : cases) {
        // Rows have no title, so the streamed inputs identify the one that failed.
        EXPECT_EQ(RouteTrainingHotkeyAction(c.action, c.module, c.panelOpen), c.route)
            << c.action << " / " << c.module << " / " << c.panelOpen;
    }
}

}  // namespace
}  // namespace vorelix::plugin::link
