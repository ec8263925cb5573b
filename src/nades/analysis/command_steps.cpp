/*
 * Turns a run of recorded throw samples into command steps and reads from them how the player
 * moved, ducked and pressed keys up to the release. BuildCommandSteps comes first, pairing each
 * command with the sample that shows its outcome; CollectButtonEdges then derives timed presses
 * and releases from those steps, and the window and jump-posture classifiers take both. All step
 * numbers, including a ButtonEdge's stepIndex, are positions in the same span, so steps and edges
 * must come from the same build. The functions keep no state between calls. Missing or
 * non-contiguous data mostly ends in a fallback answer: false, -1, an unknown label or the
 * caller's own start.
 */
#include "nades/analysis/command_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

namespace vorelix::nades {
namespace {

// The range a sub-tick move's when must lie in to count.
constexpr double kStepSubtickWhenMin = -0.125;
// Both ends count and reach an eighth of a step past it: 1.125 is accepted, 1.2 is not.
constexpr double kStepSubtickWhenMax = 1.125;
// Movement input smaller than this is no input.
constexpr double kStepInputDeadZone = 0.01;
// A result that moved more than this (units) between two steps moved.
constexpr double kStepMovedDistance = 0.04;
// The largest jump (units) between two results of one contiguous motion.
constexpr double kStepMaxJump = 128.0;
// The largest horizontal base speed of a step that is not complex or a forward-motion step.
constexpr double kStepMaxBaseSpeed = 0.5;
// The duck amounts of the postures.
constexpr double kStepStandingDuckMax = 0.15;
// Amounts strictly between the two limits are a transition, so 0.15 is standing, 0.5 is neither
// and 0.85 is crouched.
constexpr double kStepCrouchedDuckMin = 0.85;
// A velocity counts as aligned with the view when its direction's cosine to the view yaw is at
// least this, and as moving when it is faster than the thresholds below.
constexpr double kStepForwardAlignment = 0.85;
// Needed only when forward was let go before the ground ended: FindMotionWindowStart then wants
// proof that the player still moves.
constexpr double kStepWindowMinSpeed = 3.0;
// Steps at or below this speed have no dependable direction, so IsDominantForwardWithSideTaps
// neither rejects nor counts them.
constexpr double kStepSideTapMinSpeed = 1.0;
// Pi / 180; view yaws are in degrees while std::cos and std::sin take radians.
constexpr double kStepDegreesToRadians = 0.017453292519943295;

// Forward, back, move-left and move-right; back, move-left and move-right.
constexpr std::uint64_t kStepMoveKeys =
    kNadesButtonForward | kNadesButtonBack | kNadesButtonMoveLeft | kNadesButtonMoveRight;
// Jump, duck, speed and attack are in neither mask, so pressing them does not make a step
// non-forward.
constexpr std::uint64_t kStepNonForwardKeys =
    kNadesButtonBack | kNadesButtonMoveLeft | kNadesButtonMoveRight;

// The button bits the edges are collected for, in collection order.
constexpr std::array<std::uint64_t, 9> kStepEdgeButtons = {
    kNadesButtonJump,  kNadesButtonDuck,     kNadesButtonForward,
    kNadesButtonSpeed, kNadesButtonAttack,   kNadesButtonAttack2,
    kNadesButtonBack,  kNadesButtonMoveLeft, kNadesButtonMoveRight};

// A failing when means different things to the callers: CollectButtonEdges skips the move, while
// HasNonForwardInput and StepIsSideTap hold it against the whole step.
bool StepSubtickWhenValid(double when) noexcept {
    return std::isfinite(when) && when >= kStepSubtickWhenMin && when <= kStepSubtickWhenMax;
}

// Unknown flags answer false just as airborne ones do; HasGroundState tells the two apart.
bool StepResultOnGround(const NadesThrowSample* result) noexcept {
    return result != nullptr && result->pawnFlags.has_value() &&
           (*result->pawnFlags & kNadesPawnOnGround) != 0;
}

// Callers probe index - 1 and may hold -1 for "no such step", so negative indices are valid
// questions here and answer false.
bool StepInRange(std::span<const CommandStep> steps, std::int32_t index) noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < steps.size();
}

// Does no bounds check: the index must have passed StepInRange or lie between two indices that
// did.
const CommandStep& StepAt(std::span<const CommandStep> steps, std::int32_t index) noexcept {
    return steps[static_cast<std::size_t>(index)];
}

// The horizontal distance of two steps' results, NaN when either has none.
double StepResultDistance(const CommandStep& a, const CommandStep& b) noexcept {
    if (a.result == nullptr || b.result == nullptr) {
        // Every ordered comparison with NaN is false, so the way a caller writes its test decides
        // what a missing result means: !(distance <= limit) treats it as a failure, distance >
        // limit as no jump.
        return std::nan("");
    }
    return HorizontalDistance(a.result->position, b.result->position);
}

double StepHorizontalLength(const NadesVector3& v) noexcept {
    return std::hypot(v.x, v.y);
}

// The velocity's share along the view yaw (degrees): cos(yaw) vx + sin(yaw) vy over |v.xy|.
double StepForwardShare(const NadesVector3& velocity, double yawDegrees) noexcept {
    const double yaw = yawDegrees * kStepDegreesToRadians;
    // Yaw 90 with velocity (0, 200) gives 1; velocity (200, 200) gives about 0.71, below the
    // alignment limit. A zero velocity divides by zero, so callers check the speed first.
    return (std::cos(yaw) * velocity.x + std::sin(yaw) * velocity.y) /
           StepHorizontalLength(velocity);
}

// Both ends of the step range are included. With pressed false it looks for a release instead,
// which is how FindMotionWindowStart uses it.
bool StepHasForwardPressEdge(std::span<const ButtonEdge> edges, std::int32_t from, std::int32_t to,
                             bool pressed) noexcept {
    return std::any_of(edges.begin(), edges.end(), [&](const ButtonEdge& edge) {
        return edge.button == kNadesButtonForward && edge.pressed == pressed &&
               edge.stepIndex >= from && edge.stepIndex <= to;
    });
}

// The lateral keys a step's sub-tick moves touch form complete taps: every release lets go of a
// held key, nothing stays held and something was released.
bool StepLateralTapsComplete(const NadesThrowSample& command) noexcept {
    // Starts empty for each step, so only keys pressed by this step's own moves count as held.
    // Press then release of move-left passes; a lone press leaves held non-zero and fails.
    std::uint64_t held = 0;
    std::uint64_t released = 0;
    for (const NadesSubtickMove& move : command.subtickMoves) {
        const std::uint64_t bits = move.button & kStepNonForwardKeys;
        if (bits == 0) {
            continue;
        }
        if (move.pressed) {
            held |= bits;
        } else {
            // Letting go of a key that was not pressed earlier in the same step means it was held
            // from before, which is no tap.
            if ((bits & ~held) != 0) {
                return false;
            }
            held &= ~bits;
            released |= bits;
        }
    }
    return held == 0 && released != 0;
}

// Non-forward input that still is a clean side tap: no lateral key word, no backward or
// sideways move, and valid, small sub-tick moves tapping the lateral keys completely.
bool StepIsSideTap(const NadesThrowSample& command) noexcept {
    // The negated comparisons also reject NaN moves. Forward input of any size is allowed, and
    // without sub-tick moves there is nothing that could be a tap.
    if ((command.buttons0 & kStepNonForwardKeys) != 0 ||
        !(command.forwardMove >= -kStepInputDeadZone) ||
        !(std::abs(command.leftMove) <= kStepInputDeadZone) || command.subtickMoves.empty()) {
        return false;
    }
    for (const NadesSubtickMove& move : command.subtickMoves) {
        if (!StepSubtickWhenValid(move.when) ||
            !(std::abs(move.forwardDelta) <= kStepInputDeadZone) ||
            !(std::abs(move.leftDelta) <= kStepInputDeadZone)) {
            return false;
        }
    }
    return StepLateralTapsComplete(command);
}

}  // namespace

