// SniperModule: the round flow. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::StartRoundFreeze(const players::PlayerRef&, const players::PlayerRef&,
                                    const content::SniperPath*, std::string_view) noexcept {
    return false;
}

bool SniperModule::MakeRoundReadyWithoutFreeze(const players::PlayerRef&, const players::PlayerRef&,
                                               std::string_view) noexcept {
    return false;
}

void SniperModule::ShowFreezeCountdown(std::uint64_t, std::uint64_t) noexcept {}
void SniperModule::CompleteRoundFreeze(std::uint64_t) noexcept {}
void SniperModule::ShowRoundReady(std::string_view, bool) noexcept {}
void SniperModule::StartRoundStartGlowRefresh(const players::PlayerRef&,
                                              std::string_view) noexcept {}
void SniperModule::RoundStartGlowRefreshTick(std::uint64_t, std::uint64_t) noexcept {}
void SniperModule::RefreshRoundStartGlow(std::uint64_t) noexcept {}

void SniperModule::StopRoundStartGlow() noexcept {
    if (glowRefreshTask_ != 0) {
        static_cast<void>(scope_.TickTasks().Cancel(glowRefreshTask_));
        glowRefreshTask_ = 0;
    }
    targetHint_.Clear();
}

void SniperModule::StartMovementCountdown() noexcept {}
void SniperModule::StartTargetMovement(std::uint64_t) noexcept {}

}  // namespace vorelix::sniper
