// The run-up building blocks: the ground step of a sample pair, the unobserved-velocity step, the
// forward and lateral split, the template table, envelope distances at their exact limits, the
// scoring against the templates and the continuous-tail test.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/analysis/runup_envelopes.h"
#include "runup_samples.h"

namespace vorelix::nades {
namespace {

using runup_samples::MakeRun;
using runup_samples::StillSample;

// Serves three uses: the direction argument for nextafter, the expected distance of an
// unmeasurable value, and a non-finite input that the step functions must reject.
constexpr double kRunupInf = std::numeric_limits<double>::infinity();

// Gives the first double greater than x, so a limit is probed at the closest possible value. A
// fixed epsilon would leave a gap in which a wrong comparison, such as < in place of <=, could go
// unnoticed.
double RunupAbove(double x) {
    return std::nextafter(x, kRunupInf);
}

// The mirror of RunupAbove, giving the first double smaller than x. For x = 0 the result is a
// negative denormal, so callers that divide the resulting miss need a larger step there.
double RunupBelow(double x) {
    return std::nextafter(x, -kRunupInf);
}

// Rows 0 to 2 are running and 3 to 5 walking, each in the order one-step, two-step, continuous.
// The index is not checked. Callers take the address of the returned row and compare it with a
// pointer from the result, which works only while each call to RunupTemplates() refers to the same
// storage.
const RunupTemplate& RunupRow(std::size_t row) {
    return RunupTemplates()[row];
}

TEST(RunupTemplateTable, HoldsTheSixCalibratedRunupsInOrder) {
    const auto rows = RunupTemplates();
    // This has to stop the test on failure, because the loop below indexes the six expected
    // entries by rows.size(); a longer table would read past their end.
    ASSERT_EQ(rows.size(), 6u);
    // A single tolerance column is enough because a row uses the same number for distance and for
    // mean speed: 8 when running, 4 when walking.
    const struct {
        std::string_view name;
        std::string_view gait;
        std::string_view kind;
        double tolerance;
    } expected[] = {
        {"running-one-v1", "running", "one-step", 8.0},
        {"running-two-v1", "running", "two-step", 8.0},
        {"running-continuous-v1", "running", "continuous", 8.0},
        {"walking-one-v1", "walking", "one-step", 4.0},
        {"walking-two-v1", "walking", "two-step", 4.0},
        {"walking-continuous-v1", "walking", "continuous", 4.0},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].gait, expected[i].gait);
        EXPECT_EQ(rows[i].stepKind, expected[i].kind);
        EXPECT_EQ(rows[i].distanceTolerance, expected[i].tolerance);
        EXPECT_EQ(rows[i].meanSpeedTolerance, expected[i].tolerance);
        // Only the continuous rows are open above, and never in peak speed.
        const bool open = expected[i].kind == "continuous";
        EXPECT_EQ(rows[i].duration.lowerBoundOnly, open);
        EXPECT_EQ(rows[i].distance.lowerBoundOnly, open);
        EXPECT_EQ(rows[i].longestPlateau.lowerBoundOnly, open);
        EXPECT_EQ(rows[i].meanSpeed.lowerBoundOnly, open);
        EXPECT_FALSE(rows[i].peakSpeed.lowerBoundOnly);
        // An open row stores its minimum again as the maximum, so max - min is 0 and cannot serve
        // as the scale of a miss. That is why EnvelopeDistance scales lower-bound-only envelopes
        // by their minimum instead.
        if (open) {
            EXPECT_EQ(rows[i].duration.max, rows[i].duration.min);
            EXPECT_EQ(rows[i].meanSpeed.max, rows[i].meanSpeed.min);
        }
    }
    // One envelope is pinned per row, and between them the six checks touch all five measures. The
    // comparison is exact, so a rounded or shortened literal in the table fails here.
    EXPECT_EQ(rows[0].duration, (DevelopmentEnvelope{238.76953125, 396.484375, false}));
    EXPECT_EQ(rows[1].distance,
              (DevelopmentEnvelope{87.20966616107033, 160.92580872848973, false}));
    EXPECT_EQ(rows[2].peakSpeed,
              (DevelopmentEnvelope{245.00000060778612, 245.00002156519585, false}));
    EXPECT_EQ(rows[3].meanSpeed,
              (DevelopmentEnvelope{67.97628130111653, 85.80017778978655, false}));
    EXPECT_EQ(rows[4].longestPlateau, (DevelopmentEnvelope{421.875, 812.5, false}));
    EXPECT_EQ(rows[5].distance,
              (DevelopmentEnvelope{267.44393680098926, 267.44393680098926, true}));
}

