#pragma once
// ProjectileFollow: holding R shows the training player's last thrown grenade through a custom
// camera that follows it in flight, and once it lands an orbit camera around where it ended;
// releasing R (or the projectile's end and the orbit time) restores the player's own view.
//
// The hold waits 250 ms (a task on the module's wall-clock group, voided by the hold
// generation); a follow starts only for the training player's own live projectile, or, in a
// demonstration, for the demonstration's projectile seen from the replay bot's camera. While a
// follow exists a tick task watches it: the owner must stay usable and the hold active, and the
// projectile's end turns the view to an orbit camera (a "point_camera" the module owns) for the
// profile's time. Stopping restores the view entity, gives the custom camera back, removes the
// orbit camera and hides the follow panel, each step logged on failure and the rest still run.
// Failures go to the status record's tool error text, never to the chat.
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
#include "nades/tools/projectile_orbit.h"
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
    ProjectileOrbitShape orbit;
};

class ProjectileFollow {
  public:
    ProjectileFollow(NadesModuleContext& context, NadesFeatureHost& host,
                     ProjectileSchemaFields& fields, NadesScheduledHandles& handles,
                     ProjectileFlightTracker& flights) noexcept;
    ProjectileFollow(const ProjectileFollow&) = delete;
    ProjectileFollow& operator=(const ProjectileFollow&) = delete;

    static constexpr std::string_view kAnchorOwner = "business.nades.projectile_follow_anchor";
    static constexpr std::int64_t kHoldDelayNs = 250'000'000;
    static constexpr std::int64_t kHudClearDelayNs = 1'200'000'000;

    // An R press (true) or release (false).
    void BeginProjectileFollowHold(const players::PlayerRef& player, bool pressed) noexcept;
    // The release's own steps (hold cleared, its delay voided and cancelled), without the stop
    // that follows it; the input drain runs them before its own stop reason.
    void ReleaseProjectileFollowHold() noexcept;
    bool IsProjectileFollowHoldElapsed() const noexcept;
    // True when a follow for `player` runs afterwards.
    bool FollowProjectile(const players::PlayerIdentity& player, std::string_view reason) noexcept;
    void StopProjectileFollow(std::string_view reason) noexcept;
    void CancelProjectileFollowHoldDelay() noexcept;
    void CancelProjectileFollowHudClear() noexcept;
    void RestoreProjectileFollowView(ProjectileFollowState& follow,
                                     const std::optional<players::PlayerRef>& owner,
                                     std::string_view reason) noexcept;
    // Schedules the per-tick watch while none runs.
    void EnsureProjectileFollowWatch() noexcept;
    void CancelProjectileFollowWatch() noexcept;
    // The resets (the slot release and the transient reset): the R hold ended as a release
    // ends it, with the latched R edges dropped too.
    void ClearProjectileFollowHold() noexcept;
    // A smoke of the followed player popped at `position`: the orbit moves there.
    void OnSmokeGrenadeDetonated(std::int32_t player_slot,
                                 const std::array<float, 3>& position) noexcept;

    // After the projectile's end.
    void BeginProjectilePostEndView(ProjectileFollowState& follow, const void* projectile,
                                    std::string_view reason) noexcept;
    void EnsureProjectileFollowAnchor(ProjectileFollowState& follow,
                                      const std::array<float, 3>& target,
                                      const ProjectileOrbitProfile& profile,
                                      std::string_view reason) noexcept;
    bool UpdateProjectileFollowOrbit(entities::EntityHandle anchor,
                                     const std::array<float, 3>& target,
                                     const ProjectileFollowState& follow,
                                     const std::array<float, 3>& view_angles,
                                     std::array<float, 3>& direction, std::string& error) noexcept;
    std::array<float, 3> ReadPlayerViewAngles(const players::PlayerRef& player) const noexcept;

    bool HoldActive() const noexcept { return holdActive_; }
    const std::optional<ProjectileFollowState>& Follow() const noexcept { return follow_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    // The demonstration asked for and seen the way FollowProjectile and the hold see it.
    bool InDemonstrationFor(const players::PlayerRef& player) const noexcept;
    bool DependenciesReady() const noexcept;
    // The identity's player while its session is the slot's current one.
    std::optional<players::PlayerRef> ResolveOwner(const players::PlayerIdentity& identity,
                                                   std::string& error) const noexcept;
    // The tick body of the watch scheduled for session `session`.
    void RunProjectileFollowWatch(std::uint64_t session) noexcept;
    void ShowProjectileFollowHud(const players::PlayerRef& player, bool in_demonstration) noexcept;
    void RunProjectileFollowHudClear(const players::PlayerRef& player, std::uint64_t shown_serial,
                                     std::uint64_t hide_count, std::uint64_t session) noexcept;
    // Counts a tool failure and keeps `text` as the tool error.
    void RecordToolFailure(std::string_view text) noexcept;
    // Makes, fills and spawns the orbit camera and switches the viewer to it.
    bool CreateProjectileFollowAnchor(ProjectileFollowState& follow,
                                      std::string_view reason) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ProjectileSchemaFields& fields_;
    // The hold-delay (holdToFollow), follow watch and follow HUD clear (projectileFollow) tasks.
    NadesScheduledHandles& handles_;
    ProjectileFlightTracker& flights_;
    bool holdActive_ = false;
    std::int64_t holdStartedAt_ = 0;
    std::int32_t holdGeneration_ = 0;
    std::optional<ProjectileFollowState> follow_;
};

}  // namespace vorelix::nades
