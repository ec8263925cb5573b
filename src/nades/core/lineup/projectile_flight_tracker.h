#pragma once
// ProjectileFlightTracker: finds the projectile a grenade_thrown event of the training player
// launched (the newest live one of its thrower and class), keeps it as the last thrown
// projectile, and measures its flight (time and bounces) into one chat line per throw.
//
// The module's grenade_thrown fan-out hands a training player's throw to OnGrenadeThrown: the
// flight's statistics start and the search is queued for the next tick, then once per tick up
// to five attempts. A found projectile becomes the last thrown one and the flight's target. A
// watch every 2 ticks reports the flight in chat ("[Nades] Smoke flew for 1.23 seconds and
// bounced 2 times.") once the target is no longer live or 20 s have passed, and drops a flight
// that found no projectile within 3 s, or once no training player is bound. Bounces count per
// player: every grenade_bounce of the training player during a flight adds one.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct ProjectileFlightStats {
    players::PlayerIdentity player;
    std::string weapon;
    std::int64_t startedAt = 0;  // steady nanoseconds
    std::optional<ThrownProjectileRecord> target;
    std::uint32_t bounces = 0;
    bool reported = false;  // the result line was produced
};

// The flight's seconds from `started_at` to `ended_at` (steady nanoseconds): whole milliseconds
// (truncated; none when negative) as seconds with exactly two decimals ("1.23", "12.50").
std::string FormatFlightSeconds(std::int64_t started_at, std::int64_t ended_at) noexcept;

class ProjectileFlightTracker {
  public:
    ProjectileFlightTracker(NadesModuleContext& context, NadesFeatureHost& host,
                            ProjectileSchemaFields& fields,
                            NadesScheduledHandles& handles) noexcept;
    ProjectileFlightTracker(const ProjectileFlightTracker&) = delete;
    ProjectileFlightTracker& operator=(const ProjectileFlightTracker&) = delete;

    // The statistics and search of a confirmed, alive, bound training player's throw (the last
    // step of the module's grenade_thrown fan-out).
    void OnGrenadeThrown(const players::PlayerRef& player, std::string_view weapon) noexcept;
    void OnGrenadeBounce(std::int32_t player_slot) noexcept;
    void ScheduleThrownProjectileResolve(const players::PlayerIdentity& thrower, std::string weapon,
                                         std::uint32_t attempt) noexcept;
    std::optional<ThrownProjectileRecord> FindNewestThrownProjectile(
        const players::PlayerIdentity& thrower, std::string_view weapon) const noexcept;
    bool IsProjectileLive(entities::EntityHandle projectile, std::string_view designer_name,
                          std::string& error) const noexcept;
    bool IsTrackedProjectileLive(const ThrownProjectileRecord& record) const noexcept;
    void BeginProjectileFlightStats(const players::PlayerRef& player,
                                    std::string_view weapon) noexcept;
    void AttachProjectileFlightTarget(const players::PlayerIdentity& player,
                                      const ThrownProjectileRecord& record) noexcept;
    void EnsureProjectileFlightStatsWatch() noexcept;
    void SendFlightStatsMessage(ProjectileFlightStats stats, std::int64_t ended_at) noexcept;
    // The flight statistics destroyed and their watch cancelled, counted as dropped when there
    // were any (Stop, reconfiguration, source toggle, clear effects); with a player, only that
    // player's.
    void DropFlightStats(
        const std::optional<players::PlayerIdentity>& player = std::nullopt) noexcept;
    // The last thrown projectile forgotten (with a player: only when it is his), or replaced.
    void DropLastThrownProjectile(
        const std::optional<players::PlayerIdentity>& player = std::nullopt) noexcept;
    void SetLastThrownProjectile(ThrownProjectileRecord record) noexcept;

    const std::optional<ThrownProjectileRecord>& LastThrownProjectile() const noexcept {
        return lastThrownProjectile_;
    }
    const std::optional<ProjectileFlightStats>& FlightStats() const noexcept {
        return flightStats_;
    }

  private:
    // One resolution attempt (the task ScheduleThrownProjectileResolve queues).
    void RunThrownProjectileResolve(const players::PlayerIdentity& thrower,
                                    const std::string& weapon, std::uint32_t attempt) noexcept;
    // One pass of the flight watch for session `session`.
    void RunFlightStatsWatch(std::uint64_t session) noexcept;
    void CancelFlightStatsWatch() noexcept;
    // The grenade_bounce player confirmed as the bound training player.
    bool IsConfirmedTrainingPlayer(const players::PlayerRef& player) const noexcept;
    // The player in `slot` as the PlayerService has him now, when his session is the one the
    // reference names.
    std::optional<players::PlayerRef> ConfirmEventPlayer(std::int32_t slot) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ProjectileSchemaFields& fields_;
    NadesScheduledHandles& handles_;  // the flight watch task
    std::optional<ThrownProjectileRecord> lastThrownProjectile_;
    std::optional<ProjectileFlightStats> flightStats_;
};

}  // namespace vorelix::nades