// A true answer guarantees that command and result are non-null, which callers rely on when they
// dereference both without a further check. The clock is asked of the command because
// BuildCommandSteps stores 0 for a missing time or interval, and that 0 cannot be told from a real
// one in the step.
bool CommandStep::IsUsable() const noexcept {
    return command != nullptr && result != nullptr && command->HasTimeAndTickInterval() &&
           !command->frozen && !command->discontinuity && result->positionKnown &&
           IsFinitePosition(result->position);
}

// Required wherever buttons or moves are read; MeasureReleaseHorizontalSpeed needs positions and
// times only and settles for IsUsable.
bool CommandStep::IsUsableWithInput() const noexcept {
    return IsUsable() && command->inputKnown;
}

bool CommandStep::HasGroundState() const noexcept {
    return result != nullptr && result->pawnFlags.has_value();
}

bool CommandStep::IsOnGround() const noexcept {
    return StepResultOnGround(result);
}

std::optional<double> CommandStep::ResultDuckAmount() const noexcept {
    if (result == nullptr) {
        return std::nullopt;
    }
    return GetSampleDuckAmount(*result);
}

// The steps hold pointers into samples, so the samples must outlive them and must not be moved or
// reallocated. There is one step per sample at the same index, even when the step is unusable.
std::vector<CommandStep> BuildCommandSteps(std::span<const NadesThrowSample> samples) {
    std::vector<CommandStep> steps;
    steps.reserve(samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const NadesThrowSample& sample = samples[index];
        CommandStep step;
        step.command = &sample;
        // A pre-run command sample is taken before its command runs, so the outcome is read from
        // the next sample, provided that one is pre-run too and directly follows. Three contiguous
        // pre-run samples 0, 1, 2 get the results 1, 2 and none; the last step is thus unusable.
        // Samples of other phases are their own result.
        if (sample.phase != NadesSamplePhase::kPreRunCommand) {
            step.result = &sample;
        } else if (index + 1 < samples.size() &&
                   samples[index + 1].phase == NadesSamplePhase::kPreRunCommand &&
                   NadesThrowSample::IsNextStep(sample, samples[index + 1])) {
            step.result = &samples[index + 1];
        }
        step.time = sample.serverTime.value_or(0);
        step.interval = sample.tickInterval.value_or(0);
        steps.push_back(step);
    }
    return steps;
}