TEST(RunupEnvelopeDistance, IsZeroExactlyInsideTheWidenedEnvelope) {
    // Every envelope of the table, at each widened limit and one representable step beyond it.
    for (const RunupTemplate& row : RunupTemplates()) {
        // Duration, plateau and peak speed have the same tolerance in both gaits (31.25, 31.25 and
        // 8); only distance and mean speed take theirs from the row. The reference member points
        // into the row, which outlives this array.
        const struct {
            const DevelopmentEnvelope& envelope;
            double tolerance;
        } measures[] = {
            {row.duration, 31.25},
            {row.distance, row.distanceTolerance},
            {row.longestPlateau, 31.25},
            {row.peakSpeed, 8.0},
            {row.meanSpeed, row.meanSpeedTolerance},
        };
        for (const auto& m : measures) {
            SCOPED_TRACE(std::string(row.name) + " min " + std::to_string(m.envelope.min));
            // The limit itself must give exactly 0.0, so EnvelopeDistance has to round its widened
            // limit the same way as this subtraction. A rearranged formula could be off by one bit
            // and fail here.
            const double low = m.envelope.min - m.tolerance;
            EXPECT_EQ(EnvelopeDistance(low, m.envelope, m.tolerance), 0.0);
            // One step below a zero limit would be a denormal whose distance underflows.
            const double below = low == 0 ? -1e-9 : RunupBelow(low);
            EXPECT_GT(EnvelopeDistance(below, m.envelope, m.tolerance), 0.0);
            const double high = m.envelope.max + m.tolerance;
            // For an open envelope max + tolerance is no limit at all: one step above it and even
            // 1e12 must still count as inside.
            if (m.envelope.lowerBoundOnly) {
                EXPECT_EQ(EnvelopeDistance(RunupAbove(high), m.envelope, m.tolerance), 0.0);
                EXPECT_EQ(EnvelopeDistance(1e12, m.envelope, m.tolerance), 0.0);
            } else {
                EXPECT_EQ(EnvelopeDistance(high, m.envelope, m.tolerance), 0.0);
                EXPECT_GT(EnvelopeDistance(RunupAbove(high), m.envelope, m.tolerance), 0.0);
            }
        }
    }
}

TEST(RunupEnvelopeDistance, ScalesTheMissByTheWidenedWidth) {
    // With a tolerance of 10 this band widens to 90..210. The value 78 misses the low side by 12
    // and 222 misses the high side by 12, and 12 / 120 = 0.1 for both.
    const DevelopmentEnvelope band{100, 200, false};
    // Width 100 + 2 x 10: a miss of 12 on either side is 0.1.
    EXPECT_DOUBLE_EQ(EnvelopeDistance(78, band, 10), 0.1);
    EXPECT_DOUBLE_EQ(EnvelopeDistance(222, band, 10), 0.1);
    // A point envelope is scaled by twice the tolerance.
    EXPECT_DOUBLE_EQ(EnvelopeDistance(20, DevelopmentEnvelope{50, 50, false}, 5), 2.5);
    // Lower bound only: a quarter of the minimum, unless twice the tolerance is larger.
    EXPECT_DOUBLE_EQ(EnvelopeDistance(390, DevelopmentEnvelope{800, 800, true}, 10), 2.0);
    // The widened minimum is 15, so 0 misses by 15. A quarter of the minimum is 5 and twice the
    // tolerance is 10, so the larger 10 divides: 1.5. In the check before, 390 misses 790 by 400,
    // and 800 / 4 = 200 beats 20, giving 2.0.
    EXPECT_DOUBLE_EQ(EnvelopeDistance(0, DevelopmentEnvelope{20, 20, true}, 5), 1.5);
    // An unmeasurable value is infinitely far; an infinite one is as far as its side says.
    EXPECT_EQ(EnvelopeDistance(std::nan(""), band, 10), kRunupInf);
    EXPECT_EQ(EnvelopeDistance(kRunupInf, band, 10), kRunupInf);
    // Positive infinity lies above the minimum, and this envelope has no upper side to miss, so
    // the distance is 0. NaN must not take this path: it compares false with everything and would
    // otherwise pass as inside.
    EXPECT_EQ(EnvelopeDistance(kRunupInf, DevelopmentEnvelope{800, 800, true}, 10), 0.0);
}

