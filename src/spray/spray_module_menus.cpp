// SprayControlModule: the Spray menu's pages opened, their selections acted on, and back.

#include <string>

#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::ToggleMenu(std::int32_t, std::string& error) {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

bool SprayControlModule::MenuBack(std::int32_t, std::string& error) {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

bool SprayControlModule::OpenMenuPage(const players::PlayerRef&, SprayControlMenuPage,
                                      std::string& error, const ui::MenuOpenOptions&) noexcept {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

bool SprayControlModule::ReopenPreviousMenuPage(const players::PlayerRef&,
                                                std::string& error) noexcept {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

ui::MenuSelectionAction SprayControlModule::HandleMenuSelection(
    const ui::MenuSelection&, SprayControlMenuPage, const players::PlayerIdentity&) noexcept {
    return ui::MenuSelectionAction::Close;
}

ui::MenuSelectionAction SprayControlModule::OpenSubMenuPage(const ui::MenuSelection&,
                                                            SprayControlMenuPage,
                                                            SprayControlMenuPage,
                                                            const players::PlayerRef&) noexcept {
    return ui::MenuSelectionAction::Close;
}

void SprayControlModule::OpenMenuFromChat(const players::PlayerRef&,
                                          SprayControlMenuPage) noexcept {}

}  // namespace vorelix::spray
