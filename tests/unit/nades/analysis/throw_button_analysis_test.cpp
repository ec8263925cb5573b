// The attack button analysis over hand-made 64 Hz samples: press, hold and release cycles from
// sub-tick moves and from changed button words, the release chosen by the grenade's throw time,
// the throw strength and its range, and every reason and conflict the cycles can carry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/throw_button_analysis.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_action_samples.h"

namespace vorelix::nades::button_analysis_tests {
namespace {

using action_samples::AddSubtick;
using action_samples::HoldButtons;
using action_samples::RunTime;
using action_samples::SetGrenade;
using test_samples::kTick;
using test_samples::MakeSampleRun;
using ButtonReasonList = std::vector<std::string>;

// The literals in the last test tie these masks to bits: 0x1 is named "left", 0x800 "right" and
// 0x801 "both".
constexpr std::uint64_t kLeftButton = kNadesButtonAttack;
constexpr std::uint64_t kRightButton = kNadesButtonAttack2;
constexpr std::uint64_t kBothButtons = kNadesAttackButtons;
// Serves as an invalid sub-tick moment, strength and creation time. NaN compares unequal to
// everything, itself included, so it can be an input here but not an expected value in EXPECT_EQ.
constexpr double kButtonNan = std::numeric_limits<double>::quiet_NaN();

// Starts from a fresh result on each call, because AnalyzeThrowButtons fills in an object passed
// to it. Evidence, strength and button name from one table case therefore cannot leak into the
// next.
ThrowTechniqueAnalysis RunButtonAnalysis(const std::vector<NadesThrowSample>& samples,
                                         double creationTime,
                                         const ThrowAnalysisOptions& options = {}) {
    ThrowTechniqueAnalysis analysis;
    AnalyzeThrowButtons(analysis, samples, creationTime, options);
    return analysis;
}

// Presses every bit of `bits` with its own sub-tick move at `when` in sample `index`.
void PressEach(std::vector<NadesThrowSample>& samples, std::int32_t index, std::uint64_t bits,
               bool pressed, double when) {
    // The order is fixed, left before right, and each button gets its own move, so a dual press
    // yields two transitions even when both share one moment. Bits other than these two are
    // ignored.
    for (const std::uint64_t bit : {kLeftButton, kRightButton}) {
        if ((bits & bit) != 0) {
            AddSubtick(samples, index, bit, pressed, when);
        }
    }
}

// Builds the edge a test expects. The tick and fraction are not derived from `time`, so callers
// must keep the three in step, as with RunTime(6) + 0.5 * kTick, 1006 and 0.5. Only the relative
// time is computed, in milliseconds and negative before the creation: 1.5 ticks before it is
// -23.4375 ms at 64 Hz.
ObservedTimePoint EdgePoint(double time, std::int64_t tick, double fraction, const char* precision,
                            double creationTime) {
    return ObservedTimePoint{time, tick, fraction, (time - creationTime) * 1000.0, precision, true};
}

TEST(ThrowButtonAnalysis, LeftClickWithSubtickEdgesAssociatedWithTheGrenadeThrowTime) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(10);
    // The range is inclusive, so the word shows the button in samples 2 to 5. The press move
    // belongs in the first sample with the bit and the release move in sample 6, the first without
    // it; otherwise moves and words would disagree.
    HoldButtons(samples, 2, 5, kLeftButton);
    AddSubtick(samples, 2, kLeftButton, true, 0.25);
    AddSubtick(samples, 6, kLeftButton, false, 0.5);
    const double throwTime = RunTime(6) + 0.5 * kTick;
    // The values are out of order and all differ from the 0.5 seen after the release. Taking the
    // first, last, smallest or largest held value as the throw strength would fail the check
    // below.
    const double heldStrengths[] = {0.2, 0.4, 0.8, 0.6};
    // Samples 2 to 5 map to entries 0 to 3. A throw time of 0.0 with the pin pulled marks a
    // grenade still in hand, not a throw.
    for (int i = 2; i <= 5; ++i) {
        SetGrenade(samples, i, true, 0.0, heldStrengths[i - 2]);
    }
    // Three samples repeat the same throw time and strength. The strength sample expected below is
    // sample 6, so the earliest one that matches the release has to win.
    for (int i = 6; i <= 8; ++i) {
        SetGrenade(samples, i, false, throwTime, 0.5);
    }
    const double x = RunTime(8);

