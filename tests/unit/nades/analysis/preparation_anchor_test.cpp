// The public action and the preparation anchor: the rules that withdraw the public movement
// label, the still-pose predicates at their limits, the onset compatibility of both phases, the
// stable ground hold, and the anchor search with each reason it gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/preparation_anchor.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_action_samples.h"

namespace vorelix::nades::preparation_anchor_tests {
namespace {

using action_samples::HoldButtons;
using action_samples::RunTime;
using test_samples::kTick;
using test_samples::MakeSample;
using test_samples::MakeSampleRun;
using AnchorReasonList = std::vector<std::string>;

// NaN makes every ordered comparison false, so a check written as "reject when greater than the
// limit" would let it through. The cases that use it expect a rejection, which a predicate can
// only give with an explicit finiteness test or a comparison that must succeed.
constexpr double kAnchorNan = std::numeric_limits<double>::quiet_NaN();

// Every case enters with the movement "running", so an expected "other" shows that
// ClassifyPublicAction withdrew the label, and "running" with no reasons shows that it left the
// label alone. A fall or a duck after the jump is unsupported whatever the pattern; the other two
// reasons depend on posture together with pattern, or on the duck amount at creation.
TEST(ThrowPublicAction, FallsDucksAfterJumpsAndUnfitPosturesWithdrawTheMovement) {
    // The first four fields are input, the last two the expected result. An empty creationDuck
    // means that the amount was not measured, which is different from 0.0.
    struct Case {
        const char* airAction;
        const char* posture;
        const char* pattern;
        std::optional<double> creationDuck;
        const char* movement;
        AnchorReasonList reasons;
    };
    // Reasons are compared as ordered lists, so a case with two of them also fixes the order in
    // which the rules run. For a duck before the jump, 0.85 at creation still counts as fully
    // crouched and 0.5 as a changed posture, while an unmeasured amount is no proof of a change
    // and keeps the label. The 0.5 of a duck after the jump adds no posture-changed reason.
    const Case cases[] = {
        {"fall", "standing", "stationary", 0.0, "other", {"unsupported-public-action"}},
        {"jump", "duck-after-jump", "stationary", 1.0, "other", {"unsupported-public-action"}},
        {"grounded",
         "crouched",
         "directional-tap",
         1.0,
         "other",
         {"combined-or-unknown-posture-and-movement"}},
        {"jump",
         "duck-before-jump",
         "directional-tap",
         0.5,
         "other",
         {"combined-or-unknown-posture-and-movement", "posture-changed-after-takeoff"}},
        {"jump",
         "duck-after-jump",
         "ground-runup",
         0.5,
         "other",
         {"unsupported-public-action", "combined-or-unknown-posture-and-movement"}},
        {"jump", "duck-before-jump", "stationary", 0.5, "other", {"posture-changed-after-takeoff"}},
        {"grounded",
         "unknown",
         "shift-forward-jump-start",
         std::nullopt,
         "other",
         {"combined-or-unknown-posture-and-movement"}},
        // Kept: a fitting posture, a still duck before the jump, a pattern without posture rule.
        {"grounded", "standing", "ground-runup", 0.0, "running", {}},
        {"jump", "duck-before-jump", "stationary", 0.85, "running", {}},
        {"jump", "duck-before-jump", "stationary", std::nullopt, "running", {}},
        {"grounded", "crouched", "stationary", 1.0, "running", {}},
        {"grounded", "transition", "complex", 0.5, "running", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.airAction << " " << c.posture << " " << c.pattern);
        // A fresh analysis per case matters because reasons are appended to a list; a shared one
        // would carry them over from case to case.
        ThrowTechniqueAnalysis analysis;
        analysis.movement = "running";
        analysis.airAction = c.airAction;
        analysis.posture = c.posture;
        analysis.motionPattern = c.pattern;
        analysis.evidence.creationDuckAmount = c.creationDuck;
        ClassifyPublicAction(analysis);
        EXPECT_EQ(analysis.movement, c.movement);
        EXPECT_EQ(analysis.reasons, c.reasons);
        // Only the public label may be withdrawn. The measured pattern has to survive, also in the
        // cases that end as "other".
        EXPECT_EQ(analysis.motionPattern, c.pattern);
    }
}

// The two predicates are checked side by side because neither implies the other. A grounded
// directional tap with "w" is recognised without being a forward-key start, and a forward jump
// start during a fall is a forward-key start that is not recognised.
TEST(ThrowPublicAction, RecognisedActionsAndForwardKeyStarts) {
    // The last two fields are the expected answers of IsForwardKeyStartAction and
    // IsRecognisedAction, in that order; the two flags before them are run-up evidence. Four
    // booleans stand in a row, so a swapped pair would still compile.
    struct Case {
        const char* airAction;
        const char* posture;
        const char* pattern;
        const char* movement;
        const char* runupPattern;
        const char* runupConfidence;
        bool startObserved;
        bool groundPathComplete;
        bool forwardKeyStart;
        bool recognised;
    };
    // For a ground run-up the confidence decides how much evidence is needed. A matched one-step
    // is recognised with both flags false, whereas a candidate two-step needs the observed start
    // and the complete ground path together, and either one alone fails. A continuous run-up is
    // not recognised even when matched with both flags set, and neither is a one-step under the
    // movement "other" or the pattern "complex".
    const Case cases[] = {
        {"grounded", "standing", "stationary", "standing", "unknown", "unknown", false, false,
         false, true},
        {"jump", "crouched", "stationary", "crouching", "unknown", "unknown", false, false, false,
         true},
        {"grounded", "standing", "stationary", "other", "unknown", "unknown", false, false, false,
         false},
        {"grounded", "standing", "directional-tap", "w", "unknown", "unknown", false, false, false,
         true},
        {"jump", "standing", "forward-jump-start", "w", "unknown", "unknown", false, false, true,
         true},
        {"jump", "duck-before-jump", "shift-forward-jump-start", "w", "unknown", "unknown", false,
         false, true, true},
        {"jump", "standing", "shift-directional-tap", "w", "unknown", "unknown", false, false, true,
         true},
        {"jump", "standing", "forward-jump-start", "other", "unknown", "unknown", false, false,
         false, false},
        // A forward-key start is not recognised in the air of a fall or in an unclear posture.
        {"fall", "standing", "forward-jump-start", "w", "unknown", "unknown", false, false, true,
         false},
        {"jump", "transition", "forward-jump-start", "w", "unknown", "unknown", false, false, true,
         false},
        {"jump", "duck-after-jump", "stationary", "standing", "unknown", "unknown", false, false,
         false, false},
        {"grounded", "standing", "ground-runup", "running", "one-step", "matched", false, false,
         false, true},
        {"grounded", "standing", "ground-runup", "walking", "two-step", "candidate", true, true,
         false, true},
        {"grounded", "standing", "ground-runup", "walking", "two-step", "candidate", true, false,
         false, false},
        {"grounded", "standing", "ground-runup", "walking", "two-step", "candidate", false, true,
         false, false},
        {"grounded", "standing", "ground-runup", "running", "continuous", "matched", true, true,
         false, false},
        {"grounded", "standing", "ground-runup", "other", "one-step", "matched", true, true, false,
         false},
        {"grounded", "standing", "complex", "running", "one-step", "matched", true, true, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.airAction << " " << c.posture << " " << c.pattern << " " << c.movement
                     << " " << c.runupPattern << " " << c.runupConfidence);
        // The fields are set directly instead of being derived from samples, so combinations can
        // be tested that the classification would not leave behind, such as a duck after the jump
        // that still has the movement "standing".
        ThrowTechniqueAnalysis analysis;
        analysis.airAction = c.airAction;
        analysis.posture = c.posture;
        analysis.motionPattern = c.pattern;
        analysis.movement = c.movement;
        analysis.runup.pattern = c.runupPattern;
        analysis.runup.confidence = c.runupConfidence;
        analysis.runup.evidence.startObserved = c.startObserved;
        analysis.runup.evidence.groundPathComplete = c.groundPathComplete;
        EXPECT_EQ(IsForwardKeyStartAction(analysis), c.forwardKeyStart);
        EXPECT_EQ(IsRecognisedAction(analysis), c.recognised);
    }
}

// Each case changes one aspect of a sample that passes all three checks, so a failure points at
// that aspect. The three answers differ in places: ignoring input forgives movement keys and move
// values but not unknown input, and stable ground needs a server tick that an anchor candidate can
// do without.
TEST(PreparationAnchorPredicates, StillSamplesOnStaticGroundInACleanPosture) {
    // The three booleans are the answers of IsAnchorCandidateSample with input respected, of the
    // same function with input ignored, and of IsStableGroundSample.
    struct Case {
        const char* name;
        std::function<void(NadesThrowSample&)> change;
        bool candidate;
        bool candidateIgnoringInput;
        bool stableGround;
    };
    const Case cases[] = {
        {"still", [](NadesThrowSample&) {}, true, true, true},
        {"forward key", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonForward; }, false, true,
         false},
        {"move-right key", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonMoveRight; }, false,
         true, false},
        {"attack, jump, duck and speed keys",
         [](NadesThrowSample& s) {
             // Attack, jump, duck and speed do not count as movement input. Attack in particular
             // has to be allowed, because the player holds it throughout the preparation for a
             // throw.
             s.buttons0 =
                 kNadesAttackButtons | kNadesButtonJump | kNadesButtonDuck | kNadesButtonSpeed;
         },
         true, true, true},
        {"forward move at the dead zone", [](NadesThrowSample& s) { s.forwardMove = 0.01; }, true,
         true, true},
        {"forward move past the dead zone", [](NadesThrowSample& s) { s.forwardMove = 0.0101; },
         false, true, false},
        {"left move past the dead zone", [](NadesThrowSample& s) { s.leftMove = -0.0101; }, false,
         true, false},
        {"left move not finite", [](NadesThrowSample& s) { s.leftMove = kAnchorNan; }, false, true,
         false},
        {"input unknown", [](NadesThrowSample& s) { s.inputKnown = false; }, false, false, false},
        {"no tick interval", [](NadesThrowSample& s) { s.tickInterval.reset(); }, false, false,
         false},
        {"no server tick", [](NadesThrowSample& s) { s.serverTick.reset(); }, true, true, false},
        {"position unknown", [](NadesThrowSample& s) { s.positionKnown = false; }, false, false,
         false},
        {"position not finite", [](NadesThrowSample& s) { s.position.z = kAnchorNan; }, false,
         false, false},
        {"view unknown", [](NadesThrowSample& s) { s.viewKnown = false; }, false, false, false},
        {"no velocity", [](NadesThrowSample& s) { s.velocityKnown = false; }, false, false, false},
        {"speed at the limit",
         [](NadesThrowSample& s) {
             // Horizontal and vertical speed are limited separately and both limits are inclusive.
             // Here each is exactly 1.0; a limit on the full length would see about 1.41 and
             // reject the sample.
             s.absVelocity = {0.0, -1.0, 1.0};
         },
         true, true, true},
        {"speed past the limit",
         [](NadesThrowSample& s) {
             // Both components are below 1.0, but the horizontal length is sqrt(0.64 + 0.64),
             // about 1.13. A check per axis would wrongly accept this sample.
             s.absVelocity = {0.8, 0.8, 0.0};
         },
         false, false, false},
        {"vertical speed past the limit",
         [](NadesThrowSample& s) {
             // The negative sign makes sure that the magnitude is tested; a plain "greater than
             // 1.0" would accept any downward speed.
             s.absVelocity = {0.0, 0.0, -1.01};
         },
         false, false, false},
        {"base velocity past the limit",
         [](NadesThrowSample& s) {
             // The player's own velocity stays at rest here. Movement passed on through the base
             // velocity has to disqualify the pose by itself.
             s.baseVelocity = {0.0, 1.01, 0.0};
         },
         false, false, false},
        {"base velocity unknown", [](NadesThrowSample& s) { s.baseVelocityKnown = false; }, false,
         false, false},
        {"frozen", [](NadesThrowSample& s) { s.frozen = true; }, false, false, false},
        {"discontinuity", [](NadesThrowSample& s) { s.discontinuity = true; }, false, false, false},
        {"no pawn flags", [](NadesThrowSample& s) { s.pawnFlags.reset(); }, false, false, false},
        {"airborne", [](NadesThrowSample& s) { s.pawnFlags = 0u; }, false, false, false},
        {"ground not static", [](NadesThrowSample& s) { s.groundIsStatic = false; }, false, false,
         false},
        {"standing duck limit", [](NadesThrowSample& s) { s.duckAmount = 0.15; }, true, true, true},
        {"crouched duck limit", [](NadesThrowSample& s) { s.duckAmount = 0.85; }, true, true, true},
        {"half ducked", [](NadesThrowSample& s) { s.duckAmount = 0.5; }, false, false, false},
        {"duck amount out of range", [](NadesThrowSample& s) { s.duckAmount = 1.2; }, false, false,
         false},
        {"duck amount not finite", [](NadesThrowSample& s) { s.duckAmount = kAnchorNan; }, false,
         false, false},
        {"no duck amount", [](NadesThrowSample& s) { s.duckAmount.reset(); }, false, false, false},
        {"ducking", [](NadesThrowSample& s) { s.ducking = true; }, false, false, false},
        {"ducking unknown", [](NadesThrowSample& s) { s.ducking.reset(); }, true, true, true},
    };
    // The default options are used on purpose: their speed limits equal the fixed ones of
    // IsStableGroundSample, so one set of boundary values serves both functions.
    const ThrowAnalysisOptions options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesThrowSample sample = MakeSample(100, 1000);
        c.change(sample);
        // The last argument selects whether input is ignored. The onset check relies on the
        // ignoring form, because a command that starts the action carries the very key that would
        // otherwise disqualify it.
        EXPECT_EQ(IsAnchorCandidateSample(sample, options, false), c.candidate);
        EXPECT_EQ(IsAnchorCandidateSample(sample, options, true), c.candidateIgnoringInput);
        EXPECT_EQ(IsStableGroundSample(sample), c.stableGround);
    }
}

