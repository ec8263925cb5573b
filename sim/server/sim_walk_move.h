#pragma once
// SimWalkMove: how the simulated game moves a walking pawn on the floor through one tick, the
// one rule every simulated mover shares (the game's RunCommand, and whatever replays movement).
//
// With move input (a forward or left move other than 0) the horizontal velocity becomes
// kWalkSpeed × the input turned into world axes by the view yaw y (degrees × 0.017453292):
//   x = cos y · forward − sin y · left,  y = sin y · forward + cos y · left.
// Without it ground friction slows the horizontal velocity: its speed drops by
// max(speed, kStopSpeed) × kGroundFriction × the tick, down to rest and never past it. Then the
// origin moves by the horizontal velocity × the tick. The simulated world has no air: a walking
// pawn always stands on the floor, so its vertical velocity is kept as it is and moves nothing.
//
// Pure: no state, any thread. A tick that is not finite or not above 0, or a step that would
// leave a number that is not finite, leaves the motion as it was.

#include <array>

namespace vorelix::sim::server {

struct SimWalkInput {
    float forward = 0.0F;  // +1 forward, −1 back
    float left = 0.0F;     // +1 left, −1 right
    float yawDegrees = 0.0F;
};

struct SimWalkMotion {
    std::array<float, 3> origin{};
    std::array<float, 3> velocity{};
};

class SimWalkMove {
  public:
    static constexpr float kWalkSpeed = 250.0F;
    static constexpr float kGroundFriction = 5.2F;
    static constexpr float kStopSpeed = 80.0F;
    static constexpr float kRadiansPerDegree = 0.017453292F;

    // `motion` one tick of `seconds` later under `input`.
    static SimWalkMotion Step(const SimWalkMotion& motion, const SimWalkInput& input,
                              float seconds) noexcept;
};

}  // namespace vorelix::sim::server
