// SniperModule: the training bot. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::ResolveTrainingBot(players::PlayerIdentity&, std::string& error) noexcept {
    error.clear();
    return false;
}

bool SniperModule::EnsureTrainingBot(const players::PlayerIdentity&, const content::SniperPath&,
                                     std::string_view, players::PlayerIdentity*, bool) noexcept {
    state_.lastBotError.clear();
    return true;
}

void SniperModule::HandleBotRequestTimeout(std::uint64_t, std::uint64_t) noexcept {}

bool SniperModule::PrepareTrainingBotForPath(const players::PlayerIdentity&,
                                             const players::PlayerIdentity&,
                                             const content::SniperPath&, std::string_view,
                                             std::int32_t*, std::string& error) noexcept {
    error.clear();
    return false;
}

void SniperModule::RecordPreparedBotState(const players::PlayerIdentity&,
                                          const content::SniperScenario&,
                                          const content::SniperPath&, std::int32_t) noexcept {}

bool SniperModule::SelectPreparedBotWeapon(const players::PlayerIdentity&,
                                           const content::SniperPath&,
                                           std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::sniper