// The measures of a run in the middle of a template's envelopes.
GroundObservation RunupCentreOf(const RunupTemplate& row) {
    // Only the gait and the five scored measures are filled in. The terminal plateau fields stay
    // as MakeGroundObservation leaves them, so this run suits scoring tests, while the
    // continuous-tail tests build their own.
    GroundObservation g = MakeGroundObservation();
    g.gait = std::string(row.gait);
    // For an open envelope whose max repeats its min the centre is the minimum itself, which is
    // still inside, since the widened lower limit lies below it.
    const auto centre = [](const DevelopmentEnvelope& e) { return (e.min + e.max) / 2; };
    g.groundDurationMs = centre(row.duration);
    g.groundDistance = centre(row.distance);
    g.longestPlateauMs = centre(row.longestPlateau);
    g.peakSpeed = centre(row.peakSpeed);
    g.meanSpeed = centre(row.meanSpeed);
    return g;
}

// Flattens the matches to their names in result order, so that one vector comparison checks both
// which templates were scored and how they were ranked.
std::vector<std::string> RunupProfiles(const DevelopmentEnvelopeResult& result) {
    std::vector<std::string> profiles;
    for (const RunupTemplateMatch& match : result.matches) {
        profiles.push_back(match.profile);
    }
    return profiles;
}

// Matches are sorted by score, so an index does not identify a template and the lookup goes by
// name. The pointer refers into result.matches and is valid only while that result lives
// unchanged; it is null when the profile is absent, so callers assert on it first.
const RunupTemplateMatch* FindRunupMatch(const DevelopmentEnvelopeResult& result,
                                         std::string_view profile) {
    for (const RunupTemplateMatch& match : result.matches) {
        if (match.profile == profile) {
            return &match;
        }
    }
    return nullptr;
}

TEST(RunupTemplateCheck, ScoresTheGaitsTemplatesBestFirst) {
    for (std::size_t row = 0; row < 6; ++row) {
        const RunupTemplate& t = RunupRow(row);
        SCOPED_TRACE(t.name);
        // A run at the centre of its own row has distance 0 in all five measures, so the score is
        // exactly 1 / (1 + 0) = 1 with no reasons. The other two templates of the gait must score
        // strictly less, or the ranking would be ambiguous.
        const DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(RunupCentreOf(t));
        ASSERT_EQ(result.matches.size(), 3u);
        EXPECT_EQ(result.matches[0].profile, t.name);
        EXPECT_EQ(result.matches[0].pattern, t.stepKind);
        EXPECT_EQ(result.matches[0].score, 1.0);
        EXPECT_TRUE(result.matches[0].reasons.empty());
        EXPECT_LT(result.matches[1].score, 1.0);
        EXPECT_GE(result.matches[1].score, result.matches[2].score);
        const std::size_t continuousRow = row < 3 ? 2 : 5;
        // Compares addresses, not contents: the result must point at the table's own row rather
        // than at a copy.
        EXPECT_EQ(result.continuousTemplate, &RunupRow(continuousRow));
        EXPECT_EQ(result.stepTemplateCount, 2u);
    }
    // The largest widened maxima of the step templates.
    const DevelopmentEnvelopeResult running = CheckDevelopmentEnvelope(RunupCentreOf(RunupRow(0)));
    // The bound is taken over both step templates and includes the tolerance. For running-one the
    // widened duration is only 396.484375 + 31.25 = 427.734375, so the other step template
    // decides, with 850.5859375.
    EXPECT_EQ(running.maxStepDurationBound, 819.3359375 + 31.25);
    EXPECT_EQ(running.maxStepDistanceBound, 160.92580872848973 + 8.0);
    const DevelopmentEnvelopeResult walking = CheckDevelopmentEnvelope(RunupCentreOf(RunupRow(3)));
    EXPECT_EQ(walking.maxStepDurationBound, 1281.982421875 + 31.25);
    EXPECT_EQ(walking.maxStepDistanceBound, 136.98040198003986 + 4.0);
}

