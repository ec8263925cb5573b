// SniperModule: the ".sniper" chat command and its shortcut words.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

commands::ChatDecision SniperModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

void SniperModule::SendHelp(std::int32_t, std::string_view) noexcept {}

void SniperModule::SendStatus(std::int32_t, std::string_view) noexcept {}

bool SniperModule::RequestMapStart(std::string_view, std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace vorelix::sniper
