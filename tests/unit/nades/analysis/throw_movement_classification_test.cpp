// The movement classification over hand-made 64 Hz throws: the early stops, the creation step
// and the history, standing still in each posture, a forward tap on the ground, forward starts
// into a jump with and without the speed key, a fall, walking, running and mixed run-ups, complex
// input, a terminal forward window and a jump in position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/throw_movement_classification.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_action_samples.h"

namespace vorelix::nades::movement_classification_tests {
namespace {

using action_samples::AddSubtick;
using action_samples::HoldButtons;
using action_samples::RunTime;
using action_samples::SetAirborne;
using test_samples::kTick;
using test_samples::MakeSampleRun;
using MotionReasonList = std::vector<std::string>;

// A throw scene: still standing samples; attack held from sample 1 and released by the button
// word at `release`.
struct MotionScene {
    // Public so that the builder helpers and the tests can edit single samples after construction.
    // The index is the sample number used throughout: sample k belongs to RunTime(k), and the
    // expected evidence gives it tick 1000 + k.
    std::vector<NadesThrowSample> samples;

    // Sample 0 stays without attack, so the press has a visible edge, and sample `release` is the
    // first one without it again. With release 15 the button is held in samples 1 to 14.
    MotionScene(std::size_t count, std::int32_t release) : samples(MakeSampleRun(count)) {
        HoldButtons(samples, 1, release - 1, kNadesButtonAttack);
    }

    // Samples first ... last advance `stepLength` along x each (first lies one step ahead of
    // where it started), moving at that pace; the later samples stay where the last one ended.
    void MoveForward(std::int32_t first, std::int32_t last, double stepLength) {
        // Runs to the end of the scene, not to `last`, so the distance covered is kept afterwards;
        // stopping at `last` would make the position snap back. `first` must not be negative
        // because it is converted to an unsigned index.
        for (std::size_t k = static_cast<std::size_t>(first); k < samples.size(); ++k) {
            // The step count stops growing at `last`. MoveForward(21, 33, 0.5) puts sample 21 half
            // a unit ahead, sample 33 at 13 steps or 6.5 units, and sample 34 and later also at
            // 6.5.
            const std::int32_t steps = std::min(static_cast<std::int32_t>(k), last) - first + 1;
            samples[k].position.x += stepLength * steps;
            // Velocity is written just for the moving samples, so those after `last` keep the one
            // they had. It is units per second: half a unit per tick at 64 Hz is 32.
            if (static_cast<std::int32_t>(k) <= last) {
                samples[k].absVelocity.x = stepLength / kTick;
            }
        }
    }

    // The forward key pressed by a sub-tick move at the start of `press`'s command, held in the
    // button word, and released by a sub-tick move at `releaseWhen` in `release`'s command (held
    // to the end without a release).
    void TapForward(std::int32_t press, std::optional<std::int32_t> release, double releaseWhen) {
        // Fraction 0.0 puts the press exactly at RunTime(press), which the tests rely on when they
        // compare press times and count hold durations from whole ticks.
        AddSubtick(samples, press, kNadesButtonForward, true, 0.0);
        // The button word drops the key in the release command itself, while the sub-tick move
        // below gives the finer release time within that command. With release 32 the word holds
        // the key up to sample 31.
        const std::int32_t lastHeld =
            release.has_value() ? *release - 1 : static_cast<std::int32_t>(samples.size()) - 1;
        HoldButtons(samples, press, lastHeld, kNadesButtonForward);
        if (release.has_value()) {
            AddSubtick(samples, *release, kNadesButtonForward, false, releaseWhen);
        }
    }

    // Samples first ... last off the ground at heights `rise` x (k - first + 1).
    void Leave(std::int32_t first, std::int32_t last, double rise) {
        // The ground state and the height are set over the same inclusive range. Samples after
        // `last` would be back on the ground at their old height, so the tests pass the last
        // sample of the scene.
        SetAirborne(samples, first, last);
        for (std::int32_t k = first; k <= last; ++k) {
            // The first airborne sample is already one `rise` away from the ground: with rise 3.0
            // from sample 23 the heights are 3, 6, 9 and so on. A negative rise makes a drop.
            samples[static_cast<std::size_t>(k)].position.z += rise * (k - first + 1);
        }
    }

