// SprayControlModule: the ".spray" chat command.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

commands::ChatDecision SprayControlModule::HandleChatCommand(
    const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

void SprayControlModule::ReplyCurrentMode(std::int32_t) noexcept {}

void SprayControlModule::ReplyHelp(std::int32_t) noexcept {}

void SprayControlModule::ReplyStatus(std::int32_t) noexcept {}

SprayModuleStatus SprayControlModule::CaptureStatusSnapshot() const {
    SprayModuleStatus snapshot = status_;
    snapshot.flowStateName = std::string(SprayFlowStateName(flowState_));
    return snapshot;
}

}  // namespace vorelix::spray