    const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, x);
    const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
    const ObservedTimePoint press = EdgePoint(RunTime(2) + 0.25 * kTick, 1002, 0.25, "subtick", x);
    const ObservedTimePoint release = EdgePoint(throwTime, 1006, 0.5, "subtick", x);
    // The last two fields are the buttons held before and after the edge, so the mask goes from
    // nothing to left and back to nothing.
    const std::vector<ButtonTransition> transitions = {
        {press, kLeftButton, true, 0, kLeftButton}, {release, kLeftButton, false, kLeftButton, 0}};
    EXPECT_EQ(evidence.transitions, transitions);
    EXPECT_EQ(evidence.firstReleaseEdge, release);
    EXPECT_EQ(evidence.releaseEdge, release);
    // The release lies at 6.5 and the creation at 8, in ticks from sample 0, which gives -1.5
    // ticks.
    EXPECT_DOUBLE_EQ(release.relativeMs, -1.5 * kTick * 1000.0);
    EXPECT_EQ(evidence.heldButtonsBeforeRelease, kLeftButton);
    EXPECT_EQ(evidence.inputButton, "left");
    // The strength does not name a button, even though one was observed; the button name comes
    // from the input alone, as the last reason below also says.
    EXPECT_EQ(evidence.strengthButton, "unknown");
    EXPECT_TRUE(evidence.inputComplete);
    EXPECT_FALSE(evidence.buttonsChangedWhileHeld);
    EXPECT_FALSE(evidence.staggeredRelease);
    EXPECT_EQ(evidence.source, "input-with-raw-grenade-time");
    EXPECT_EQ(evidence.engineThrowTime, throwTime);
    // The association sample gives the strength; the range spans the held observations too.
    EXPECT_EQ(analysis.throwStrength, 0.5);
    // This is the time of the sample that carried the observation, not the release moment, which
    // is half a tick later.
    EXPECT_EQ(evidence.strengthSampleTime, RunTime(6));
    EXPECT_EQ(evidence.pinPulledAtStrength, false);
    EXPECT_EQ(evidence.strengthMin, 0.2);
    EXPECT_EQ(evidence.strengthMax, 0.8);
    EXPECT_TRUE(evidence.conflicts.empty());
    // The lists are compared element by element, so the order in which reasons are added is part
    // of what is checked, here and in the tables below.
    EXPECT_EQ(evidence.reasons,
              (ButtonReasonList{"button-combination-from-observed-release-input",
                                "active-weapon-identity-not-recorded",
                                "strength-is-a-phase-labelled-observation-not-a-button-"
                                "proof"}));
    EXPECT_EQ(analysis.mouseButton, "left");
}

// Without sub-tick moves an edge can only be placed on a tick: the press at sample 2, the first
// whose word has the bit, and the release at sample 6, the first without it. Both get fraction 0
// and precision "tick".
TEST(ThrowButtonAnalysis, ButtonWordChangesGiveTickEdgesForEitherButton) {
    for (const std::uint64_t bits : {kLeftButton, kRightButton}) {
        std::vector<NadesThrowSample> samples = MakeSampleRun(10);
        HoldButtons(samples, 2, 5, bits);
        const double x = RunTime(8);
        const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, x);
        const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
        const std::vector<ButtonTransition> transitions = {
            {EdgePoint(RunTime(2), 1002, 0.0, "tick", x), bits, true, 0, bits},
            {EdgePoint(RunTime(6), 1006, 0.0, "tick", x), bits, false, bits, 0}};
        EXPECT_EQ(evidence.transitions, transitions);
        EXPECT_EQ(evidence.releaseEdge, transitions[1].edge);
        EXPECT_EQ(evidence.source, "input-only");
        // No grenade is observed in this run, so there is no strength, yet the button is still
        // named because that needs only the input.
        EXPECT_FALSE(analysis.throwStrength.has_value());
        EXPECT_EQ(analysis.mouseButton, bits == kLeftButton ? "left" : "right");
    }
}

