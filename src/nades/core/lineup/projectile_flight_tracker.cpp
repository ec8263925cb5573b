#include "nades/core/lineup/projectile_flight_tracker.h"

namespace vorelix::nades {

ProjectileFlightTracker::ProjectileFlightTracker(NadesModuleContext& context,
                                                 NadesFeatureHost& host,
                                                 ProjectileSchemaFields& fields,
                                                 NadesScheduledHandles& handles) noexcept
    : ctx_(context), host_(host), fields_(fields), handles_(handles) {}

void ProjectileFlightTracker::OnGrenadeThrown(const events::GrenadeThrownEvent&) noexcept {}

void ProjectileFlightTracker::OnGrenadeBounce(std::int32_t) noexcept {}

void ProjectileFlightTracker::OnSmokeGrenadeDetonate(const events::GrenadeDetonateEvent&) noexcept {
}

void ProjectileFlightTracker::ScheduleThrownProjectileResolve(const players::PlayerIdentity&,
                                                              std::string, std::uint32_t) noexcept {
}

std::optional<ThrownProjectileRecord> ProjectileFlightTracker::FindNewestThrownProjectile(
    const players::PlayerIdentity&, std::string_view) const noexcept {
    return std::nullopt;
}

bool ProjectileFlightTracker::IsProjectileLive(entities::EntityHandle, std::string_view,
                                               std::string&) const noexcept {
    return false;
}

bool ProjectileFlightTracker::IsTrackedProjectileLive(
    const ThrownProjectileRecord&) const noexcept {
    return false;
}

void ProjectileFlightTracker::BeginProjectileFlightStats(const players::PlayerRef&,
                                                         std::string_view) noexcept {}

void ProjectileFlightTracker::AttachProjectileFlightTarget(const players::PlayerIdentity&,
                                                           const ThrownProjectileRecord&) noexcept {
}

void ProjectileFlightTracker::EnsureProjectileFlightStatsWatch() noexcept {}

void ProjectileFlightTracker::SendFlightStatsMessage(ProjectileFlightStats, std::int64_t) noexcept {
}

namespace {

// Both complete, with the same slot and session.
bool IsSamePlayer(const players::PlayerIdentity& a, const players::PlayerIdentity& b) noexcept {
    return players::PlayerRef{a.slot, a.sessionId} == players::PlayerRef{b.slot, b.sessionId};
}

}  // namespace

void ProjectileFlightTracker::DropLastThrownProjectile(
    const players::PlayerIdentity* thrower) noexcept {
    if (lastThrownProjectile_.has_value() &&
        (thrower == nullptr || IsSamePlayer(lastThrownProjectile_->thrower, *thrower))) {
        lastThrownProjectile_.reset();
    }
}

void ProjectileFlightTracker::DropProjectileFlightStats(
    const players::PlayerIdentity* player) noexcept {
    if (player != nullptr &&
        (!flightStats_.has_value() || !IsSamePlayer(flightStats_->player, *player))) {
        return;
    }
    if (flightStats_.has_value()) {
        ++flightsDropped_;
    }
    flightStats_.reset();
    ++flightGeneration_;
    if (handles_.flightStatistics != 0) {
        ctx_.scope.TickTasks().Cancel(handles_.flightStatistics);
        handles_.flightStatistics = 0;
    }
}

}  // namespace vorelix::nades
