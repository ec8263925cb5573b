// SprayControlModule: kills, the round's results and the restarts they schedule.

#include <string>

#include "spray/spray_control_module.h"

namespace vorelix::spray {

void SprayControlModule::HandlePlayerDeathEvent(const events::PlayerDeathEvent&) noexcept {}

void SprayControlModule::ScheduleRestart(std::string_view, std::int64_t, bool) noexcept {}

void SprayControlModule::RunScheduledRestart(std::uint64_t, const std::string&) noexcept {}

void SprayControlModule::RestartCurrentScenario(std::string_view) noexcept {}

void SprayControlModule::ScheduleAutoScenarioAdvance(std::string_view) noexcept {}

void SprayControlModule::RunAutoScenarioAdvance(std::uint64_t) noexcept {}

}  // namespace vorelix::spray
