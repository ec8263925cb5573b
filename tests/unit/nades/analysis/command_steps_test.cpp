// Command steps: each command paired with the sample that shows its result, the step
// predicates, the button edges of a range of steps (sub-tick and changed-word edges, their
// order), the posture and input tests, the still ground stretch, the median release speed, the
// walk mode, the motion window start, the jump posture and the forward run with side taps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/command_steps.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades {
namespace {

using test_samples::kTick;
using test_samples::MakeSample;
using test_samples::MakeSampleRun;

constexpr double kStepTestNan = std::numeric_limits<double>::quiet_NaN();

TEST(CommandSteps, PreCommandSampleIsPairedWithTheNextStep) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(3);
    samples[0].serverTime.reset();
    samples[0].tickInterval.reset();
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].command, &samples[0]);
    EXPECT_EQ(steps[0].result, nullptr);  // sample 0 has no clock, so 1 is not its next step
    EXPECT_EQ(steps[0].time, 0.0);
    EXPECT_EQ(steps[0].interval, 0.0);
    EXPECT_EQ(steps[1].result, &samples[2]);
    EXPECT_EQ(steps[1].time, 1001 * kTick);
    EXPECT_EQ(steps[1].interval, kTick);
    EXPECT_EQ(steps[2].result, nullptr);  // the last sample has no next one

    // A sample after the command is its own result and is no pre-command sample's result.
    samples = MakeSampleRun(3);
    samples[1].phase = NadesSamplePhase::kPostRunCommand;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(steps[0].result, nullptr);
    EXPECT_EQ(steps[1].result, &samples[1]);

    // The next sample must follow by one command and about one tick.
    samples = MakeSampleRun(3);
    samples[1].commandNumber = 102;
    samples[2].commandNumber = 103;
    *samples[2].serverTime += 0.3 * kTick;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(steps[0].result, nullptr);
    EXPECT_EQ(steps[1].result, nullptr);
}

TEST(CommandSteps, StepPredicatesReadTheCommandAndTheResult) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(2);
    samples[1].duckAmount = 0.5;
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    const CommandStep& step = steps[0];
    EXPECT_TRUE(step.IsUsable());
    EXPECT_TRUE(step.IsUsableWithInput());
    EXPECT_TRUE(step.HasGroundState());
    EXPECT_TRUE(step.IsOnGround());
    EXPECT_EQ(step.ResultDuckAmount(), 0.5);
    EXPECT_FALSE(steps[1].IsUsable());
    EXPECT_FALSE(steps[1].HasGroundState());
    EXPECT_FALSE(steps[1].ResultDuckAmount().has_value());

    const auto withChange = [](auto change) {
        std::vector<NadesThrowSample> s = MakeSampleRun(2);
        change(s[0], s[1]);
        CommandStep custom{&s[0], &s[1], 0, 0};
        return std::vector<bool>{custom.IsUsable(), custom.IsUsableWithInput(),
                                 custom.HasGroundState(), custom.IsOnGround()};
    };
    using Flags = std::vector<bool>;
    EXPECT_EQ(withChange([](NadesThrowSample& c, NadesThrowSample&) { c.inputKnown = false; }),
              (Flags{true, false, true, true}));
    EXPECT_EQ(withChange([](NadesThrowSample& c, NadesThrowSample&) { c.frozen = true; }),
              (Flags{false, false, true, true}));
    EXPECT_EQ(withChange([](NadesThrowSample& c, NadesThrowSample&) { c.discontinuity = true; }),
              (Flags{false, false, true, true}));
    EXPECT_EQ(withChange([](NadesThrowSample& c, NadesThrowSample&) { c.serverTick.reset(); }),
              (Flags{true, true, true, true}));
    EXPECT_EQ(
        withChange([](NadesThrowSample&, NadesThrowSample& r) { r.position.z = kStepTestNan; }),
        (Flags{false, false, true, true}));
    EXPECT_EQ(withChange([](NadesThrowSample&, NadesThrowSample& r) { r.pawnFlags = 0u; }),
              (Flags{true, true, true, false}));
    EXPECT_EQ(withChange([](NadesThrowSample&, NadesThrowSample& r) { r.pawnFlags.reset(); }),
              (Flags{true, true, false, false}));
}

