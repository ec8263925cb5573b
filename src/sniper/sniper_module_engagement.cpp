// SniperModule: the target's sight of the player and the duel's start. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

void SniperModule::CheckBotEngagement(const players::PlayerRef&, std::string_view) noexcept {}

bool SniperModule::TraceBotSightLine(const players::PlayerRef&,
                                     const players::PlayerRef&) noexcept {
    return false;
}

void SniperModule::LogReplayTraceSummary(std::string_view) noexcept {}

bool SniperModule::StartDuelCombat(const players::PlayerRef&, std::string_view) noexcept {
    return false;
}

void SniperModule::AnnounceDuelStart(const players::PlayerRef&, std::string_view) noexcept {}

}  // namespace vorelix::sniper