// Sub-tick moves give the exact moment of an edge and win over the button words. The words are
// compared only for a button without a valid sub-tick move in that step, so one change is not
// reported at both precisions.
std::vector<ButtonEdge> CollectButtonEdges(std::span<const CommandStep> steps, std::int32_t first,
                                           std::int32_t last, double referenceTime) {
    std::vector<ButtonEdge> edges;
    const std::int32_t from = std::max(first, 0);
    for (std::int32_t a = from; a <= last && StepInRange(steps, a); ++a) {
        const CommandStep& step = StepAt(steps, a);
        if (!step.IsUsableWithInput()) {
            continue;
        }
        const NadesThrowSample& command = *step.command;
        for (const std::uint64_t button : kStepEdgeButtons) {
            bool found = false;
            for (const NadesSubtickMove& move : command.subtickMoves) {
                // One move may carry several button bits; the loop over buttons then yields an
                // edge for each collected bit.
                if ((move.button & button) == 0 || !StepSubtickWhenValid(move.when)) {
                    continue;
                }
                found = true;
                // With a step time of 10 s, an interval of 0.015625 s and a when of 0.5, the edge
                // falls at 10.0078125 s, which is 7.8125 ms after a reference time of 10.
                const double time = step.time + move.when * step.interval;
                edges.push_back(ButtonEdge{
                    time, command.serverTick, move.when, (time - referenceTime) * 1000.0,
                    std::string(technique_labels::kPrecisionSubtick), button, move.pressed, a});
            }
            // The first step has no predecessor inside the range, so a key already down there
            // gives no edge.
            if (found || a <= first || !StepInRange(steps, a - 1)) {
                continue;
            }
            const NadesThrowSample* previous = StepAt(steps, a - 1).command;
            // Across a gap the key could have changed at any time between the two commands, so
            // differing words only make an edge when the commands are contiguous.
            if (previous == nullptr || !previous->inputKnown ||
                !NadesThrowSample::IsNextStep(*previous, command) ||
                ((previous->buttons0 ^ command.buttons0) & button) == 0) {
                continue;
            }
            edges.push_back(ButtonEdge{step.time, command.serverTick, 0.0,
                                       (step.time - referenceTime) * 1000.0,
                                       std::string(technique_labels::kPrecisionTick), button,
                                       (command.buttons0 & button) != 0, a});
        }
    }
    // Edges were gathered step by step and button by button, so those within one step can be out
    // of time order; FindMotionWindowStart depends on their order when it gathers forward presses.
    SortButtonEdges(edges);
    return edges;
}