    // The same amount goes into the whole scene, so the posture does not change between the
    // preparation and the creation.
    void SetDuck(double duck) {
        for (NadesThrowSample& sample : samples) {
            sample.duckAmount = duck;
        }
    }

    ThrowTechniqueAnalysis Classify(double creationTime,
                                    const ThrowAnalysisOptions& options = {}) const {
        return ClassifyThrowMovement(samples, creationTime, options);
    }
};

// Each case stops the classification before it has a creation pose, ground state or history to
// work from. The test pins both reason lists and checks that no half-made label or anchor is left
// behind.
TEST(ThrowMovementClassification, EarlyStopsKeepEveryLabelAtItsInitialValue) {
    struct Case {
        const char* name;
        std::vector<NadesThrowSample> samples;
        double creationTime;
        ThrowAnalysisOptions options;
        MotionReasonList reasons;
        MotionReasonList anchorReasons;
    };
    const std::vector<NadesThrowSample> run = MotionScene(12, 9).samples;
    std::vector<NadesThrowSample> groundless = run;
    // Sample 10 holds the result of creation step 9, so the flags are removed there and not at
    // sample 9 itself.
    groundless[10].pawnFlags.reset();
    ThrowAnalysisOptions afterPrevious;
    // The history starts after the previous creation, as the next test pins. A previous throw at
    // sample 8 therefore leaves nothing before creation step 9 to serve as history.
    afterPrevious.previousCreationTime = RunTime(8);
    // The 12 samples are numbered 0 to 11. A creation 0.52 ticks past sample 11 is too far from
    // any step, while one exactly at sample 11 finds its step but has no sample 12 to hold the
    // result; both end with the same reason.
    const Case cases[] = {
        {"no samples",
         {},
         RunTime(9),
         {},
         {"missing-creation-time-or-samples"},
         {"missing-samples"}},
        {"no creation time",
         run,
         std::numeric_limits<double>::quiet_NaN(),
         {},
         {"missing-creation-time-or-samples"},
         {"missing-samples"}},
        {"creation more than 0.51 ticks after the last sample",
         run,
         RunTime(11) + 0.52 * kTick,
         {},
         {"missing-creation-pose"},
         {"missing-creation-pose"}},
        {"creation step without a result",
         run,
         RunTime(11),
         {},
         {"missing-creation-pose"},
         {"missing-creation-pose"}},
        {"history cut at the previous throw",
         run,
         RunTime(9),
         afterPrevious,
         {"incomplete-history"},
         {"incomplete-history"}},
        {"creation result without pawn flags",
         groundless,
         RunTime(9),
         {},
         {"missing-ground-state"},
         {"missing-ground-state"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the function directly instead of through a scene, because the cases supply their
        // own sample lists, one of them empty.
        const ThrowTechniqueAnalysis analysis =
            ClassifyThrowMovement(c.samples, c.creationTime, c.options);
        // The lists are compared whole, so a reason that is added, missing or in another order
        // fails the test.
        EXPECT_EQ(analysis.reasons, c.reasons);
        EXPECT_EQ(analysis.anchorReasons, c.anchorReasons);
        // The movement label starts as "other", unlike the remaining labels, which start as
        // "unknown".
        EXPECT_EQ(analysis.movement, "other");
        EXPECT_EQ(analysis.airAction, "unknown");
        EXPECT_EQ(analysis.posture, "unknown");
        EXPECT_EQ(analysis.motionPattern, "unknown");
        EXPECT_FALSE(analysis.preparationAnchor.has_value());
        EXPECT_FALSE(analysis.evidence.creationAirborne.has_value());
        // A creation time that is not finite must be stored as 0.0. Comparing with the case value
        // directly could not work for the NaN case, since NaN is unequal to itself.
        EXPECT_EQ(analysis.evidence.creationTime,
                  std::isfinite(c.creationTime) ? c.creationTime : 0.0);
        // The button evidence is filled all the same.
        EXPECT_FALSE(analysis.buttonEvidence.reasons.empty());
    }
}

// Pins how a creation time is matched to a sample step and where the usable history begins, using
// a plain standing throw so that nothing else influences the result.
TEST(ThrowMovementClassification, CreationStepAndHistoryLimits) {
    struct Case {
        const char* name;
        double creationTime;
        std::optional<double> previousCreationTime;
        double maxHistorySeconds;
        std::int64_t creationTick;
        double historyStart;
    };
    // Creation at 9.5 ticks is a tie and goes to tick 1009, while 9.6 goes to 1010. A previous
    // creation at sample 3 is excluded, so history starts at 4; a limit of four ticks before
    // sample 10 includes its edge, so history starts at 6.
    const Case cases[] = {
        {"exactly between two steps: the earlier", RunTime(9) + 0.5 * kTick, std::nullopt, 12.0,
         1009, RunTime(0)},
        {"nearer the later step", RunTime(10) - 0.4 * kTick, std::nullopt, 12.0, 1010, RunTime(0)},
        {"history after the previous creation", RunTime(10), RunTime(3), 12.0, 1010, RunTime(4)},
        {"history within the history limit", RunTime(10), std::nullopt, 4 * kTick, 1010,
         RunTime(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples run to 13, so even the later creation step, 10, has a following sample for its
        // result.
        MotionScene scene(14, 8);
        ThrowAnalysisOptions options;
        options.previousCreationTime = c.previousCreationTime;
        options.maxHistorySeconds = c.maxHistorySeconds;
        const ThrowTechniqueAnalysis analysis = scene.Classify(c.creationTime, options);
        EXPECT_EQ(analysis.evidence.creationTick, c.creationTick);
        EXPECT_EQ(analysis.evidence.actionHistoryStartTime, c.historyStart);
        EXPECT_TRUE(analysis.evidence.historyComplete);
        // The command of sample k is paired with the pose of sample k + 1, the state it leads to.
        // This is why the scenes place movement and take-off one sample after the key press that
        // causes them.
        EXPECT_EQ(analysis.evidence.poseAlignment, "command-paired-with-next-contiguous-pre-pose");
    }
}

TEST(ThrowMovementClassification, StandingStillInEachPosture) {
    struct Case {
        double duck;
        const char* posture;
        const char* movement;
        MotionReasonList reasons;
    };
    // A duck amount of 0.5 counts as neither posture. The motion is still recognised as
    // stationary, but the movement falls back to "other" because no standing or crouching label
    // can be given.
    const Case cases[] = {
        {0.0, "standing", "standing", {}},
        {1.0, "crouched", "crouching", {}},
        {0.5, "transition", "other", {"uncertain-posture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posture);
        MotionScene scene(24, 15);
        scene.SetDuck(c.duck);
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(20));
        EXPECT_EQ(analysis.airAction, "grounded");
        EXPECT_EQ(analysis.posture, c.posture);
        EXPECT_EQ(analysis.motionPattern, "stationary");
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.reasons, c.reasons);
        // Comparing the optional with false checks two things at once: the value is present, and
        // it is false. An empty optional would not be equal.
        EXPECT_EQ(analysis.evidence.creationAirborne, false);
        EXPECT_EQ(analysis.evidence.creationDuckAmount, c.duck);
        // Nothing moves and no movement key is pressed, so the stable ground period reaches right
        // up to the creation step.
        EXPECT_EQ(analysis.evidence.stableGroundEndTime, RunTime(20));
        EXPECT_TRUE(analysis.evidence.inputComplete);
        EXPECT_TRUE(analysis.evidence.groundHistoryComplete);
        EXPECT_EQ(analysis.evidence.velocitySource, "median-position-difference");
        EXPECT_EQ(analysis.evidence.releaseHorizontalSpeed, 0.0);
        EXPECT_EQ(analysis.mouseButton, "left");
    }
    // Still standing, the anchor is the last pose before the attack release.
    const ThrowTechniqueAnalysis standing = MotionScene(24, 15).Classify(RunTime(20));
    // ASSERT ends the test here when the anchor is missing, because the next line dereferences it.
    ASSERT_TRUE(standing.preparationAnchor.has_value());
    EXPECT_EQ(standing.preparationAnchor->sourceTime, RunTime(14));
}

TEST(ThrowMovementClassification, ForwardTapOnTheGround) {
    // Still for 20 samples, forward pressed at the start of 20 and released in 32, walking 0.5
    // units a tick meanwhile; the throw's creation is at 32.
    struct Case {
        double releaseWhen;
        double holdMs;
        const char* movement;
        const char* pattern;
        MotionReasonList reasons;
    };
    // The two holds lie on either side of the tap limit. From 20.0 to 32.8 is 12.8 ticks of 15.625
    // ms, or 200 ms, and is still a tap; to 32.864 it is 201 ms, and the same walk becomes a
    // ground run-up.
    const Case cases[] = {
        {0.8, 200.0, "w", "directional-tap", {"short-forward-pulse-envelope-v1"}},
        {0.864, 201.0, "running", "ground-runup", {"step-count-not-observed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdMs);
        MotionScene scene(44, 32);
        scene.TapForward(20, 32, c.releaseWhen);
        // Movement starts at sample 21, the result of the command that presses forward in 20, and
        // goes on to sample 33, the result of creation step 32.
        scene.MoveForward(21, 33, 0.5);
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(32));
        const ThrowCreationEvidence& ev = analysis.evidence;
        EXPECT_EQ(analysis.airAction, "grounded");
        EXPECT_EQ(analysis.posture, "standing");
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.motionPattern, c.pattern);
        EXPECT_EQ(analysis.reasons, c.reasons);
        // Sample 19 is the last one before the forward press, so the stable period ends there and
        // the anchor below uses the same sample.
        EXPECT_EQ(ev.stableGroundEndTime, RunTime(19));
        // Forward is the sole movement input, so no separate later window is split off; the side
        // step test shows the case where one is.
        EXPECT_FALSE(ev.motionWindowStartTime.has_value());
        EXPECT_EQ(ev.forwardPress.time, RunTime(20));
        EXPECT_EQ(ev.forwardPress.precision, "subtick");
        EXPECT_EQ(ev.forwardRelease.time, RunTime(32) + c.releaseWhen * kTick);
        ASSERT_TRUE(ev.forwardHoldMs.has_value());
        // A tolerance is needed because fractions such as 0.864 have no exact binary form, and the
        // hold is a difference of two such times.
        EXPECT_NEAR(*ev.forwardHoldMs, c.holdMs, 1e-9);
        // The run-up is measured from the press at 20 to the creation at 32, 12 ticks or 187.5 ms,
        // and does not include the rest of the hold up to the release.
        EXPECT_DOUBLE_EQ(*ev.groundRunupMs, 12 * kTick * 1000.0);
        EXPECT_FALSE(ev.forwardToJumpMs.has_value());
        // Thirteen steps of 0.5 units, from sample 21 to sample 33, so the result of the creation
        // step is included.
        EXPECT_DOUBLE_EQ(ev.groundRunupDistance, 6.5);
        EXPECT_EQ(ev.movingGroundFrames, 13u);
        EXPECT_EQ(ev.speedGroundFrames, 0u);
        EXPECT_FALSE(ev.complexDirection);
        ASSERT_TRUE(analysis.preparationAnchor.has_value());
        EXPECT_EQ(analysis.preparationAnchor->sourceTime, RunTime(19));
        // Twenty ticks are 312.5 ms, the span from sample 0 to the forward press at 20.
        EXPECT_DOUBLE_EQ(analysis.preparationAnchor->stableDurationMs, 20 * kTick * 1000.0);
    }
}

// Still for 20 samples; forward pressed at `forwardPress`, jump pressed in 22's command half a
// tick in (taking off after it), attack released at 26, the creation step, in the air.
MotionScene MakeJumpScene(std::int32_t forwardPress, std::optional<std::int32_t> forwardRelease,
                          double releaseWhen, bool speedKey, double groundStep) {
    MotionScene scene(60, 26);
    scene.TapForward(forwardPress, forwardRelease, releaseWhen);
    // The press lies half a tick into the command, at 22.5, so jump times can be told apart from
    // whole sample times.
    AddSubtick(scene.samples, 22, kNadesButtonJump, true, 0.5);
    // The button word shows jump in one sample, a tap that is already over when the first airborne
    // sample comes.
    HoldButtons(scene.samples, 22, 22, kNadesButtonJump);
    if (speedKey) {
        HoldButtons(scene.samples, 0, 59, kNadesButtonSpeed);
    }
    // With no ground step the samples are left untouched. Otherwise samples 21 and 22 move, two
    // steps before take-off, so a step of 0.5 gives one unit on the ground.
    if (groundStep > 0) {
        scene.MoveForward(21, 22, groundStep);
    }
    // Sample 23 is the result of the jump command in 22 and so the first off the ground; the scene
    // never lands.
    scene.Leave(23, 59, 3.0);
    return scene;
}

// The cases vary hold length, speed key, ground movement and press time around one fixed jump, and
// neighbouring cases mostly differ in a single input. This shows which input decides between tap,
// jump start, walk and no clear answer.
TEST(ThrowMovementClassification, ForwardStartsIntoAJump) {
    struct Case {
        const char* name;
        std::int32_t forwardPress;
        std::optional<std::int32_t> forwardRelease;
        double releaseWhen;
        bool speedKey;
        double groundStep;
        const char* movement;
        const char* pattern;
        MotionReasonList reasons;
    };
    // The taps last from 20.0 to 32.8, 200 ms, and are released well after the creation at 26, so
    // the classification has to read input beyond the creation step. A release at 36.0 gives 16
    // ticks, or 250 ms, which is a long hold.
    const Case cases[] = {
        {"short tap, speed key held",
         20,
         32,
         0.8,
         true,
         0.0,
         "w",
         "shift-directional-tap",
         {"short-forward-pulse-envelope-v1"}},
        {"short tap",
         20,
         32,
         0.8,
         false,
         0.0,
         "w",
         "directional-tap",
         {"short-forward-pulse-envelope-v1"}},
        {"long hold, speed key held",
         20,
         std::nullopt,
         0.0,
         true,
         0.0,
         "w",
         "shift-forward-jump-start",
         {"observed-long-forward-input-near-jump-without-ground-runup"}},
        {"long hold released after 250 ms",
         20,
         36,
         0.0,
         false,
         0.0,
         "w",
         "forward-jump-start",
         {"observed-long-forward-input-near-jump-without-ground-runup"}},
        // Walking a little on the ground before the jump is tested before the long hold.
        {"long hold, speed key held, a unit walked on the ground",
         20,
         std::nullopt,
         0.0,
         true,
         0.5,
         "walking",
         "ground-runup",
         {"short-walking-forward-start-without-complete-pulse"}},
        {"long hold, a unit walked without the speed key",
         20,
         std::nullopt,
         0.0,
         false,
         0.5,
         "w",
         "forward-jump-start",
         {"observed-long-forward-input-near-jump-without-ground-runup"}},
        {"forward pressed 100 ms before the jump",
         16,
         std::nullopt,
         0.0,
         true,
         0.0,
         "other",
         "unknown",
         {"ambiguous-short-movement"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MotionScene scene = MakeJumpScene(c.forwardPress, c.forwardRelease, c.releaseWhen,
                                                c.speedKey, c.groundStep);
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(26));
        const ThrowCreationEvidence& ev = analysis.evidence;
        EXPECT_EQ(analysis.airAction, "jump");
        EXPECT_TRUE(analysis.needJump);
        EXPECT_EQ(analysis.posture, "standing");
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.motionPattern, c.pattern);
        EXPECT_EQ(analysis.reasons, c.reasons);
        EXPECT_EQ(ev.creationAirborne, true);
        // The take-off is given as the last ground sample, 22, although the jump press is half a
        // tick later and the first airborne sample is 23.
        EXPECT_EQ(ev.leaveGroundTime, RunTime(22));
        EXPECT_EQ(ev.jumpEdge.time, RunTime(22) + 0.5 * kTick);
        EXPECT_EQ(ev.jumpEdge.tick, 1022);
        ASSERT_TRUE(ev.forwardToJumpMs.has_value());
        // A press at 20 is 2.5 ticks before the jump, about 39 ms; a press at 16 is 6.5 ticks,
        // about 102 ms, which is the case that stays ambiguous.
        EXPECT_DOUBLE_EQ(*ev.forwardToJumpMs, (22.5 - c.forwardPress) * kTick * 1000.0);
        // The ground run-up ends at the take-off, before the jump edge.
        EXPECT_DOUBLE_EQ(*ev.groundRunupMs, (22 - c.forwardPress) * kTick * 1000.0);
        EXPECT_DOUBLE_EQ(ev.groundRunupDistance, 2 * c.groundStep);
        ASSERT_TRUE(analysis.preparationAnchor.has_value());
        // The anchor is the sample just before forward goes down, 19 or 15, not the one before the
        // jump or the attack release.
        EXPECT_EQ(analysis.preparationAnchor->sourceTime, RunTime(c.forwardPress - 1));
    }
}

// Leaving the ground does not prove a jump. The cases combine jump input with height change: a
// jump needs a press and a real rise, a fall needs a clear drop without the jump key, and other
// mixtures stay unknown.
TEST(ThrowMovementClassification, AirborneWithoutAProvenJump) {
    struct Case {
        const char* name;
        std::function<void(MotionScene&)> build;
        const char* airAction;
        const char* movement;
        const char* pattern;
        MotionReasonList reasons;
    };
    // Heights are judged at sample 26, the result of creation step 25 and the sixth airborne
    // sample. A rise of -1.0 gives -6 units there, -0.05 gives -0.3, 0.05 gives 0.3 and 3.0 gives
    // 18.
    const Case cases[] = {
        // Stepping off a ledge: no jump input, the creation pose well below the last ground pose.
        {"fall",
         [](MotionScene& s) { s.Leave(21, 29, -1.0); },
         "fall",
         "other",
         "stationary",
         {"unsupported-public-action"}},
        {"fall with the jump key held throughout",
         [](MotionScene& s) {
             // The key is down from the first sample, so no press edge appears near the take-off,
             // yet the held key also keeps the drop from being accepted as a plain fall.
             HoldButtons(s.samples, 0, 29, kNadesButtonJump);
             s.Leave(21, 29, -1.0);
         },
         "unknown",
         "other",
         "unknown",
         {"unconfirmed-airborne-cause", "insufficient-action-evidence"}},
        {"drop of less than half a unit",
         [](MotionScene& s) { s.Leave(21, 29, -0.05); },
         "unknown",
         "other",
         "unknown",
         {"unconfirmed-airborne-cause", "insufficient-action-evidence"}},
        {"jump press without a rise",
         [](MotionScene& s) {
             // The press is in sample 20, the last on the ground, at the place where a real jump
             // would have it; the missing height alone makes the cause uncertain.
             AddSubtick(s.samples, 20, kNadesButtonJump, true, 0.5);
             HoldButtons(s.samples, 20, 20, kNadesButtonJump);
             s.Leave(21, 29, 0.05);
         },
         "unknown",
         "other",
         "unknown",
         {"unconfirmed-airborne-cause", "insufficient-action-evidence"}},
        {"jump press with a rise",
         [](MotionScene& s) {
             AddSubtick(s.samples, 20, kNadesButtonJump, true, 0.5);
             HoldButtons(s.samples, 20, 20, kNadesButtonJump);
             s.Leave(21, 29, 3.0);
         },
         "jump",
         "standing",
         "stationary",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionScene scene(30, 23);
        c.build(scene);
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(25));
        EXPECT_EQ(analysis.airAction, c.airAction);
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.motionPattern, c.pattern);
        EXPECT_EQ(analysis.reasons, c.reasons);
        // The take-off sample is the same in each case, because it follows from the ground state
        // and not from the cause found for it.
        EXPECT_EQ(analysis.evidence.leaveGroundTime, RunTime(20));
    }
}

TEST(ThrowMovementClassification, GroundRunupSpeedKeyUse) {
    // Forward held from 20 and eleven steps of one unit on the ground up to the creation at 31.
    struct Case {
        std::int32_t firstSpeed;
        std::int32_t lastSpeed;
        const char* movement;
        std::uint64_t speedFrames;
        bool mixed;
        MotionReasonList reasons;
    };
    // Holding samples 22 to 29 is eight samples but touches nine sample-to-sample steps, 21 to 22
    // through 29 to 30. Nine of eleven moving frames still count as walking, while eight of eleven
    // are reported as mixed. The value -1 means no speed key.
    const Case cases[] = {
        {22, 29, "walking", 9, false, {"step-count-not-observed"}},
        {23, 29, "other", 8, true, {"mixed-speed-input", "step-count-not-observed"}},
        {-1, -1, "running", 0, false, {"step-count-not-observed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedFrames);
        MotionScene scene(48, 31);
        scene.TapForward(20, std::nullopt, 0.0);
        // The last step is at sample 31, so the result of creation step 31, sample 32, adds no
        // movement and eleven frames remain.
        scene.MoveForward(21, 31, 1.0);
        if (c.firstSpeed >= 0) {
            HoldButtons(scene.samples, c.firstSpeed, c.lastSpeed, kNadesButtonSpeed);
        }
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(31));
        EXPECT_EQ(analysis.motionPattern, "ground-runup");
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.reasons, c.reasons);
        EXPECT_EQ(analysis.evidence.movingGroundFrames, 11u);
        EXPECT_EQ(analysis.evidence.speedGroundFrames, c.speedFrames);
        EXPECT_EQ(analysis.evidence.speedInputMixed, c.mixed);
        EXPECT_DOUBLE_EQ(analysis.evidence.groundRunupDistance, 11.0);
        // Forward is never released in these scenes, so there is no hold duration to report.
        EXPECT_FALSE(analysis.evidence.forwardHoldMs.has_value());
    }
}

TEST(ThrowMovementClassification, ComplexInputAndPositionJumps) {
    struct Case {
        const char* name;
        std::function<void(MotionScene&)> build;
        MotionReasonList reasons;
        MotionReasonList anchorReasons;
    };
    // Both cases end as complex motion, but they differ in the anchor: unusual input leaves the
    // preparation pose usable, while a break in the positions takes it away.
    const Case cases[] = {
        // The back key makes the motion complex even without moving.
        {"back key up to the creation",
         [](MotionScene& s) { HoldButtons(s.samples, 20, 30, kNadesButtonBack); },
         {"complex-movement"},
         {}},
        {"a jump of more than 128 units at the creation step",
         [](MotionScene& s) {
             s.TapForward(20, std::nullopt, 0.0);
             s.MoveForward(21, 31, 1.0);
             // Shifting sample 32 and the ones after it by the same 200 units leaves a single
             // break, between 31 and 32, which is exactly the creation step and its result.
             for (std::size_t k = 32; k < s.samples.size(); ++k) {
                 s.samples[k].position.x += 200.0;
             }
         },
         {"position-discontinuity", "complex-movement"},
         {"position-discontinuity"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionScene scene(48, 31);
        c.build(scene);
        const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(31));
        EXPECT_EQ(analysis.motionPattern, "complex");
        EXPECT_EQ(analysis.movement, "other");
        EXPECT_TRUE(analysis.evidence.complexDirection);
        EXPECT_EQ(analysis.reasons, c.reasons);
        // An empty list in the case means that an anchor must exist; otherwise the reasons for its
        // absence are compared.
        if (c.anchorReasons.empty()) {
            EXPECT_TRUE(analysis.preparationAnchor.has_value());
        } else {
            EXPECT_EQ(analysis.anchorReasons, c.anchorReasons);
        }
    }
}

TEST(ThrowMovementClassification, ForwardWindowAfterASideStep) {
    // Still for 20 samples, a side step (move-left) from 20 to 23, then forward from 24 running
    // a unit a tick to the creation at 34: the run is measured from the forward press only.
    MotionScene scene(52, 34);
    // The side step is input alone, without a change of position, and ends in the sample before
    // forward is pressed, so the two keys never overlap.
    HoldButtons(scene.samples, 20, 23, kNadesButtonMoveLeft);
    scene.TapForward(24, std::nullopt, 0.0);
    scene.MoveForward(25, 35, 1.0);
    const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(34));
    const ThrowCreationEvidence& ev = analysis.evidence;
    EXPECT_EQ(ev.stableGroundEndTime, RunTime(19));
    EXPECT_EQ(ev.motionWindowStartTime, RunTime(24));
    // The side step is remembered as earlier motion but does not mark the current window as
    // complex. Were it counted there, the run could not be labelled as running.
    EXPECT_TRUE(ev.priorComplexDirection);
    EXPECT_FALSE(ev.complexDirection);
    EXPECT_EQ(ev.forwardPress.time, RunTime(24));
    // From 24 to the creation at 34 is ten ticks, 156.25 ms. At one unit per tick that gives the
    // ten units and ten frames expected below.
    EXPECT_DOUBLE_EQ(*ev.groundRunupMs, 10 * kTick * 1000.0);
    EXPECT_DOUBLE_EQ(ev.groundRunupDistance, 10.0);
    EXPECT_EQ(ev.movingGroundFrames, 10u);
    EXPECT_EQ(analysis.motionPattern, "ground-runup");
    EXPECT_EQ(analysis.movement, "running");
    // The parentheses around the list are needed because the preprocessor would otherwise split
    // the macro argument at the commas inside the braces.
    EXPECT_EQ(analysis.reasons, (MotionReasonList{"observed-terminal-forward-motion-window",
                                                  "prior-motion-outside-current-window-retained",
                                                  "step-count-not-observed"}));
    // The side step starts the action: the anchor is the pose before it.
    ASSERT_TRUE(analysis.preparationAnchor.has_value());
    EXPECT_EQ(analysis.preparationAnchor->sourceTime, RunTime(19));
}

// Ground flags and input are separate sources: the throw is still recognised as grounded, but
// without full input neither the motion nor a preparation anchor can be given.
TEST(ThrowMovementClassification, IncompleteInputBeforeTheCreation) {
    MotionScene scene(24, 15);
    // Sample 18 lies between the attack release at 15 and the creation at 20, so one unknown
    // command after the release is enough to make the input incomplete.
    scene.samples[18].inputKnown = false;
    const ThrowTechniqueAnalysis analysis = scene.Classify(RunTime(20));
    EXPECT_FALSE(analysis.evidence.inputComplete);
    EXPECT_EQ(analysis.airAction, "grounded");
    EXPECT_EQ(analysis.motionPattern, "unknown");
    EXPECT_EQ(analysis.reasons,
              (MotionReasonList{"missing-jump-input", "insufficient-action-evidence"}));
    EXPECT_EQ(analysis.anchorReasons, (MotionReasonList{"no-reliable-preparation-history"}));
}

}  // namespace
}  // namespace vorelix::nades::movement_classification_tests
