#include "nades/core/throws/pro_demonstration.h"

namespace vorelix::nades {

ProDemonstration::ProDemonstration(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   ReplayPlayback& playback) noexcept
    : ctx_(ctx), host_(host), playback_(playback) {}

void ProDemonstration::BeginProReplay(const players::PlayerRef&, int press_count) {
    if (press_count != 0) {
        ++startRequests_;
        lastStartMode_ = press_count;
    }
}

void ProDemonstration::RunProReplay() {}

void ProDemonstration::ParkDemonstrationOwner(const players::PlayerRef&) {}

void ProDemonstration::CaptureProReplayProjectile(const players::PlayerIdentity&, std::string_view,
                                                  std::uint64_t, int) {}

void ProDemonstration::SyncDemonstrationBotQuota() {}

void ProDemonstration::StopDemonstration(std::string_view) {}

bool ProDemonstration::CaptureDemonstrationOwner(const players::PlayerRef&) {
    return true;
}

void ProDemonstration::RestoreDemonstrationOwner(bool) {}

std::optional<players::PlayerIdentity> ProDemonstration::Owner() const noexcept {
    if (!state_.has_value() || !state_->ownerParked) {
        return std::nullopt;
    }
    return players::IdentityOf(state_->owner);
}

}  // namespace vorelix::nades