std::string_view ClassifyPosture(double duckAmount) noexcept {
    if (duckAmount <= kStepStandingDuckMax) {
        return technique_labels::kPostureStanding;
    }
    if (duckAmount >= kStepCrouchedDuckMin) {
        return technique_labels::kPostureCrouched;
    }
    return technique_labels::kPostureTransition;
}

// Answers true for anything that is not plain forward motion, including non-finite values, so that
// unreadable input is not taken for a clean run. Forward keys and positive forward moves pass.
bool HasNonForwardInput(const NadesThrowSample& sample) noexcept {
    if (!std::isfinite(sample.forwardMove) || !std::isfinite(sample.leftMove) ||
        (sample.buttons0 & kStepNonForwardKeys) != 0 || sample.forwardMove < -kStepInputDeadZone ||
        std::abs(sample.leftMove) > kStepInputDeadZone) {
        return true;
    }
    return std::any_of(
        sample.subtickMoves.begin(), sample.subtickMoves.end(), [](const NadesSubtickMove& move) {
            if (!StepSubtickWhenValid(move.when) || !std::isfinite(move.forwardDelta) ||
                !std::isfinite(move.leftDelta)) {
                return true;
            }
            // Releasing forward brings a negative forward delta of its own, which is not backward
            // input. A delta of -1 passes on a forward release but counts on any other move.
            const bool forwardRelease = !move.pressed && (move.button & kNadesButtonForward) != 0;
            return (move.button & kStepNonForwardKeys) != 0 ||
                   std::abs(move.leftDelta) > kStepInputDeadZone ||
                   (move.forwardDelta < -kStepInputDeadZone && !forwardRelease);
        });
}

// Data that is absent does not make a step complex: no command, no result or an unknown base
// velocity all fall through to false. Callers that need the data present must test usability
// themselves.
bool IsComplexStep(std::span<const CommandStep> steps, std::int32_t index,
                   std::int32_t first) noexcept {
    if (!StepInRange(steps, index)) {
        return false;
    }
    const CommandStep& step = StepAt(steps, index);
    if (step.command != nullptr && HasNonForwardInput(*step.command)) {
        return true;
    }
    if (step.result != nullptr && step.result->baseVelocityKnown &&
        StepHorizontalLength(step.result->baseVelocity) > kStepMaxBaseSpeed) {
        return true;
    }
    // A jump is measured only against a predecessor inside the range; the step at first is not
    // compared with the one before it.
    return index > first && StepInRange(steps, index - 1) &&
           StepResultDistance(StepAt(steps, index - 1), step) > kStepMaxJump;
}

