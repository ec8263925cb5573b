// SniperModule: the Sniper menu's pages opened, their selections acted on, and back.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::OpenMenuPage(const players::PlayerRef&, SniperMenuPage, std::string& error,
                                const ui::MenuOpenOptions&) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

void SniperModule::OpenMenuPageFromCommand(const players::PlayerRef&, SniperMenuPage) noexcept {}

bool SniperModule::ReopenPreviousMenuPage(const players::PlayerRef&, std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace vorelix::sniper
