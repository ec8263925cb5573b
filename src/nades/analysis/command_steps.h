#pragma once
// Command steps: the analysis samples seen as a sequence of user commands, each paired with the
// sample that shows the player's state after it. Beside them the list of observed button edges
// over a range of steps and the measures the movement classification and the preparation check
// are built from: the latest still stretch on the ground, the release speed, the start of the
// terminal forward-motion window, the posture around a jump, the walk mode, and the tests for
// complex and lateral input.
//
// Step i belongs to sample i; the steps point into the caller's samples, which must outlive
// them. Step indices are signed, -1 meaning none. Pure; any thread. Only std::bad_alloc can
// leave BuildCommandSteps and CollectButtonEdges; the other functions do not throw.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nades/analysis/nades_vector3.h"
#include "nades/analysis/throw_button_analysis.h"
#include "nades/analysis/throw_sample.h"

namespace vorelix::nades {

// One user command and the sample that shows the state after it.
struct CommandStep {
    // The command's sample (its input is the command's input).
    const NadesThrowSample* command = nullptr;
    // The sample itself outside the preRunCommand phase; for a preRunCommand sample the next
    // sample when it is preRunCommand too and the next step; otherwise none.
    const NadesThrowSample* result = nullptr;
    // The command sample's server time and tick interval, 0 when absent.
    double time = 0;
    double interval = 0;

    // Command and result present, the command timed, neither frozen nor discontinuous, and the
    // result's position known and finite.
    bool IsUsable() const noexcept;
    // IsUsable and the command's input known.
    bool IsUsableWithInput() const noexcept;
    // The result carries pawn flags.
    bool HasGroundState() const noexcept;
    // The result carries pawn flags with the on-ground bit.
    bool IsOnGround() const noexcept;
    // The result's duck amount when present, finite and within [0, 1].
    std::optional<double> ResultDuckAmount() const noexcept;
};

// The walk mode of a range of steps: undetermined, running or walking, or mixed speed input.
inline constexpr std::int32_t kWalkModeUndetermined = -1;
inline constexpr std::int32_t kWalkModeRunning = 0;
inline constexpr std::int32_t kWalkModeWalking = 1;

// One step per sample, in sample order.
std::vector<CommandStep> BuildCommandSteps(std::span<const NadesThrowSample> samples);

// The button edges of the steps first ... last (the jump, duck, forward, speed, attack, attack2,
// back, move-left and move-right bits), from valid sub-tick moves or, without one, from a changed
// button word after a contiguous command; stably sorted by time. relativeMs is taken against
// `referenceTime`.
std::vector<ButtonEdge> CollectButtonEdges(std::span<const CommandStep> steps, std::int32_t first,
                                           std::int32_t last, double referenceTime);

// "standing" at most 0.15, "crouched" at least 0.85, "transition" between.
std::string_view ClassifyPosture(double duckAmount) noexcept;

// The command carries input other than the forward key: back or a side key, a backward or
// sideways move, or a sub-tick move that is invalid or moves that way.
bool HasNonForwardInput(const NadesThrowSample& sample) noexcept;

// Step i has non-forward input, a base velocity above 0.5 horizontally, or (after `first`) a jump
// of more than 128 units from the previous result.
bool IsComplexStep(std::span<const CommandStep> steps, std::int32_t index,
                   std::int32_t first) noexcept;

// The last step a in first + 3 ... last ending four still, input-free ground steps; -1 when none.
std::int32_t FindStableGroundEnd(std::span<const CommandStep> steps, std::int32_t first,
                                 std::int32_t last) noexcept;

// The median-of-three horizontal speed over the three step pairs before `creation`. Stores it in
// `speed` when measured; true when it was measured and is finite.
bool MeasureReleaseHorizontalSpeed(std::span<const CommandStep> steps, std::int32_t first,
                                   std::int32_t creation, double& speed) noexcept;

// The start of the terminal forward-motion window between `start` and `groundEnd`, or `start`
// when no separate window is found.
std::int32_t FindMotionWindowStart(std::span<const CommandStep> steps,
                                   std::span<const ButtonEdge> edges, std::int32_t first,
                                   std::int32_t start, std::int32_t groundEnd,
                                   std::int32_t creation) noexcept;

// The posture around a jump: "duck-before-jump", "duck-after-jump", "standing", "transition" or
// "unknown". `jumpEdge` is the accepted jump press, null when none.
std::string_view ClassifyJumpPosture(std::span<const CommandStep> steps,
                                     std::span<const ButtonEdge> edges, std::int32_t first,
                                     std::int32_t groundEnd, std::int32_t creation,
                                     const ButtonEdge* jumpEdge) noexcept;

// The steps first ... last move forward along the view, with complete side-key taps at most
// until three steps before the end.
bool IsDominantForwardWithSideTaps(std::span<const CommandStep> steps, std::int32_t first,
                                   std::int32_t last) noexcept;

// The walk mode of the steps first ... last (see the constants above).
std::int32_t WalkMode(std::span<const CommandStep> steps, std::int32_t first,
                      std::int32_t last) noexcept;

// The planar distance of two positions over x and y.
double HorizontalDistance(const NadesVector3& a, const NadesVector3& b) noexcept;

}  // namespace vorelix::nades