// Searches backwards for the latest step that closes four still ground steps in a row. With first
// 0, last 10 and steps 2 to 7 still it returns 7; with only 5 to 7 still it returns -1. Ducking or
// holding speed does not break stillness.
std::int32_t FindStableGroundEnd(std::span<const CommandStep> steps, std::int32_t first,
                                 std::int32_t last) noexcept {
    const auto isStill = [&](std::int32_t s) {
        if (!StepInRange(steps, s)) {
            return false;
        }
        const CommandStep& step = StepAt(steps, s);
        if (!step.IsUsableWithInput() || !StepResultOnGround(step.result) ||
            (step.command->buttons0 & kStepMoveKeys) != 0 ||
            !(std::abs(step.command->forwardMove) <= kStepInputDeadZone) ||
            !(std::abs(step.command->leftMove) <= kStepInputDeadZone)) {
            return false;
        }
        // The step at first is accepted without a distance test, as its predecessor is outside the
        // range.
        return s <= first || (StepInRange(steps, s - 1) &&
                              StepResultDistance(StepAt(steps, s - 1), step) <= kStepMovedDistance);
    };
    for (std::int32_t a = last; a >= first + 3; --a) {
        if (isStill(a) && isStill(a - 1) && isStill(a - 2) && isStill(a - 3)) {
            return a;
        }
    }
    return -1;
}

// Takes the velocity of the three step pairs that end at creation and uses the median of each
// axis, so one outlying pair does not distort the speed: vx of 250, 251 and 900 gives 251. It
// needs four contiguous usable steps; an early false leaves speed untouched.
bool MeasureReleaseHorizontalSpeed(std::span<const CommandStep> steps, std::int32_t first,
                                   std::int32_t creation, double& speed) noexcept {
    // With both ends of the four steps in range, the indices used in the loop are in range too.
    if (creation - first < 3 || !StepInRange(steps, creation) ||
        !StepInRange(steps, creation - 3)) {
        return false;
    }
    std::array<double, 3> vx{};
    std::array<double, 3> vy{};
    for (std::int32_t pair = 0; pair < 3; ++pair) {
        const CommandStep& earlier = StepAt(steps, creation - pair - 1);
        const CommandStep& later = StepAt(steps, creation - pair);
        if (!earlier.IsUsable() || !later.IsUsable() ||
            !NadesThrowSample::IsNextStep(*earlier.command, *later.command)) {
            return false;
        }
        const double dt = later.time - earlier.time;
        vx[pair] = (later.result->position.x - earlier.result->position.x) / dt;
        vy[pair] = (later.result->position.y - earlier.result->position.y) / dt;
    }
    std::sort(vx.begin(), vx.end());
    std::sort(vy.begin(), vy.end());
    speed = std::hypot(vx[1], vy[1]);
    return std::isfinite(speed);
}

// Each step is judged together with its predecessor, so the step before first is read as well when
// there is one. Only pairs that are on the ground and really moved are counted.
std::int32_t WalkMode(std::span<const CommandStep> steps, std::int32_t first,
                      std::int32_t last) noexcept {
    std::uint64_t moving = 0;
    std::uint64_t speed = 0;
    for (std::int32_t s = std::max(first, 1); s <= last && StepInRange(steps, s); ++s) {
        const CommandStep& previous = StepAt(steps, s - 1);
        const CommandStep& step = StepAt(steps, s);
        if (previous.command == nullptr || step.command == nullptr ||
            !StepResultOnGround(previous.result) || !StepResultOnGround(step.result) ||
            !(StepResultDistance(previous, step) > kStepMovedDistance)) {
            continue;
        }
        ++moving;
        // The speed key in either command of the pair is enough, which covers a pair where it was
        // just pressed or released.
        if (((previous.command->buttons0 | step.command->buttons0) & kNadesButtonSpeed) != 0) {
            ++speed;
        }
    }
    if (moving == 0) {
        return kWalkModeUndetermined;
    }
    if (speed == 0) {
        return kWalkModeRunning;
    }
    // Walking tolerates two moving steps without the speed key, but needs at least one with it: 10
    // moving steps need 8, while 2 or 3 need 1. The test for fewer than 3 keeps the unsigned
    // subtraction from wrapping. Fewer speed steps than needed leave the mode undetermined.
    const std::uint64_t walkingMin = std::max<std::uint64_t>(moving < 3 ? 0 : moving - 2, 1);
    return speed >= walkingMin ? kWalkModeWalking : kWalkModeUndetermined;
}