TEST(CommandSteps, ButtonEdgesFromSubtickMovesAndChangedButtonWords) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(5);
    // Step 0 already holds duck: the first step of the range never gives a word edge.
    samples[0].buttons0 = kNadesButtonDuck;
    // Step 1 presses jump inside the command, and attack with a move out of range: attack is
    // taken from the changed word instead. Duck is released by the word.
    samples[1].buttons0 = kNadesButtonJump | kNadesButtonAttack;
    samples[1].subtickMoves = {{kNadesButtonJump, true, 0.25, 0, 0},
                               {kNadesButtonAttack, true, 1.2, 0, 0}};
    // Step 2 presses forward and move-left with one move.
    samples[2].buttons0 = kNadesButtonJump | kNadesButtonAttack;
    samples[2].subtickMoves = {{kNadesButtonForward | kNadesButtonMoveLeft, true, 0.5, 1, 1}};
    // Step 3 releases everything by word, but its previous command's input is unknown.
    samples[2].inputKnown = false;
    // Step 4 has no result.
    samples[4].buttons0 = kNadesButtonAttack2;
    const std::vector<CommandStep> steps = BuildCommandSteps(samples);
    const double x = 1002 * kTick;
    const std::vector<ButtonEdge> edges = CollectButtonEdges(steps, 0, 4, x);

    const double t1 = 1001 * kTick;
    ASSERT_EQ(edges.size(), 3u);
    // Equal times keep the collection order (duck before attack).
    EXPECT_EQ(edges[0],
              (ButtonEdge{t1, 1001, 0, (t1 - x) * 1000, "tick", kNadesButtonDuck, false, 1}));
    EXPECT_EQ(edges[1],
              (ButtonEdge{t1, 1001, 0, (t1 - x) * 1000, "tick", kNadesButtonAttack, true, 1}));
    const double jumpTime = t1 + 0.25 * kTick;
    EXPECT_EQ(edges[2], (ButtonEdge{jumpTime, 1001, 0.25, (jumpTime - x) * 1000, "subtick",
                                    kNadesButtonJump, true, 1}));
    // Step 2 is skipped (its command's input is unknown), step 3 follows a command of unknown
    // input and step 4 has no result.

    // With step 2's input known, its move gives one edge per button it shares, forward first.
    samples[2].inputKnown = true;
    const std::vector<CommandStep> known = BuildCommandSteps(samples);
    const std::vector<ButtonEdge> more = CollectButtonEdges(known, 1, 2, x);
    std::vector<std::uint64_t> buttons;
    for (const ButtonEdge& edge : more) {
        if (edge.stepIndex == 2) {
            buttons.push_back(edge.button);
            EXPECT_EQ(edge.precision, "subtick");
            EXPECT_EQ(edge.time, x + 0.5 * kTick);
        }
    }
    EXPECT_EQ(buttons, (std::vector<std::uint64_t>{kNadesButtonForward, kNadesButtonMoveLeft}));
}

TEST(CommandSteps, WordEdgeNeedsTheContiguousPreviousCommand) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(4);
    samples[2].buttons0 = kNadesButtonForward;
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    EXPECT_EQ(CollectButtonEdges(steps, 0, 3, 0).size(), 1u);
    // Range starting at the step: no previous command inside the range.
    EXPECT_TRUE(CollectButtonEdges(steps, 2, 3, 0).empty());

    samples[1].inputKnown = false;
    steps = BuildCommandSteps(samples);
    EXPECT_TRUE(CollectButtonEdges(steps, 0, 3, 0).empty());

    samples = MakeSampleRun(4);
    samples[2].buttons0 = kNadesButtonForward;
    samples[2].commandNumber = 105;  // not the next command of sample 1
    samples[3].commandNumber = 106;
    steps = BuildCommandSteps(samples);
    EXPECT_TRUE(CollectButtonEdges(steps, 0, 3, 0).empty());
}