// The right button goes up at 6.25 and the left at 7.5, so the two releases are 1.25 ticks apart.
// The cycle stays open until the last button is up, which is why the first release and the final
// release are separate fields.
TEST(ThrowButtonAnalysis, StaggeredDualReleaseKeepsBothEdges) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(10);
    HoldButtons(samples, 2, 5, kBothButtons);
    // Sample 6 still shows left alone, which agrees with the right button's release move in it.
    // Sample 7 shows neither button, matching the left release there.
    HoldButtons(samples, 6, 6, kLeftButton);
    PressEach(samples, 2, kBothButtons, true, 0.5);
    AddSubtick(samples, 6, kRightButton, false, 0.25);
    AddSubtick(samples, 7, kLeftButton, false, 0.5);
    const double x = RunTime(8);

    const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, x);
    const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
    EXPECT_TRUE(evidence.staggeredRelease);
    EXPECT_TRUE(evidence.buttonsChangedWhileHeld);
    // The held mask is taken before the first release edge. Taken before the last one it would
    // hold only left, and the throw would look like a left click.
    EXPECT_EQ(evidence.heldButtonsBeforeRelease, kBothButtons);
    EXPECT_EQ(evidence.inputButton, "both");
    EXPECT_EQ(evidence.firstReleaseEdge,
              EdgePoint(RunTime(6) + 0.25 * kTick, 1006, 0.25, "subtick", x));
    EXPECT_EQ(evidence.releaseEdge, EdgePoint(RunTime(7) + 0.5 * kTick, 1007, 0.5, "subtick", x));
    ASSERT_EQ(evidence.transitions.size(), 4u);
    // The two presses form one group: both see nothing held before and both held after.
    EXPECT_EQ(evidence.transitions[0].before, 0u);
    EXPECT_EQ(evidence.transitions[1].after, kBothButtons);
    // The releases happen at different moments, so unlike the presses they form separate groups,
    // and the mask after the right release still contains left.
    EXPECT_EQ(evidence.transitions[2].before, kBothButtons);
    EXPECT_EQ(evidence.transitions[2].after, kLeftButton);
    EXPECT_TRUE(evidence.conflicts.empty());
    EXPECT_EQ(evidence.reasons, (ButtonReasonList{"observed-held-dual-button-release",
                                                  "staggered-dual-button-release",
                                                  "button-combination-from-observed-release-input",
                                                  "active-weapon-identity-not-recorded",
                                                  "no-associated-grenade-strength-observation"}));
    EXPECT_EQ(analysis.mouseButton, "both");
}

// Changes only the previous creation time and leaves the other options at their defaults.
ThrowAnalysisOptions OptionsAfterPreviousCreation(double previousCreationTime) {
    ThrowAnalysisOptions options;
    options.previousCreationTime = previousCreationTime;
    return options;
}

// The reasons every chosen, complete cycle ends with when no grenade was observed.
ButtonReasonList WithClosingReasons(ButtonReasonList leading) {
    // Appends after the leading reasons, since the comparison depends on order. The list is taken
    // by value, so the caller's argument stays unchanged.
    for (const char* reason :
         {"button-combination-from-observed-release-input", "active-weapon-identity-not-recorded",
          "no-associated-grenade-strength-observation"}) {
        leading.emplace_back(reason);
    }
    return leading;
}

// The reasons of a chosen cycle whose input had a gap or an invalid sub-tick move.
ButtonReasonList WithGapReasons() {
    // Differs from the closing reasons above only in the last entry: across a gap the report is
    // that a grenade observation was not associated, rather than that none was found.
    return {"button-combination-from-observed-release-input", "active-weapon-identity-not-recorded",
            "grenade-observation-not-associated-across-input-gap"};
}