// The sample has a horizontal speed of 3.0 and a vertical speed of 2.0. Raising the horizontal
// limit alone is not enough; once both limits equal the measured speeds the sample passes, since
// the limits are inclusive. IsStableGroundSample takes no options and therefore still rejects it.
TEST(PreparationAnchorPredicates, CandidateLimitsComeFromTheOptionsStableLimitsAreFixed) {
    NadesThrowSample sample = MakeSample(100, 1000);
    sample.absVelocity = {3.0, 0.0, 2.0};
    ThrowAnalysisOptions options;
    EXPECT_FALSE(IsAnchorCandidateSample(sample, options, false));
    options.anchorMaxSpeed = 3.0;
    EXPECT_FALSE(IsAnchorCandidateSample(sample, options, false));
    options.anchorMaxVerticalSpeed = 2.0;
    EXPECT_TRUE(IsAnchorCandidateSample(sample, options, false));
    EXPECT_FALSE(IsStableGroundSample(sample));
}

TEST(PreparationAnchorPredicates, AnchorTolerances) {
    struct Case {
        const char* name;
        std::function<void(NadesThrowSample&)> change;
        bool within;
    };
    const Case cases[] = {
        {"same pose", [](NadesThrowSample&) {}, true},
        {"position at the limit",
         [](NadesThrowSample& s) {
             // Exactly 0.25 away and in the negative direction, which covers the inclusive limit
             // and the use of a distance in one case.
             s.position = {0.0, -0.25, 0.0};
         },
         true},
        {"position past the limit",
         [](NadesThrowSample& s) {
             // Each axis is within 0.25, yet the horizontal distance is about 0.28, so the
             // tolerance is a circle and not a square.
             s.position = {0.2, 0.2, 0.0};
         },
         false},
        {"height at the limit", [](NadesThrowSample& s) { s.position.z = -0.25; }, true},
        {"height past the limit", [](NadesThrowSample& s) { s.position.z = 0.2501; }, false},
        {"duck amount at the limit", [](NadesThrowSample& s) { s.duckAmount = 0.05; }, true},
        {"duck amount past the limit", [](NadesThrowSample& s) { s.duckAmount = 0.0501; }, false},
        {"no duck amount", [](NadesThrowSample& s) { s.duckAmount.reset(); }, false},
        {"other ground entity", [](NadesThrowSample& s) { s.groundEntityHandle = 7u; }, false},
        {"no ground entity", [](NadesThrowSample& s) { s.groundEntityHandle.reset(); }, true},
    };
    const ThrowAnalysisOptions options;
    const NadesThrowSample anchor = MakeSample(100, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Command and tick differ from the anchor's by one, so the "same pose" case also shows
        // that the tolerance compares the pose and not the moment.
        NadesThrowSample sample = MakeSample(101, 1001);
        c.change(sample);
        EXPECT_EQ(IsWithinAnchorTolerance(sample, anchor, options), c.within);
    }
}

