/*
 * Turns throw samples into measured ground steps and scores a whole run against calibrated run-up
 * templates. On the sample side, the two step tests share one rule for pairing a command with the
 * state it produced, and the step that ObserveRunupStep fills can go on to SplitForwardLateral. On
 * the run side, CheckDevelopmentEnvelope measures how far an observation lies from each template
 * of its gait and ranks the matches. IsContinuousTailEstablished then reads that ranking, so it
 * needs the result computed from the same observation. The constant template table is the only
 * shared state.
 */
#include "nades/analysis/runup_envelopes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace vorelix::nades {
namespace {

constexpr double kRunupEnvelopeMaxStandingDuck = 0.15;

constexpr DevelopmentEnvelope RunupBetween(double min, double max) {
    return DevelopmentEnvelope{min, max, false};
}

constexpr DevelopmentEnvelope RunupAtLeast(double min) {
    return DevelopmentEnvelope{min, min, true};
}

// The calibrated run-ups. Order matters: scores that tie keep it.
constexpr std::array<RunupTemplate, 6> kRunupTemplateTable{{
    {"running-one-v1", "running", kRunupStepKindOneStep, RunupBetween(238.76953125, 396.484375),
     RunupBetween(28.20730722604272, 61.81681620295049), RunupBetween(31.25, 78.125),
     RunupBetween(177.08120502171107, 224.17553366502213),
     RunupBetween(110.81628167580325, 150.28896918698106), 8.0, 8.0},
    {"running-two-v1", "running", kRunupStepKindTwoStep, RunupBetween(518.310546875, 819.3359375),
     RunupBetween(87.20966616107033, 160.92580872848973), RunupBetween(109.375, 390.625),
     RunupBetween(242.57684724903612, 245.0000130964453),
     RunupBetween(167.7308899271107, 196.63607860927783), 8.0, 8.0},
    {"running-continuous-v1", "running", kRunupStepKindContinuous, RunupAtLeast(1794.189453125),
     RunupAtLeast(403.5986157460568), RunupAtLeast(1390.625),
     RunupBetween(245.00000060778612, 245.00002156519585), RunupAtLeast(223.3866102264262), 8.0,
     8.0},
    {"walking-one-v1", "walking", kRunupStepKindOneStep, RunupBetween(427.24609375, 614.501953125),
     RunupBetween(28.829471350103752, 54.00130802117031), RunupBetween(46.875, 171.875),
     RunupBetween(115.90170273102568, 127.39997739854331),
     RunupBetween(67.97628130111653, 85.80017778978655), 4.0, 4.0},
    {"walking-two-v1", "walking", kRunupStepKindTwoStep, RunupBetween(893.5546875, 1281.982421875),
     RunupBetween(87.3692054808455, 136.98040198003986), RunupBetween(421.875, 812.5),
     RunupBetween(127.39998890841024, 127.3999960473494),
     RunupBetween(97.47062377871669, 106.37633738227676), 4.0, 4.0},
    {"walking-continuous-v1", "walking", kRunupStepKindContinuous, RunupAtLeast(2254.150390625),
     RunupAtLeast(267.44393680098926), RunupAtLeast(1843.75),
     RunupBetween(127.40000225385033, 127.4000042115353), RunupAtLeast(117.66898054232826), 4.0,
     4.0},
}};

// The command checks both step tests share: a timed command with known, finite input.
bool IsObservableRunupCommand(const NadesThrowSample& command) noexcept {
    if (!command.HasTimeAndTickInterval() || !command.inputKnown || command.frozen ||
        command.discontinuity || !std::isfinite(command.forwardMove) ||
        !std::isfinite(command.leftMove)) {
        return false;
    }
    // An empty sub-tick list passes, since std::all_of holds for an empty range; one non-finite
    // value in any sub-tick move rejects the whole command.
    return std::all_of(command.subtickMoves.begin(), command.subtickMoves.end(),
                       [](const NadesSubtickMove& move) {
                           return std::isfinite(move.when) && std::isfinite(move.forwardDelta) &&
                                  std::isfinite(move.leftDelta);
                       });
}

// The sample showing the state the command at `index` produced: the next sample for a
// pre-command sample (when it exists and is the next step, and, with `samePhase`, is a
// pre-command sample too), the command sample itself otherwise. Null when there is none.
const NadesThrowSample* RunupStateSample(std::span<const NadesThrowSample> samples,
                                         std::int32_t index, bool samePhase) noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= samples.size()) {
        return nullptr;
    }
    const auto at = static_cast<std::size_t>(index);
    const NadesThrowSample& command = samples[at];
    if (command.phase != NadesSamplePhase::kPreRunCommand) {
        return &command;
    }
    // The last sample of the span has no successor, so a pre-command sample there has no state to
    // show.
    if (at + 1 >= samples.size()) {
        return nullptr;
    }
    const NadesThrowSample& state = samples[at + 1];
    if (samePhase && state.phase != NadesSamplePhase::kPreRunCommand) {
        return nullptr;
    }
    // The successor counts only when it directly follows the command; across a gap its state would
    // reflect more than this one command.
    return NadesThrowSample::IsNextStep(command, state) ? &state : nullptr;
}

