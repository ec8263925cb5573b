/*
 * Works out one tick of floor movement on a copy: first the new horizontal velocity, from input or
 * friction, then the origin from that new velocity. If any number of the copy is not finite, the
 * caller's motion comes back whole, with no half-applied step.
 */
#include "sim/server/sim_walk_move.h"

#include <algorithm>
#include <cmath>

namespace vorelix::sim::server {
namespace {

bool Finite(const std::array<float, 3>& values) noexcept {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

}  // namespace

SimWalkMotion SimWalkMove::Step(const SimWalkMotion& motion, const SimWalkInput& input,
                                float seconds) noexcept {
    if (!std::isfinite(seconds) || seconds <= 0.0F) {
        return motion;
    }
    SimWalkMotion next = motion;
    float& vx = next.velocity[0];
    float& vy = next.velocity[1];
    if (input.forward != 0.0F || input.left != 0.0F) {
        const float yaw = input.yawDegrees * kRadiansPerDegree;
        const float cosine = std::cos(yaw);
        const float sine = std::sin(yaw);
        // Yaw 90 with forward 1 has a cosine near 0 and a sine of 1, so vx is about 0 and vy 250.
        vx = kWalkSpeed * (cosine * input.forward - sine * input.left);
        vy = kWalkSpeed * (sine * input.forward + cosine * input.left);
    } else {
        const float speed = std::hypot(vx, vy);
        if (speed > 0.0F) {
            // kStopSpeed brings slow pawns to rest: in a tick of 1/64 s, speed 250 loses 20.3,
            // while speed 5 faces a drop of 6.5 and stops.
            const float drop = std::max(speed, kStopSpeed) * kGroundFriction * seconds;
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
    return Finite(next.origin) && Finite(next.velocity) ? next : motion;
}

}  // namespace vorelix::sim::server
