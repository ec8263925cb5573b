#include "nades/core/lineup/manual_nades_bots.h"

namespace vorelix::nades {

ManualNadesBots::ManualNadesBots(NadesModuleContext& context, NadesFeatureHost& host,
                                 NadesMarkerSet& markers,
                                 training::TrainingBotProvisioningService& bots) noexcept
    : ctx_(context), host_(host), markers_(markers), bots_(bots) {}

void ManualNadesBots::AddManualNadesBot(const players::PlayerRef&, std::uint8_t) noexcept {}

void ManualNadesBots::SchedulePendingManualNadesBotIssue(std::int64_t, std::string_view) noexcept {}

void ManualNadesBots::IssuePendingManualNadesBotRequest(std::string_view) noexcept {}

void ManualNadesBots::ExpireManualNadesBotRequests() noexcept {}

void ManualNadesBots::ScheduleManualNadesBotCandidateScan(int, std::string_view) noexcept {}

void ManualNadesBots::ScheduleManualNadesBotAvailability(const players::PlayerRef&,
                                                         std::string_view) noexcept {}

void ManualNadesBots::HandleManualBotLifecycleEvent(const players::PlayerRef&,
                                                    std::string_view) noexcept {}

void ManualNadesBots::ScheduleManualNadesBotClaim(const players::PlayerRef&, int,
                                                  std::string_view) noexcept {}

void ManualNadesBots::RefreshRequestBotSnapshot(ManualNadesBotRequest&) noexcept {}

const ManualNadesBotBinding* ManualNadesBots::FindManualBot(
    const players::PlayerRef&) const noexcept {
    return nullptr;
}

void ManualNadesBots::RemoveManualBotCandidates(const players::PlayerRef&) noexcept {}

void ManualNadesBots::NotifyManualBotRequestFailed(const ManualNadesBotRequest&,
                                                   std::string_view) noexcept {}

void ManualNadesBots::KickAimedNadesBot(const players::PlayerRef&) noexcept {}

void ManualNadesBots::KickAllNadesBots(const players::PlayerRef&) noexcept {}

void ManualNadesBots::CleanupAllManualBots(bool, std::string_view) noexcept {}

void ManualNadesBots::ReplyNoAimedBot(const players::PlayerRef&) noexcept {}

void ManualNadesBots::ScheduleManualNadesBotPlacement(const players::PlayerRef&,
                                                      ManualNadesBotRequest, unsigned,
                                                      std::string_view, bool) noexcept {}

bool ManualNadesBots::PlaceManualBot(const players::PlayerRef&, const ManualNadesBotRequest&, bool,
                                     std::string&) noexcept {
    return false;
}

void ManualNadesBots::ApplyManualBotName(const players::PlayerRef&,
                                         const ManualNadesBotRequest&) noexcept {}

void ManualNadesBots::ConfigureManualBot(std::string_view) noexcept {}

void ManualNadesBots::ApplyManualBotQuota(int) noexcept {}

void ManualNadesBots::CreateManualBotLabel(const players::PlayerRef&,
                                           const ManualNadesBotRequest&) noexcept {}

void ManualNadesBots::RemoveManualBotLabel(const players::PlayerRef&) noexcept {}

void ManualNadesBots::NotifyManualBotOwner(const ManualNadesBotBinding&,
                                           std::string_view) noexcept {}

void ManualNadesBots::ReportManualBotHurt(const events::PlayerHurtEvent&) noexcept {}

void ManualNadesBots::ReportManualBotBlinded(const events::PlayerBlindEvent&) noexcept {}

}  // namespace vorelix::nades