// The phase of the onset sample decides how strict the comparison is. Before its command ran, the
// pose has to be the anchor's own; afterwards, the command may already have moved or ducked the
// player, so the allowance grows with velocity and duck input.
TEST(PreparationAnchorPredicates, OnsetCompatibility) {
    struct Case {
        const char* name;
        // The change receives both samples because the velocity and the buttons of the previous
        // command also influence what is allowed after the run.
        std::function<void(NadesThrowSample& previous, NadesThrowSample& onset)> change;
        bool compatible;
    };
    // Cases that do not call this keep the phase MakeSample gives them and go through the stricter
    // pre-run rules.
    const auto post = [](NadesThrowSample& onset) {
        onset.phase = NadesSamplePhase::kPostRunCommand;
    };
    const Case cases[] = {
        // A preRunCommand onset must still show the anchor's still pose; its input is ignored.
        {"pre-run still", [](auto&, auto&) {}, true},
        {"pre-run with the forward key",
         [](auto&, NadesThrowSample& o) { o.buttons0 = kNadesButtonForward; }, true},
        {"pre-run moved away", [](auto&, NadesThrowSample& o) { o.position.x = 0.3; }, false},
        {"pre-run moving", [](auto&, NadesThrowSample& o) { o.absVelocity.x = 2.0; }, false},
        {"not the next command", [](auto&, NadesThrowSample& o) { o.commandNumber += 1; }, false},
        // After its command ran the onset may have moved as far as one tick of its velocity.
        {"post-run still", [&](auto&, NadesThrowSample& o) { post(o); }, true},
        {"post-run moved without velocity",
         [&](auto&, NadesThrowSample& o) {
             // One unit is far beyond the 0.25 tolerance, and with no velocity in either sample
             // nothing explains the distance.
             post(o);
             o.position.x = 1.0;
         },
         false},
        {"post-run moved with its velocity",
         [&](auto&, NadesThrowSample& o) {
             // At 64 units per second one tick of 1/64 second covers 1.0 unit, which accounts for
             // the whole shift.
             post(o);
             o.position.x = 1.0;
             o.absVelocity.x = 64.0;
         },
         true},
        {"post-run moved with the previous velocity",
         [&](NadesThrowSample& p, NadesThrowSample& o) {
             // The previous sample moves along y while the shift is along x. It is accepted
             // because the allowance uses the amount of the speed and not its direction, and
             // because the previous velocity counts as well as the onset's.
             post(o);
             o.position.x = 1.0;
             p.absVelocity.y = -64.0;
         },
         true},
        {"post-run rose without vertical velocity",
         [&](auto&, NadesThrowSample& o) {
             // Height has its own allowance: 0.3 exceeds 0.25, and without vertical velocity
             // nothing is added to it.
             post(o);
             o.position.z = 0.3;
         },
         false},
        {"post-run more than 128 units away",
         [&](auto&, NadesThrowSample& o) {
             // The velocity alone would allow 200 units in a tick (12800 / 64), so only the fixed
             // cap of 128 units can reject a shift of 129.
             post(o);
             o.position.x = 129.0;
             o.absVelocity.x = 64.0 * 200.0;
         },
         false},
        {"post-run on other ground",
         [&](auto&, NadesThrowSample& o) {
             // Still on the ground but on another entity than the anchor, which breaks the link
             // between the two poses.
             post(o);
             o.groundEntityHandle = 9u;
         },
         false},
        {"post-run airborne over other ground",
         [&](auto&, NadesThrowSample& o) {
             // Cleared pawn flags mean that the player has left the ground. The entity below is
             // then no longer compared, so the same foreign handle does no harm.
             post(o);
             o.pawnFlags = 0u;
             o.groundEntityHandle = 9u;
         },
         true},
        {"post-run input unknown",
         [&](auto&, NadesThrowSample& o) {
             post(o);
             o.inputKnown = false;
         },
         false},
        {"post-run without a duck amount",
         [&](auto&, NadesThrowSample& o) {
             post(o);
             o.duckAmount.reset();
         },
         false},
        {"post-run ducked without the duck key",
         [&](auto&, NadesThrowSample& o) {
             // A duck amount of 0.4 is beyond the 0.05 tolerance and needs a duck input to explain
             // it; the two cases after this one supply it in different ways.
             post(o);
             o.duckAmount = 0.4;
         },
         false},
        {"post-run ducked with the duck key pressed",
         [&](auto&, NadesThrowSample& o) {
             post(o);
             o.duckAmount = 0.4;
             o.buttons0 = kNadesButtonDuck;
         },
         true},
        {"post-run ducked with a duck sub-tick move",
         [&](NadesThrowSample& p, NadesThrowSample& o) {
             // Duck is held in both commands, so comparing their buttons shows no new press. The
             // sub-tick move is what explains the changed duck amount here.
             post(o);
             o.duckAmount = 0.4;
             p.buttons0 = kNadesButtonDuck;
             o.buttons0 = kNadesButtonDuck;
             o.subtickMoves.push_back({kNadesButtonDuck, true, 0.5, 0.0, 0.0});
         },
         true},
    };
    const ThrowAnalysisOptions options;
    const NadesThrowSample anchor = MakeSample(105, 1005);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands 109 and 110 follow each other directly, as the check requires; the case that
        // adds one to the onset leaves a hole at 110. The anchor at 105 is older, so it need not
        // be the command just before the onset.
        NadesThrowSample previous = MakeSample(109, 1009);
        NadesThrowSample onset = MakeSample(110, 1010);
        c.change(previous, onset);
        EXPECT_EQ(IsActionOnsetCompatible(anchor, previous, onset, options), c.compatible);
    }
}