// Looks for a later start than the given one, from which the motion up to creation is clean
// forward movement. The given start is the fallback for every doubt, so the result is either start
// or a step after it that is no later than groundEnd.
std::int32_t FindMotionWindowStart(std::span<const CommandStep> steps,
                                   std::span<const ButtonEdge> edges, std::int32_t first,
                                   std::int32_t start, std::int32_t groundEnd,
                                   std::int32_t creation) noexcept {
    const std::int32_t h = first;
    const std::int32_t g = start;
    const std::int32_t j = groundEnd;
    const std::int32_t c = creation;
    if (j < g || j < h || !StepInRange(steps, j)) {
        return g;
    }

    // The contiguous ground stretch that ends at the last ground step.
    std::int32_t b = j;
    // Walks back while steps stay usable, grounded, contiguous and free of jumps; b ends at the
    // earliest such step, not before first.
    while (b > h && StepInRange(steps, b - 1)) {
        const CommandStep& previous = StepAt(steps, b - 1);
        const CommandStep& step = StepAt(steps, b);
        if (!previous.IsUsableWithInput() || !StepResultOnGround(previous.result) ||
            step.command == nullptr ||
            !NadesThrowSample::IsNextStep(*previous.command, *step.command) ||
            !(StepResultDistance(previous, step) <= kStepMaxJump)) {
            break;
        }
        --b;
    }

    // The window starts after the last complex step before the ground ends.
    std::int32_t w = std::max(b, g);
    // Each complex step pushes the start behind it: with complex steps 7 and 9 and the ground
    // ending at 20, the window starts at 10. One at or after the ground's end leaves no clean run
    // before the jump, so the given start stands.
    for (std::int32_t v = w; v <= c; ++v) {
        if (IsComplexStep(steps, v, h)) {
            if (v >= j) {
                return g;
            }
            w = v + 1;
        }
    }

    // Without forward input at its start, the window starts at the first forward press.
    if (w <= j && StepInRange(steps, w)) {
        const NadesThrowSample* command = StepAt(steps, w).command;
        if (command != nullptr && (command->buttons0 & kNadesButtonForward) == 0 &&
            command->forwardMove <= kStepInputDeadZone) {
            const auto press = std::find_if(edges.begin(), edges.end(), [&](const ButtonEdge& e) {
                return e.button == kNadesButtonForward && e.pressed && e.stepIndex >= w &&
                       e.stepIndex <= j;
            });
            if (press == edges.end()) {
                return g;
            }
            w = press->stepIndex;
        }
    }

    // A later forward press starts the window when the walk mode changes there.
    std::vector<std::int32_t> boundaries{w};
    for (const ButtonEdge& edge : edges) {
        // Indices are kept strictly increasing, so several presses within one step make one
        // boundary.
        if (edge.button == kNadesButtonForward && edge.pressed &&
            edge.stepIndex > boundaries.back() && edge.stepIndex <= j) {
            boundaries.push_back(edge.stepIndex);
        }
    }
    // Compares the walk mode on both sides of each press. With boundaries 10, 20, 30 and the
    // ground ending at 40, steps 11 to 19 are set against 21 to 29. If they differ, the start
    // becomes 20 and the next comparison begins at 21; otherwise it still begins at 11.
    for (std::size_t d = 1; d < boundaries.size(); ++d) {
        const std::int32_t k = boundaries[d];
        const std::int32_t afterLast = d + 1 < boundaries.size() ? boundaries[d + 1] - 1 : j;
        if (WalkMode(steps, w + 1, k - 1) != WalkMode(steps, k + 1, afterLast)) {
            w = k;
        }
    }

    if (!(g < w && w <= j)) {
        return g;
    }
    // The candidate was found from parts of the data, so every step from it to creation is checked
    // again; a single unusable, non-contiguous or non-forward step drops it.
    for (std::int32_t i = w; i <= c; ++i) {
        if (!StepInRange(steps, i)) {
            return g;
        }
        const CommandStep& step = StepAt(steps, i);
        if (!step.IsUsableWithInput() || HasNonForwardInput(*step.command)) {
            return g;
        }
        if (i > w && !NadesThrowSample::IsNextStep(*StepAt(steps, i - 1).command, *step.command)) {
            return g;
        }
        // Ground contact, velocity and base velocity are demanded only up to the last ground step,
        // since later steps may be in the air.
        if (i <= j) {
            const NadesThrowSample& result = *step.result;
            if (!StepResultOnGround(step.result) || !SelectSampleVelocity(result).has_value() ||
                !result.baseVelocityKnown || !IsFinitePosition(result.baseVelocity) ||
                !(StepHorizontalLength(result.baseVelocity) <= kStepMaxBaseSpeed)) {
                return g;
            }
        }
    }
    // Forward input in one of the last four ground steps, such as 27 to 30 for a ground end of 30,
    // confirms the run.
    for (std::int32_t i = std::max(j - 3, w); i <= j; ++i) {
        const NadesThrowSample* command = StepAt(steps, i).command;
        if (command != nullptr && ((command->buttons0 & kNadesButtonForward) != 0 ||
                                   command->forwardMove > kStepInputDeadZone)) {
            return w;
        }
    }
    const NadesThrowSample* groundResult = StepAt(steps, j).result;
    if (groundResult == nullptr) {
        return g;
    }
    const NadesThrowSample& result = *groundResult;
    const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(result);
    // Without recent forward input the window still holds if the player is coasting: moving fast
    // enough along the view after a forward release inside the window.
    if (velocity.has_value() && result.viewKnown && AreFiniteAngles(result.viewAngles) &&
        StepHorizontalLength(velocity->value) > kStepWindowMinSpeed &&
        StepForwardShare(velocity->value, result.viewAngles.yaw) >= kStepForwardAlignment &&
        StepHasForwardPressEdge(edges, w, j, false)) {
        return w;
    }
    return g;
}

