#pragma once
// ProjectileFlightTracker: finds the projectile a grenade_thrown event of the training player
// launched (the newest live one of its thrower and class), keeps it as the last thrown
// projectile, and measures its flight (time and bounces) into one chat line per throw.
//
// Its operations answer neutrally until the projectile resolution is written: nothing is
// found, nothing is live, no flight is measured and nothing is scheduled.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "events/game_event_readers.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "players/player_identity.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct ProjectileFlightStats {
    players::PlayerIdentity player;
    std::string weapon;
    std::int64_t startedAt = 0;  // steady nanoseconds
    std::optional<ThrownProjectileRecord> target;
    std::uint32_t bounces = 0;
    bool reported = false;  // the result line was produced
};

class ProjectileFlightTracker {
  public:
    ProjectileFlightTracker(NadesModuleContext& context, NadesFeatureHost& host,
                            ProjectileSchemaFields& fields,
                            NadesScheduledHandles& handles) noexcept;
    ProjectileFlightTracker(const ProjectileFlightTracker&) = delete;
    ProjectileFlightTracker& operator=(const ProjectileFlightTracker&) = delete;

    void OnGrenadeThrown(const events::GrenadeThrownEvent& event) noexcept;
    void OnGrenadeBounce(std::int32_t player_slot) noexcept;
    void OnSmokeGrenadeDetonate(const events::GrenadeDetonateEvent& event) noexcept;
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

    // The resets (the slot release, the transient reset, the practice tools and the module's
    // stop paths). The last thrown projectile forgotten, of `thrower` only when one is given.
    void DropLastThrownProjectile(const players::PlayerIdentity* thrower) noexcept;
    // The flight statistics destroyed (of `player` only when one is given), their generation
    // advanced and the flight watch cancelled; a record that existed counts as a flight dropped.
    void DropProjectileFlightStats(const players::PlayerIdentity* player) noexcept;

    const std::optional<ThrownProjectileRecord>& LastThrownProjectile() const noexcept {
        return lastThrownProjectile_;
    }
    const std::optional<ProjectileFlightStats>& FlightStats() const noexcept {
        return flightStats_;
    }
    std::uint64_t FlightsDropped() const noexcept { return flightsDropped_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] ProjectileSchemaFields& fields_;
    [[maybe_unused]] NadesScheduledHandles& handles_;  // the flight watch task
    std::optional<ThrownProjectileRecord> lastThrownProjectile_;
    std::optional<ProjectileFlightStats> flightStats_;
    std::uint64_t flightGeneration_ = 0;
    std::uint64_t flightsDropped_ = 0;
};

}  // namespace vorelix::nades