TEST(RunupTemplateCheck, ScoreWeighsEachMissAndNamesItsEnvelope) {
    // Against running-one: duration 12 above the widened max (width 220.21... + 62.5), and the
    // peak speed far outside; the other measures inside.
    const RunupTemplate& one = RunupRow(0);
    GroundObservation g = RunupCentreOf(one);
    g.groundDurationMs = one.duration.max + 31.25 + 12;
    g.peakSpeed = 300.0;
    const DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(g);
    const RunupTemplateMatch* match = FindRunupMatch(result, "running-one-v1");
    ASSERT_NE(match, nullptr);
    // For running-one max - min is 157.71, and twice 31.25 brings the widened width to 220.21, so
    // the miss of 12 becomes about 0.0545.
    const double dDuration = 12 / (one.duration.max - one.duration.min + 62.5);
    const double dPeak =
        (300.0 - one.peakSpeed.max - 8) / (one.peakSpeed.max - one.peakSpeed.min + 16);
    // Each distance is squared before weighting, so a near miss costs little: the duration term
    // here is 0.3 x 0.0545², about 0.0009. The three measures inside their envelopes add 0 and
    // leave no reason.
    EXPECT_DOUBLE_EQ(match->score, 1 / (1 + 0.3 * dDuration * dDuration + 0.1 * dPeak * dPeak));
    EXPECT_EQ(match->reasons,
              (std::vector<std::string>{"duration-outside-development-envelope",
                                        "peak-outside-development-smoke-envelope"}));

    // Far from everything: all five reasons, in their fixed order.
    GroundObservation far = MakeGroundObservation();
    far.gait = "walking";
    far.groundDurationMs = 1.0;
    far.groundDistance = 1.0;
    // The plateau is too long while the other four measures are too small. Both directions lead to
    // the same reason text, so a reason does not tell on which side the run missed.
    far.longestPlateauMs = 5000.0;
    far.peakSpeed = 1.0;
    far.meanSpeed = 1.0;
    const DevelopmentEnvelopeResult farResult = CheckDevelopmentEnvelope(far);
    ASSERT_EQ(farResult.matches.size(), 3u);
    const RunupTemplateMatch* walkingOne = FindRunupMatch(farResult, "walking-one-v1");
    ASSERT_NE(walkingOne, nullptr);
    EXPECT_EQ(walkingOne->reasons,
              (std::vector<std::string>{
                  "duration-outside-development-envelope", "distance-outside-development-envelope",
                  "plateau-outside-development-envelope", "peak-outside-development-smoke-envelope",
                  "duration-path-mean-pace-outside-development-envelope"}));
    // With finite misses 1 / (1 + sum) stays above 0 however far off the run is. An exact 0 is
    // left to runs with unmeasured values.
    for (const RunupTemplateMatch& m : farResult.matches) {
        EXPECT_GT(m.score, 0.0);
        EXPECT_LT(m.score, 1.0);
    }
}

TEST(RunupTemplateCheck, EqualScoresKeepTableOrder) {
    // Unmeasured runs score 0 against every template and keep the table's order.
    for (const char* gait : {"running", "walking"}) {
        // Nothing but the gait is set, so all five measures count as missed. An infinite distance
        // makes the score 1 / (1 + inf) = 0 for each template, and the ranking must then leave
        // ties in table order.
        GroundObservation g = MakeGroundObservation();
        g.gait = gait;
        const DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(g);
        // gait is a const char*, so one side is wrapped in a string_view to compare the text; two
        // plain pointers would be compared by address.
        const std::string prefix = gait == std::string_view("running") ? "running" : "walking";
        EXPECT_EQ(RunupProfiles(result),
                  (std::vector<std::string>{prefix + "-one-v1", prefix + "-two-v1",
                                            prefix + "-continuous-v1"}));
        for (const RunupTemplateMatch& m : result.matches) {
            EXPECT_EQ(m.score, 0.0);
            EXPECT_EQ(m.reasons.size(), 5u);
        }
    }
}

TEST(RunupTemplateCheck, OtherGaitsTakeNoTemplate) {
    // The measures fit running-one perfectly, so the gait alone keeps the matches empty. The name
    // must match exactly: an abbreviation, a capital letter or an empty string selects no
    // template, and the bounds then stay 0.
    for (const char* gait : {"unknown", "w", "standing", "Running", ""}) {
        GroundObservation g = RunupCentreOf(RunupRow(0));
        g.gait = gait;
        const DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(g);
        EXPECT_TRUE(result.matches.empty()) << gait;
        EXPECT_EQ(result.continuousTemplate, nullptr);
        EXPECT_EQ(result.stepTemplateCount, 0u);
        EXPECT_EQ(result.maxStepDurationBound, 0.0);
        EXPECT_EQ(result.maxStepDistanceBound, 0.0);
    }
}

// A run well inside the running continuous template with a long held terminal plateau.
GroundObservation EstablishedRunningTail() {
    // The fields are set independently of each other, so a case can change one without the rest
    // following. The values clear the running step bounds by far: 2400 and 2000 ms against 850.59,
    // and a distance of 560 against 168.93.
    GroundObservation g = MakeGroundObservation();
    g.gait = "running";
    g.groundDurationMs = 2400.0;
    g.groundDistance = 560.0;
    g.longestPlateauMs = 2000.0;
    g.peakSpeed = 245.00001;
    g.meanSpeed = 233.0;
    g.terminalPlateauMs = 2000.0;
    g.terminalPlateauFraction = 0.8;
    g.terminalForwardHeld = true;
    return g;
}

