// SprayControlModule: the preparation step run again and again until the training player and
// the bots are ready, and the module entry countdown of a player who switched to Spray.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

void SprayControlModule::ScheduleTrainingPreparation(std::int64_t) noexcept {}

void SprayControlModule::RunTrainingPreparation() noexcept {}

void SprayControlModule::ScheduleModuleEntryCountdown(const players::PlayerIdentity&) noexcept {}

void SprayControlModule::ShowModuleEntryCountdown(const players::PlayerIdentity&, std::uint64_t,
                                                  std::uint64_t, std::int32_t) noexcept {}

void SprayControlModule::FinishModuleEntryCountdown(const players::PlayerIdentity&, std::uint64_t,
                                                    std::uint64_t) noexcept {}

void SprayControlModule::ApplyModuleEntryLoadout(const players::PlayerIdentity&) noexcept {}

bool SprayControlModule::BindTrainingPlayerInput(std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::spray