TEST(CommandSteps, PostureAndNonForwardInput) {
    EXPECT_EQ(ClassifyPosture(0.0), "standing");
    EXPECT_EQ(ClassifyPosture(0.15), "standing");
    EXPECT_EQ(ClassifyPosture(0.150001), "transition");
    EXPECT_EQ(ClassifyPosture(0.849999), "transition");
    EXPECT_EQ(ClassifyPosture(0.85), "crouched");

    struct Case {
        const char* name;
        void (*change)(NadesThrowSample&);
        bool nonForward;
    };
    const Case cases[] = {
        {"nothing", [](NadesThrowSample&) {}, false},
        {"forward key and move",
         [](NadesThrowSample& s) {
             s.buttons0 = kNadesButtonForward | kNadesButtonSpeed;
             s.forwardMove = 1;
         },
         false},
        {"back key", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonBack; }, true},
        {"move-right key", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonMoveRight; }, true},
        {"backward move", [](NadesThrowSample& s) { s.forwardMove = -0.011; }, true},
        {"tiny backward move", [](NadesThrowSample& s) { s.forwardMove = -0.01; }, false},
        {"sideways move", [](NadesThrowSample& s) { s.leftMove = 0.011; }, true},
        {"NaN move", [](NadesThrowSample& s) { s.leftMove = kStepTestNan; }, true},
        {"move out of range",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonJump, true, 1.2, 0, 0}};
         },
         true},
        {"move with a NaN delta",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonJump, true, 0.5, kStepTestNan, 0}};
         },
         true},
        {"move-left tap",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonMoveLeft, true, 0.5, 0, 0}};
         },
         true},
        {"sideways delta",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonJump, true, 0.5, 0, -0.02}};
         },
         true},
        {"forward release with a backward delta",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonForward, false, 0.5, -1, 0}};
         },
         false},
        {"backward delta without a forward release",
         [](NadesThrowSample& s) {
             s.subtickMoves = {{kNadesButtonForward, true, 0.5, -1, 0}};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesThrowSample sample = MakeSample(1, 1);
        c.change(sample);
        EXPECT_EQ(HasNonForwardInput(sample), c.nonForward);
    }
}

TEST(CommandSteps, ComplexStepsFromInputBaseVelocityOrJumps) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(4);
    samples[1].buttons0 = kNadesButtonBack;  // pressed while standing still
    samples[3].position = {200, 0, 0};       // step 2's result jumps away from step 1's
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    EXPECT_FALSE(IsComplexStep(steps, 0, 0));
    EXPECT_TRUE(IsComplexStep(steps, 1, 0));
    EXPECT_TRUE(IsComplexStep(steps, 2, 0));
    EXPECT_FALSE(IsComplexStep(steps, 2, 2));  // the first step of the range has no predecessor

    samples = MakeSampleRun(3);
    samples[2].baseVelocity = {0.3, 0.4, 0};  // 0.5: not above
    steps = BuildCommandSteps(samples);
    EXPECT_FALSE(IsComplexStep(steps, 1, 0));
    samples[2].baseVelocity = {0.3, 0.41, 0};
    steps = BuildCommandSteps(samples);
    EXPECT_TRUE(IsComplexStep(steps, 1, 0));
}

TEST(CommandSteps, StableGroundEndNeedsFourStillSteps) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(7);
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    // Step 6 has no result; steps 2 ... 5 are the latest four still ones.
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), 5);
    EXPECT_EQ(FindStableGroundEnd(steps, 2, 6), 5);
    EXPECT_EQ(FindStableGroundEnd(steps, 3, 6), -1);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 2), -1);

    // A result moving 0.04 is still; more is not.
    samples[5].position.x = 0.04;
    samples[6].position.x = 0.04;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), 5);
    samples[6].position.x = 0.0801;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), 4);

    // A movement key, a move or an airborne result breaks the stretch.
    samples = MakeSampleRun(7);
    samples[4].buttons0 = kNadesButtonForward;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), 3);
    samples = MakeSampleRun(7);
    samples[1].leftMove = 0.02;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), 5);
    samples[2].leftMove = 0.02;
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), -1);
    samples = MakeSampleRun(7);
    samples[4].pawnFlags = 0u;  // step 3's result is airborne
    steps = BuildCommandSteps(samples);
    EXPECT_EQ(FindStableGroundEnd(steps, 0, 6), -1);
}

