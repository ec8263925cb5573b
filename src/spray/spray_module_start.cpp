// SprayControlModule: the session start (readiness, mode, Bot AI level, the scenario collection
// and its first scenario, the server settings, the subscriptions and the hand-over to the
// preparation step) and the per-tick input drain it schedules.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

const std::array<std::string_view, SprayControlModule::kEngineSettingCount>&
SprayControlModule::EngineSettings() noexcept {
    static constexpr std::array<std::string_view, kEngineSettingCount> kSettings{};
    return kSettings;
}

bool SprayControlModule::StartTrainingSession(const training::StartTrainingPayload&, bool,
                                              std::uint64_t, bool, std::string& error) {
    error = "SprayControl native module is not ready for this map.";
    return false;
}

bool SprayControlModule::ValidateStartRequest(const training::StartTrainingPayload&,
                                              std::string&) noexcept {
    return false;
}

bool SprayControlModule::LoadScenarioCollection(const training::StartTrainingPayload&, bool,
                                                std::string&) {
    return false;
}

bool SprayControlModule::ApplyEngineSettings(std::string&) noexcept {
    return false;
}

void SprayControlModule::SyncLoadoutChoices() noexcept {}

void SprayControlModule::ScheduleInputDrain() noexcept {}

void SprayControlModule::RunInputDrain(std::uint64_t) noexcept {}

}  // namespace vorelix::spray
