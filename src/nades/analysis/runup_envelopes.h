#pragma once
// The building blocks of the run-up analysis: one observed ground step taken from a pair of
// samples, the test for a ground step whose velocity was not observed, the split of a step's
// velocity into its forward and lateral parts along the view, the six calibrated run-up
// templates with their development envelopes, the distance of a measurement from an envelope,
// the scoring of a run's measurements against the templates of its gait, and the test that a
// run ends in an established continuous tail.
//
// Units: positions and distances in game units, speeds in game units per second, sample times
// and tick intervals in server seconds, every member ending in Ms in milliseconds.
//
// Pure functions over records in memory; the template table is constant data. Nothing here
// throws but the allocation of a result's matches and reasons (std::bad_alloc), and only
// CheckDevelopmentEnvelope allocates.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The reasons a template match carries, one for each envelope the measurement falls outside,
// in this order.
namespace runup_envelope_reasons {
inline constexpr std::string_view kDurationOutside = "duration-outside-development-envelope";
inline constexpr std::string_view kDistanceOutside = "distance-outside-development-envelope";
inline constexpr std::string_view kPlateauOutside = "plateau-outside-development-envelope";
inline constexpr std::string_view kPeakOutside = "peak-outside-development-smoke-envelope";
inline constexpr std::string_view kMeanPaceOutside =
    "duration-path-mean-pace-outside-development-envelope";
}  // namespace runup_envelope_reasons

// The run-up step kinds, which are also the patterns of the template matches.
inline constexpr std::string_view kRunupStepKindOneStep = "one-step";
inline constexpr std::string_view kRunupStepKindTwoStep = "two-step";
inline constexpr std::string_view kRunupStepKindContinuous = "continuous";

// The tolerances the envelopes of duration and plateau (ms) and of peak speed are widened by.
inline constexpr double kRunupTimeTolerance = 31.25;
inline constexpr double kRunupPeakSpeedTolerance = 8.0;

// The range a measurement of a calibrated run-up fell in. A lower-bound-only envelope has max
// equal to min and only penalises values below it.
struct DevelopmentEnvelope {
    double min = 0;
    double max = 0;
    bool lowerBoundOnly = false;

    bool operator==(const DevelopmentEnvelope&) const = default;
};

// One calibrated run-up: its name, the gait and step kind it describes, the envelopes of its
// five measures and the tolerances the distance and mean-speed envelopes are widened by.
struct RunupTemplate {
    std::string_view name;
    std::string_view gait;
    std::string_view stepKind;
    DevelopmentEnvelope duration;  // ms
    DevelopmentEnvelope distance;
    DevelopmentEnvelope longestPlateau;  // ms
    DevelopmentEnvelope peakSpeed;
    DevelopmentEnvelope meanSpeed;
    double distanceTolerance = 0;
    double meanSpeedTolerance = 0;
};

// The six templates, in table order: running one-step, two-step, continuous, then walking
// one-step, two-step, continuous. A view of constant data.
std::span<const RunupTemplate> RunupTemplates() noexcept;

// One ground step: the sample carrying the command and the sample showing the state the command
// produced (the same sample outside the pre-command phase), the horizontal speed of the state
// sample's velocity and whether that velocity is the causal position-difference estimate. The
// pointers refer into the caller's span.
struct RunupStepObservation {
    const NadesThrowSample* commandSample = nullptr;
    const NadesThrowSample* stateSample = nullptr;
    double horizontalSpeed = 0;
    bool causalVelocity = false;
};

// The scoring of one run against the templates of its gait.
struct DevelopmentEnvelopeResult {
    // Best first; equal scores keep table order.
    std::vector<RunupTemplateMatch> matches;
    // The gait's continuous row; null when the gait takes no row.
    const RunupTemplate* continuousTemplate = nullptr;
    // The largest widened duration (ms) and distance maxima of the gait's step templates, and
    // how many step templates bounded them.
    double maxStepDurationBound = 0;
    double maxStepDistanceBound = 0;
    std::uint64_t stepTemplateCount = 0;
};

// A step's velocity split along the state sample's view yaw.
struct RunupForwardLateral {
    double forward = 0;
    double lateral = 0;
};

// Observes the ground step of the command sample at `index`: in the pre-command phase the state
// is the next sample, which must exist, be in the pre-command phase too and be the next step;
// otherwise the command sample is its own state. The command sample needs a time and tick
// interval, known input, neither frozen nor discontinuous, finite moves and finite sub-tick
// values; the state sample a known finite position, a selectable velocity, a known finite base
// velocity and pawn flags. On success fills `step` and returns true; otherwise leaves `step`
// alone and returns false (an index outside the span included).
bool ObserveRunupStep(std::span<const NadesThrowSample> samples, std::int32_t index,
                      RunupStepObservation& step) noexcept;

// True when the sample at `index` is a standing ground step whose velocity was not observed at
// all: paired as ObserveRunupStep pairs it (except that the state sample's phase does not
// matter), with the same command checks, and a state sample with a known finite position, no raw
// velocity and no estimate, a known finite base velocity, pawn flags with the on-ground bit,
// ground not known to be moving and a duck amount within [0, 0.15].
bool IsUnobservedVelocityStep(std::span<const NadesThrowSample> samples,
                              std::int32_t index) noexcept;

// How far `value` lies outside `envelope` widened by `tolerance` (> 0), in units of the widened
// envelope's width (of a quarter of the minimum, at least twice the tolerance, for a
// lower-bound-only one). 0 exactly when the value lies within [min - tolerance, max + tolerance]
// (at or above min - tolerance for a lower-bound-only envelope); infinite for NaN.
double EnvelopeDistance(double value, const DevelopmentEnvelope& envelope,
                        double tolerance) noexcept;

// Scores the run's duration, distance, longest plateau, peak speed and mean speed against each
// template of the observation's gait (none unless "running" or "walking"). An absent measure
// counts as lying outside every envelope, which brings the score to 0.
DevelopmentEnvelopeResult CheckDevelopmentEnvelope(const GroundObservation& observation);

// True when the best match of `result` is its gait's continuous template, clearly apart from
// both step templates, and the run's duration, path and terminal plateau all exceed what any
// step template allows, with the forward key held over a terminal plateau of at least half the
// run and a peak speed inside the continuous template's widened peak envelope.
bool IsContinuousTailEstablished(const GroundObservation& observation,
                                 const DevelopmentEnvelopeResult& result) noexcept;

// The step's state velocity split into the part along the state sample's view yaw and the part
// to its left. Both are 0 when the state sample has no selectable velocity.
RunupForwardLateral SplitForwardLateral(const RunupStepObservation& step) noexcept;

}  // namespace vorelix::nades