TEST(RunupContinuousTail, IsEstablishedOnlyBeyondEveryStepTemplate) {
    const GroundObservation base = EstablishedRunningTail();
    // The baseline has to hold first. Otherwise the cases below that expect false would pass
    // without testing their own condition.
    ASSERT_TRUE(IsContinuousTailEstablished(base, CheckDevelopmentEnvelope(base)));

    // The limits are written out from the table values instead of being read from the result, so a
    // wrong bound in CheckDevelopmentEnvelope shows up here too.
    const double durationBound = 819.3359375 + 31.25;
    const double distanceBound = 160.92580872848973 + 8.0;
    const double peakLow = 245.00000060778612 - 8.0;
    const double peakHigh = 245.00002156519585 + 8.0;
    const struct {
        const char* name;
        // The doubles are, in order, the duration bound, the low peak, the high peak and the
        // distance bound. They are passed in because only lambdas without captures convert to a
        // function pointer.
        void (*change)(GroundObservation&, double, double, double, double);
        bool established;
    } cases[] = {
        {"half the run on the terminal plateau",
         [](GroundObservation& g, double, double, double, double) {
             g.terminalPlateauFraction = 0.5;
         },
         true},
        {"just under half",
         [](GroundObservation& g, double, double, double, double) {
             g.terminalPlateauFraction = RunupBelow(0.5);
         },
         false},
        {"peak at the widened low limit",
         [](GroundObservation& g, double, double low, double, double) { g.peakSpeed = low; }, true},
        {"peak at the widened high limit",
         [](GroundObservation& g, double, double, double high, double) { g.peakSpeed = high; },
         true},
        {"peak just below",
         [](GroundObservation& g, double, double low, double, double) {
             g.peakSpeed = RunupBelow(low);
         },
         false},
        {"peak just above",
         [](GroundObservation& g, double, double, double high, double) {
             g.peakSpeed = RunupAbove(high);
         },
         false},
        {"duration only a microsecond past the step templates",
         [](GroundObservation& g, double duration, double, double, double) {
             // Getting past the step bound by a hair is not sufficient on its own: the run must
             // still be refused at this duration.
             g.groundDurationMs = duration + 1e-6;
         },
         false},
        {"terminal plateau only as long as the step templates allow",
         [](GroundObservation& g, double duration, double, double, double) {
             // Equality with the bound is refused, so the terminal plateau has to be strictly
             // longer. This field is not one of the five scored measures, so the ranking stays as
             // in the baseline and only the tail check can give the false.
             g.terminalPlateauMs = duration;
         },
         false},
        {"path no longer than the step templates allow",
         [](GroundObservation& g, double, double, double, double distance) {
             g.groundDistance = distance;
         },
         false},
        {"forward key released",
         [](GroundObservation& g, double, double, double, double) {
             g.terminalForwardHeld = false;
         },
         false},
        {"forward key unknown",
         [](GroundObservation& g, double, double, double, double) {
             // An unknown key state is treated like a released one; only a known, held forward key
             // counts.
             g.terminalForwardHeld.reset();
         },
         false},
        {"no terminal plateau measured",
         [](GroundObservation& g, double, double, double, double) { g.terminalPlateauMs.reset(); },
         false},
    };
    for (const auto& c : cases) {
        GroundObservation g = base;
        c.change(g, durationBound, peakLow, peakHigh, distanceBound);
        // The run is scored again for each case, since some changes alter a scored measure.
        // Reusing the baseline result would pair the changed run with outdated matches.
        EXPECT_EQ(IsContinuousTailEstablished(g, CheckDevelopmentEnvelope(g)), c.established)
            << c.name;
    }
}

