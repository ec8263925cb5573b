// PreAimModule: the Prefire menu.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

bool PreAimModule::HandlesMenuInput(std::int32_t playerSlot) {
    return IsTrainingPlayerSlot(playerSlot);
}

bool PreAimModule::ToggleMenu(std::int32_t, std::string& error) {
    error.clear();
    return false;
}

bool PreAimModule::MenuBack(std::int32_t, std::string& error) {
    error.clear();
    return false;
}

bool PreAimModule::IsTrainingPlayerSlot(std::int32_t) const noexcept { return false; }

bool PreAimModule::OpenMenuPage(const players::PlayerRef&, PreAimMenuPage, std::string& error,
                                ui::MenuOpenOptions) noexcept {
    error.clear();
    return false;
}

ui::MenuSelectionAction PreAimModule::HandleMenuSelection(const ui::MenuSelection&,
                                                          PreAimMenuPage) noexcept {
    return ui::MenuSelectionAction::Close;
}

ui::MenuSelectionAction PreAimModule::OpenDeferredMenuPage(const ui::MenuSelection&,
                                                           PreAimMenuPage,
                                                           const players::PlayerRef&,
                                                           PreAimMenuPage) noexcept {
    return ui::MenuSelectionAction::Close;
}

bool PreAimModule::OpenPreviousMenuPage(const players::PlayerRef&, std::string& error) noexcept {
    error.clear();
    return false;
}

void PreAimModule::CloseMenu() noexcept {}

bool PreAimModule::AcceptMenuAction() noexcept { return false; }

}  // namespace vorelix::preaim
