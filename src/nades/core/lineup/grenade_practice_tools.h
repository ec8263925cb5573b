#pragma once
// GrenadePracticeTools: the training player's chat tools around a throw: clear the popped
// smokes, fires and flying grenades, rethrow the last grenade, and return to the pose of the
// last throw (recorded at every grenade_thrown of the training player).
//
// Its operations answer neutrally until the practice tools are written: no pose is recorded,
// no command is run and no entity is removed.
//
// Game thread only; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_identity.h"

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
    GrenadePracticeTools(NadesModuleContext& context, NadesFeatureHost& host) noexcept;
    GrenadePracticeTools(const GrenadePracticeTools&) = delete;
    GrenadePracticeTools& operator=(const GrenadePracticeTools&) = delete;

    void HandleClearEffectsCommand(const players::PlayerRef& player) noexcept;
    void RethrowLastGrenade(const players::PlayerRef& player) noexcept;
    void ReturnToLastThrow(const players::PlayerRef& player) noexcept;
    void RecordLastThrowPose(const players::PlayerRef& thrower, std::string_view weapon) noexcept;
    // One delayed smoke-removal pass on the module's tick task group.
    void ClearGrenadeEffects(std::uint32_t delay_ticks, std::string_view task_name) noexcept;
    // The number of entities removed.
    std::size_t RemoveSmokeEffectEntities() noexcept;

    const std::optional<LastThrowPose>& LastPose() const noexcept { return lastThrowPose_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    std::optional<LastThrowPose> lastThrowPose_;
};

}  // namespace vorelix::nades