// Each case starts from a run without button input, marks one input pattern and checks conflicts,
// reasons and the final name together. In this table a conflict always goes with "unknown", while
// reasons alone can still accompany a named button.
TEST(ThrowButtonAnalysis, ReasonsAndConflictsOfTheChosenCycle) {
    struct Case {
        const char* name;
        std::function<void(std::vector<NadesThrowSample>&)> build;
        ThrowAnalysisOptions options;
        ButtonReasonList conflicts;
        ButtonReasonList reasons;
        const char* mouseButton;
    };
    const Case cases[] = {
        {"dual hold seen in several samples",
         [](auto& s) {
             // Samples 2 to 5 all show both buttons and both go up at 6.5, so the dual hold is
             // established and the release is not staggered.
             HoldButtons(s, 2, 5, kBothButtons);
             PressEach(s, 2, kBothButtons, true, 0.5);
             PressEach(s, 6, kBothButtons, false, 0.5);
         },
         {},
         {},
         WithClosingReasons({"observed-held-dual-button-release"}),
         "both"},
        {"dual hold seen in one sample only",
         [](auto& s) {
             // The edges alone would describe a dual click, but only sample 5 shows both buttons
             // held. One sighting does not establish the hold, so the name falls back to
             // "unknown".
             HoldButtons(s, 5, 5, kBothButtons);
             PressEach(s, 5, kBothButtons, true, 0.5);
             PressEach(s, 6, kBothButtons, false, 0.5);
         },
         {},
         {"dual-button-hold-not-established-before-release"},
         WithClosingReasons({}),
         "unknown"},
        {"second button pressed while the first is held",
         [](auto& s) {
             // Left is pressed at 2.5 and right joins at 4.5, before any release. This is one
             // cycle whose combination grows, so it adds a reason rather than a conflict.
             HoldButtons(s, 2, 3, kLeftButton);
             HoldButtons(s, 4, 6, kBothButtons);
             AddSubtick(s, 2, kLeftButton, true, 0.5);
             AddSubtick(s, 4, kRightButton, true, 0.5);
             PressEach(s, 7, kBothButtons, false, 0.5);
         },
         {},
         {},
         WithClosingReasons(
             {"initial-button-combination-built-in-sequence", "observed-held-dual-button-release"}),
         "both"},
        {"button pressed again after the release began",
         [](auto& s) {
             // Right goes up at 5.5 and down again at 6.5 while left stays held, so the cycle does
             // not end in between. The last release is at 8.5, and the new press after the first
             // release makes the combination ambiguous.
             HoldButtons(s, 2, 4, kBothButtons);
             HoldButtons(s, 5, 5, kLeftButton);
             HoldButtons(s, 6, 7, kBothButtons);
             PressEach(s, 2, kBothButtons, true, 0.5);
             AddSubtick(s, 5, kRightButton, false, 0.5);
             AddSubtick(s, 6, kRightButton, true, 0.5);
             PressEach(s, 8, kBothButtons, false, 0.5);
         },
         {},
         {"button-pressed-after-release-started"},
         WithClosingReasons({"observed-held-dual-button-release", "staggered-dual-button-release"}),
         "unknown"},
        {"release and press of one button at the same moment",
         [](auto& s) {
             // Both moves of sample 6 carry the moment 0.5, so their times cannot tell which came
             // first. The word has lost the bit in sample 6, which still leaves a release to
             // report.
             HoldButtons(s, 2, 5, kLeftButton);
             AddSubtick(s, 6, kLeftButton, false, 0.5);
             AddSubtick(s, 6, kLeftButton, true, 0.5);
         },
         {},
         {"opposing-button-edges-at-same-time"},
         WithClosingReasons({}),
         "unknown"},
        {"sub-tick press the button word does not show",
         [](auto& s) {
             // The right press at 4.5 never appears in a button word, as samples 4 and 5 show left
             // only. The move still counts as a press, hence the "built in sequence" reason beside
             // the conflict.
             HoldButtons(s, 2, 5, kLeftButton);
             AddSubtick(s, 4, kRightButton, true, 0.5);
         },
         {},
         {"button-aggregate-subtick-conflict"},
         WithClosingReasons({"initial-button-combination-built-in-sequence"}),
         "unknown"},
        {"attack sub-tick move with an invalid when",
         [](auto& s) {
             // One moment lies beyond the tick, at 1.2, and the other is NaN. The two bad moves
             // produce a single conflict entry, and the input then counts as having a gap although
             // every sample is known.
             HoldButtons(s, 2, 5, kLeftButton);
             AddSubtick(s, 4, kLeftButton, true, 1.2);
             AddSubtick(s, 5, kLeftButton, true, kButtonNan);
         },
         {},
         {"invalid-button-subtick"},
         WithGapReasons(),
         "unknown"},
        {"input gap between press and release restarts the cycle",
         [](auto& s) {
             // The press at 2 lies before the unknown sample 4 and must not be joined to the
             // release at 6, because the button could have changed unseen. What remains is a
             // release without a press.
             HoldButtons(s, 2, 5, kLeftButton);
             s[4].inputKnown = false;
         },
         {},
         {"missing-button-press-boundary"},
         WithClosingReasons({}),
         "unknown"},
        {"input gap after the release",
         [](auto& s) {
             // The release at 6 is complete, but sample 8 is unknown and lies before the creation
             // at 10. Another click could hide there, so the release is reported without naming a
             // button.
             HoldButtons(s, 2, 5, kLeftButton);
             s[8].inputKnown = false;
         },
         {},
         {"incomplete-button-input"},
         WithGapReasons(),
         "unknown"},
        {"held from the first sample, pin seen pulled twice with the same buttons",
         [](auto& s) {
             // The bit is set from sample 0, so no press edge exists. Two sightings of a pulled
             // pin with the same buttons, in samples 4 and 5, take the place of that edge.
             HoldButtons(s, 0, 5, kLeftButton);
             SetGrenade(s, 4, true, std::nullopt, std::nullopt);
             SetGrenade(s, 5, true, std::nullopt, std::nullopt);
         },
         {},
         {},
         WithClosingReasons({"press-before-history-observed-held-grenade-release"}),
         "left"},
        {"held from the first sample, pin seen pulled once",
         [](auto& s) {
             // The same hold with a single pin sighting is not enough, and the missing press
             // becomes a conflict.
             HoldButtons(s, 0, 5, kLeftButton);
             SetGrenade(s, 5, true, std::nullopt, std::nullopt);
         },
         {},
         {"missing-button-press-boundary"},
         WithClosingReasons({}),
         "unknown"},
        {"held across the previous throw's creation",
         [](auto& s) {
             // The press at 1 comes before the previous creation at 2, so it cannot serve as this
             // throw's press. The pin sightings in samples 3 and 4 come after that creation and
             // support the hold in its place.
             HoldButtons(s, 1, 5, kLeftButton);
             SetGrenade(s, 3, true, std::nullopt, std::nullopt);
             SetGrenade(s, 4, true, std::nullopt, std::nullopt);
         },
         OptionsAfterPreviousCreation(RunTime(2)),
         {},
         WithClosingReasons({"press-before-history-observed-held-grenade-release"}),
         "left"},
        {"pin seen pulled and then released during the dual hold",
         [](auto& s) {
             // Both buttons are seen in four samples, but the pin is already released in sample 5,
             // ahead of the button release at 6.5. The dual hold then no longer counts as
             // established up to the release.
             HoldButtons(s, 2, 5, kBothButtons);
             PressEach(s, 2, kBothButtons, true, 0.5);
             PressEach(s, 6, kBothButtons, false, 0.5);
             for (int i = 2; i <= 4; ++i) {
                 SetGrenade(s, i, true, std::nullopt, std::nullopt);
             }
             SetGrenade(s, 5, false, std::nullopt, std::nullopt);
         },
         {},
         {"grenade-pin-ended-before-dual-release",
          "dual-button-hold-not-established-before-release"},
         WithClosingReasons({}),
         "unknown"},
        {"press and release in one moment with nothing held",
         [](auto& s) {
             // No button word ever shows the button, and the press and release coincide. Unlike
             // the same clash during a hold, this forms no cycle, so it gives a reason and no
             // conflict.
             AddSubtick(s, 3, kLeftButton, true, 0.5);
             AddSubtick(s, 3, kLeftButton, false, 0.5);
         },
         {},
         {},
         {"missing-complete-throw-button-release"},
         "unknown"},
        {"button still held at the creation",
         [](auto& s) { HoldButtons(s, 2, 11, kLeftButton); },
         {},
         {},
         {"missing-complete-throw-button-release"},
         "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve samples give the valid indices 0 to 11. The creation below is at sample 10, so a
        // builder can also mark input after it.
        std::vector<NadesThrowSample> samples = MakeSampleRun(12);
        c.build(samples);
        const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, RunTime(10), c.options);
        EXPECT_EQ(analysis.buttonEvidence.conflicts, c.conflicts);
        EXPECT_EQ(analysis.buttonEvidence.reasons, c.reasons);
        EXPECT_EQ(analysis.mouseButton, c.mouseButton);
    }
}

