// SniperModule: the target's sight of the player and the duel's start. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::CheckBotEngagement(const players::PlayerRef&, const players::PlayerRef&,
                                      const content::SniperPath&, std::string& reason) noexcept {
    reason.clear();
    return false;
}

bool SniperModule::TraceBotSightLine(const players::PlayerRef&, const players::PlayerRef&,
                                     const players::PlayerVector&, const players::PlayerVector&,
                                     std::string& reason) noexcept {
    reason.clear();
    return false;
}

void SniperModule::LogReplayTraceSummary(std::string_view) noexcept {}

void SniperModule::StartDuelCombat(const players::PlayerRef&, const players::PlayerRef&,
                                   const content::SniperPath&) noexcept {}

void SniperModule::AnnounceDuelStart(const players::PlayerRef&, const content::SniperPath&,
                                     std::string_view) noexcept {}

}  // namespace vorelix::sniper
