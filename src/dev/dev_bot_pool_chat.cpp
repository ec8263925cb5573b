// DevBotPoolModule: the ".devbot" chat command.

#include "dev/dev_bot_pool_module.h"

namespace vorelix::dev {

commands::ChatDecision DevBotPoolModule::HandleDevbotCommand(
    const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}
void DevBotPoolModule::SendUsage(std::int32_t) noexcept {}
void DevBotPoolModule::ReportStatus(std::int32_t) noexcept {}
std::optional<players::PlayerRef> DevBotPoolModule::SelectRandomBots(
    const std::vector<players::PlayerRef>&, std::string&) {
    return std::nullopt;
}
bool DevBotPoolModule::HideBot(const players::PlayerRef&, std::string_view, std::string&) {
    return false;
}
bool DevBotPoolModule::HandleSubCommand(std::uint64_t, std::string_view, std::string&,
                                        std::string&) {
    return false;
}
bool DevBotPoolModule::HandleAddCommand(std::uint64_t, std::string&, std::string&) {
    return false;
}
bool DevBotPoolModule::RespawnBot(const players::PlayerRef&, std::string_view, std::string&) {
    return false;
}
bool DevBotPoolModule::HandleRespawnCommand(std::uint64_t, std::string&, std::string&) {
    return false;
}
bool DevBotPoolModule::HandleRespawnAllCommand(std::string&, std::string&) {
    return false;
}

}  // namespace vorelix::dev
