#pragma once
// Hand-made ground runs for the run-up tests: consecutive 64 Hz post-command samples of a
// standing player on the world, first standing still with no key, then running (or walking)
// along +x with the forward key held at the given step speeds, and the analysis that movement
// classification would leave for such a run.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades::runup_samples {

inline constexpr double kTick = 1.0 / 64;
inline constexpr double kTickMs = 1000.0 / 64;
inline constexpr double kStartTime = 100.0;
inline constexpr std::int64_t kStartTick = 6400;
inline constexpr std::uint32_t kStartCommand = 5000;
inline constexpr std::uint32_t kWorldGround = 0;

inline double SampleTime(std::size_t index) {
    return kStartTime + static_cast<double>(index) * kTick;
}

inline std::int64_t SampleTick(std::size_t index) {
    return kStartTick + static_cast<std::int64_t>(index);
}

// A still, standing, timed sample on the world at `index` of a run, with no key held, taken
// after its command ran and without posture flags.
inline NadesThrowSample StillSample(std::size_t index) {
    NadesThrowSample sample = test_samples::MakeSample(
        kStartCommand + static_cast<std::uint32_t>(index), SampleTick(index));
    sample.phase = NadesSamplePhase::kPostRunCommand;
    sample.groundEntityHandle = kWorldGround;
    sample.ducked.reset();
    sample.ducking.reset();
    sample.isWalking.reset();
    return sample;
}

// `still` still samples, then one sample per speed, moving along +x (view yaw 0) at that speed
// with the forward key held (and the walk key when `walking`) and full forward move.
inline std::vector<NadesThrowSample> MakeRun(std::size_t still, const std::vector<double>& speeds,
                                             bool walking = false) {
    std::vector<NadesThrowSample> samples;
    double x = 0;
    for (std::size_t i = 0; i < still + speeds.size(); ++i) {
        NadesThrowSample sample = StillSample(i);
        if (i >= still) {
            const double speed = speeds[i - still];
            x += speed * kTick;
            sample.absVelocity = {speed, 0, 0};
            sample.buttons0 = kNadesButtonForward | (walking ? kNadesButtonSpeed : 0);
            sample.forwardMove = 1.0;
        }
        sample.position = {x, 0, 0};
        samples.push_back(sample);
    }
    return samples;
}

// `count` speeds rising by `rise` per step from 0 to `plateau`, then held there.
inline std::vector<double> RampThenHold(double plateau, double rise, std::size_t count) {
    std::vector<double> speeds;
    double speed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        speeds.push_back(speed);
        speed = speed + rise < plateau ? speed + rise : plateau;
    }
    return speeds;
}

// The analysis of a standing "ground-runup" with complete history whose projectile was created
// at `creationTime`, its forward press at `pressIndex` of a run (none when negative).
inline ThrowTechniqueAnalysis GroundRunupAnalysis(double creationTime, std::int64_t pressIndex,
                                                  bool walking = false) {
    ThrowTechniqueAnalysis analysis;
    analysis.movement = walking ? "walking" : "running";
    analysis.airAction = "grounded";
    analysis.posture = "standing";
    analysis.motionPattern = "ground-runup";
    ThrowCreationEvidence& evidence = analysis.evidence;
    evidence.creationTime = creationTime;
    evidence.historyComplete = true;
    evidence.inputComplete = true;
    evidence.groundHistoryComplete = true;
    if (pressIndex >= 0) {
        evidence.forwardPress.present = true;
        evidence.forwardPress.time = SampleTime(static_cast<std::size_t>(pressIndex));
        evidence.forwardPress.tick = SampleTick(static_cast<std::size_t>(pressIndex));
    }
    return analysis;
}

}  // namespace vorelix::nades::runup_samples