// Samples 2 to 5 offer a valid strength of 0.7, and the click at 2 to 6 is whole. The unknown
// sample 8, before the creation, is enough to keep that strength from being used.
TEST(ThrowButtonAnalysis, InputGapsAndInvalidMovesLeaveTheStrengthUnset) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(12);
    HoldButtons(samples, 2, 5, kLeftButton);
    for (int i = 2; i <= 5; ++i) {
        SetGrenade(samples, i, true, std::nullopt, 0.7);
    }
    samples[8].inputKnown = false;
    const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, RunTime(10));
    EXPECT_FALSE(analysis.buttonEvidence.inputComplete);
    EXPECT_FALSE(analysis.throwStrength.has_value());
    EXPECT_FALSE(analysis.buttonEvidence.strengthSampleTime.has_value());
    EXPECT_EQ(analysis.buttonEvidence.source, "input-only");
    EXPECT_EQ(analysis.mouseButton, "unknown");
}

// The creation time must fit the samples' clock before any button is looked at. The run ends at
// sample 11, so a creation 1.0099 ticks later is accepted and one 1.0101 ticks later is not. The
// accepted case gets a different reason, about the missing release, because no button is ever
// pressed.
TEST(ThrowButtonAnalysis, CreationClockAndMissingInput) {
    const std::vector<NadesThrowSample> run = MakeSampleRun(12);
    const double nan = kButtonNan;
    struct Case {
        const char* name;
        std::vector<NadesThrowSample> samples;
        double creationTime;
        ButtonReasonList reasons;
    };
    // A copy is changed, so the other cases keep their tick intervals.
    std::vector<NadesThrowSample> untimed = run;
    for (NadesThrowSample& sample : untimed) {
        sample.tickInterval.reset();
    }
    const Case cases[] = {
        {"no samples", {}, RunTime(10), {"missing-creation-time-or-samples"}},
        {"creation time not finite", run, nan, {"missing-creation-time-or-samples"}},
        {"creation time after the last sample by more than 1.01 ticks",
         run,
         RunTime(11) + 1.0101 * kTick,
         {"missing-creation-clock"}},
        {"creation time before every sample", run, RunTime(0) - kTick, {"missing-creation-clock"}},
        {"no sample with a tick interval", untimed, RunTime(10), {"missing-creation-clock"}},
        {"creation time just within 1.01 ticks of the last sample",
         run,
         RunTime(11) + 1.0099 * kTick,
         {"missing-complete-throw-button-release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(c.samples, c.creationTime);
        EXPECT_EQ(analysis.buttonEvidence.reasons, c.reasons);
        EXPECT_TRUE(analysis.buttonEvidence.transitions.empty());
        EXPECT_EQ(analysis.buttonEvidence.source, "unknown");
    }
}

// With several clicks before the creation, a grenade throw time near a release picks the cycle.
// Without such a match the latest complete release is used, but the choice is recorded as a
// conflict and the button is not named.
TEST(ThrowButtonAnalysis, ReleaseChosenByTheGrenadeThrowTime) {
    // Two clicks: pressed at 1 and released at 3, pressed at 5 and released at 7.
    struct Case {
        const char* name;
        std::function<void(std::vector<NadesThrowSample>&)> mark;
        double releaseTime;
        ButtonReasonList conflicts;
        const char* source;
    };
    // The matching is not exact: a throw time half a tick after the release at 7 is accepted,
    // while one 1.5 ticks before the release at 3 is not. A pulled pin or a zero time also rules
    // out a match.
    const Case cases[] = {
        {"only the first release has a throw time",
         [](auto& s) { SetGrenade(s, 3, false, RunTime(3), 0.4); },
         RunTime(3),
         {},
         "input-with-raw-grenade-time"},
        {"only the second release has a throw time",
         [](auto& s) { SetGrenade(s, 8, false, RunTime(7) + 0.5 * kTick, 0.4); },
         RunTime(7),
         {},
         "input-with-raw-grenade-time"},
        {"a throw time more than a tick before the release",
         [](auto& s) { SetGrenade(s, 3, false, RunTime(3) - 1.5 * kTick, 0.4); },
         RunTime(7),
         {"multiple-releases-without-grenade-time-association"},
         "input-only"},
        {"a throw time while the pin is still pulled",
         [](auto& s) { SetGrenade(s, 3, true, RunTime(3), 0.4); },
         RunTime(7),
         {"multiple-releases-without-grenade-time-association"},
         "input-only"},
        {"a throw time of zero",
         [](auto& s) { SetGrenade(s, 3, false, 0.0, 0.4); },
         RunTime(7),
         {"multiple-releases-without-grenade-time-association"},
         "input-only"},
        {"no throw time",
         [](auto&) {},
         RunTime(7),
         {"multiple-releases-without-grenade-time-association"},
         "input-only"},
        {"no throw time and a later press still held",
         [](auto& s) { HoldButtons(s, 9, 11, kLeftButton); },
         RunTime(7),
         {"later-attack-without-grenade-time-association",
          "multiple-releases-without-grenade-time-association"},
         "input-only"},
        // The press at 9 bounds the second release's search at 8: the throw time in 9 is not
        // looked at.
        {"a throw time only after a later press",
         [](auto& s) {
             HoldButtons(s, 9, 11, kLeftButton);
             SetGrenade(s, 9, false, RunTime(7), 0.4);
         },
         RunTime(7),
         {"later-attack-without-grenade-time-association",
          "multiple-releases-without-grenade-time-association"},
         "input-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> samples = MakeSampleRun(12);
        // The inclusive ranges 1 to 2 and 5 to 6 put the releases at 3 and 7, the first samples
        // without the bit. The case's own marks come afterwards and can add a third press at 9.
        HoldButtons(samples, 1, 2, kLeftButton);
        HoldButtons(samples, 5, 6, kLeftButton);
        c.mark(samples);
        const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, RunTime(10));
        const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
        EXPECT_EQ(evidence.releaseEdge.time, c.releaseTime);
        // Only the chosen cycle's press and release are reported, not the four edges of both
        // clicks.
        ASSERT_EQ(evidence.transitions.size(), 2u);
        // Both clicks last two ticks, so one check covers either choice: a release at 3 needs a
        // press at 1, and a release at 7 a press at 5.
        EXPECT_EQ(evidence.transitions[0].edge.time, c.releaseTime - 2 * kTick);
        EXPECT_EQ(evidence.conflicts, c.conflicts);
        EXPECT_EQ(evidence.source, c.source);
        EXPECT_EQ(analysis.mouseButton, c.conflicts.empty() ? "left" : "unknown");
    }
}

TEST(ThrowButtonAnalysis, StrengthFromTheLastHeldObservationWithoutAnAssociation) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(12);
    HoldButtons(samples, 2, 5, kLeftButton);
    // Of the held strengths 0.3, NaN, 1.5 and 0.7, only the first and last are valid, so the range
    // is 0.3 to 0.7. NaN and 1.5 are skipped, not clamped; clamping 1.5 could raise the maximum.
    SetGrenade(samples, 2, true, std::nullopt, 0.3);
    SetGrenade(samples, 3, true, std::nullopt, kButtonNan);
    SetGrenade(samples, 4, true, std::nullopt, 1.5);
    SetGrenade(samples, 5, true, 0.0, 0.7);
    // Released pin without a throw time: neither an association nor a held observation.
    SetGrenade(samples, 6, false, std::nullopt, 0.9);

    const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, RunTime(10));
    const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
    EXPECT_EQ(evidence.source, "input-with-raw-held-grenade-observation");
    EXPECT_EQ(analysis.throwStrength, 0.7);
    EXPECT_EQ(evidence.strengthSampleTime, RunTime(5));
    EXPECT_EQ(evidence.pinPulledAtStrength, true);
    // The zero throw time is copied from the sample that gave the strength. It does not make an
    // association, as the source above shows.
    EXPECT_EQ(evidence.engineThrowTime, 0.0);
    EXPECT_EQ(evidence.strengthMin, 0.3);
    EXPECT_EQ(evidence.strengthMax, 0.7);
    EXPECT_EQ(evidence.reasons.back(),
              "strength-is-a-phase-labelled-observation-not-a-button-proof");
    EXPECT_EQ(analysis.mouseButton, "left");
}