TEST(RunupContinuousTail, NeedsTheContinuousTemplateClearlyAhead) {
    const GroundObservation base = EstablishedRunningTail();
    // From here copies of this result are altered while the run stays the same, so each refusal
    // comes from one property of the scoring.
    const DevelopmentEnvelopeResult scored = CheckDevelopmentEnvelope(base);
    ASSERT_GE(scored.matches.size(), 2u);

    DevelopmentEnvelopeResult stepFirst = scored;
    std::swap(stepFirst.matches[0], stepFirst.matches[1]);
    EXPECT_FALSE(IsContinuousTailEstablished(base, stepFirst));

    DevelopmentEnvelopeResult closeSecond = scored;
    // Cuts the runner-up's reasons to one. The uncut result is accepted, so the second-best
    // template must miss more than one envelope before the continuous one counts as clearly ahead.
    closeSecond.matches[1].reasons.resize(1);
    EXPECT_FALSE(IsContinuousTailEstablished(base, closeSecond));

    DevelopmentEnvelopeResult single = scored;
    // Without a runner-up there is nothing to be ahead of, so a lone match is refused even when it
    // is the continuous template.
    single.matches.resize(1);
    EXPECT_FALSE(IsContinuousTailEstablished(base, single));

    DevelopmentEnvelopeResult noContinuous = scored;
    noContinuous.continuousTemplate = nullptr;
    EXPECT_FALSE(IsContinuousTailEstablished(base, noContinuous));

    DevelopmentEnvelopeResult oneStepTemplate = scored;
    // The length of the run is only meaningful against both step templates of the gait; a result
    // built from just one of them is refused.
    oneStepTemplate.stepTemplateCount = 1;
    EXPECT_FALSE(IsContinuousTailEstablished(base, oneStepTemplate));

    // The walking templates bound the walking run: the running run measured as walking fails,
    // since its peak lies outside the walking continuous peak envelope.
    GroundObservation walking = base;
    walking.gait = "walking";
    EXPECT_FALSE(IsContinuousTailEstablished(walking, CheckDevelopmentEnvelope(walking)));
    // These values clear the walking step bounds: 3000 and 2500 ms against 1313.23, and 350
    // against 140.98. The plateau fraction of 0.8 and the held forward key carry over from the
    // base run.
    walking.groundDurationMs = 3000.0;
    walking.longestPlateauMs = 2500.0;
    walking.terminalPlateauMs = 2500.0;
    walking.groundDistance = 350.0;
    walking.peakSpeed = 127.4;
    walking.meanSpeed = 120.0;
    EXPECT_TRUE(IsContinuousTailEstablished(walking, CheckDevelopmentEnvelope(walking)));
}

TEST(RunupStepObservation, PairsAPreCommandSampleWithTheNextOne) {
    std::vector<NadesThrowSample> samples = MakeRun(0, {100, 150, 200});
    for (NadesThrowSample& s : samples) {
        s.phase = NadesSamplePhase::kPreRunCommand;
    }
    RunupStepObservation step;
    ASSERT_TRUE(ObserveRunupStep(samples, 0, step));
    EXPECT_EQ(step.commandSample, &samples[0]);
    EXPECT_EQ(step.stateSample, &samples[1]);
    // The speed comes from the state sample, so it is the 150 of samples[1] and not the 100 of the
    // sample that carried the command.
    EXPECT_EQ(step.horizontalSpeed, 150.0);
    EXPECT_FALSE(step.causalVelocity);

    // The last pre-command sample has no state to pair with.
    RunupStepObservation untouched;
    // A refused step must leave the output as it was, so the null commandSample of a fresh
    // observation is still there afterwards.
    EXPECT_FALSE(ObserveRunupStep(samples, 2, untouched));
    EXPECT_EQ(untouched.commandSample, nullptr);
    EXPECT_FALSE(ObserveRunupStep(samples, 3, untouched));
    // The index is signed and has to be checked at both ends: 3 is one past the last sample and -1
    // lies before the first.
    EXPECT_FALSE(ObserveRunupStep(samples, -1, untouched));

    // A following sample of another phase, or one that is not the next step, pairs with nothing.
    std::vector<NadesThrowSample> otherPhase = samples;
    otherPhase[1].phase = NadesSamplePhase::kPostRunCommand;
    EXPECT_FALSE(ObserveRunupStep(otherPhase, 0, step));
    std::vector<NadesThrowSample> skipped = samples;
    // One extra on the command number leaves a gap between the two samples, so the second is no
    // longer the direct result of the first.
    skipped[1].commandNumber += 1;
    EXPECT_FALSE(ObserveRunupStep(skipped, 0, step));
    std::vector<NadesThrowSample> late = samples;
    // The command numbers still follow each other here, but the samples are now one and a half
    // ticks apart, so consecutive numbers alone do not make a pair.
    late[1].serverTime = *late[1].serverTime + 0.5 * runup_samples::kTick;
    EXPECT_FALSE(ObserveRunupStep(late, 0, step));

    // Outside the pre-command phase a sample is its own state.
    std::vector<NadesThrowSample> post = MakeRun(0, {30, 40});
    // Index 1 is the last sample and still succeeds, because outside the pre-command phase no
    // following sample is needed.
    ASSERT_TRUE(ObserveRunupStep(post, 1, step));
    EXPECT_EQ(step.commandSample, &post[1]);
    EXPECT_EQ(step.stateSample, &post[1]);
    EXPECT_EQ(step.horizontalSpeed, 40.0);
}

