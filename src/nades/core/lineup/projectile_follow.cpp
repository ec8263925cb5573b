#include "nades/core/lineup/projectile_follow.h"

namespace vorelix::nades {

ProjectileFollow::ProjectileFollow(NadesModuleContext& context, NadesFeatureHost& host,
                                   ProjectileSchemaFields& fields, NadesScheduledHandles& handles,
                                   ProjectileFlightTracker& flights) noexcept
    : ctx_(context), host_(host), fields_(fields), handles_(handles), flights_(flights) {}

void ProjectileFollow::BeginProjectileFollowHold(const players::PlayerRef&, bool) noexcept {}

bool ProjectileFollow::IsProjectileFollowHoldElapsed() const noexcept {
    return false;
}

bool ProjectileFollow::FollowProjectile(const players::PlayerIdentity&, std::string_view) noexcept {
    return false;
}

void ProjectileFollow::StopProjectileFollow(std::string_view) noexcept {}

void ProjectileFollow::CancelProjectileFollowHoldDelay() noexcept {}

void ProjectileFollow::CancelProjectileFollowHudClear() noexcept {}

void ProjectileFollow::RestoreProjectileFollowView(ProjectileFollowState&,
                                                   std::string_view) noexcept {}

void ProjectileFollow::BeginProjectilePostEndView(ProjectileFollowState&, void*,
                                                  std::string_view) noexcept {}

void ProjectileFollow::EnsureProjectileFollowAnchor(ProjectileFollowState&,
                                                    const std::array<float, 3>&, std::int64_t,
                                                    float, float, float, float, float, float, float,
                                                    std::string_view) noexcept {}

bool ProjectileFollow::UpdateProjectileFollowOrbit(entities::EntityHandle,
                                                   const std::array<float, 3>&,
                                                   const ProjectileFollowState&,
                                                   const std::array<float, 3>&,
                                                   std::array<float, 3>&, std::string&) noexcept {
    return false;
}

std::array<float, 3> ProjectileFollow::ReadPlayerViewAngles(
    const players::PlayerRef&) const noexcept {
    return {0.0F, 0.0F, 0.0F};
}

void ProjectileFollow::OnSmokeGrenadeDetonated(std::int32_t, const std::array<float, 3>&) noexcept {
}

void ProjectileFollow::ClearProjectileFollowHold() noexcept {
    holdActive_ = false;
    holdStartedAt_ = 0;
    ctx_.inputEdges.reloadRearm.store(false);
    ctx_.inputEdges.reloadPressed.store(false);
    ctx_.inputEdges.reloadReleased.store(false);
    ++holdGeneration_;
    CancelProjectileFollowHoldDelay();
}

void ProjectileFollow::CancelProjectileFollowWatch() noexcept {
    if (handles_.followWatch != 0) {
        ctx_.scope.TickTasks().Cancel(handles_.followWatch);
        handles_.followWatch = 0;
    }
}

}  // namespace vorelix::nades
