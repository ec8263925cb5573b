#include "engine/walk/walk_move.h"

#include <algorithm>
#include <cmath>

namespace vorelix::movement {
namespace {

bool Finite(const std::array<float, 3>& values) noexcept {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

void WalkHorizontally(WalkMotion& next, const WalkInput& input, float seconds) noexcept {
    float& vx = next.velocity[0];
    float& vy = next.velocity[1];
    if (input.forward != 0.0F || input.left != 0.0F) {
        const float yaw = input.yawDegrees * WalkMove::kRadiansPerDegree;
        const float cosine = std::cos(yaw);
        const float sine = std::sin(yaw);
        vx = WalkMove::kWalkSpeed * (cosine * input.forward - sine * input.left);
        vy = WalkMove::kWalkSpeed * (sine * input.forward + cosine * input.left);
    } else {
        const float speed = std::hypot(vx, vy);
        if (speed > 0.0F) {
            const float drop =
                std::max(speed, WalkMove::kStopSpeed) * WalkMove::kGroundFriction * seconds;
            const float slower = speed - drop;
            if (slower > 0.0F) {
                vx *= slower / speed;
                vy *= slower / speed;
            } else {
                // At rest: plain zeros, never signed ones that print as "-0.00".
                vx = 0.0F;
                vy = 0.0F;
            }
        }
    }
    next.origin[0] += vx * seconds;
    next.origin[1] += vy * seconds;
}

void MoveVertically(WalkMotion& next, bool jump, float seconds) noexcept {
    float& vz = next.velocity[2];
    if (!next.takeOffHeight) {
        if (jump) {
            vz = WalkMove::kJumpSpeed;
        }
        if (vz == 0.0F) {
            return;
        }
        next.takeOffHeight = next.origin[2];
    }
    // Every tick ends on the true parabola, whatever its length.
    next.origin[2] += vz * seconds - 0.5F * WalkMove::kGravity * seconds * seconds;
    vz -= WalkMove::kGravity * seconds;
    if (next.origin[2] <= *next.takeOffHeight) {
        next.origin[2] = *next.takeOffHeight;
        vz = 0.0F;
        next.takeOffHeight.reset();
    }
}

}  // namespace

WalkMotion WalkMove::Step(const WalkMotion& motion, const WalkInput& input,
                          float seconds) noexcept {
    if (!std::isfinite(seconds) || seconds <= 0.0F) {
        return motion;
    }
    WalkMotion next = motion;
    WalkHorizontally(next, input, seconds);
    MoveVertically(next, input.jump, seconds);
    const bool finite = Finite(next.origin) && Finite(next.velocity) &&
                        (!next.takeOffHeight || std::isfinite(*next.takeOffHeight));
    return finite ? next : motion;
}

}  // namespace vorelix::movement
