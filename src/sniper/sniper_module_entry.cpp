// SniperModule: the training player's entry and input (stub bodies, filled by the entry work).

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

void SniperModule::ScheduleTrainingPlayerReadyProbe() noexcept {}

void SniperModule::ScheduleTrainingBotReadyProbe() noexcept {}

void SniperModule::ProbeTrainingPlayerReady() noexcept {}

void SniperModule::ProbeTrainingBotReady(std::uint64_t) noexcept {}

void SniperModule::BindTrainingPlayer(const players::PlayerIdentity&, bool) noexcept {}

void SniperModule::ScheduleModuleEntryCountdown(const players::PlayerIdentity&) noexcept {}

void SniperModule::ShowModuleEntryCountdown(std::uint64_t, std::uint64_t,
                                            const players::PlayerIdentity&, std::int32_t,
                                            const std::string&) noexcept {}

void SniperModule::FinishModuleEntryCountdown(std::uint64_t, std::uint64_t,
                                              const players::PlayerIdentity&) noexcept {}

bool SniperModule::BindTrainingPlayerInput(const players::PlayerRef&, std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

void SniperModule::ScheduleInputDrain() noexcept {}

void SniperModule::RunInputDrain(std::uint64_t) noexcept {}

bool SniperModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return pawn != 0 && pawn == input_.inputKey.load();
}

void SniperModule::ObserveUserCmdSnapshot(std::uint64_t, const movement::UserCmdSnapshot&) {}

}  // namespace vorelix::sniper