TEST(CommandSteps, ReleaseSpeedIsTheMedianOfThreeSteps) {
    // Results of steps 0 ... 3 are samples 1 ... 4; the pairs move 20, 200 and 10 units/s
    // along x, from the earliest pair to the latest.
    std::vector<NadesThrowSample> samples = MakeSampleRun(5);
    samples[2].position.x = 20 * kTick;
    samples[3].position.x = samples[2].position.x + 200 * kTick;
    samples[4].position.x = samples[3].position.x + 10 * kTick;
    samples[4].position.y = 3 * kTick;  // the y median is 0
    std::vector<CommandStep> steps = BuildCommandSteps(samples);
    double speed = -1;
    ASSERT_TRUE(MeasureReleaseHorizontalSpeed(steps, 0, 3, speed));
    EXPECT_NEAR(speed, 20, 1e-9);

    speed = -1;
    EXPECT_FALSE(MeasureReleaseHorizontalSpeed(steps, 1, 3, speed));
    EXPECT_EQ(speed, -1);

    // A pair that is not a next step fails the measurement.
    samples[1].commandNumber = 90;
    steps = BuildCommandSteps(samples);
    EXPECT_FALSE(MeasureReleaseHorizontalSpeed(steps, 0, 3, speed));
}

// Steps with hand-made commands and results: result s at x = s x `spacing` on ground; the
// commands whose index is in `speedCommands` hold the speed key.
struct WalkFixture {
    std::vector<NadesThrowSample> commands;
    std::vector<NadesThrowSample> results;
    std::vector<CommandStep> steps;

    WalkFixture(std::size_t count, double spacing, const std::vector<std::size_t>& speedCommands) {
        for (std::size_t i = 0; i < count; ++i) {
            commands.push_back(MakeSample(static_cast<std::uint32_t>(i), 0));
            results.push_back(MakeSample(static_cast<std::uint32_t>(i), 0));
            results.back().position.x = static_cast<double>(i) * spacing;
        }
        for (const std::size_t index : speedCommands) {
            commands[index].buttons0 = kNadesButtonSpeed;
        }
        for (std::size_t i = 0; i < count; ++i) {
            steps.push_back(CommandStep{&commands[i], &results[i], 0, 0});
        }
    }
};

std::vector<std::size_t> IndexRange(std::size_t first, std::size_t last) {
    std::vector<std::size_t> indices;
    for (std::size_t i = first; i <= last; ++i) {
        indices.push_back(i);
    }
    return indices;
}

TEST(CommandSteps, WalkModeCountsSpeedKeyOnMovingGroundSteps) {
    struct Case {
        const char* name;
        std::size_t count;
        double spacing;
        std::vector<std::size_t> speed;
        std::int32_t mode;
    };
    const Case cases[] = {
        {"no step moving more than 0.04", 12, 0.03, IndexRange(0, 11), kWalkModeUndetermined},
        {"eleven moving, none with speed", 12, 1.0, {}, kWalkModeRunning},
        {"eleven moving, nine with speed", 12, 1.0, IndexRange(3, 11), kWalkModeWalking},
        {"eleven moving, eight with speed", 12, 1.0, IndexRange(4, 11), kWalkModeUndetermined},
        {"speed on the previous command counts", 12, 1.0, IndexRange(3, 10), kWalkModeWalking},
        {"two moving, one with speed", 3, 1.0, {2}, kWalkModeWalking},
        {"three moving, one with speed", 4, 1.0, {3}, kWalkModeWalking},
        {"four moving, one with speed", 5, 1.0, {4}, kWalkModeUndetermined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalkFixture fixture(c.count, c.spacing, c.speed);
        EXPECT_EQ(WalkMode(fixture.steps, 0, static_cast<std::int32_t>(c.count) - 1), c.mode);
    }

    // Only steps whose result and previous result are on ground count.
    WalkFixture airborne(4, 1.0, {});
    airborne.results[2].pawnFlags = 0u;
    EXPECT_EQ(WalkMode(airborne.steps, 2, 3), kWalkModeUndetermined);
    EXPECT_EQ(WalkMode(airborne.steps, 0, 3), kWalkModeRunning);
}

// Samples standing still on ground, then holding forward from command `pressAt` on and moving
// along the view at 250 u/s from the sample after it.
std::vector<NadesThrowSample> ForwardStartRun(std::size_t count, std::size_t pressAt) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(count);
    double x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= pressAt) {
            samples[i].buttons0 = kNadesButtonForward;
            samples[i].forwardMove = 1;
        }
        if (i > pressAt) {
            x += 250 * kTick;
            samples[i].absVelocity = {250, 0, 0};
        }
        samples[i].position.x = x;
    }
    return samples;
}

