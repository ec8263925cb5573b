// PreAimModule: the ".prefire" chat command.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

commands::ChatDecision PreAimModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

void PreAimModule::OpenMenuPageFromCommand(const players::PlayerRef&, PreAimMenuPage) noexcept {}

void PreAimModule::ReplyLocalized(std::string_view, std::string_view, std::string_view,
                                  std::string_view) noexcept {}

void PreAimModule::ReportAliveBotIndexes() noexcept {}

bool PreAimModule::SetBotGlowCommand(bool, std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::preaim