// Choosing the release and choosing the strength are separate steps. Sample 6 matches the release
// by its throw time and fixes the source, but its NaN strength is unusable, so the value comes
// from sample 4, the last held observation, at 0.6.
TEST(ThrowButtonAnalysis, AssociationWithoutValidStrengthFallsBackToTheHeldObservation) {
    std::vector<NadesThrowSample> samples = MakeSampleRun(12);
    HoldButtons(samples, 2, 5, kLeftButton);
    SetGrenade(samples, 3, true, std::nullopt, 0.3);
    SetGrenade(samples, 4, true, std::nullopt, 0.6);
    SetGrenade(samples, 6, false, RunTime(6), kButtonNan);

    const ThrowTechniqueAnalysis analysis = RunButtonAnalysis(samples, RunTime(10));
    const ThrowButtonEvidence& evidence = analysis.buttonEvidence;
    EXPECT_EQ(evidence.source, "input-with-raw-grenade-time");
    EXPECT_EQ(evidence.engineThrowTime, RunTime(6));
    EXPECT_EQ(analysis.throwStrength, 0.6);
    EXPECT_EQ(evidence.strengthSampleTime, RunTime(4));
    EXPECT_EQ(evidence.strengthMin, 0.3);
    EXPECT_EQ(evidence.strengthMax, 0.6);
}