TEST(RunupStepObservation, NeedsAUsableCommandAndState) {
    const struct {
        const char* name;
        void (*change)(NadesThrowSample&);
    } cases[] = {
        {"input unknown", [](NadesThrowSample& s) { s.inputKnown = false; }},
        {"frozen", [](NadesThrowSample& s) { s.frozen = true; }},
        {"discontinuous", [](NadesThrowSample& s) { s.discontinuity = true; }},
        {"no tick interval", [](NadesThrowSample& s) { s.tickInterval.reset(); }},
        {"no time", [](NadesThrowSample& s) { s.serverTime.reset(); }},
        {"forward move NaN", [](NadesThrowSample& s) { s.forwardMove = std::nan(""); }},
        {"left move infinite", [](NadesThrowSample& s) { s.leftMove = kRunupInf; }},
        {"sub-tick when NaN",
         [](NadesThrowSample& s) {
             s.subtickMoves.push_back({0x8, true, std::nan(""), 0, 0});
         }},
        {"sub-tick left delta infinite",
         [](NadesThrowSample& s) {
             s.subtickMoves.push_back({0x8, true, 0.5, 0, -kRunupInf});
         }},
        {"position unknown", [](NadesThrowSample& s) { s.positionKnown = false; }},
        {"position NaN", [](NadesThrowSample& s) { s.position.y = std::nan(""); }},
        {"no velocity", [](NadesThrowSample& s) { s.velocityKnown = false; }},
        {"velocity infinite", [](NadesThrowSample& s) { s.absVelocity.x = kRunupInf; }},
        {"base velocity unknown", [](NadesThrowSample& s) { s.baseVelocityKnown = false; }},
        {"base velocity NaN", [](NadesThrowSample& s) { s.baseVelocity.z = std::nan(""); }},
        {"no pawn flags", [](NadesThrowSample& s) { s.pawnFlags.reset(); }},
    };
    std::vector<NadesThrowSample> samples = MakeRun(0, {100, 120, 140});
    RunupStepObservation step;
    // Proves that the unchanged sample is usable, so each refusal below comes from its one change.
    // The sample is its own state here, which lets a single change reach both the command checks
    // and the state checks.
    ASSERT_TRUE(ObserveRunupStep(samples, 1, step));
    for (const auto& c : cases) {
        std::vector<NadesThrowSample> changed = samples;
        c.change(changed[1]);
        EXPECT_FALSE(ObserveRunupStep(changed, 1, step)) << c.name;
    }
    // A finite sub-tick move and an airborne state are fine for the step itself.
    samples[1].subtickMoves.push_back({0x8, true, 0.25, 1, 0});
    // Flags of 0 are known flags without ground contact, unlike the reset flags in the table
    // above. The step only needs to know them; being on the ground is a matter for its callers.
    samples[1].pawnFlags = 0u;
    EXPECT_TRUE(ObserveRunupStep(samples, 1, step));
}

TEST(RunupStepObservation, FlagsACausalEstimate) {
    std::vector<NadesThrowSample> samples = MakeRun(0, {100, 120});
    NadesThrowSample& s = samples[1];
    // With the raw velocity marked unknown, the only source left for a speed is the estimate.
    s.velocityKnown = false;
    NadesVelocityEstimate estimate;
    // A 3-4-5 triangle: sqrt(30² + 40²) = 50, which differs from the 120 the run was made with, so
    // the check below shows that the estimate was really used.
    estimate.value = {30, 40, 0};
    estimate.method = "causal-position-difference";
    estimate.intervalSeconds = runup_samples::kTick;
    // Start and end must name the two samples the estimate was derived from, by time, tick and
    // command number alike. The end is the sample that carries the estimate, so it uses no later
    // data.
    estimate.sourceStartTime = *samples[0].serverTime;
    estimate.sourceEndTime = *s.serverTime;
    estimate.sourceStartTick = *samples[0].serverTick;
    estimate.sourceEndTick = *s.serverTick;
    estimate.sourceStartCommand = samples[0].commandNumber;
    estimate.sourceEndCommand = s.commandNumber;
    s.velocityEstimate = estimate;
    RunupStepObservation step;
    ASSERT_TRUE(ObserveRunupStep(samples, 1, step));
    EXPECT_EQ(step.horizontalSpeed, 50.0);
    EXPECT_TRUE(step.causalVelocity);
    // With an estimate the velocity counts as observed.
    EXPECT_FALSE(IsUnobservedVelocityStep(samples, 1));
}