// The tests run from the most specific to the least: a duck held through the last ground steps,
// then one pressed after the jump, then standing throughout. Whatever has the duck data but fits
// none of these is a transition.
std::string_view ClassifyJumpPosture(std::span<const CommandStep> steps,
                                     std::span<const ButtonEdge> edges, std::int32_t first,
                                     std::int32_t groundEnd, std::int32_t creation,
                                     const ButtonEdge* jumpEdge) noexcept {
    const std::int32_t h = first;
    const std::int32_t j = groundEnd;
    const std::int32_t c = creation;
    if (j < h || jumpEdge == nullptr || !StepInRange(steps, c) || !StepInRange(steps, j)) {
        return technique_labels::kPostureUnknown;
    }
    const std::optional<double> creationDuck = StepAt(steps, c).ResultDuckAmount();
    if (!creationDuck.has_value()) {
        return technique_labels::kPostureUnknown;
    }
    // Four ground steps must exist, and all of them must be crouched; one with an unknown amount
    // is enough to rule this posture out.
    if (j - h > 2) {
        bool duckedBefore = true;
        for (std::int32_t i = std::max(j - 3, h); i <= j; ++i) {
            const std::optional<double> duck = StepAt(steps, i).ResultDuckAmount();
            if (!duck.has_value() || *duck < kStepCrouchedDuckMin) {
                duckedBefore = false;
                break;
            }
        }
        if (duckedBefore) {
            return technique_labels::kPostureDuckBeforeJump;
        }
    }
    const std::optional<double> groundDuck = StepAt(steps, j).ResultDuckAmount();
    if (!groundDuck.has_value()) {
        return technique_labels::kPostureUnknown;
    }
    const bool standingAtTakeoff = *groundDuck <= kStepStandingDuckMax;
    const bool duckPressedAfterJump =
        std::any_of(edges.begin(), edges.end(), [&](const ButtonEdge& edge) {
            // Compares times rather than step numbers, so a duck press later in the same step as
            // the jump still counts as after it.
            return edge.button == kNadesButtonDuck && edge.pressed && edge.time > jumpEdge->time &&
                   edge.stepIndex <= c;
        });
    // A press alone is not enough: the player must also have left the ground standing and be
    // visibly lower by creation.
    if (duckPressedAfterJump && standingAtTakeoff && *creationDuck > kStepStandingDuckMax) {
        return technique_labels::kPostureDuckAfterJump;
    }
    if (standingAtTakeoff && *creationDuck <= kStepStandingDuckMax) {
        return technique_labels::kPostureStanding;
    }
    return technique_labels::kPostureTransition;
}