TEST(CommandSteps, MotionWindowStartsAtTheForwardPressAfterTheStillStretch) {
    const std::vector<NadesThrowSample> samples = ForwardStartRun(9, 4);
    const std::vector<CommandStep> steps = BuildCommandSteps(samples);
    const std::vector<ButtonEdge> edges = CollectButtonEdges(steps, 0, 7, 1007 * kTick);
    EXPECT_EQ(FindMotionWindowStart(steps, edges, 0, 1, 7, 7), 4);
    // Without a separate window the start stays.
    EXPECT_EQ(FindMotionWindowStart(steps, edges, 0, 4, 7, 7), 4);
    EXPECT_EQ(FindMotionWindowStart(steps, edges, 0, 5, 3, 7), 5);

    // A back key at the last ground step keeps the start.
    std::vector<NadesThrowSample> back = samples;
    back[7].buttons0 |= kNadesButtonBack;
    const std::vector<CommandStep> backSteps = BuildCommandSteps(back);
    EXPECT_EQ(FindMotionWindowStart(backSteps, CollectButtonEdges(backSteps, 0, 7, 0), 0, 1, 7, 7),
              1);
}

TEST(CommandSteps, JumpPostureAroundTheTakeOff) {
    // Steps 0 ... 5 with results 1 ... 6; step 4 is the last ground step, 5 the creation step.
    const auto posture = [](std::vector<double> resultDucks, bool duckPressAfterJump,
                            bool withJump) {
        std::vector<NadesThrowSample> samples = MakeSampleRun(7);
        for (std::size_t i = 0; i < resultDucks.size(); ++i) {
            samples[i + 1].duckAmount = resultDucks[i];
        }
        const std::vector<CommandStep> steps = BuildCommandSteps(samples);
        const ButtonEdge jump{steps[4].time, 1004, 0, 0, "tick", kNadesButtonJump, true, 4};
        std::vector<ButtonEdge> edges = {jump};
        if (duckPressAfterJump) {
            edges.push_back({steps[5].time, 1005, 0, 0, "tick", kNadesButtonDuck, true, 5});
        }
        return std::string(ClassifyJumpPosture(steps, edges, 0, 4, 5, withJump ? &jump : nullptr));
    };
    EXPECT_EQ(posture({0, 0, 0, 0, 0, 0}, false, false), "unknown");
    EXPECT_EQ(posture({0, 0.9, 0.9, 0.9, 0.85, 0.2}, false, true), "duck-before-jump");
    EXPECT_EQ(posture({0, 0, 0, 0, 0, 0.15}, false, true), "standing");
    EXPECT_EQ(posture({0, 0, 0, 0, 0, 0.6}, true, true), "duck-after-jump");
    EXPECT_EQ(posture({0, 0, 0, 0, 0, 0.6}, false, true), "transition");
    EXPECT_EQ(posture({0, 0, 0, 0, 0.5, 0.1}, false, true), "transition");
}

TEST(CommandSteps, DominantForwardRunWithAnEarlySideTap) {
    // Running along the view (yaw 0) at 250 u/s over steps 0 ... 7 (results 1 ... 8).
    const auto run = [](std::size_t tapAt, bool tapReleased) {
        std::vector<NadesThrowSample> samples = MakeSampleRun(9);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i].buttons0 = kNadesButtonForward;
            samples[i].forwardMove = 1;
            samples[i].absVelocity = {250, 0, 0};
            samples[i].position.x = static_cast<double>(i) * 250 * kTick;
        }
        samples[tapAt].subtickMoves = {{kNadesButtonMoveLeft, true, 0.2, 0, 0}};
        if (tapReleased) {
            samples[tapAt].subtickMoves.push_back({kNadesButtonMoveLeft, false, 0.6, 0, 0});
        }
        const std::vector<CommandStep> steps = BuildCommandSteps(samples);
        return IsDominantForwardWithSideTaps(steps, 0, 7);
    };
    EXPECT_TRUE(run(2, true));
    EXPECT_TRUE(run(4, true));
    EXPECT_FALSE(run(5, true));   // the last complex step must be at least three before the end
    EXPECT_FALSE(run(2, false));  // a tap must be released
}

}  // namespace
}  // namespace vorelix::nades
