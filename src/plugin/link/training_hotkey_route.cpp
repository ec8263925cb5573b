#include "plugin/link/training_hotkey_route.h"

namespace vorelix::plugin::link {
namespace {

constexpr std::string_view kEquipmentMenuToggleAction = "training.equipmentMenuToggle";
constexpr std::string_view kBuyHintAction = "training.buyHint";
constexpr std::string_view kEditorMenuToggleAction = "editor.menuToggle";
constexpr std::string_view kSceneEditorModule = "DevSceneEditor";

}  // namespace

TrainingHotkeyRoute RouteTrainingHotkeyAction(std::string_view action,
                                              std::string_view current_module,
                                              bool equipment_panel_open) noexcept {
    if (action == kEquipmentMenuToggleAction ||
        (action == kBuyHintAction && current_module == kSceneEditorModule)) {
        return TrainingHotkeyRoute::kToggleEquipmentPanel;
    }
    if (action == kEditorMenuToggleAction) {
        return TrainingHotkeyRoute::kCloseEquipmentPanelsThenRun;
    }
    if (equipment_panel_open) {
        return TrainingHotkeyRoute::kIgnoredWhilePanelOpen;
    }
    if (action == kBuyHintAction) {
        return TrainingHotkeyRoute::kShowBuyHint;
    }
    return action.empty() ? TrainingHotkeyRoute::kIgnoredEmpty
                          : TrainingHotkeyRoute::kRunInModuleHost;
}

}  // namespace vorelix::plugin::link
