#pragma once
// SimTriggerTouches: the game's trigger touches in the simulation. After each server frame the
// touch pass looks at every spawned "trigger_multiple" and every living player pawn: a pawn
// whose origin (its scene node's m_vecAbsOrigin) lies inside an enabled trigger (m_bDisabled 0)
// touches it. The trigger's volume stands at the trigger's own origin: its capsule
// (m_Collision.m_vCapsuleCenter1 to m_vCapsuleCenter2, radius m_flCapsuleRadius) when its solid
// type is the capsule's (7), nothing when it has none (0), else its box (m_vecMins to
// m_vecMaxs, axis-aligned, bounds included).
//
// A pair that starts touching fires the trigger's "OnStartTouch", a pair that stops (the pawn
// left, died, or the trigger was disabled) its "OnEndTouch", through the entity outputs
// (SimEntityOutputs::Fire: where the plug-in's hook sees them) with the trigger as caller and the
// pawn as activator, as the game's touch does; the ends of a pass go before its starts. A pair of
// which either entity is gone is forgotten without an output. A trigger that appears where a pawn
// already stands is touched by the next pass.
//
// One per game side; game thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/server/sim_entity_lifecycle.h"
#include "sim/server/sim_entity_outputs.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

struct TriggerTouch {
    std::uint32_t trigger = sdk::kInvalidEntityHandle;
    std::uint32_t pawn = sdk::kInvalidEntityHandle;
    bool start = true;  // "OnStartTouch"; false: "OnEndTouch"

    bool operator==(const TriggerTouch&) const = default;
};

class SimTriggerTouches {
  public:
    // All must outlive this.
    SimTriggerTouches(PlayerWorld world, const SimPlayers& players,
                      const SimEntityLifecycle& lifecycle, SimEntityOutputs& outputs);
    SimTriggerTouches(const SimTriggerTouches&) = delete;
    SimTriggerTouches& operator=(const SimTriggerTouches&) = delete;

    // The touch pass (above); the server runs it after each frame.
    void RunFrame();

    // Hears of each touch before its output fires; empty: nobody.
    void SetObserver(std::function<void(const TriggerTouch&)> observer) {
        observer_ = std::move(observer);
    }
    // The (trigger, pawn) pairs touching after the last pass, in trigger then pawn order.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Touching() const noexcept {
        return touching_;
    }

  private:
    using Vector = std::array<float, 3>;

    // The field's offset when the served Schema has it at least `width` bytes wide.
    std::optional<std::size_t> Offset(std::string_view class_name, std::string_view field_name,
                                      std::size_t width) const;
    // The entity's scene-node origin; none without the chain.
    std::optional<Vector> Origin(const void* entity) const;
    bool Alive(const void* pawn) const;
    // Whether the enabled trigger's volume holds `point`.
    bool Holds(const void* trigger, const Vector& point) const;
    void Fire(const TriggerTouch& touch);

    PlayerWorld world_;
    const SimPlayers& players_;
    const SimEntityLifecycle& lifecycle_;
    SimEntityOutputs& outputs_;
    std::function<void(const TriggerTouch&)> observer_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> touching_;
};

}  // namespace vorelix::sim::server