// The hold is searched backwards from the given sample. At 1/64 second per tick, 125 ms are eight
// intervals and thus nine samples: from index 10 the samples 2 to 10 have to be still,
// consecutive, inside the window and within tolerance.
TEST(PreparationAnchorPredicates, StableGroundHoldOfAnEighthOfASecond) {
    PreparationAnchor anchor;
    // Exactly the required duration, so the unchanged anchor passes at its limit and 124.9 is
    // enough to fail.
    anchor.stableDurationMs = 125.0;
    struct Case {
        const char* name;
        std::function<void(std::vector<NadesThrowSample>&, PreparationAnchor&, NadesSampleWindow&)>
            change;
        std::size_t index;
        bool held;
    };
    // From index 8 the hold reaches sample 0 and just fits, from index 7 it runs out of samples.
    // Both window bounds are exclusive: with index 10, an upper bound at sample 10 shuts out that
    // sample and a lower bound at sample 2 shuts out the oldest one needed, while a lower bound at
    // sample 1 leaves the hold whole.
    const Case cases[] = {
        {"eight ticks back", [](auto&, auto&, auto&) {}, 8, true},
        {"seven ticks back reach the first sample", [](auto&, auto&, auto&) {}, 7, false},
        {"anchor held less than 125 ms",
         [](auto&, PreparationAnchor& a, auto&) { a.stableDurationMs = 124.9; }, 10, false},
        {"anchor duration not finite",
         [](auto&, PreparationAnchor& a, auto&) { a.stableDurationMs = kAnchorNan; }, 10, false},
        {"sample outside the window's upper bound",
         [](auto&, auto&, NadesSampleWindow& w) { w.upper = RunTime(10); }, 10, false},
        {"window's lower bound cuts the hold",
         [](auto&, auto&, NadesSampleWindow& w) { w.lower = RunTime(2); }, 10, false},
        {"window's lower bound behind the hold",
         [](auto&, auto&, NadesSampleWindow& w) { w.lower = RunTime(1); }, 10, true},
        {"a moving sample inside the hold",
         [](std::vector<NadesThrowSample>& s, auto&, auto&) { s[5].absVelocity.x = 1.5; }, 10,
         false},
        {"a sample shifted inside the hold",
         [](std::vector<NadesThrowSample>& s, auto&, auto&) { s[5].position.y = 0.26; }, 10, false},
        {"a sample ducked inside the hold",
         [](std::vector<NadesThrowSample>& s, auto&, auto&) {
             // 0.06 is still a standing posture by the 0.15 limit, so the sample passes as stable
             // ground. It fails only because it is more than 0.05 away from the pose being held.
             s[5].duckAmount = 0.06;
             s[5].absVelocity = {};
         },
         10, false},
        {"a command missing inside the hold",
         [](std::vector<NadesThrowSample>& s, auto&, auto&) {
             // Moving samples 0 to 5 down together leaves a single gap, between 5 and 6. Changing
             // sample 5 alone would also have duplicated the number of sample 4 and blurred what
             // is tested.
             for (std::size_t i = 0; i <= 5; ++i) {
                 s[i].commandNumber -= 1;
             }
         },
         10, false},
        {"the gap before the hold",
         [](std::vector<NadesThrowSample>& s, auto&, auto&) { s[1].commandNumber -= 1; }, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> samples = MakeSampleRun(12);
        PreparationAnchor caseAnchor = anchor;
        // A window left at its defaults sets no bound that cuts into the run, so only the cases
        // that assign one are limited by it.
        NadesSampleWindow window;
        c.change(samples, caseAnchor, window);
        EXPECT_EQ(HasStableGroundHold(samples, c.index, caseAnchor, window), c.held);
    }
}

// A still player who holds attack from sample 1, presses forward at 10 (held to 12) and
// releases attack at 13; the creation step is 14, the motion starts at 10.
struct AnchorScene {
    std::vector<NadesThrowSample> samples = MakeSampleRun(16);
    ThrowTechniqueAnalysis analysis;
    ThrowAnalysisOptions options;
    // This and the two values below are indexes into the samples; RunTime turns such an index into
    // the matching time.
    std::int32_t historyStart = 0;
    std::int32_t motionStart = 10;
    std::int32_t creation = 14;

    // The ranges include both ends, so attack and forward are last held at 12 and show as released
    // at 13. Forward is added to the attack already held at 10 to 12 and does not replace it. The
    // evidence is filled in by hand because the anchor search reads it as the result of earlier
    // analysis.
    AnchorScene() {
        HoldButtons(samples, 1, 12, kNadesButtonAttack);
        HoldButtons(samples, 10, 12, kNadesButtonForward);
        analysis.evidence.historyComplete = true;
        analysis.evidence.inputComplete = true;
        analysis.evidence.groundHistoryComplete = true;
        // Sample 9 is the last one before the motion starts at 10. An empty value here makes the
        // search give up for lack of reliable history.
        analysis.evidence.stableGroundEndTime = RunTime(9);
    }

    // Call this after the scene has been changed: steps are built from the samples and edges from
    // the steps, so a button altered later would not reach the search. The edges are collected
    // only up to the creation step.
    void Check() {
        const std::vector<CommandStep> steps = BuildCommandSteps(samples);
        const std::vector<ButtonEdge> edges =
            CollectButtonEdges(steps, historyStart, creation, RunTime(creation));
        CheckPreparationBeforeAction(analysis, samples, steps, edges, historyStart, motionStart,
                                     creation, options);
    }
};

TEST(PreparationAnchor, LastStillPoseBeforeTheForwardPress) {
    AnchorScene scene;
    // The shift is about 0.14 units horizontally and 0.05 in height, inside the tolerance. The
    // earlier samples therefore still count towards the stable time, while the anchor has to
    // report the exact pose of sample 9 and not that of the run's start.
    scene.samples[9].position = {0.1, -0.1, 0.05};
    scene.samples[9].viewAngles = {10.0, 90.0, 0.0};
    // Handle 0 is a present value and has to arrive in the anchor as such; code that tests the
    // handle for truth would lose it.
    scene.samples[9].groundEntityHandle = 0u;
    scene.Check();
    EXPECT_TRUE(scene.analysis.anchorReasons.empty());
    // An assertion that stops the test is needed here, since the anchor is dereferenced below.
    ASSERT_TRUE(scene.analysis.preparationAnchor.has_value());
    PreparationAnchor expected;
    expected.feetPosition = {0.1, -0.1, 0.05};
    expected.viewAngles = {10.0, 90.0, 0.0};
    expected.crouching = false;
    expected.duckAmount = 0.0;
    expected.sourceTime = RunTime(9);
    expected.sourceTick = 1009;
    expected.sourceCommandNumber = 109;
    expected.groundEntityHandle = 0u;
    // Samples 0 to 9 and the tick of sample 9: ten ticks.
    expected.stableDurationMs = 10 * kTick * 1000.0;
    expected.method = "stable-ground-before-action";
    // Comparing the whole struct also covers fields that are not set above, which have to keep
    // their defaults.
    EXPECT_EQ(*scene.analysis.preparationAnchor, expected);
}

// The scene is still from sample 0 and its action starts at 10, so by default the anchor is sample
// 9 with ten ticks. The cases move the onset, shorten the still stretch or remove evidence, and a
// search without an anchor has to name exactly one reason.
TEST(PreparationAnchor, AnchorFoundOrTheReasonWhyNot) {
    struct Case {
        const char* name;
        std::function<void(AnchorScene&)> change;
        AnchorReasonList anchorReasons;
        std::optional<double> sourceTime;
        double stableDurationMs;
    };
    // Both ends are included. A speed of 5.0 is well above the default limit of 1.0, so the
    // samples in the range cannot be part of a still stretch.
    const auto moving = [](AnchorScene& s, std::int32_t first, std::int32_t last) {
        for (std::int32_t i = first; i <= last; ++i) {
            s.samples[static_cast<std::size_t>(i)].absVelocity.x = 5.0;
        }
    };
    // One tick in milliseconds, 15.625. Durations count the tick of the first still sample too, so
    // samples 2 to 9 give eight ticks, or 125 ms.
    const double ms = kTick * 1000.0;
    // Two failures are easy to confuse. With samples 0 to 2 moving, only seven still ticks remain
    // and no stable preparation exists. With only sample 8 moving, samples 0 to 7 are long enough,
    // but the movement separates them from the onset, so the reason is the disconnection.
    const Case cases[] = {
        {"still from the start", [](AnchorScene&) {}, {}, RunTime(9), 10 * ms},
        {"still for eight ticks exactly",
         [&](AnchorScene& s) { moving(s, 0, 1); },
         {},
         RunTime(9),
         8 * ms},
        {"minimum stable time a little under the epsilon past eight ticks",
         [&](AnchorScene& s) {
             // Samples 2 to 9 last 0.125 s, which is 0.9 microseconds short of this minimum. The
             // search forgives up to about one microsecond, so that rounding in the times does not
             // cost a valid anchor.
             moving(s, 0, 1);
             s.options.anchorMinStableSeconds = 0.125 + 0.9e-6;
         },
         {},
         RunTime(9),
         8 * ms},
        {"minimum stable time a little over the epsilon past eight ticks",
         [&](AnchorScene& s) {
             // The same stretch is now 1.1 microseconds short, just beyond what is forgiven.
             moving(s, 0, 1);
             s.options.anchorMinStableSeconds = 0.125 + 1.1e-6;
         },
         {"no-stable-ground-preparation-before-action"},
         std::nullopt,
         0},
        {"still for seven ticks",
         [&](AnchorScene& s) { moving(s, 0, 2); },
         {"no-stable-ground-preparation-before-action"},
         std::nullopt,
         0},
        {"a moving sample between the still pose and the onset",
         [&](AnchorScene& s) { moving(s, 8, 8); },
         {"preparation-disconnected-from-action"},
         std::nullopt,
         0},
        {"the onset moved away from the still pose",
         [](AnchorScene& s) { s.samples[10].position.x = 0.5; },
         {"preparation-incompatible-with-onset-pose"},
         std::nullopt,
         0},
        {"the release before the forward press is the onset",
         [](AnchorScene& s) {
             // Attack is now held only from 1 to 7 and its release at 8 comes before the forward
             // press at 10. The earlier edge is the onset, so the anchor moves back to sample 7
             // with samples 0 to 7 behind it.
             for (std::size_t i = 8; i <= 12; ++i) {
                 s.samples[i].buttons0 &= ~kNadesButtonAttack;
             }
         },
         {},
         RunTime(7),
         8 * ms},
        {"a duck press does not start the action",
         [](AnchorScene& s) {
             // The assignment replaces the buttons, so the forward press is gone as well. With the
             // duck press ignored, the first edge that counts is the attack release at 13, which
             // puts the anchor at 12 with thirteen ticks.
             for (std::size_t i = 10; i <= 12; ++i) {
                 s.samples[i].buttons0 = kNadesButtonAttack | kNadesButtonDuck;
             }
         },
         {},
         RunTime(12),
         13 * ms},
        {"a jump press before the motion start does not start the action",
         [](AnchorScene& s) {
             // If the jump press at 5 counted, the anchor would be sample 4. It lies before the
             // motion start at 6, so the forward press at 10 remains the onset, and the jump key
             // does not interrupt the still stretch either.
             HoldButtons(s.samples, 5, 5, kNadesButtonJump);
             s.motionStart = 6;
         },
         {},
         RunTime(9),
         10 * ms},
        {"no still ground stretch",
         [](AnchorScene& s) { s.analysis.evidence.stableGroundEndTime.reset(); },
         {"no-reliable-preparation-history"},
         std::nullopt,
         0},
        {"incomplete input",
         [](AnchorScene& s) { s.analysis.evidence.inputComplete = false; },
         {"no-reliable-preparation-history"},
         std::nullopt,
         0},
        {"incomplete ground history",
         [](AnchorScene& s) { s.analysis.evidence.groundHistoryComplete = false; },
         {"no-reliable-preparation-history"},
         std::nullopt,
         0},
        {"no history",
         [](AnchorScene& s) { s.analysis.evidence.historyComplete = false; },
         {"no-reliable-preparation-history"},
         std::nullopt,
         0},
        {"position discontinuity",
         [](AnchorScene& s) { s.analysis.reasons.emplace_back("position-discontinuity"); },
         {"position-discontinuity"},
         std::nullopt,
         0},
        {"no attack release",
         [](AnchorScene& s) {
             // Without attack in any sample there is no release edge, so the search has no throw
             // to tie a preparation to, even though the pose and the history are good.
             for (NadesThrowSample& sample : s.samples) {
                 sample.buttons0 &= ~kNadesButtonAttack;
             }
         },
         {"missing-throw-release-boundary"},
         std::nullopt,
         0},
        {"the release belongs to the previous throw",
         [](AnchorScene& s) { s.options.previousCreationTime = RunTime(13); },
         {"missing-throw-release-boundary"},
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scene, because both the changes and the search write to it.
        AnchorScene scene;
        c.change(scene);
        scene.Check();
        EXPECT_EQ(scene.analysis.anchorReasons, c.anchorReasons);
        // Checks presence in both directions, so an unexpected anchor fails as well as a missing
        // one, and stops before the optional is read.
        ASSERT_EQ(scene.analysis.preparationAnchor.has_value(), c.sourceTime.has_value());
        if (c.sourceTime.has_value()) {
            EXPECT_EQ(scene.analysis.preparationAnchor->sourceTime, *c.sourceTime);
            // The duration is calculated from times, so it is compared with a tolerance for
            // rounding; the source time is taken over from a sample and has to match exactly.
            EXPECT_DOUBLE_EQ(scene.analysis.preparationAnchor->stableDurationMs,
                             c.stableDurationMs);
        }
    }
}

}  // namespace
}  // namespace vorelix::nades::preparation_anchor_tests
