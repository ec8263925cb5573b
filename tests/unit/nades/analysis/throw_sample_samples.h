#pragma once
// Hand-made throw samples for the analysis tests: a fully observed, still, standing sample on
// static ground at a given command and tick of a 64 Hz clock, and a run of consecutive ones.
// Tests change the members they are about.

#include <cstdint>
#include <vector>

#include "nades/analysis/throw_sample.h"

namespace vorelix::nades::test_samples {

// The 64 Hz tick interval; its multiples are exact doubles.
inline constexpr double kTick = 1.0 / 64.0;

// A complete preRunCommand observation of command `command` at tick `tick` (time tick / 64):
// input, position, view, velocity and base velocity known (all zero), on static ground,
// standing.
inline NadesThrowSample MakeSample(std::uint32_t command, std::int64_t tick) {
    NadesThrowSample sample;
    sample.commandNumber = command;
    sample.serverTick = tick;
    sample.serverTime = static_cast<double>(tick) * kTick;
    sample.tickInterval = kTick;
    sample.phase = NadesSamplePhase::kPreRunCommand;
    sample.inputKnown = true;
    sample.positionKnown = true;
    sample.viewKnown = true;
    sample.velocityKnown = true;
    sample.baseVelocityKnown = true;
    sample.pawnFlags = kNadesPawnOnGround;
    sample.groundEntityHandle = 0;
    sample.groundIsStatic = true;
    sample.duckAmount = 0.0;
    sample.ducked = false;
    sample.ducking = false;
    sample.isWalking = false;
    return sample;
}

// `count` consecutive samples: commands first, first + 1, ... at ticks firstTick, firstTick + 1.
inline std::vector<NadesThrowSample> MakeSampleRun(std::size_t count, std::uint32_t first = 100,
                                                   std::int64_t firstTick = 1000) {
    std::vector<NadesThrowSample> samples;
    for (std::size_t i = 0; i < count; ++i) {
        samples.push_back(MakeSample(first + static_cast<std::uint32_t>(i),
                                     firstTick + static_cast<std::int64_t>(i)));
    }
    return samples;
}

}  // namespace vorelix::nades::test_samples