TEST(RunupUnobservedVelocityStep, AcceptsAStandingGroundStepWithoutVelocity) {
    std::vector<NadesThrowSample> samples = MakeRun(3, {});
    for (NadesThrowSample& s : samples) {
        s.velocityKnown = false;
        s.phase = NadesSamplePhase::kPreRunCommand;
    }
    // The state sample's phase does not matter here.
    samples[1].phase = NadesSamplePhase::kFrameDone;
    EXPECT_TRUE(IsUnobservedVelocityStep(samples, 0));
    RunupStepObservation step;
    // The same pair is refused as an ordinary step because it has no velocity. The two functions
    // complement each other here: a step without velocity is recognised by one and rejected by the
    // other.
    EXPECT_FALSE(ObserveRunupStep(samples, 0, step));
    // Nothing to pair the last pre-command sample with.
    EXPECT_FALSE(IsUnobservedVelocityStep(samples, 2));

    const struct {
        const char* name;
        void (*change)(NadesThrowSample&);
        bool unobserved;
    } stateCases[] = {
        {"duck 0.15", [](NadesThrowSample& s) { s.duckAmount = 0.15; }, true},
        {"duck above 0.15", [](NadesThrowSample& s) { s.duckAmount = RunupAbove(0.15); }, false},
        {"duck negative", [](NadesThrowSample& s) { s.duckAmount = -0.01; }, false},
        {"duck unknown", [](NadesThrowSample& s) { s.duckAmount.reset(); }, false},
        {"ground staticity unknown",
         [](NadesThrowSample& s) {
             // Unknown ground is accepted, while ground known to be moving is refused in the next
             // case. Only positive evidence of movement rules the step out.
             s.groundIsStatic.reset();
             s.groundEntityHandle.reset();
         },
         true},
        {"moving ground", [](NadesThrowSample& s) { s.groundIsStatic = false; }, false},
        {"airborne", [](NadesThrowSample& s) { s.pawnFlags = 0u; }, false},
        {"raw velocity known", [](NadesThrowSample& s) { s.velocityKnown = true; }, false},
        {"base velocity unknown", [](NadesThrowSample& s) { s.baseVelocityKnown = false; }, false},
        {"position unknown", [](NadesThrowSample& s) { s.positionKnown = false; }, false},
    };
    for (const auto& c : stateCases) {
        std::vector<NadesThrowSample> changed = samples;
        // The change goes to the state sample of the pair, the one after the command at index 0.
        // The missing input below covers the command side.
        c.change(changed[1]);
        EXPECT_EQ(IsUnobservedVelocityStep(changed, 0), c.unobserved) << c.name;
    }
    std::vector<NadesThrowSample> noInput = samples;
    noInput[0].inputKnown = false;
    EXPECT_FALSE(IsUnobservedVelocityStep(noInput, 0));
}

TEST(RunupForwardLateralSplit, ProjectsTheVelocityOnTheViewYaw) {
    // Lateral is positive to the left of the view. At yaw 0 a velocity of +50 along y gives +50,
    // and at yaw 90 a velocity of +100 along x points right and gives -100. At yaw 45 the velocity
    // (100, 100) is all forward, 141.42.
    const struct {
        double yaw;
        double vx;
        double vy;
        double forward;
        double lateral;
    } cases[] = {
        {0, 200, 0, 200, 0},
        {0, 0, 50, 0, 50},
        {90, 0, 200, 200, 0},
        {90, 100, 0, 0, -100},
        {180, 100, 0, -100, 0},
        {-90, 0, 100, -100, 0},
        {45, 100, 100, std::sqrt(2.0) * 100, 0},
    };
    for (const auto& c : cases) {
        std::vector<NadesThrowSample> samples = MakeRun(0, {0});
        // The vertical speed of 30 must not leak into either part; the split is purely horizontal.
        samples[0].absVelocity = {c.vx, c.vy, 30};
        samples[0].viewAngles.yaw = c.yaw;
        RunupStepObservation step;
        ASSERT_TRUE(ObserveRunupStep(samples, 0, step));
        const RunupForwardLateral split = SplitForwardLateral(step);
        // A tolerance is needed because the cosine of 90 degrees is not exactly 0 in floating
        // point, which leaves a tiny remainder in the part that should vanish.
        EXPECT_NEAR(split.forward, c.forward, 1e-9) << c.yaw;
        EXPECT_NEAR(split.lateral, c.lateral, 1e-9) << c.yaw;
    }
    // A default step holds no samples, so the split has to return zeros without following the null
    // pointers.
    EXPECT_EQ(SplitForwardLateral(RunupStepObservation{}).forward, 0.0);
}

}  // namespace
}  // namespace vorelix::nades
