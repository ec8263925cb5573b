// SniperModule: the target's path start and the playback's outcome. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::StartPath(const players::PlayerRef&, const players::PlayerRef&,
                             const content::SniperPath&, std::string_view) noexcept {
    return false;
}

bool SniperModule::StartReplayPath(const players::PlayerRef&, const players::PlayerRef&,
                                   const content::SniperPath&, std::string_view) noexcept {
    return false;
}

bool SniperModule::StartPointPath(const players::PlayerRef&, const players::PlayerRef&,
                                  const content::SniperPath&, std::string_view) noexcept {
    return false;
}

bool SniperModule::WantsBotUserCmdOverride(std::uint64_t) {
    return false;
}

bool SniperModule::OverrideBotUserCmd(std::uint64_t, movement::UserCmdSnapshot&) {
    return false;
}

void SniperModule::HandleReplayTrace(std::uint8_t, std::string_view, std::string_view) noexcept {}

void SniperModule::HandleReplayPlaybackStopped(
    const training::BotReplayPlaybackStopSummary&) noexcept {}

void SniperModule::HandleReplayPlaybackCompleted(
    const training::BotReplayPlaybackStopSummary&) noexcept {}

}  // namespace vorelix::sniper
