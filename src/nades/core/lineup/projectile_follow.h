#pragma once
// ProjectileFollow: holding R shows the training player's last thrown grenade through a custom
// camera that follows it in flight, and once it lands an orbit camera around where it ended;
// releasing R (or the projectile's end and the orbit time) restores the player's own view.
//
// Its operations answer neutrally until the follow camera is written: no hold is active, no
// follow starts (false) and stopping, cancelling or restoring changes nothing.
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"
#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/tools/projectile_schema_fields.h"
#include "players/player_identity.h"
#include "players/player_view.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct ProjectileFollowState {
    bool inDemonstration = false;
    bool viewEntityOverridden = false;
    players::PlayerIdentity viewer;
    players::PlayerIdentity cameraPawnPlayer;
    players::PlayerIdentity owner;
    players::PlayerIdentity thrower;
    std::string weapon;
    std::string designerName;
    entities::EntityHandle projectile = entities::kNoEntityHandle;
    float projectileSpawnTime = 0.0F;
    std::int64_t projectileFoundAt = 0;
    entities::EntityHandle camera = entities::kNoEntityHandle;
    players::CustomCameraBinding cameraBinding;
    entities::EntityHandle viewEntity = entities::kNoEntityHandle;
    entities::EntityHandle previousViewEntity = entities::kNoEntityHandle;
    entities::EntityToken anchor;
    std::array<float, 3> direction{};
    std::array<float, 3> lastPosition{};
    bool hasLastPosition = false;
    std::int64_t postEndDeadline = 0;
    std::array<float, 3> orbitTarget{};
    bool orbitInitialised = false;
    std::array<float, 3> startViewAngles{};
    float baseYaw = 0.0F;
    float basePitch = 0.0F;
    float radius = 0.0F;
    float minimumHeight = 0.0F;
    float maximumHeight = 0.0F;
    float lookAtHeight = 0.0F;
    float minimumPitch = 0.0F;
    float maximumPitch = 0.0F;
};

class ProjectileFollow {
  public:
    ProjectileFollow(NadesModuleContext& context, NadesFeatureHost& host,
                     ProjectileSchemaFields& fields, NadesScheduledHandles& handles,
                     ProjectileFlightTracker& flights) noexcept;
    ProjectileFollow(const ProjectileFollow&) = delete;
    ProjectileFollow& operator=(const ProjectileFollow&) = delete;

    // An R press (true) or release (false).
    void BeginProjectileFollowHold(const players::PlayerRef& player, bool pressed) noexcept;
    bool IsProjectileFollowHoldElapsed() const noexcept;
    // True when a follow for `player` runs afterwards.
    bool FollowProjectile(const players::PlayerIdentity& player, std::string_view reason) noexcept;
    void StopProjectileFollow(std::string_view reason) noexcept;
    void CancelProjectileFollowHoldDelay() noexcept;
    void CancelProjectileFollowHudClear() noexcept;
    void RestoreProjectileFollowView(ProjectileFollowState& follow,
                                     std::string_view reason) noexcept;

    // After the projectile's end.
    void BeginProjectilePostEndView(ProjectileFollowState& follow, void* projectile,
                                    std::string_view reason) noexcept;
    void EnsureProjectileFollowAnchor(ProjectileFollowState& follow,
                                      const std::array<float, 3>& target,
                                      std::int64_t orbit_milliseconds, float radius,
                                      float minimum_height, float maximum_height,
                                      float look_at_height, float base_pitch, float minimum_pitch,
                                      float maximum_pitch, std::string_view reason) noexcept;
    bool UpdateProjectileFollowOrbit(entities::EntityHandle anchor,
                                     const std::array<float, 3>& target,
                                     const ProjectileFollowState& follow,
                                     const std::array<float, 3>& view_angles,
                                     std::array<float, 3>& direction, std::string& error) noexcept;
    std::array<float, 3> ReadPlayerViewAngles(const players::PlayerRef& player) const noexcept;
    // A smokegrenade_detonate of `slot` at `position` (the module's smoke fan-out): while the
    // viewer follows his smoke, the orbit anchor goes where it burst.
    void OnSmokeGrenadeDetonated(std::int32_t slot, const std::array<float, 3>& position) noexcept;

    // The resets (the slot release and the transient reset): the R hold ended (its re-arm and
    // latched edges cleared, its generation advanced, its delay cancelled), and the follow watch
    // cancelled.
    void ClearProjectileFollowHold() noexcept;
    void CancelProjectileFollowWatch() noexcept;

    bool HoldActive() const noexcept { return holdActive_; }
    const std::optional<ProjectileFollowState>& Follow() const noexcept { return follow_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] ProjectileSchemaFields& fields_;
    // The hold-delay, follow watch and follow HUD clear tasks.
    [[maybe_unused]] NadesScheduledHandles& handles_;
    [[maybe_unused]] ProjectileFlightTracker& flights_;
    bool holdActive_ = false;
    [[maybe_unused]] std::int64_t holdStartedAt_ = 0;
    [[maybe_unused]] std::int32_t holdGeneration_ = 0;
    std::optional<ProjectileFollowState> follow_;
};

}  // namespace vorelix::nades
