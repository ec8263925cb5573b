// The run-up template matching over hand-made runs: the stops and their reasons, the stationary
// onset before the forward press, the continuous forward step, the measured speed curve and the
// decisions, and the continuous-only proof of a run that began before the observed window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/runup_template_matching.h"
#include "runup_samples.h"

namespace vorelix::nades {
namespace {

using runup_samples::GroundRunupAnalysis;
using runup_samples::kTick;
using runup_samples::kTickMs;
using runup_samples::MakeRun;
using runup_samples::RampThenHold;
using runup_samples::SampleTime;
using Reasons = std::vector<std::string>;

// Both strings lead each full reason list expected below, before any reason for a stop or a
// decision. That holds even for an empty span, so a test of one outcome reads reasons.back() or
// compares the list with these two in front.
const std::string kFootstepReason = "development-action-template-not-observed-footstep-count";
const std::string kOnsetReason = "motion-onset-independent-of-interaction-anchor";

// Gives the smallest double greater than x. The tests pair it with x itself: 0.15 must still pass
// and the very next value must fail, which pins the limit as inclusive with no gap between the two
// cases.
double RunupMatchAbove(double x) {
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

// A running one-step: four still steps, then the forward press at index 4 and twenty steps
// accelerating to 200, holding briefly and braking to 50.
const std::vector<double> kOneStepSpeeds = {0,   25,  50,  75,  100, 125, 150, 175, 195, 200,
                                            200, 200, 190, 170, 150, 130, 110, 90,  70,  50};
// The press index equals the number of still samples, so indices 0 to 3 are still and index 4 is
// the first of the twenty steps. Passing it to MakeRun as the still count keeps the two in line.
constexpr std::int32_t kOneStepPress = 4;
// The last of the twenty steps: 4 + 20 - 1 = 23. Changing the number of speeds moves this index
// and the duration below with it.
constexpr std::int32_t kOneStepEnd = 23;
// Twenty samples span nineteen intervals, so the run lasts 19 * 15.625 = 296.875 ms from the press
// to the last step.
constexpr double kOneStepDurationMs = 19 * kTickMs;
// The twenty speeds add up to 2455, and each is held for 1/64 s, giving about 38.36 units. The
// value must follow any edit of the speeds, because it is handed to the analysis and not summed
// from the list.
constexpr double kOneStepDistance = 2455.0 / 64;

// Bundles the three inputs of one match so that a table entry can alter any of them before Match
// runs. The time stands here and again as creationTime in the analysis; a test that moves one on
// purpose has to move the other too, or the match stops at the creation-time check.
struct RunupCase {
    std::vector<NadesThrowSample> samples;
    ThrowTechniqueAnalysis analysis;
    double time = 0;

    // Reads the members at the moment of the call, so one case can be matched, changed and matched
    // again, with each result independent of the earlier one.
    RunupEvidence Match() const { return MatchObservedRunupTemplate(samples, time, analysis); }
};

// Builds the baseline that most failure tests start from: as it stands it matches, so a single
// change accounts for a different outcome. The throw falls on the last step, sample 23, and
// creationTime is that same value.
RunupCase OneStepCase() {
    RunupCase c;
    c.samples = MakeRun(kOneStepPress, kOneStepSpeeds);
    c.time = SampleTime(kOneStepEnd);
    c.analysis = GroundRunupAnalysis(c.time, kOneStepPress);
    // GroundRunupAnalysis leaves the duration and path unset. They are given here because this
    // case has no motion window, so the matcher takes them from the analysis and does not measure
    // them.
    c.analysis.evidence.groundRunupMs = kOneStepDurationMs;
    c.analysis.evidence.groundRunupDistance = kOneStepDistance;
    return c;
}

// A running continuous run of 160 steps, accelerating to 245 in seven steps and holding it.
RunupCase ContinuousCase() {
    // With no still samples, the first step is index 0 at speed 0. The speeds then go 35, 70 and
    // so on up to 210 at index 6, and from index 7 to 159 they stay at 245. The press index of -1
    // leaves the forward press absent.
    RunupCase c;
    c.samples = MakeRun(0, RampThenHold(245, 35, 160));
    c.time = SampleTime(159);
    c.analysis = GroundRunupAnalysis(c.time, -1);
    return c;
}

// The continuous run observed only from a late motion window (index 140) after a forward press
// at index 100, with lateral corrections at indices 20 to 24 before the window.
RunupCase LateWindowCase() {
    // The window at 140 holds only twenty steps, too few to prove a continuous run alone, while
    // the press at 100 lies before it. The longer proof has to walk back through the samples, past
    // the press and the corrections, to where the motion began.
    RunupCase c = ContinuousCase();
    c.analysis = GroundRunupAnalysis(c.time, 100);
    c.analysis.evidence.motionWindowStartTime = SampleTime(140);
    // Says that the analysis saw a complex direction before the window, not inside it. The
    // extended proof needs this flag as well as the corrections in the samples: clearing it alone
    // makes the proof fail.
    c.analysis.evidence.priorComplexDirection = true;
    // The five corrected samples carry the key, the analog move and a sideways speed of 20
    // together. Forward speed stays at 245, so the steps still count as forward running and only
    // their lateral part differs.
    for (std::size_t i = 20; i <= 24; ++i) {
        c.samples[i].buttons0 |= kNadesButtonMoveLeft;
        c.samples[i].leftMove = 0.5;
        c.samples[i].absVelocity = {245, 20, 0};
    }
    return c;
}

// Even when nothing can be matched, the result must carry over what the analysis already knew,
// while measured values such as the peak speed stay empty and the start source stays unknown.
TEST(RunupMatching, EmptySpanOrNoTimeStopsAfterCopyingTheAnalysis) {
    ThrowTechniqueAnalysis analysis = GroundRunupAnalysis(100.0, -1);
    analysis.evidence.groundRunupMs = 640.0;
    analysis.evidence.groundRunupDistance = 12.5;
    analysis.evidence.speedInputMixed = true;
    analysis.evidence.motionWindowStartTime = 99.5;
    // Three walk-key frames out of four moving ones give the walking fraction 3 / 4 = 0.75
    // expected below. Both counts are small enough for the quotient to be exact, so a plain
    // equality is enough.
    analysis.evidence.movingGroundFrames = 4;
    analysis.evidence.speedGroundFrames = 3;
    const std::vector<NadesThrowSample> some = MakeRun(4, {0, 10});
    const struct {
        // A span only refers to its samples, so the vector `some` has to outlive this table. The
        // empty span is paired with a valid time, and the two bad times with real samples, so each
        // entry has one cause.
        std::span<const NadesThrowSample> samples;
        double time;
    } cases[] = {
        {{}, 100.0},
        {some, std::nan("")},
        {some, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        const RunupEvidence runup = MatchObservedRunupTemplate(c.samples, c.time, analysis);
        EXPECT_EQ(runup.reasons,
                  (Reasons{kFootstepReason, kOnsetReason, "missing-creation-time-or-samples"}));
        EXPECT_EQ(runup.version, "observed-runup-v5");
        EXPECT_EQ(runup.pattern, "unknown");
        EXPECT_EQ(runup.confidence, "unknown");
        EXPECT_TRUE(runup.matches.empty());
        const GroundObservation& g = runup.evidence;
        EXPECT_EQ(g.gait, "unknown");
        EXPECT_TRUE(g.historyComplete);
        EXPECT_EQ(g.groundDurationMs, 640.0);
        EXPECT_EQ(g.groundDistance, 12.5);
        EXPECT_TRUE(g.shiftMixed);
        EXPECT_EQ(g.motionWindowStartTime, 99.5);
        EXPECT_EQ(g.walkingFraction, 0.75);
        EXPECT_FALSE(g.peakSpeed.has_value());
        EXPECT_EQ(g.startSource, "unknown");
    }

    // No moving ground frames: no walking fraction. Any of the three history flags false leaves
    // the history incomplete.
    analysis.evidence.movingGroundFrames = 0;
    // One flag is enough: the other two stay true from GroundRunupAnalysis, yet the history is
    // reported as incomplete. With zero moving frames there is also no divisor, so the fraction is
    // absent instead of zero.
    analysis.evidence.groundHistoryComplete = false;
    const RunupEvidence runup = MatchObservedRunupTemplate({}, 100.0, analysis);
    EXPECT_FALSE(runup.evidence.walkingFraction.has_value());
    EXPECT_FALSE(runup.evidence.historyComplete);
}

// The limit is inclusive and lies far below a tick of 15.625 ms, so the throw time and the
// creation time must name the same instant and not merely the same sample.
TEST(RunupMatching, CreationTimeMustMatchWithinAMicrosecond) {
    RunupCase c = OneStepCase();
    c.analysis.evidence.creationTime = c.time + 1e-6;
    // Guards the test's own input: adding 1e-6 to a time near 100 rounds, and the stored
    // difference could land just above the limit. If it did, the next line would fail for a reason
    // unrelated to the matcher.
    ASSERT_LE(std::fabs(c.analysis.evidence.creationTime - c.time), 1e-6);
    EXPECT_EQ(c.Match().confidence, "matched");

    c.analysis.evidence.creationTime = c.time + 2e-6;
    EXPECT_EQ(c.Match().reasons.back(), "creation-evidence-does-not-match-input-time");
    // A NaN compares false with everything, so a check written as "difference greater than the
    // limit" would let it through. It must be refused with the same reason as a time that is too
    // far off.
    c.analysis.evidence.creationTime = std::nan("");
    EXPECT_EQ(c.Match().reasons.back(), "creation-evidence-does-not-match-input-time");
}

// Each entry breaks the matching one-step in one respect and expects the stop reason last in the
// list. A stop must also leave no half-made decision: pattern and confidence stay unknown and no
// template scores are returned.
TEST(RunupMatching, StopsWithTheReasonOfTheFirstFailedCheck) {
    const struct {
        const char* name;
        void (*change)(RunupCase&);
        const char* reason;
    } cases[] = {
        {"stationary pattern", [](RunupCase& c) { c.analysis.motionPattern = "stationary"; },
         "not-a-supported-standing-ground-runup"},
        {"w movement", [](RunupCase& c) { c.analysis.movement = "w"; },
         "not-a-supported-standing-ground-runup"},
        {"crouched", [](RunupCase& c) { c.analysis.posture = "crouched"; },
         "not-a-supported-standing-ground-runup"},
        {"falling", [](RunupCase& c) { c.analysis.airAction = "fall"; },
         "not-a-supported-standing-ground-runup"},
        {"history incomplete", [](RunupCase& c) { c.analysis.evidence.historyComplete = false; },
         "incomplete-current-action-history"},
        {"input incomplete", [](RunupCase& c) { c.analysis.evidence.inputComplete = false; },
         "incomplete-current-action-history"},
        {"walk key mixed into the run",
         [](RunupCase& c) {
             // Two faults at once show the order of the checks: the mixed gait must be reported,
             // although the incomplete history would stop the match too. Swapping those checks
             // would change the reason.
             c.analysis.evidence.speedInputMixed = true;
             c.analysis.evidence.historyComplete = false;
         },
         "mixed-walking-and-running-history"},
        {"complex direction", [](RunupCase& c) { c.analysis.evidence.complexDirection = true; },
         "complex-direction-history"},
        {"motion window not finite",
         [](RunupCase& c) { c.analysis.evidence.motionWindowStartTime = std::nan(""); },
         "invalid-current-motion-window"},
        {"motion window after the throw",
         [](RunupCase& c) { c.analysis.evidence.motionWindowStartTime = c.time + 2e-6; },
         "invalid-current-motion-window"},
        {"motion window before the action history",
         [](RunupCase& c) {
             // Both times are valid samples of the run, and only their order is wrong: the window
             // at index 1 would open before the history at index 2 that is supposed to contain it.
             c.analysis.evidence.actionHistoryStartTime = SampleTime(2);
             c.analysis.evidence.motionWindowStartTime = SampleTime(1);
         },
         "invalid-current-motion-window"},
        {"motion window after the last timed sample",
         [](RunupCase& c) {
             // Without a tick interval the last sample no longer counts as timed, so the timed run
             // ends at index 22. A window starting at index 23 then has no sample to begin with.
             c.samples.back().tickInterval.reset();
             c.analysis.evidence.motionWindowStartTime = c.time;
         },
         "current-motion-window-not-observed"},
        {"press tick not sampled",
         [](RunupCase& c) { c.analysis.evidence.forwardPress.tick = 999999; },
         "forward-edge-source-command-not-found"},
        {"press time before every sample",
         [](RunupCase& c) {
             // Clearing the tick forces the search by time. Half a second before sample 0 there is
             // no earlier sample to attach the press to, and the search must not pick the nearest
             // later one.
             c.analysis.evidence.forwardPress.tick.reset();
             c.analysis.evidence.forwardPress.time = SampleTime(0) - 0.5;
         },
         "forward-edge-source-command-not-found"},
        {"jump without leaving the ground",
         [](RunupCase& c) {
             // Claims a jump but gives no leaveGroundTime, so there is no point at which the
             // ground part of the run could end.
             c.analysis.airAction = "jump";
             c.analysis.needJump = true;
         },
         "missing-current-ground-to-jump-boundary"},
        {"no sample within half a tick of the throw",
         [](RunupCase& c) {
             // The last sample is now 0.52 of a tick before the throw, just over the half tick
             // allowed. The creation time moves along, since otherwise the earlier check of the
             // two times would stop the match first.
             c.time += 0.52 * kTick;
             c.analysis.evidence.creationTime = c.time;
         },
         "missing-ground-action-end-coverage"},
        {"left the ground at the first sample",
         [](RunupCase& c) {
             // Removing the press lets the match get past the search for its command. Leaving the
             // ground at the very first sample then leaves no ground step before the boundary.
             c.analysis.evidence.forwardPress = {};
             c.analysis.airAction = "jump";
             c.analysis.needJump = true;
             c.analysis.evidence.leaveGroundTime = SampleTime(0);
         },
         "insufficient-ground-action-before-airborne-boundary"},
    };
    for (const auto& entry : cases) {
        // A new case for every entry keeps a change, such as a cleared tick interval, from leaking
        // into the entries after it.
        RunupCase c = OneStepCase();
        entry.change(c);
        const RunupEvidence runup = c.Match();
        ASSERT_FALSE(runup.reasons.empty()) << entry.name;
        EXPECT_EQ(runup.reasons.back(), entry.reason) << entry.name;
        EXPECT_EQ(runup.pattern, "unknown") << entry.name;
        EXPECT_EQ(runup.confidence, "unknown") << entry.name;
        EXPECT_TRUE(runup.matches.empty()) << entry.name;
    }
}

// Pins the measured values of the baseline curve as well as the decision. The speeds are whole
// numbers and the tick is a power of two, so sums and quotients such as 2455 / 20 = 122.75 are
// exact and can be compared with plain equality.
TEST(RunupMatching, MatchesAOneStepWithAStationaryOnset) {
    const RunupEvidence runup = OneStepCase().Match();
    EXPECT_EQ(runup.pattern, "one-step");
    EXPECT_EQ(runup.confidence, "matched");
    EXPECT_EQ(runup.reasons,
              (Reasons{kFootstepReason, kOnsetReason, "matches-development-runup-envelope",
                       "ground-braking-retained-in-whole-runup-curve"}));
    const GroundObservation& g = runup.evidence;
    EXPECT_EQ(g.gait, "running");
    EXPECT_TRUE(g.startObserved);
    EXPECT_EQ(g.startSource, "observed-stationary-input-and-motion");
    EXPECT_TRUE(g.groundPathComplete);
    EXPECT_EQ(g.groundSamples, 20u);
    EXPECT_EQ(g.estimatedVelocitySamples, 0u);
    EXPECT_EQ(g.speedSource, "ground-velocity-in-declared-post-phase");
    // With an observed onset and no motion window the analysis' own duration and path stay.
    EXPECT_EQ(g.groundDurationMs, kOneStepDurationMs);
    EXPECT_EQ(g.groundDistance, kOneStepDistance);
    EXPECT_EQ(g.peakSpeed, 200.0);
    EXPECT_EQ(g.startSpeed, 0.0);
    EXPECT_EQ(g.endSpeed, 50.0);
    EXPECT_EQ(g.meanSpeed, 122.75);
    // 195, 200, 200, 200 and 190 are within 95 % of the peak: five steps of 15.625 ms.
    EXPECT_EQ(g.longestPlateauMs, 5 * kTickMs);
    EXPECT_EQ(g.plateauFraction, 0.25);
    // The run ends at 50, far below 95 % of the peak, so no plateau touches the last step. The
    // terminal values are zero although the longest plateau is five steps.
    EXPECT_EQ(g.terminalPlateauMs, 0.0);
    EXPECT_EQ(g.terminalPlateauFraction, 0.0);
    // The forward key is held at every step of this run, yet the result is false. A terminal hold
    // is reported only along with a terminal plateau in this case, so the flag is not simply the
    // state of the key.
    EXPECT_EQ(g.terminalForwardHeld, false);
    // Counts the intervals with rising speed: from 0 to 200 there are nine, and from 200 down to
    // 50 there are eight. The two level intervals at 200 belong to neither, which makes up the
    // nineteen intervals of the run.
    EXPECT_EQ(g.acceleratingMs, 9 * kTickMs);
    EXPECT_EQ(g.brakingMs, 8 * kTickMs);
    EXPECT_FALSE(g.continuousProof.has_value());
    ASSERT_EQ(runup.matches.size(), 3u);
    EXPECT_EQ(runup.matches[0].profile, "running-one-v1");
    EXPECT_EQ(runup.matches[0].score, 1.0);
    // The best template must lead the next by at least 0.08. With a lead this large the decision
    // needs no further evidence, which is why the reasons above hold no mention of a separation
    // from an alternative.
    EXPECT_GE(runup.matches[0].score - runup.matches[1].score, 0.08);
}

TEST(RunupMatching, FindsAPressWithoutTickAtTheLastSampleBeforeIt) {
    RunupCase c = OneStepCase();
    c.analysis.evidence.forwardPress.tick.reset();
    // Half a tick after sample 4 and before sample 5. Taking the later sample would drop the first
    // step and give nineteen ground samples instead of twenty.
    c.analysis.evidence.forwardPress.time = SampleTime(kOneStepPress) + 0.5 * kTick;
    const RunupEvidence runup = c.Match();
    EXPECT_TRUE(runup.evidence.startObserved);
    EXPECT_EQ(runup.evidence.groundSamples, 20u);
    EXPECT_EQ(runup.pattern, "one-step");
}

// With an onset observed and no window, the duration and path come from the analysis, so each
// entry can set them apart from its speed curve. That makes it possible to move one feature over
// an envelope edge while the rest stay put.
TEST(RunupMatching, DecidesFromTheScoreGapAndTheBestTemplatesMisses) {
    // A run at the upper edges of the running one-step envelopes scores close to the two-step
    // template too.
    const std::vector<double> edgeSpeeds = {0,   60,  120, 180, 220, 232, 232, 232, 232, 232,
                                            220, 200, 180, 160, 140, 120, 100, 90,  80,  70};
    const struct {
        const char* name;
        // Refers to one of two named vectors, both of which outlive the table. An inline list here
        // would leave less obvious lifetimes to keep track of.
        const std::vector<double>& speeds;
        double durationMs;
        double distance;
        const char* pattern;
        const char* confidence;
        Reasons decision;
    } cases[] = {
        {"inside and far from the next template",
         kOneStepSpeeds,
         kOneStepDurationMs,
         kOneStepDistance,
         "one-step",
         "matched",
         {"matches-development-runup-envelope"}},
        {"inside, close to the next template that misses twice",
         edgeSpeeds,
         396.484375 + 31.25,
         61.81681620295049 + 8.0,
         "one-step",
         "matched",
         {"matches-development-runup-envelope",
          "joint-feature-separation-from-alternative-template"}},
        {"just outside, close to the next template",
         edgeSpeeds,
         396.484375 + 31.25,
         75.0,
         "one-step",
         "candidate",
         {"overlapping-development-template-scores"}},
        {"just outside, far from the next template",
         kOneStepSpeeds,
         450.0,
         kOneStepDistance,
         "one-step",
         "candidate",
         {"near-development-envelope-needs-confirmation"}},
        {"outside every template",
         kOneStepSpeeds,
         5000.0,
         kOneStepDistance,
         "unknown",
         "unknown",
         {"outside-calibrated-runup-templates"}},
    };
    for (const auto& entry : cases) {
        RunupCase c = OneStepCase();
        c.samples = MakeRun(kOneStepPress, entry.speeds);
        c.analysis.evidence.groundRunupMs = entry.durationMs;
        c.analysis.evidence.groundRunupDistance = entry.distance;
        const RunupEvidence runup = c.Match();
        EXPECT_EQ(runup.pattern, entry.pattern) << entry.name;
        EXPECT_EQ(runup.confidence, entry.confidence) << entry.name;
        Reasons expected{kFootstepReason, kOnsetReason};
        expected.insert(expected.end(), entry.decision.begin(), entry.decision.end());
        // The table holds a plain character pointer, and wrapping one side in std::string compares
        // the text instead of the address. Matches and candidates both keep the braking note at
        // the end, while an unknown result ends with its decision.
        if (entry.confidence != std::string("unknown")) {
            expected.push_back("ground-braking-retained-in-whole-runup-curve");
        }
        EXPECT_EQ(runup.reasons, expected) << entry.name;
        EXPECT_EQ(runup.matches.size(), 3u) << entry.name;
    }
}

// Three is the least number of steps for a speed curve. Only the count, the completeness and the
// presence of scores are checked for three steps; whether such a short curve matches a template is
// left open.
TEST(RunupMatching, ThreeGroundStepsAreEnoughAndTwoAreNot) {
    RunupCase three = OneStepCase();
    // The steps take indices 4, 5 and 6. The time and the creation time move to index 6 with them,
    // because the old time at index 23 would have no sample near it.
    three.samples = MakeRun(kOneStepPress, {0, 50, 100});
    three.time = SampleTime(kOneStepPress + 2);
    three.analysis.evidence.creationTime = three.time;
    const RunupEvidence enough = three.Match();
    EXPECT_EQ(enough.evidence.groundSamples, 3u);
    EXPECT_TRUE(enough.evidence.groundPathComplete);
    EXPECT_EQ(enough.matches.size(), 3u);

    RunupCase two = OneStepCase();
    two.samples = MakeRun(kOneStepPress, {0, 50});
    two.time = SampleTime(kOneStepPress + 1);
    two.analysis.evidence.creationTime = two.time;
    const RunupEvidence tooFew = two.Match();
    EXPECT_EQ(tooFew.reasons.back(), "insufficient-ground-speed-curve");
    EXPECT_FALSE(tooFew.evidence.groundPathComplete);
    // The stop reports zero ground samples, not two: the count is filled in only once the curve is
    // long enough, so it can't be read as the number of steps found.
    EXPECT_EQ(tooFew.evidence.groundSamples, 0u);
    EXPECT_TRUE(tooFew.matches.empty());
}

TEST(RunupMatching, EveryGroundStepMustBeStandingOnStillGround) {
    const struct {
        const char* name;
        void (*change)(NadesThrowSample&);
        // A single column serves two kinds of entry, and the check below picks the rule from the
        // confidence in the result.
        const char* outcome;  // the last reason, or the reason added to a match
    } cases[] = {
        {"duck 0.15", [](NadesThrowSample& s) { s.duckAmount = 0.15; },
         "ground-braking-retained-in-whole-runup-curve"},
        {"duck above 0.15", [](NadesThrowSample& s) { s.duckAmount = RunupMatchAbove(0.15); },
         "standing-template-has-unknown-or-mixed-ground-posture"},
        {"duck unknown", [](NadesThrowSample& s) { s.duckAmount.reset(); },
         "standing-template-has-unknown-or-mixed-ground-posture"},
        {"airborne", [](NadesThrowSample& s) { s.pawnFlags = 0u; },
         "unsupported-airborne-or-moving-support-during-runup"},
        {"moving ground", [](NadesThrowSample& s) { s.groundIsStatic = false; },
         "unsupported-airborne-or-moving-support-during-runup"},
        {"carried by a base velocity",
         [](NadesThrowSample& s) {
             // Each component is below 1, but their length is about 1.13, so the sideways limit
             // works on the length and not on each axis alone.
             s.baseVelocity = {0.8, 0.8, 0};
         },
         "unsupported-airborne-or-moving-support-during-runup"},
        {"lifted by a base velocity",
         [](NadesThrowSample& s) {
             s.baseVelocity = {0, 0, -1.5};
         },
         "unsupported-airborne-or-moving-support-during-runup"},
        {"a skipped command", [](NadesThrowSample& s) { s.commandNumber += 7; },
         "incomplete-ground-velocity-or-command-history"},
        {"another phase", [](NadesThrowSample& s) { s.phase = NadesSamplePhase::kFrameDone; },
         "incomplete-ground-velocity-or-command-history"},
        {"no velocity", [](NadesThrowSample& s) { s.velocityKnown = false; },
         "incomplete-ground-velocity-or-command-history"},
        {"ground staticity unknown",
         [](NadesThrowSample& s) {
             s.groundIsStatic.reset();
             s.groundEntityHandle.reset();
         },
         "motion-ground-support-staticity-unconfirmed"},
    };
    for (const auto& entry : cases) {
        RunupCase c = OneStepCase();
        // Sample 10 is the seventh step, at speed 150 while still accelerating. It lies well
        // inside the run, away from the still lead-in and the throw, so one bad step in the middle
        // is what decides the outcome.
        entry.change(c.samples[10]);
        const RunupEvidence runup = c.Match();
        // A stop must end on the expected reason and leave the path incomplete. A result that goes
        // on to a decision may add more reasons afterwards, so there the expected one only has to
        // be somewhere in the list.
        if (runup.confidence == "unknown") {
            EXPECT_EQ(runup.reasons.back(), entry.outcome) << entry.name;
            EXPECT_FALSE(runup.evidence.groundPathComplete) << entry.name;
        } else {
            EXPECT_EQ(runup.pattern, "one-step") << entry.name;
            EXPECT_NE(std::find(runup.reasons.begin(), runup.reasons.end(), entry.outcome),
                      runup.reasons.end())
                << entry.name;
        }
    }
}

// A step without a known velocity can still count when it carries an estimate made from positions
// up to that step. The run then matches as before, but the evidence has to say that part of the
// curve is estimated.
TEST(RunupMatching, CountsCausalVelocityEstimates) {
    RunupCase c = OneStepCase();
    NadesThrowSample& s = c.samples[10];
    const NadesThrowSample& before = c.samples[9];
    s.velocityKnown = false;
    NadesVelocityEstimate estimate;
    // Clearing velocityKnown leaves the stored velocity in place, so the estimate is the true 150
    // along x. The speed curve is thus unchanged, and the match can't be put down to a different
    // shape.
    estimate.value = s.absVelocity;
    estimate.method = "causal-position-difference";
    estimate.intervalSeconds = kTick;
    // The source range runs from sample 9 to sample 10 in time, tick and command, one tick in all.
    // It ends at the step itself and takes nothing from later samples.
    estimate.sourceStartTime = *before.serverTime;
    estimate.sourceEndTime = *s.serverTime;
    estimate.sourceStartTick = *before.serverTick;
    estimate.sourceEndTick = *s.serverTick;
    estimate.sourceStartCommand = before.commandNumber;
    estimate.sourceEndCommand = s.commandNumber;
    s.velocityEstimate = estimate;
    const RunupEvidence runup = c.Match();
    EXPECT_EQ(runup.evidence.estimatedVelocitySamples, 1u);
    // One estimated step out of twenty is enough to change the source named for the whole curve.
    EXPECT_EQ(runup.evidence.speedSource, "causal-position-difference-in-declared-phase");
    EXPECT_EQ(runup.reasons, (Reasons{kFootstepReason, kOnsetReason,
                                      "motion-velocity-includes-causal-position-estimates",
                                      "matches-development-runup-envelope",
                                      "ground-braking-retained-in-whole-runup-curve"}));
}

TEST(RunupMatching, PairsPreCommandSamplesWithTheirNextState) {
    // The same one-step taken before each command runs: every command pairs with the state of
    // the next sample, so one more sample closes the run.
    RunupCase c = OneStepCase();
    // Drops the first speed and adds 40 at the end, which shifts the curve by one sample. Five
    // still samples and twenty speeds give indices 0 to 24: command 4 takes the 25 of sample 5,
    // and command 23 takes the 40 of sample 24.
    std::vector<double> speeds(kOneStepSpeeds.begin() + 1, kOneStepSpeeds.end());
    speeds.push_back(40);
    c.samples = MakeRun(kOneStepPress + 1, speeds);
    for (NadesThrowSample& s : c.samples) {
        s.phase = NadesSamplePhase::kPreRunCommand;
    }
    const RunupEvidence runup = c.Match();
    EXPECT_EQ(runup.evidence.speedSource, "verified-next-pre-ground-velocity");
    // Twenty commands, 4 to 23, give twenty steps although there are twenty-one samples from the
    // press on. The last sample lies after the throw and serves only as the state that closes
    // command 23.
    EXPECT_EQ(runup.evidence.groundSamples, 20u);
    EXPECT_EQ(runup.evidence.startSpeed, 25.0);
    EXPECT_EQ(runup.evidence.endSpeed, 40.0);
    EXPECT_TRUE(runup.evidence.startObserved);
    EXPECT_EQ(runup.pattern, "one-step");
}

TEST(RunupMatching, AJumpRunEndsOnTheLastGroundStepBeforeLeavingIt) {
    RunupCase c = OneStepCase();
    std::vector<double> speeds = kOneStepSpeeds;
    // The three airborne speeds differ from the final ground speed of 50, so an end speed of 60
    // would reveal that a step in the air had slipped into the curve.
    speeds.insert(speeds.end(), {60, 60, 60});
    c.samples = MakeRun(kOneStepPress, speeds);
    for (std::size_t i = kOneStepEnd + 1; i < c.samples.size(); ++i) {
        c.samples[i].pawnFlags = 0u;
    }
    c.time = SampleTime(kOneStepEnd + 3);
    // Replacing the analysis also drops the duration and path set by OneStepCase, so the values
    // checked below can only come from measuring the samples.
    c.analysis = GroundRunupAnalysis(c.time, kOneStepPress);
    c.analysis.airAction = "jump";
    c.analysis.needJump = true;
    c.analysis.evidence.leaveGroundTime = SampleTime(kOneStepEnd + 1);
    // With a motion window the duration and path are measured: up to the leave-ground time.
    c.analysis.evidence.motionWindowStartTime = SampleTime(kOneStepPress);

    const RunupEvidence runup = c.Match();
    EXPECT_EQ(runup.evidence.groundSamples, 20u);
    EXPECT_EQ(runup.evidence.endSpeed, 50.0);
    // The time runs from the press at 4 to the leave-ground time at 24, twenty ticks or 312.5 ms.
    // The path stops at sample 23, the last on the ground, and so stays at 2455 / 64.
    EXPECT_EQ(runup.evidence.groundDurationMs, 20 * kTickMs);
    EXPECT_EQ(runup.evidence.groundDistance, kOneStepDistance);
    EXPECT_TRUE(runup.evidence.startObserved);
    EXPECT_EQ(runup.pattern, "one-step");
    EXPECT_EQ(runup.confidence, "matched");

    // The sample nearest the leave-ground time must be off the ground.
    c.samples[kOneStepEnd + 1].pawnFlags = kNadesPawnOnGround;
    EXPECT_EQ(c.Match().reasons.back(), "unconfirmed-ground-to-jump-end-coverage");
}

// With no press and no still lead-in, how the run began is unknown. It may still be called
// continuous when its end is a long steady run with the forward key held, something the short
// patterns do not show.
TEST(RunupMatching, EstablishesAContinuousTailWithoutAPress) {
    RunupCase c = ContinuousCase();
    // Airborne before index 5: the observed window starts at the first ground step.
    for (std::size_t i = 0; i < 5; ++i) {
        // Leaves indices 5 to 159 on the ground: 155 steps and 154 intervals, or 2406.25 ms. The
        // first ground step already moves at 175, so it can't pass for an onset.
        c.samples[i].pawnFlags = 0u;
    }
    const RunupEvidence runup = c.Match();
    EXPECT_EQ(runup.pattern, "continuous");
    EXPECT_EQ(runup.confidence, "matched");
    EXPECT_EQ(
        runup.reasons,
        (Reasons{kFootstepReason, kOnsetReason, "forward-press-precedes-observed-motion-window",
                 "observed-motion-window-is-not-a-complete-runup",
                 "continuous-terminal-steady-state-established-beyond-short-actions"}));
    const GroundObservation& g = runup.evidence;
    EXPECT_FALSE(g.startObserved);
    EXPECT_EQ(g.startSource, "observed-window-without-stationary-onset");
    EXPECT_EQ(g.groundSamples, 155u);
    EXPECT_EQ(g.groundDurationMs, 154 * kTickMs);
    EXPECT_EQ(g.peakSpeed, 245.0);
    EXPECT_EQ(g.terminalForwardHeld, true);
    // From index 7 on the speed is exactly 245, so the longest plateau reaches the last step and
    // is the terminal one too.
    EXPECT_EQ(g.terminalPlateauMs, g.longestPlateauMs);
    EXPECT_EQ(g.brakingMs, 0.0);
    EXPECT_FALSE(g.continuousProof.has_value());
    EXPECT_EQ(runup.matches[0].profile, "running-continuous-v1");

    // Coasting through the last steps without the forward key leaves the tail unproven.
    for (std::size_t i = c.samples.size() - 3; i < c.samples.size(); ++i) {
        // Only the keys change; the speeds stay at 245. The terminal plateau therefore keeps its
        // length, and the missing key alone turns the match into unknown.
        c.samples[i].buttons0 = 0;
    }
    const RunupEvidence coasting = c.Match();
    EXPECT_EQ(coasting.evidence.terminalForwardHeld, false);
    EXPECT_EQ(coasting.evidence.terminalPlateauMs, g.terminalPlateauMs);
    EXPECT_EQ(coasting.pattern, "unknown");
    EXPECT_EQ(coasting.reasons.back(), "unobserved-onset-requires-established-continuous-tail");
}

TEST(RunupMatching, APressBeforeTheMotionWindowStartsTheRunAtTheWindow) {
    RunupCase c = ContinuousCase();
    c.analysis = GroundRunupAnalysis(c.time, 0);
    c.analysis.evidence.motionWindowStartTime = SampleTime(10);
    // The first two window steps carry no velocity at all: they are trimmed.
    c.samples[10].velocityKnown = false;
    c.samples[11].velocityKnown = false;
    const RunupEvidence runup = c.Match();
    EXPECT_EQ(
        runup.reasons,
        (Reasons{kFootstepReason, kOnsetReason, "forward-press-precedes-current-motion-window",
                 "leading-unobserved-velocity-trimmed-to-continuous-window",
                 "observed-motion-window-is-not-a-complete-runup",
                 "continuous-terminal-steady-state-established-beyond-short-actions"}));
    EXPECT_FALSE(runup.evidence.startObserved);
    // The reported window start stays at the declared index 10. The cut shows only in the sample
    // count and the duration, so the two must not be derived from each other.
    EXPECT_EQ(runup.evidence.motionWindowStartTime, SampleTime(10));
    EXPECT_EQ(runup.evidence.groundSamples, 148u);
    EXPECT_EQ(runup.evidence.groundDurationMs, 147 * kTickMs);
    EXPECT_EQ(runup.pattern, "continuous");
}

TEST(RunupMatching, AnUnobservedOnsetNeedsAnEstablishedTail) {
    // The one-step without its still steps: no onset to observe, and no continuous tail.
    RunupCase c = OneStepCase();
    // A strafe key on one of the four samples before the press is enough to void the still
    // lead-in, although the player does not move. The rest of the one-step is unchanged and would
    // otherwise match.
    c.samples[2].buttons0 = kNadesButtonMoveRight;
    const RunupEvidence runup = c.Match();
    EXPECT_FALSE(runup.evidence.startObserved);
    EXPECT_EQ(runup.reasons.back(), "unobserved-onset-requires-established-continuous-tail");
    EXPECT_EQ(runup.pattern, "unknown");
    // The templates are scored and the curve measured before the missing onset decides the result.
    // The scores remain as evidence and do not mean that a pattern was accepted.
    EXPECT_EQ(runup.matches.size(), 3u);
    EXPECT_TRUE(runup.evidence.peakSpeed.has_value());
}

// Checks both layers of the result: the ordinary evidence keeps to the twenty steps in the window,
// while continuousProof describes the longer chain behind it. The pattern rests on the second
// without widening the first.
TEST(RunupMatching, ProvesAContinuousRunThatBeganBeforeTheWindow) {
    const RunupCase c = LateWindowCase();
    const RunupEvidence runup = c.Match();
    EXPECT_EQ(runup.pattern, "continuous");
    EXPECT_EQ(runup.confidence, "matched");
    EXPECT_EQ(
        runup.reasons,
        (Reasons{kFootstepReason, kOnsetReason, "forward-press-precedes-current-motion-window",
                 "observed-motion-window-is-not-a-complete-runup",
                 "continuous-only-proof-retains-completed-lateral-corrections"}));
    // The observed window alone is a short steady run.
    EXPECT_EQ(runup.evidence.groundSamples, 20u);
    ASSERT_TRUE(runup.evidence.continuousProof.has_value());
    const ContinuousRunupProof& proof = *runup.evidence.continuousProof;
    // The chain reaches back to the first moving step (index 1).
    EXPECT_EQ(proof.startTime, SampleTime(1));
    EXPECT_EQ(proof.endTime, c.time);
    // Indices 1 to 159 give 158 intervals, or 2468.75 ms. Index 0 is left out because its speed is
    // 0.
    EXPECT_EQ(proof.groundDurationMs, 158 * kTickMs);
    EXPECT_EQ(proof.directionCorrectionSamples, 5u);
    // The peak is the full horizontal speed, about 245.8 during the corrections, and not the
    // forward part, which never exceeds 245. The two kinds of speed must stay apart in the proof.
    EXPECT_DOUBLE_EQ(proof.peakSpeed, std::hypot(245.0, 20.0));
    // The chain starts during the acceleration, so its slowest forward step is the 35 of index 1.
    // The steady speed is asked of its end and not of the whole chain.
    EXPECT_EQ(proof.minForwardSpeed, 35.0);
    EXPECT_EQ(proof.maxAbsLateralSpeed, 20.0);
    EXPECT_EQ(proof.terminalForwardSpeed, 245.0);
    EXPECT_EQ(proof.terminalAbsLateralSpeed, 0.0);
    EXPECT_GE(proof.terminalPlateauFraction, 0.5);
    EXPECT_GT(proof.groundDistance, 168.92580872848973);
    EXPECT_GT(proof.meanForwardSpeed, 223.0);
}

// The proof walks back from the window one step at a time, so where a break lies matters more than
// that there is one. The corrections at 20 to 24 must be reached before the chain ends.
TEST(RunupMatching, TheContinuousOnlyProofNeedsCorrectionsAChainAndAForwardTail) {
    const struct {
        const char* name;
        void (*change)(RunupCase&);
        bool proven;
    } cases[] = {
        {"as built", [](RunupCase&) {}, true},
        {"a lateral sub-tick move instead of a key",
         [](RunupCase& c) {
             for (std::size_t i = 20; i <= 24; ++i) {
                 c.samples[i].buttons0 &= ~kNadesButtonMoveLeft;
                 c.samples[i].leftMove = 0;
             }
             // The values are the button, whether it is pressed, the moment within the tick, the
             // forward change and the left change. One such move on a single sample counts as a
             // correction, even with the key and the analog move cleared on all five.
             c.samples[22].subtickMoves.push_back({kNadesButtonMoveLeft, true, 0.5, 0, 0.5});
         },
         true},
        {"no lateral correction",
         [](RunupCase& c) {
             for (std::size_t i = 20; i <= 24; ++i) {
                 c.samples[i].buttons0 &= ~kNadesButtonMoveLeft;
                 c.samples[i].leftMove = 0;
             }
         },
         false},
        {"a lateral key inside the window",
         [](RunupCase& c) { c.samples[150].buttons0 |= kNadesButtonMoveRight; }, false},
        {"the chain breaks before the window",
         [](RunupCase& c) { c.samples[139].buttons0 |= kNadesButtonBack; }, false},
        {"the chain breaks only after the corrections",
         [](RunupCase& c) { c.samples[30].buttons0 |= kNadesButtonBack; }, false},
        {"the chain breaks before the corrections",
         [](RunupCase& c) { c.samples[10].buttons0 |= kNadesButtonBack; }, true},
        {"the ground changes in the chain",
         [](RunupCase& c) {
             for (std::size_t i = 0; i < 140; ++i) {
                 // The samples before the window now stand on another entity than those inside it.
                 // Each part is consistent alone, but a chain can't pass from one ground to the
                 // other.
                 c.samples[i].groundEntityHandle = 0x8000u;
             }
         },
         false},
        {"the last step drifts sideways",
         [](RunupCase& c) {
             // The total speed is 250, higher than before, while only 200 of it is forward.
             // Judging the last step by total speed would miss the drift.
             c.samples.back().absVelocity = {200, 150, 0};
         },
         false},
        {"no complex direction before the window",
         [](RunupCase& c) { c.analysis.evidence.priorComplexDirection = false; }, false},
        {"the chain stops at the action history start",
         [](RunupCase& c) { c.analysis.evidence.actionHistoryStartTime = SampleTime(140); }, false},
    };
    for (const auto& entry : cases) {
        RunupCase c = LateWindowCase();
        entry.change(c);
        const RunupEvidence runup = c.Match();
        EXPECT_EQ(runup.evidence.continuousProof.has_value(), entry.proven) << entry.name;
        if (entry.proven) {
            EXPECT_EQ(runup.pattern, "continuous") << entry.name;
        } else {
            EXPECT_EQ(runup.pattern, "unknown") << entry.name;
            EXPECT_EQ(runup.reasons.back(), "unobserved-onset-requires-established-continuous-tail")
                << entry.name;
        }
    }
}

TEST(RunupMatching, MeasureGroundRunupRefusesAnObservedOrEmptyWindow) {
    const RunupCase c = LateWindowCase();
    GroundObservation g = MakeGroundObservation();
    // Shows first that the plain call succeeds, since the refusals below each differ from it in
    // one point and would mean nothing if this one failed too.
    ASSERT_TRUE(MeasureGroundRunup(c.samples, c.analysis, g, 140, 140, 159, c.time));
    EXPECT_FALSE(MeasureGroundRunup(c.samples, c.analysis, g, 0, 140, 159, c.time));
    // An end before the start is an empty range, and 160 is one past the last of the 160 samples.
    // Both must be refused before any sample is read.
    EXPECT_FALSE(MeasureGroundRunup(c.samples, c.analysis, g, 140, 140, 139, c.time));
    EXPECT_FALSE(MeasureGroundRunup(c.samples, c.analysis, g, 140, 140, 160, c.time));
    g.startObserved = true;
    EXPECT_FALSE(MeasureGroundRunup(c.samples, c.analysis, g, 140, 140, 159, c.time));
    // Put back to false so that the last call fails only for its missing window. Left at true, it
    // would be refused for the observed start and prove nothing new.
    g.startObserved = false;
    ThrowTechniqueAnalysis noWindow = c.analysis;
    noWindow.evidence.motionWindowStartTime.reset();
    EXPECT_FALSE(MeasureGroundRunup(c.samples, noWindow, g, 140, 140, 159, c.time));
}

TEST(RunupStationaryOnset, ProvesFourStillStepsBeforeThePress) {
    const std::vector<NadesThrowSample> base = OneStepCase().samples;
    ASSERT_TRUE(IsStationaryBeforePress(base, kOneStepPress, std::nullopt));
    EXPECT_TRUE(IsStationaryBeforePress(base, kOneStepPress, SampleTime(0)));
    // A history that starts at sample 1 leaves just three usable samples before the press, one
    // short of the four needed. Starting exactly at sample 0 keeps all four, so the bound is
    // inclusive.
    EXPECT_FALSE(IsStationaryBeforePress(base, kOneStepPress, SampleTime(1)));
    // An index of 3 has only three samples before it, and the next two are outside the array on
    // either side. All are answered with false, so callers need not check the range first.
    EXPECT_FALSE(IsStationaryBeforePress(base, 3, std::nullopt));
    EXPECT_FALSE(IsStationaryBeforePress(base, -1, std::nullopt));
    EXPECT_FALSE(
        IsStationaryBeforePress(base, static_cast<std::int32_t>(base.size()), std::nullopt));
    // The press sample itself moves: a press one step later has no still lead-in.
    EXPECT_FALSE(IsStationaryBeforePress(base, kOneStepPress + 1, std::nullopt));

    const struct {
        const char* name;
        void (*change)(NadesThrowSample&);
        bool still;
    } cases[] = {
        {"jump key held", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonJump; }, true},
        {"forward key held", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonForward; }, false},
        {"back key held", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonBack; }, false},
        {"move-right key held", [](NadesThrowSample& s) { s.buttons0 = kNadesButtonMoveRight; },
         false},
        {"forward move 0.01", [](NadesThrowSample& s) { s.forwardMove = 0.01; }, true},
        {"left move beyond 0.01", [](NadesThrowSample& s) { s.leftMove = -0.02; }, false},
        {"duck 0.15", [](NadesThrowSample& s) { s.duckAmount = 0.15; }, true},
        {"duck above 0.15", [](NadesThrowSample& s) { s.duckAmount = RunupMatchAbove(0.15); },
         false},
        {"duck unknown", [](NadesThrowSample& s) { s.duckAmount.reset(); }, false},
        {"speed 1.0",
         [](NadesThrowSample& s) {
             // Sideways and vertical speed are each exactly 1.0, while their combined length is
             // about 1.41. The case passes because the two are limited separately and both limits
             // are inclusive.
             s.absVelocity = {0, -1.0, 1.0};
         },
         true},
        {"speed above 1.0",
         [](NadesThrowSample& s) {
             // Each axis is below 1.0, but the horizontal length is about 1.06, so the limit
             // applies to the length in the plane.
             s.absVelocity = {0.8, 0.7, 0};
         },
         false},
        {"vertical speed above 1.0",
         [](NadesThrowSample& s) {
             s.absVelocity = {0, 0, 1.5};
         },
         false},
        {"base velocity 1.0 up",
         [](NadesThrowSample& s) {
             s.baseVelocity = {0, 0, 1.0};
         },
         true},
        {"base velocity above 1.0",
         [](NadesThrowSample& s) {
             s.baseVelocity = {0.8, 0.7, 0};
         },
         false},
        {"0.25 from the last still position",
         [](NadesThrowSample& s) {
             // As with speed, the horizontal and the vertical offset each have their own inclusive
             // limit of 0.25. Small drift is tolerated, but a slow slide made of steps below the
             // speed limit is not.
             s.position = {0, 0.25, -0.25};
         },
         true},
        {"further than 0.25 sideways",
         [](NadesThrowSample& s) {
             s.position = {0, 0.26, 0};
         },
         false},
        {"further than 0.25 up",
         [](NadesThrowSample& s) {
             s.position = {0, 0, 0.26};
         },
         false},
        {"ground staticity unknown",
         [](NadesThrowSample& s) {
             // Unknown support is accepted here and only ground known to move is refused.
             // IsContinuousForwardStep is stricter: there, an unknown ground fails the step.
             s.groundIsStatic.reset();
             s.groundEntityHandle.reset();
         },
         true},
        {"moving ground", [](NadesThrowSample& s) { s.groundIsStatic = false; }, false},
        {"airborne", [](NadesThrowSample& s) { s.pawnFlags = 0u; }, false},
        {"a skipped command", [](NadesThrowSample& s) { s.commandNumber += 2; }, false},
        {"no velocity", [](NadesThrowSample& s) { s.velocityKnown = false; }, false},
    };
    for (const auto& entry : cases) {
        std::vector<NadesThrowSample> samples = base;
        // Sample 1 is one of the inner still samples, so each entry shows that the rule covers the
        // whole lead-in and not just the sample next to the press.
        entry.change(samples[1]);
        EXPECT_EQ(IsStationaryBeforePress(samples, kOneStepPress, std::nullopt), entry.still)
            << entry.name;
    }
}

// A step is judged by its place: sample 1 is before the window when the window starts at 5, and
// inside it when it starts at 1. Lateral input is noted in the first case and refuses the step in
// the second.
TEST(RunupContinuousForwardStep, HoldsForwardAndKeepsLateralInputBeforeTheWindow) {
    constexpr std::int32_t kBeforeWindow = 5;  // window start after the step
    constexpr std::int32_t kInWindow = 1;      // window start at the step
    const struct {
        const char* name;
        void (*change)(NadesThrowSample&);
        std::int32_t window;
        bool walking;
        bool forward;
        bool lateral;
    } cases[] = {
        {"a plain forward step", [](NadesThrowSample&) {}, kInWindow, false, true, false},
        {"lateral key before the window",
         [](NadesThrowSample& s) {
             s.buttons0 |= kNadesButtonMoveLeft;
             s.leftMove = 0.5;
         },
         kBeforeWindow, false, true, true},
        {"lateral key in the window",
         [](NadesThrowSample& s) { s.buttons0 |= kNadesButtonMoveLeft; }, kInWindow, false, false,
         false},
        {"lateral move without a key", [](NadesThrowSample& s) { s.leftMove = 0.5; }, kBeforeWindow,
         false, false, false},
        {"lateral sub-tick move before the window",
         [](NadesThrowSample& s) {
             // The walk through sub-tick moves counts a strafe press as lateral input even when
             // the sample's own buttons and left move show none.
             s.subtickMoves.push_back({kNadesButtonMoveRight, true, 0.5, 0, -0.5});
         },
         kBeforeWindow, false, true, true},
        {"lateral sub-tick move in the window",
         [](NadesThrowSample& s) {
             // A release counts as lateral input just as a press does, and it refuses the step
             // inside the window with no left change at all.
             s.subtickMoves.push_back({kNadesButtonMoveRight, false, 0.5, 0, 0});
         },
         kInWindow, false, false, false},
        {"sub-tick left change without lateral input",
         [](NadesThrowSample& s) {
             // A left change with no strafe button behind it has no input to explain it. Being
             // before the window does not help, just as for the analog left move without a key.
             s.subtickMoves.push_back({0, true, 0.5, 0, 0.5});
         },
         kBeforeWindow, false, false, false},
        {"no forward key", [](NadesThrowSample& s) { s.buttons0 = 0; }, kInWindow, false, false,
         false},
        {"back key too", [](NadesThrowSample& s) { s.buttons0 |= kNadesButtonBack; }, kInWindow,
         false, false, false},
        {"walk key while running", [](NadesThrowSample& s) { s.buttons0 |= kNadesButtonSpeed; },
         kInWindow, false, false, false},
        {"walk key while walking", [](NadesThrowSample& s) { s.buttons0 |= kNadesButtonSpeed; },
         kInWindow, true, true, false},
        {"no walk key while walking", [](NadesThrowSample&) {}, kInWindow, true, false, false},
        {"forward move backwards", [](NadesThrowSample& s) { s.forwardMove = -0.02; }, kInWindow,
         false, false, false},
        {"sub-tick at -0.125 and 1.125",
         [](NadesThrowSample& s) {
             // Pressing forward again in a sub-tick does no harm, and moments slightly outside the
             // tick are accepted up to and including -0.125 and 1.125. The next entry, at 1.13,
             // lies just past that range.
             s.subtickMoves.push_back({kNadesButtonForward, true, -0.125, 0, 0});
             s.subtickMoves.push_back({kNadesButtonForward, true, 1.125, 0, 0});
         },
         kInWindow, false, true, false},
        {"sub-tick past 1.125",
         [](NadesThrowSample& s) {
             s.subtickMoves.push_back({0, true, 1.13, 0, 0});
         },
         kInWindow, false, false, false},
        {"forward released in a sub-tick",
         [](NadesThrowSample& s) {
             // The sample's buttons still show forward as held, but a release part way through the
             // tick means it was not held throughout, so the step is refused.
             s.subtickMoves.push_back({kNadesButtonForward, false, 0.5, 0, 0});
         },
         kInWindow, false, false, false},
        {"back in a sub-tick",
         [](NadesThrowSample& s) {
             s.subtickMoves.push_back({kNadesButtonBack, true, 0.5, 0, 0});
         },
         kInWindow, false, false, false},
        {"walk key in a sub-tick",
         [](NadesThrowSample& s) {
             // Any change of the walk key within the tick refuses the step, a release included,
             // because the gait would not be the same for the whole step.
             s.subtickMoves.push_back({kNadesButtonSpeed, false, 0.5, 0, 0});
         },
         kInWindow, false, false, false},
        {"sub-tick forward change backwards",
         [](NadesThrowSample& s) {
             s.subtickMoves.push_back({0, true, 0.5, -0.02, 0});
         },
         kInWindow, false, false, false},
        {"ground staticity unknown", [](NadesThrowSample& s) { s.groundIsStatic.reset(); },
         kInWindow, false, false, false},
        {"no ground handle", [](NadesThrowSample& s) { s.groundEntityHandle.reset(); }, kInWindow,
         false, false, false},
        {"duck 0.15", [](NadesThrowSample& s) { s.duckAmount = 0.15; }, kInWindow, false, true,
         false},
        {"duck above 0.15", [](NadesThrowSample& s) { s.duckAmount = RunupMatchAbove(0.15); },
         kInWindow, false, false, false},
        {"moving base",
         [](NadesThrowSample& s) {
             s.baseVelocity = {2, 0, 0};
         },
         kInWindow, false, false, false},
        {"view unknown", [](NadesThrowSample& s) { s.viewKnown = false; }, kInWindow, false, false,
         false},
        {"view not finite", [](NadesThrowSample& s) { s.viewAngles.pitch = std::nan(""); },
         kInWindow, false, false, false},
        {"looking back", [](NadesThrowSample& s) { s.viewAngles.yaw = 180; }, kInWindow, false,
         false, false},
        {"airborne", [](NadesThrowSample& s) { s.pawnFlags = 0u; }, kInWindow, false, false, false},
    };
    for (const auto& entry : cases) {
        std::vector<NadesThrowSample> samples = MakeRun(0, {245, 245, 245}, false);
        entry.change(samples[1]);
        // Made anew for each entry with an empty commandSample and lateral false, so the checks
        // below can tell that a refused step left both outputs untouched or cleared.
        RunupStepObservation step;
        bool lateral = false;
        EXPECT_EQ(IsContinuousForwardStep(samples, 1, entry.window, entry.walking, step, lateral),
                  entry.forward)
            << entry.name;
        EXPECT_EQ(lateral, entry.lateral) << entry.name;
        // These samples are taken after their command, so an accepted step must point to the
        // sample itself. A refused one must yield no sample, so a caller can't go on with a step
        // that failed.
        EXPECT_EQ(step.commandSample, entry.forward ? &samples[1] : nullptr) << entry.name;
    }
}

}  // namespace
}  // namespace vorelix::nades
