// SprayControlModule: what the module reports (the preparation trace, the developer bot line,
// console events, setup failures, the published state and progress) and the two engine-facing
// operations of every session (the Bot AI tree and the bots' shooting gate).

#include "spray/spray_control_module.h"

namespace vorelix::spray {

std::string_view SprayControlModule::BotAiTree(std::int64_t) noexcept {
    return {};
}

void SprayControlModule::TracePreparationStep(std::string_view, std::string_view,
                                              std::string_view, std::int64_t, std::string_view,
                                              std::string_view, std::optional<std::string_view>,
                                              const players::PlayerRef*,
                                              const players::PlayerRef*) noexcept {}

void SprayControlModule::SendDeveloperBotLine(const content::SprayScenario&,
                                              const content::SprayBotScenario&,
                                              std::uint64_t) noexcept {}

void SprayControlModule::LogEvent(std::string_view, std::string_view) const noexcept {}

void SprayControlModule::ReportPlayerSetupFailure(std::string_view) noexcept {}

void SprayControlModule::ReportBotSetupFailure(std::string_view) noexcept {}

void SprayControlModule::PublishActiveState() noexcept {}

void SprayControlModule::PublishProgress(std::int32_t, std::string_view) noexcept {}

bool SprayControlModule::ApplyBotAiProfile(std::string&) noexcept {
    return false;
}

void SprayControlModule::SetBotShootingGate(bool, std::string_view) noexcept {}

void SprayControlModule::SendChatMessage(std::int32_t, std::string_view) noexcept {}

}  // namespace vorelix::spray
