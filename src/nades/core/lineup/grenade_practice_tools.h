#pragma once
// GrenadePracticeTools: the training player's tools around a throw: clear the popped smokes,
// fires and flying grenades (".clear" and the clear-effects shortcut), have the game rethrow his
// last grenade (".r" and the rethrow shortcut), and return to the pose of his last throw
// (".back", the pose recorded at every grenade_thrown of the training player).
//
// Clearing and rethrowing first end the player's transient interaction (demonstration, follow,
// hold) and the flight statistics. A clear removes the smoke entities at once and again in
// passes on the next tick, 2 ticks and 8 ticks later (tick tasks of the module's group, so its
// reset cancels those still due). Failures of the game's commands never stop the remaining
// steps: they are kept as the three diagnostic texts below and logged where the commands say.
//
// Game thread only; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_identity.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct LastThrowPose {
    players::PlayerRef player;
    std::array<float, 3> position{};
    std::array<float, 3> angles{};  // pitch, yaw, roll
    std::string weaponName;
    std::string lineupId;  // the lineup selected at the throw; empty when none
    std::int64_t recordedAt = 0;
};

class GrenadePracticeTools {
  public:
    // The server commands of a clear, in the order they run.
    static constexpr std::array<std::string_view, 8> kClearServerCommands = {
        "sv_kill_smokegrenade",
        "ent_fire smokegrenade_projectile kill",
        "ent_fire env_particlesmokegrenade kill",
        "ent_fire molotov_projectile kill",
        "ent_fire flashbang_projectile kill",
        "ent_fire hegrenade_projectile kill",
        "ent_fire decoy_projectile kill",
        "ent_fire inferno kill",
    };
    // The classes a smoke-removal pass removes itself, at most this many of each.
    static constexpr std::array<std::string_view, 2> kSmokeEffectClasses = {
        "smokegrenade_projectile", "env_particlesmokegrenade"};
    static constexpr std::size_t kMaxRemovalsPerClass = 256;

    GrenadePracticeTools(NadesModuleContext& context, NadesFeatureHost& host,
                         ProjectileFlightTracker& flights) noexcept;
    GrenadePracticeTools(const GrenadePracticeTools&) = delete;
    GrenadePracticeTools& operator=(const GrenadePracticeTools&) = delete;

    void HandleClearEffectsCommand(const players::PlayerRef& player) noexcept;
    void RethrowLastGrenade(const players::PlayerRef& player) noexcept;
    void ReturnToLastThrow(const players::PlayerRef& player) noexcept;
    // The pose of a living human thrower's pawn while a session runs; a failed read keeps the
    // old pose.
    void RecordLastThrowPose(const players::PlayerRef& thrower, std::string_view weapon) noexcept;
    // One smoke-removal pass `delay_ticks` ticks from now (0: the next tick) on the module's tick
    // task group; a pass that cannot be scheduled is dropped.
    void ClearGrenadeEffects(std::uint32_t delay_ticks, std::string_view task_name) noexcept;
    // Removes the smoke projectiles and particle entities there are; the number removed.
    std::size_t RemoveSmokeEffectEntities() noexcept;
    // The training player left.
    void DropLastThrowPose() noexcept { lastThrowPose_.reset(); }

    const std::optional<LastThrowPose>& LastPose() const noexcept { return lastThrowPose_; }
    // The diagnostic texts, each replaced by the next failure of its kind.
    const std::string& LastServerCommandError() const noexcept { return serverCommandError_; }
    const std::string& LastEffectRemovalError() const noexcept { return effectRemovalError_; }
    const std::string& LastPlayerToolError() const noexcept { return playerToolError_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    // What clearing and rethrowing do first: the transient reset with `reason` and the flight
    // statistics dropped.
    void BeginPracticeCommand(std::string_view reason) noexcept;
    void SendLocalized(const players::PlayerRef& player, const NadesReplyText& text) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ProjectileFlightTracker& flights_;
    std::optional<LastThrowPose> lastThrowPose_;
    std::string serverCommandError_;
    std::string effectRemovalError_;
    std::string playerToolError_;
};

}  // namespace vorelix::nades