TEST(ThrowButtonAnalysis, SubtickEdgeAfterTheCreationIsLeftOutWithTheWordComparison) {
    // A click at 1-3, then a press in the creation sample's command: before the creation it
    // opens a later attack; after it, neither the edge nor the button word that shows it count.
    for (const double when : {0.25, 0.75}) {
        SCOPED_TRACE(when);
        std::vector<NadesThrowSample> samples = MakeSampleRun(8);
        HoldButtons(samples, 1, 2, kLeftButton);
        HoldButtons(samples, 6, 7, kLeftButton);
        AddSubtick(samples, 6, kLeftButton, true, when);
        // The creation falls halfway through sample 6's tick. The press at 0.25 is before it and
        // the one at 0.75 after it, although both sit in the same command and the same button
        // word.
        const ThrowTechniqueAnalysis analysis =
            RunButtonAnalysis(samples, RunTime(6) + 0.5 * kTick);
        const bool future = when > 0.5;
        EXPECT_EQ(analysis.buttonEvidence.conflicts,
                  future ? ButtonReasonList{}
                         : ButtonReasonList{"later-attack-without-grenade-time-association"});
        // The completed click stays the chosen release in both runs; the later press affects only
        // the conflict and the name.
        EXPECT_EQ(analysis.buttonEvidence.releaseEdge.time, RunTime(3));
        EXPECT_EQ(analysis.mouseButton, future ? "left" : "unknown");
    }
}

// Bits outside the attack buttons are masked off first, so jump and speed do not disturb "left",
// and jump alone gives the same "unknown" as an empty mask.
TEST(ThrowButtonAnalysis, MouseButtonNamesLookAtTheAttackBitsOnly) {
    EXPECT_EQ(DescribeMouseButton(0x1), "left");
    EXPECT_EQ(DescribeMouseButton(0x800), "right");
    EXPECT_EQ(DescribeMouseButton(0x801), "both");
    EXPECT_EQ(DescribeMouseButton(0x1 | kNadesButtonJump | kNadesButtonSpeed), "left");
    EXPECT_EQ(DescribeMouseButton(0), "unknown");
    EXPECT_EQ(DescribeMouseButton(kNadesButtonJump), "unknown");
}

}  // namespace
}  // namespace vorelix::nades::button_analysis_tests