// Absent measures become NaN, so callers need no separate check for them: EnvelopeDistance turns
// NaN into infinity, and the comparisons in IsContinuousTailEstablished are false for it.
double RunupMeasure(const std::optional<double>& value) noexcept {
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::span<const RunupTemplate> RunupTemplates() noexcept {
    return kRunupTemplateTable;
}

bool ObserveRunupStep(std::span<const NadesThrowSample> samples, std::int32_t index,
                      RunupStepObservation& step) noexcept {
    const NadesThrowSample* state = RunupStateSample(samples, index, true);
    if (state == nullptr) {
        return false;
    }
    // A non-null state means the index was already checked against the span, so the cast and
    // access stay in range. Keep this order.
    const NadesThrowSample& command = samples[static_cast<std::size_t>(index)];
    if (!IsObservableRunupCommand(command) || !state->positionKnown ||
        !IsFinitePosition(state->position) || !state->baseVelocityKnown ||
        !IsFinitePosition(state->baseVelocity) || !state->pawnFlags) {
        return false;
    }
    const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(*state);
    if (!velocity) {
        return false;
    }
    // The output is written only after the last check, which is what leaves it unchanged on
    // failure.
    step.commandSample = &command;
    step.stateSample = state;
    // The vertical component is left out, so moving up or down a slope adds nothing to the speed.
    step.horizontalSpeed = std::hypot(velocity->value.x, velocity->value.y);
    step.causalVelocity = velocity->estimated;
    return true;
}

bool IsUnobservedVelocityStep(std::span<const NadesThrowSample> samples,
                              std::int32_t index) noexcept {
    // Passing false lets the last pre-command sample pair with a following sample of another
    // phase. ObserveRunupStep rejects that same pair, so the two tests can differ on it for
    // reasons other than velocity.
    const NadesThrowSample* state = RunupStateSample(samples, index, false);
    if (state == nullptr) {
        return false;
    }
    const NadesThrowSample& command = samples[static_cast<std::size_t>(index)];
    if (!IsObservableRunupCommand(command)) {
        return false;
    }
    // Missing pawn flags or a missing duck amount fail the test, while a missing groundIsStatic
    // below counts as static ground.
    const bool onGround = state->pawnFlags && (*state->pawnFlags & kNadesPawnOnGround) != 0;
    const bool standing = state->duckAmount && std::isfinite(*state->duckAmount) &&
                          *state->duckAmount >= 0 &&
                          *state->duckAmount <= kRunupEnvelopeMaxStandingDuck;
    return state->positionKnown && IsFinitePosition(state->position) && !state->velocityKnown &&
           !state->velocityEstimate && state->baseVelocityKnown &&
           IsFinitePosition(state->baseVelocity) && onGround &&
           state->groundIsStatic.value_or(true) && standing;
}

double EnvelopeDistance(double value, const DevelopmentEnvelope& envelope,
                        double tolerance) noexcept {
    // Without this check a missing measure would look like a perfect fit: both comparisons below
    // are false for NaN, which would leave the distance at 0.
    if (std::isnan(value)) {
        return std::numeric_limits<double>::infinity();
    }
    // The widened bounds are computed once, so that a value exactly at either of them lies
    // inside.
    const double low = envelope.min - tolerance;
    const double deficit = value < low ? low - value : 0.0;
    if (envelope.lowerBoundOnly) {
        // A one-sided envelope has no width, so a quarter of its minimum serves as the unit. For
        // the running continuous duration the minimum 1794.19 gives a low bound of 1762.94 and a
        // unit of 448.55, so 1538.66 ms lies about 0.5 outside. The second operand keeps the
        // divisor above zero when the minimum is small.
        return deficit / std::max(0.25 * envelope.min, 2 * tolerance);
    }
    const double high = envelope.max + tolerance;
    const double excess = value > high ? value - high : 0.0;
    // At most one of the two terms is non-zero. For the running one-step distance the widened
    // range is about 20.21 to 69.82, 49.61 wide, so a path of 94.62 has an excess of 24.80 and a
    // distance of about 0.5.
    return (deficit + excess) /
           std::max(envelope.max - envelope.min + 2 * tolerance, 2 * tolerance);
}

DevelopmentEnvelopeResult CheckDevelopmentEnvelope(const GroundObservation& observation) {
    namespace reasons = runup_envelope_reasons;
    DevelopmentEnvelopeResult result;
    for (const RunupTemplate& row : kRunupTemplateTable) {
        // A gait without rows leaves the matches empty and the continuous template null, which
        // IsContinuousTailEstablished answers with false.
        if (row.gait != observation.gait) {
            continue;
        }
        if (row.stepKind == kRunupStepKindContinuous) {
            result.continuousTemplate = &row;
        } else if (!row.duration.lowerBoundOnly && !row.distance.lowerBoundOnly) {
            // The bounds take the larger of the gait's step rows. For running this gives 819.34 +
            // 31.25 = 850.59 ms and 160.93 + 8 = 168.93 units; both come from the two-step row.
            result.maxStepDurationBound =
                std::max(result.maxStepDurationBound, row.duration.max + kRunupTimeTolerance);
            result.maxStepDistanceBound =
                std::max(result.maxStepDistanceBound, row.distance.max + row.distanceTolerance);
            ++result.stepTemplateCount;
        }
        const double duration = EnvelopeDistance(RunupMeasure(observation.groundDurationMs),
                                                 row.duration, kRunupTimeTolerance);
        const double distance = EnvelopeDistance(RunupMeasure(observation.groundDistance),
                                                 row.distance, row.distanceTolerance);
        const double plateau = EnvelopeDistance(RunupMeasure(observation.longestPlateauMs),
                                                row.longestPlateau, kRunupTimeTolerance);
        const double peak = EnvelopeDistance(RunupMeasure(observation.peakSpeed), row.peakSpeed,
                                             kRunupPeakSpeedTolerance);
        const double pace = EnvelopeDistance(RunupMeasure(observation.meanSpeed), row.meanSpeed,
                                             row.meanSpeedTolerance);

        RunupTemplateMatch match;
        match.pattern = std::string(row.stepKind);
        match.profile = std::string(row.name);
        // The score is 1 when all five measures lie inside. The weights add up to 1, so five
        // distances of 1 give 0.5, while a path distance of 0.5 alone gives 1 / 1.075, about 0.93.
        // Squaring keeps small misses cheap. One infinite distance brings the score to 0.
        match.score = 1.0 / (1.0 + 0.3 * distance * distance + 0.3 * duration * duration +
                             0.2 * plateau * plateau + 0.1 * peak * peak + 0.1 * pace * pace);
        const std::pair<double, std::string_view> outside[] = {
            {duration, reasons::kDurationOutside}, {distance, reasons::kDistanceOutside},
            {plateau, reasons::kPlateauOutside},   {peak, reasons::kPeakOutside},
            {pace, reasons::kMeanPaceOutside},
        };
        for (const auto& [measure, reason] : outside) {
            if (measure > 0) {
                match.reasons.emplace_back(reason);
            }
        }
        result.matches.push_back(std::move(match));
    }
    // The sort must be stable: when a missing measure brings all scores to 0, the rows keep table
    // order. The continuous row is last in its gait, so it can't come first on a tie.
    std::stable_sort(
        result.matches.begin(), result.matches.end(),
        [](const RunupTemplateMatch& a, const RunupTemplateMatch& b) { return a.score > b.score; });
    return result;
}

// A running tail needs more than about 850.59 ms, more than 168.93 units and a terminal plateau
// that is itself longer than 850.59 ms. The plateau must also fill half the run, so a 2000 ms run
// needs at least 1000 ms of it.
bool IsContinuousTailEstablished(const GroundObservation& observation,
                                 const DevelopmentEnvelopeResult& result) noexcept {
    constexpr double kMargin = 1e-6;
    // The size test comes first because the later operands index the first two matches. The
    // runner-up must fall outside at least two of its envelopes, so a run that nearly fits a step
    // template is not called continuous.
    if (result.matches.size() < 2 || result.matches[0].pattern != kRunupStepKindContinuous ||
        result.continuousTemplate == nullptr || result.stepTemplateCount != 2 ||
        result.matches[1].reasons.size() < 2) {
        return false;
    }
    const double peak = RunupMeasure(observation.peakSpeed);
    // Comparing with exactly 0.0 works because a value inside the envelope yields a literal zero,
    // not a rounded difference. An absent peak speed gives infinity and fails here.
    if (EnvelopeDistance(peak, result.continuousTemplate->peakSpeed, kRunupPeakSpeedTolerance) !=
        0.0) {
        return false;
    }
    // NaN (absent) measures fail every comparison below.
    return RunupMeasure(observation.groundDurationMs) > result.maxStepDurationBound + kMargin &&
           RunupMeasure(observation.groundDistance) > result.maxStepDistanceBound + kMargin &&
           RunupMeasure(observation.terminalPlateauMs) > result.maxStepDurationBound + kMargin &&
           RunupMeasure(observation.terminalPlateauFraction) >= 0.5 &&
           observation.terminalForwardHeld.value_or(false);
}

RunupForwardLateral SplitForwardLateral(const RunupStepObservation& step) noexcept {
    if (step.stateSample == nullptr) {
        return {};
    }
    const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(*step.stateSample);
    if (!velocity) {
        return {};
    }
    // The view yaw is in degrees, while std::cos and std::sin take radians.
    const double yaw = step.stateSample->viewAngles.yaw * 0.017453292519943295;
    const double c = std::cos(yaw);
    const double s = std::sin(yaw);
    // This rotates the velocity by minus the yaw, so the horizontal speed is preserved. At yaw 90,
    // velocity (0, 200) gives forward 200 and lateral 0, and (-200, 0) gives forward 0 and lateral
    // 200; a negative lateral value therefore means movement to the right.
    return {c * velocity->value.x + s * velocity->value.y,
            c * velocity->value.y - s * velocity->value.x};
}

}  // namespace vorelix::nades
