#pragma once
// Where a hotkey action of the desktop application goes, decided in a fixed order of precedence
// from the action, the coordinator's current module and whether the training equipment panel is
// open. Pure; any thread.

#include <cstdint>
#include <string_view>

namespace vorelix::plugin::link {

enum class TrainingHotkeyRoute : std::uint8_t {
    // "training.equipmentMenuToggle", or "training.buyHint" under the scene editor.
    kToggleEquipmentPanel = 0,
    // "editor.menuToggle": every slot's equipment panel closed, then the module host's runner.
    kCloseEquipmentPanelsThenRun = 1,
    // Any other action while the equipment panel is open.
    kIgnoredWhilePanelOpen = 2,
    // "training.buyHint" under another module (or none).
    kShowBuyHint = 3,
    // Any other non-empty action: the module host's runner.
    kRunInModuleHost = 4,
    kIgnoredEmpty = 5,
};

TrainingHotkeyRoute RouteTrainingHotkeyAction(std::string_view action,
                                              std::string_view current_module,
                                              bool equipment_panel_open) noexcept;

}  // namespace vorelix::plugin::link
