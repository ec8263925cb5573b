// SprayControlModule: the scenario's bots: one preparation pass at a time (the team walk, the
// team correction, the request cycle), the set-up of one bot (name, model, weapon and place, or
// its recording; collision group; the binding of its commands), the bot quota and the clean-up.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

void SprayControlModule::PrepareBots(const players::PlayerRef&,
                                     const content::SprayScenario&) noexcept {}

bool SprayControlModule::EnsureBotOnTeam(const players::PlayerRef&, players::PlayerTeam,
                                         std::uint64_t) noexcept {
    return false;
}

void SprayControlModule::ScheduleBotTeamCorrectionCheck(const players::PlayerRef&) noexcept {}

void SprayControlModule::CheckBotTeamCorrection(const players::PlayerRef&) noexcept {}

void SprayControlModule::RequestMoreBots(players::PlayerTeam, std::uint64_t) noexcept {}

void SprayControlModule::SchedulePendingBotRequest(players::PlayerTeam, std::uint64_t,
                                                   std::uint64_t, std::uint64_t,
                                                   std::int64_t) noexcept {}

void SprayControlModule::ReportBotPreparationPending() noexcept {}

void SprayControlModule::TraceBotPreparationPass(std::string_view) noexcept {}

void SprayControlModule::SetUpBot(const players::PlayerRef&, const content::SprayScenario&,
                                  std::uint64_t) noexcept {}

bool SprayControlModule::ApplyBotModel(const players::PlayerRef&, const content::SprayScenario&,
                                       std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::EquipAndPlaceBot(const players::PlayerRef&,
                                          const content::SprayBotScenario&, std::string_view,
                                          std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::PrepareReplayBot(const players::PlayerRef&,
                                          const content::SprayBotScenario&, SprayBotRuntime&,
                                          std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::BindBotMovementServices(const players::PlayerRef&, SprayBotRuntime&,
                                                 std::string& error) noexcept {
    error.clear();
    return false;
}

void SprayControlModule::SyncBotQuota(std::uint64_t, std::string_view) noexcept {}

void SprayControlModule::CleanupBots(bool) noexcept {}

void SprayControlModule::RunStartupBotCleanup(std::string_view, std::uint64_t) noexcept {}

}  // namespace vorelix::spray