// True only when the side taps are over at least three steps before last and at least three steps
// move along the view. Plain forward motion without a tap answers false.
bool IsDominantForwardWithSideTaps(std::span<const CommandStep> steps, std::int32_t first,
                                   std::int32_t last) noexcept {
    if (!StepInRange(steps, first) || !StepInRange(steps, last) || first > last ||
        StepAt(steps, first).command == nullptr) {
        return false;
    }
    // One phase is required throughout, because the phase decides whether a step's result is its
    // own sample or the next one.
    const NadesSamplePhase phase = StepAt(steps, first).command->phase;
    std::int32_t lastComplex = -1;
    std::uint64_t forwardAligned = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        const CommandStep& step = StepAt(steps, i);
        if (!step.IsUsableWithInput() || step.command->phase != phase) {
            return false;
        }
        if (i > first) {
            const CommandStep& previous = StepAt(steps, i - 1);
            // StepResultDistance ignores height, so the vertical change needs its own limit.
            if (!NadesThrowSample::IsNextStep(*previous.command, *step.command) ||
                !(StepResultDistance(previous, step) <= kStepMaxJump) ||
                !(std::abs(step.result->position.z - previous.result->position.z) <=
                  kStepMaxJump)) {
                return false;
            }
        }
        if (HasNonForwardInput(*step.command) && !StepIsSideTap(*step.command)) {
            return false;
        }
        const NadesThrowSample& result = *step.result;
        const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(result);
        if (!velocity.has_value() || !result.viewKnown || !AreFiniteAngles(result.viewAngles) ||
            !result.baseVelocityKnown || !IsFinitePosition(result.baseVelocity) ||
            !(StepHorizontalLength(result.baseVelocity) <= kStepMaxBaseSpeed) ||
            !(std::abs(result.baseVelocity.z) <= kStepMaxBaseSpeed)) {
            return false;
        }
        // Excessive base speed and large jumps have already returned false by here, so a step that
        // is complex at this point is a side tap.
        if (IsComplexStep(steps, i, first)) {
            lastComplex = i;
        }
        if (StepHorizontalLength(velocity->value) > kStepSideTapMinSpeed) {
            if (!(StepForwardShare(velocity->value, result.viewAngles.yaw) >=
                  kStepForwardAlignment)) {
                return false;
            }
            ++forwardAligned;
        }
    }
    // With last at 10, a final tap at step 7 is accepted and one at step 8 is not; lastComplex
    // stays -1 when there was no tap.
    return forwardAligned > 2 && lastComplex >= 0 && lastComplex <= last - 3;
}

double HorizontalDistance(const NadesVector3& a, const NadesVector3& b) noexcept {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace vorelix::nades
