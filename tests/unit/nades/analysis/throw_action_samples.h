#pragma once
// Hand-made input for the button, movement and preparation tests: a run of still, standing 64 Hz
// samples (throw_sample_samples.h) that a test then marks with held buttons, sub-tick moves,
// motion and grenade observations. Sample i of a run is command 100 + i at tick 1000 + i.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades::action_samples {

using test_samples::kTick;

// The server time of sample `index` of a run made by MakeSampleRun with its default start.
inline double RunTime(std::int32_t index) {
    return static_cast<double>(1000 + index) * kTick;
}

// Sets `bits` in button word 0 of samples first ... last.
inline void HoldButtons(std::span<NadesThrowSample> samples, std::int32_t first, std::int32_t last,
                        std::uint64_t bits) {
    for (std::int32_t i = first; i <= last; ++i) {
        samples[static_cast<std::size_t>(i)].buttons0 |= bits;
    }
}

// Appends a sub-tick move of `button` to sample `index`.
inline void AddSubtick(std::span<NadesThrowSample> samples, std::int32_t index,
                       std::uint64_t button, bool pressed, double when) {
    samples[static_cast<std::size_t>(index)].subtickMoves.push_back(
        NadesSubtickMove{button, pressed, when, 0.0, 0.0});
}

// The grenade as the weapon reports it in sample `index`.
inline void SetGrenade(std::span<NadesThrowSample> samples, std::int32_t index, bool pinPulled,
                       std::optional<double> throwTime, std::optional<double> strength) {
    NadesThrowSample& sample = samples[static_cast<std::size_t>(index)];
    sample.grenadePinPulled = pinPulled;
    sample.grenadeThrowTime = throwTime;
    sample.grenadeThrowStrength = strength;
}

// Takes samples first ... last off the ground (pawn flags without the on-ground bit, no ground
// entity).
inline void SetAirborne(std::span<NadesThrowSample> samples, std::int32_t first,
                        std::int32_t last) {
    for (std::int32_t i = first; i <= last; ++i) {
        NadesThrowSample& sample = samples[static_cast<std::size_t>(i)];
        sample.pawnFlags = 0u;
        sample.groundEntityHandle.reset();
        sample.groundIsStatic.reset();
    }
}

}  // namespace vorelix::nades::action_samples
