// The interaction point of a finished throw: the reference time and where it comes from, the
// bounds of the current throw, the pose nearest the throw and its age, the preparation anchor and
// its refusals, static ground at the throw, ground the probe must decide and the take-off ground
// of a jump throw; then the ground probe over a scripted world: the centre column, the outer
// columns in their order, the foot line, the standing space and every refusal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nades/analysis/interaction_point.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_action_samples.h"

namespace vorelix::nades::interaction_point_tests {
namespace {

using action_samples::RunTime;
using action_samples::SetAirborne;
using test_samples::kTick;
using test_samples::MakeSampleRun;
using Reasons = std::vector<std::string>;

// Ordered comparisons with NaN are false, so a limit written as a refusal of small or large values
// would let it through; the tests expect it refused as a time, an option and a pose value.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A still run whose samples carry their index as yaw, so a point tells which sample it came from.
std::vector<NadesThrowSample> StillRun(std::size_t count) {
    // MakeSampleRun numbers the samples from command 100 and tick 1000, so sample 9 is command 109
    // at tick 1009. One position for the whole run keeps the distance between two samples at zero.
    std::vector<NadesThrowSample> samples = MakeSampleRun(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].viewAngles.yaw = static_cast<double>(i);
        samples[i].position = {100.0, 200.0, 10.0};
    }
    return samples;
}

// A run moving along x at 5 units a tick (320 u/s), so distances grow with the ticks.
std::vector<NadesThrowSample> MovingRun(std::size_t count) {
    std::vector<NadesThrowSample> samples = StillRun(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Twenty ticks make 100 units and forty make 200. y and z keep the values of the still
        // run, so these distances are horizontal.
        samples[i].position.x = 5.0 * static_cast<double>(i);
        samples[i].absVelocity = {320.0, 0.0, 0.0};
    }
    return samples;
}

// Shortens the calls. The default analysis is empty and not a recognised action, so the answer
// then comes from the ground near the throw. An empty {} for event in the calls below means that
// there is no event time.
NadesDebugPointSelection Resolve(const std::vector<NadesThrowSample>& samples,
                                 std::optional<double> creation,
                                 std::optional<double> event = std::nullopt,
                                 const ThrowTechniqueAnalysis& analysis = {},
                                 const NadesInteractionOptions& options = {}) {
    return ResolveThrowInteractionPoint(samples, analysis, creation, event, options);
}

// A creation time that is NaN or negative counts as absent and the event time takes over; an
// unusable event time as well leaves no reference, and no point.
TEST(InteractionReference, TakesTheCreationTimeElseTheEventTimeElseGivesUp) {
    const std::vector<NadesThrowSample> samples = StillRun(10);
    const double last = RunTime(9);
    struct Case {
        const char* name;
        std::optional<double> creation;
        std::optional<double> event;
        std::optional<double> reference;
        const char* source;
        Reasons reasons;
    };
    // The reasons are compared in order: how the reference was chosen comes first, how the ground
    // was chosen after it.
    const Reasons kEventReasons = {"creation-time-unconfirmed-reference-uses-event-observation",
                                   "continuous-or-uncertain-action-uses-near-throw-ground"};
    // The first row puts the event one tick after the creation, so a result at the creation time
    // shows which of the two wins.
    const Case cases[] = {
        {"creation",
         last,
         last + kTick,
         last,
         "projectile-creation-time",
         {"continuous-or-uncertain-action-uses-near-throw-ground"}},
        {"no creation", std::nullopt, last, last, "throw-event-observation-time", kEventReasons},
        {"creation not finite", kNan, last, last, "throw-event-observation-time", kEventReasons},
        {"creation negative", -1.0, last, last, "throw-event-observation-time", kEventReasons},
        {"neither",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "unknown",
         {"missing-interaction-reference-time"}},
        {"event infinite",
         std::nullopt,
         kInf,
         std::nullopt,
         "unknown",
         {"missing-interaction-reference-time"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NadesDebugPointSelection selection = Resolve(samples, c.creation, c.event);
        EXPECT_EQ(selection.referenceTime, c.reference);
        EXPECT_EQ(selection.referenceTimeSource, c.source);
        EXPECT_EQ(selection.reasons, c.reasons);
        EXPECT_EQ(selection.point.has_value(), c.reference.has_value());
    }
}

// The reference must lie clear of the creations of the throws before and after it: half a
// microsecond is too close, and so is the same time. A refused reference stays in the selection,
// so a caller can see which time was turned down.
TEST(InteractionReference, AReferenceOnTheBoundsOfTheCurrentThrowIsRefused) {
    const std::vector<NadesThrowSample> samples = StillRun(10);
    const double t = RunTime(9);
    struct Case {
        const char* name;
        std::optional<double> previous;
        std::optional<double> next;
        bool outside;
    };
    const Case cases[] = {
        {"the previous throw's creation within the margin", t - 0.0000005, std::nullopt, true},
        {"the previous throw's creation", t, std::nullopt, true},
        {"the next throw's creation within the margin", std::nullopt, t + 0.0000005, true},
        {"inside both", t - 0.5, t + 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesInteractionOptions options;
        options.previousCreationTime = c.previous;
        options.nextCreationTime = c.next;
        const NadesDebugPointSelection selection = Resolve(samples, t, std::nullopt, {}, options);
        EXPECT_EQ(selection.referenceTime, t);
        if (c.outside) {
            // The refusal comes before the search for a pose, which would have found sample 9 at
            // this very time.
            EXPECT_EQ(selection.reasons, Reasons{"interaction-reference-outside-current-throw"});
            EXPECT_FALSE(selection.nearPose.has_value());
        } else {
            EXPECT_TRUE(selection.point.has_value());
        }
    }
}

// The pose may be up to 0.125 s old, eight ticks of this run; 0.13 s is too old.
TEST(InteractionNearPose, TheNewestCurrentSampleUpToTheReferenceServesWhileFresh) {
    const std::vector<NadesThrowSample> samples = StillRun(10);
    const double t9 = RunTime(9);
    struct Case {
        const char* name;
        double reference;
        std::optional<double> previous;
        bool fresh;
    };
    // In the last row the reference is 9 ms after the previous creation and so inside the current
    // throw, but sample 9, the newest, is 1 ms before that creation. The samples belong to the
    // earlier throw and cannot give the pose.
    const Case cases[] = {
        {"at the sample", t9, std::nullopt, true},
        {"0.125 s after it", t9 + 0.125, std::nullopt, true},
        {"0.13 s after it", t9 + 0.13, std::nullopt, false},
        {"every sample before the previous throw", t9 + 0.01, t9 + 0.001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesInteractionOptions options;
        options.previousCreationTime = c.previous;
        const NadesDebugPointSelection selection =
            Resolve(samples, c.reference, std::nullopt, {}, options);
        ASSERT_EQ(selection.nearPose.has_value(), c.fresh);
        if (!c.fresh) {
            EXPECT_EQ(selection.reasons, Reasons{"no-fresh-pre-throw-pose-for-interaction"});
            EXPECT_FALSE(selection.point.has_value());
            continue;
        }
        const NadesNearThrowPose& pose = *selection.nearPose;
        EXPECT_EQ(pose.sourceCommandNumber, 109U);
        EXPECT_EQ(pose.sourceSampleIndex, 9U);
        EXPECT_EQ(pose.sourceTick, 1009);
        EXPECT_EQ(pose.sourceTime, t9);
        EXPECT_EQ(pose.viewAngles.yaw, 9.0);
        EXPECT_EQ(pose.crouching, false);
        EXPECT_EQ(pose.duckAmount, 0.0);
        EXPECT_EQ(pose.sourceKind, "raw-sample");
    }
}

TEST(InteractionNearPose, TheNearPoseIsNeverAfterTheReferenceAndTheLaterOfATie) {
    // Samples 10 and 11 lie after the reference. Sample 10 is as close to it as sample 9, half a
    // tick, so the rule against later samples decides.
    std::vector<NadesThrowSample> samples = StillRun(12);
    // Reference between samples 9 and 10: sample 9 is nearest, not the later ones.
    NadesDebugPointSelection selection = Resolve(samples, RunTime(9) + kTick / 2);
    ASSERT_TRUE(selection.nearPose.has_value());
    EXPECT_EQ(selection.nearPose->sourceCommandNumber, 109U);

    // Two samples of one clock in different places: the later one.
    samples.resize(10);
    // Sample 9 takes the clock of sample 8 but keeps its command 109 and gets its own place, so
    // the reference at RunTime(8) fits both and the result tells them apart.
    samples[9].serverTick = samples[8].serverTick;
    samples[9].serverTime = samples[8].serverTime;
    samples[9].position.x += 1.0;
    selection = Resolve(samples, RunTime(8));
    ASSERT_TRUE(selection.nearPose.has_value());
    EXPECT_EQ(selection.nearPose->sourceCommandNumber, 109U);
    EXPECT_EQ(selection.nearPose->sourceSampleIndex, 9U);
}

// Sample 8 is one tick older, fresh and usable, yet the search does not step back to it: a bad
// near sample ends the search with no pose.
TEST(InteractionNearPose, AFrozenOrDiscontinuousNearSampleGivesNoPose) {
    // Both flags are lvalues of one type, so the conditional below names the chosen flag itself
    // and the assignment sets it.
    for (const bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "frozen" : "discontinuous");
        std::vector<NadesThrowSample> samples = StillRun(10);
        (frozen ? samples[9].frozen : samples[9].discontinuity) = true;
        const NadesDebugPointSelection selection = Resolve(samples, RunTime(9));
        EXPECT_EQ(selection.reasons, Reasons{"near-throw-pose-unknown-frozen-or-discontinuous"});
        EXPECT_FALSE(selection.nearPose.has_value());
        EXPECT_FALSE(selection.point.has_value());
    }
}

// When the near sample stands on static ground, the point is that sample's position and no trace
// is needed. The reference flag is true because the place is taken from the throw and not from an
// observed preparation, for which the anchor test expects false.
TEST(InteractionGround, StaticGroundAtTheThrowIsThePoint) {
    const std::vector<NadesThrowSample> samples = StillRun(10);
    const NadesDebugPointSelection selection = Resolve(samples, RunTime(9));
    ASSERT_TRUE(selection.point.has_value());
    const NadesInteractionPoint& point = *selection.point;
    EXPECT_EQ(point.method, "ground-near-throw");
    EXPECT_TRUE(point.reference);
    EXPECT_EQ(point.sourceKind, "raw-sample");
    EXPECT_EQ(point.sourceCommandNumber, 109U);
    EXPECT_EQ(point.sourceSampleIndex, 9U);
    EXPECT_TRUE(VectorsEqual(point.feetPosition, samples[9].position));
    EXPECT_EQ(selection.reasons, Reasons{"continuous-or-uncertain-action-uses-near-throw-ground"});
}

// Undecided ground leaves the near pose without a point. That is the state QueryNearThrowGround
// starts from: it needs the pose, and returns at once when a point is already there.
TEST(InteractionGround, GroundThatIsNotKnownStaticIsLeftToTheProbe) {
    struct Case {
        const char* name;
        void (*edit)(NadesThrowSample&);
    };
    const Case cases[] = {
        {"standing on an entity",
         [](NadesThrowSample& s) {
             s.groundEntityHandle = 0x00012345U;
             s.groundIsStatic = false;
         }},
        {"no pawn flags", [](NadesThrowSample& s) { s.pawnFlags.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> samples = StillRun(10);
        // The edit touches the near sample alone, so samples 0 to 8 still stand on static ground.
        // They are not taken instead.
        c.edit(samples[9]);
        const NadesDebugPointSelection selection = Resolve(samples, RunTime(9));
        EXPECT_EQ(selection.reasons, Reasons{"near-throw-support-needs-geometry-validation"});
        EXPECT_TRUE(selection.nearPose.has_value());
        EXPECT_FALSE(selection.point.has_value());
    }
}

// A throw in the air is followed back through its airborne samples to the last ground sample
// before them. That sample serves if the samples link up tick by tick and it is static, recent and
// close; otherwise the near pose stays and there is no point.
TEST(InteractionTakeoff, AJumpThrowTakesTheLastNearStaticGroundOfItsAirborneStretch) {
    struct Case {
        const char* name;
        std::size_t count;      // samples in the run; the last is the near sample
        std::int32_t airborne;  // first airborne sample
        void (*edit)(std::vector<NadesThrowSample>&);
        Reasons reasons;
        std::optional<std::uint32_t> pointCommand;
    };
    const auto none = [](std::vector<NadesThrowSample>&) {};
    // The take-off is the sample before the first airborne one. From sample 9 to the near sample
    // 29 it is 20 ticks, 0.3125 s and 100 units, which is accepted. To sample 49 it is 40 ticks
    // and 200 units, too far. From 15 to 99 it is 84 ticks or 1.3125 s, too old; at 420 units it
    // is also too far, and the reason shows that the age counts first.
    const Case cases[] = {
        {"take-off 20 ticks before",
         30,
         10,
         none,
         {"nearby-current-takeoff-ground-reference"},
         109},
        {"take-off on an entity",
         30,
         10,
         [](std::vector<NadesThrowSample>& s) { s[9].groundIsStatic = false; },
         {"current-takeoff-ground-not-static-or-near"},
         std::nullopt},
        {"take-off 200 units away",
         50,
         10,
         none,
         {"current-takeoff-ground-not-static-or-near"},
         std::nullopt},
        {"take-off 1.3125 s before",
         100,
         16,
         none,
         {"current-airborne-ground-history-disconnected"},
         std::nullopt},
        {"a skipped tick in the air",
         30,
         10,
         [](std::vector<NadesThrowSample>& s) {
             // Moving tick and time together keeps the clock consistent, so what breaks the
             // history is the missing tick between samples 19 and 20.
             for (std::size_t i = 20; i < s.size(); ++i) {
                 *s[i].serverTick += 1;
                 *s[i].serverTime += kTick;
             }
         },
         {"current-airborne-ground-history-disconnected"},
         std::nullopt},
        {"no pawn flags in the air",
         30,
         10,
         [](std::vector<NadesThrowSample>& s) { s[15].pawnFlags.reset(); },
         {"current-airborne-ground-history-disconnected"},
         std::nullopt},
        {"airborne from the first sample",
         30,
         0,
         none,
         {"no-observed-ground-in-current-airborne-segment"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> samples = MovingRun(c.count);
        SetAirborne(samples, c.airborne, static_cast<std::int32_t>(c.count) - 1);
        c.edit(samples);
        const double t = *samples.back().serverTime;
        const NadesDebugPointSelection selection = Resolve(samples, t);
        EXPECT_EQ(selection.reasons, c.reasons);
        EXPECT_TRUE(selection.nearPose.has_value());
        ASSERT_EQ(selection.point.has_value(), c.pointCommand.has_value());
        if (c.pointCommand.has_value()) {
            EXPECT_EQ(selection.point->sourceCommandNumber, c.pointCommand);
            EXPECT_EQ(selection.point->method, "last-ground-before-airborne-throw");
            EXPECT_TRUE(selection.point->reference);
        }
    }
}

// A recognised standing throw whose preparation anchor is sample `index` of a still run.
ThrowTechniqueAnalysis AnchoredAnalysis(const std::vector<NadesThrowSample>& samples,
                                        std::size_t index) {
    // The labels and the anchor together let the resolver use the preparation. The anchor copies
    // position, view, time, tick and command from one sample because it is checked against the
    // observed samples; a case breaks it by changing one of these.
    ThrowTechniqueAnalysis analysis;
    analysis.airAction = "grounded";
    analysis.posture = "standing";
    analysis.movement = "standing";
    analysis.motionPattern = "stationary";
    PreparationAnchor anchor;
    anchor.feetPosition = samples[index].position;
    anchor.viewAngles = samples[index].viewAngles;
    anchor.sourceTime = *samples[index].serverTime;
    anchor.sourceTick = samples[index].serverTick;
    anchor.sourceCommandNumber = samples[index].commandNumber;
    anchor.stableDurationMs = 200.0;
    analysis.preparationAnchor = anchor;
    return analysis;
}

// The point comes from sample 20 and the near pose from sample 39, 19 ticks or about 0.3 s later.
// The reason names how well the action is known: confirmed, read from an input pattern, or
// candidate.
TEST(InteractionAnchor, AShortActionFromAnObservedStablePreparationTakesThePreparation) {
    struct Case {
        const char* name;
        void (*edit)(ThrowTechniqueAnalysis&);
        const char* reason;
    };
    const Case cases[] = {
        {"a confirmed standing throw", [](ThrowTechniqueAnalysis&) {},
         "confirmed-short-action-uses-observed-preparation"},
        {"a shift tap",
         [](ThrowTechniqueAnalysis& a) {
             a.movement = "w";
             a.motionPattern = "shift-directional-tap";
         },
         "input-motif-uses-physically-observed-preparation"},
        {"a candidate run-up",
         [](ThrowTechniqueAnalysis& a) {
             a.movement = "running";
             a.motionPattern = "ground-runup";
             a.runup.pattern = "one-step";
             a.runup.confidence = "candidate";
             a.runup.evidence.startObserved = true;
             a.runup.evidence.groundPathComplete = true;
         },
         "candidate-short-action-uses-physically-observed-preparation"},
    };
    const std::vector<NadesThrowSample> samples = StillRun(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThrowTechniqueAnalysis analysis = AnchoredAnalysis(samples, 20);
        c.edit(analysis);
        const NadesDebugPointSelection selection = Resolve(samples, RunTime(39), {}, analysis);
        EXPECT_EQ(selection.reasons, Reasons{c.reason});
        ASSERT_TRUE(selection.point.has_value());
        EXPECT_EQ(selection.point->sourceCommandNumber, 120U);
        EXPECT_EQ(selection.point->sourceSampleIndex, 20U);
        EXPECT_EQ(selection.point->method, "stable-ground-before-short-action");
        EXPECT_EQ(selection.point->sourceKind, "preparation-anchor");
        EXPECT_FALSE(selection.point->reference);
        EXPECT_EQ(selection.nearPose->sourceCommandNumber, 139U);
    }
}

// An anchor that fails a test is dropped, not repaired, and the throw falls back to the ground of
// the near pose, sample 39. Two reasons stay in the result: why the preparation was refused, then
// which ground took its place.
TEST(InteractionAnchor, AnAnchorThatIsOldFarUnobservedOrCutOffFallsBackToTheNearPose) {
    struct Case {
        const char* name;
        void (*edit)(std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis&);
    };
    // Sideways and vertical distance have separate limits, hence a row for each. The command and
    // view rows leave the anchor's place alone and are refused all the same: the record has to
    // agree with sample 20, whose command is 120.
    const Case cases[] = {
        {"older than 3 s",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->sourceTime = RunTime(39) - 3.01;
         }},
        {"after the reference",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->sourceTime = RunTime(39) + 0.01;
         }},
        {"300 units away",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->feetPosition.x += 300.0;
         }},
        {"100 units below",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->feetPosition.z -= 100.0;
         }},
        {"another command",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->sourceCommandNumber = 121;
         }},
        {"another view",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.preparationAnchor->viewAngles.pitch = 1.0;
         }},
        {"the anchor sample moving",
         [](std::vector<NadesThrowSample>& s, ThrowTechniqueAnalysis&) {
             // The anchor itself is unchanged; the sample it names now moves at 50 units a second,
             // so the stable stand is no longer observed.
             s[20].absVelocity = {50.0, 0.0, 0.0};
         }},
        {"a skipped tick after the anchor",
         [](std::vector<NadesThrowSample>& s, ThrowTechniqueAnalysis&) {
             // The times stay as they are, so the jump in the tick number from sample 29 to 30
             // alone breaks the link between the anchor and the throw.
             for (std::size_t i = 30; i < s.size(); ++i) {
                 *s[i].serverTick += 1;
             }
         }},
        {"a shift tap held too briefly",
         [](std::vector<NadesThrowSample>&, ThrowTechniqueAnalysis& a) {
             a.movement = "w";
             a.motionPattern = "shift-directional-tap";
             a.preparationAnchor->stableDurationMs = 50.0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> samples = StillRun(40);
        ThrowTechniqueAnalysis analysis = AnchoredAnalysis(samples, 20);
        c.edit(samples, analysis);
        const NadesDebugPointSelection selection = Resolve(samples, RunTime(39), {}, analysis);
        EXPECT_EQ(selection.reasons,
                  (Reasons{"short-preparation-not-current-near-or-observed",
                           "continuous-or-uncertain-action-uses-near-throw-ground"}));
        ASSERT_TRUE(selection.point.has_value());
        EXPECT_EQ(selection.point->method, "ground-near-throw");
    }
}

// The anchor is the same as in the accepted case. With an event time alone, or with an
// unrecognised posture, it is not looked at, so the reason about an unsuitable preparation is
// missing from the result.
TEST(InteractionAnchor, OnlyAConfirmedCreationTimeWithARecognisedActionConsultsTheAnchor) {
    const std::vector<NadesThrowSample> samples = StillRun(40);
    ThrowTechniqueAnalysis analysis = AnchoredAnalysis(samples, 20);
    NadesDebugPointSelection selection = Resolve(samples, std::nullopt, RunTime(39), analysis);
    EXPECT_EQ(selection.reasons,
              (Reasons{"creation-time-unconfirmed-reference-uses-event-observation",
                       "continuous-or-uncertain-action-uses-near-throw-ground"}));
    EXPECT_EQ(selection.point->method, "ground-near-throw");

    analysis.posture = "transition";
    selection = Resolve(samples, RunTime(39), {}, analysis);
    EXPECT_EQ(selection.reasons, Reasons{"continuous-or-uncertain-action-uses-near-throw-ground"});
}

// The creation time passed here is usable, yet the result has no reference time: the options are
// checked before it is taken over.
TEST(InteractionOptions, LimitsThatAreNotPositiveAndFiniteAreRefusedFirst) {
    using Edit = void (*)(NadesInteractionOptions&);
    // Zero, negative, NaN and infinity are spread over the limits. The two creation bounds are
    // optional, but once set they must be finite.
    const Edit edits[] = {
        [](NadesInteractionOptions& o) { o.takeoffMaxAgeSeconds = 0.0; },
        [](NadesInteractionOptions& o) { o.takeoffMaxHorizontalDistance = -1.0; },
        [](NadesInteractionOptions& o) { o.maxVerticalDistance = kNan; },
        [](NadesInteractionOptions& o) { o.nearPoseMaxAgeSeconds = kInf; },
        [](NadesInteractionOptions& o) { o.anchorMaxAgeSeconds = 0.0; },
        [](NadesInteractionOptions& o) { o.anchorMaxHorizontalDistance = kNan; },
        [](NadesInteractionOptions& o) { o.previousCreationTime = kNan; },
        [](NadesInteractionOptions& o) { o.nextCreationTime = kInf; },
    };
    const std::vector<NadesThrowSample> samples = StillRun(10);
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        NadesInteractionOptions options;
        edits[i](options);
        const NadesDebugPointSelection selection =
            Resolve(samples, RunTime(9), std::nullopt, {}, options);
        EXPECT_EQ(selection.reasons, Reasons{"invalid-interaction-point-options"});
        EXPECT_FALSE(selection.referenceTime.has_value());
        EXPECT_EQ(selection.referenceTimeSource, "unknown");
    }
}

// ---- The ground probe over a scripted world -------------------------------------------------

// A flat static floor at z 0 under everything, open space above it, and the player box fitting
// everywhere; a case changes the answers it is about. Every trace is recorded.
struct ScriptedWorld {
    enum class Kind { kConnection, kGroundBox, kFootLine, kStanding };
    struct Call {
        Kind kind;
        NadesVector3 start;
        NadesVector3 end;
    };
    using Answer = std::function<bool(const Call&, NadesGroundTraceResult&, std::string&)>;

    // The trace call says box or line and nothing of its purpose, so the purpose is read from the
    // shape: a box that does not move tests the standing room, and a level line is the connection
    // to an outer column. This depends on the probe keeping the connection line exactly level.
    static Kind KindOf(const NadesVector3& start, const NadesVector3& end, bool box) {
        if (box) {
            return VectorsEqual(start, end) ? Kind::kStanding : Kind::kGroundBox;
        }
        return start.z == end.z ? Kind::kConnection : Kind::kFootLine;
    }

    static bool Floor(const Call& call, NadesGroundTraceResult& r, std::string&) {
        if (call.kind == Kind::kGroundBox || call.kind == Kind::kFootLine) {
            // A trace that ends above z 0 or starts below it does not cross the floor: it runs its
            // full length with no hit.
            if (call.end.z > 0.0 || call.start.z < 0.0) {
                r.end = call.end;
                return true;
            }
            r.hit = true;
            r.isStatic = true;
            // The share of the way down to z 0. A box from 12 to -86 meets the floor after 12 of
            // 98 units, a fraction of about 0.122.
            r.fraction = call.start.z / (call.start.z - call.end.z);
            r.end = {call.start.x, call.start.y, 0.0};
            r.normal = {0.0, 0.0, 1.0};
            return true;
        }
        r.end = call.end;
        return true;
    }

    // The returned function holds a pointer to this world, so the world must outlive it and stay
    // in place. answer is read at each call, so a change to it applies to functions handed out
    // before.
    NadesGroundTrace Trace() {
        return [this](const NadesVector3& start, const NadesVector3& end, bool box,
                      NadesGroundTraceResult& result, std::string& error) {
            const Call call{KindOf(start, end, box), start, end};
            // Recorded before the answer, so a trace that reports that it could not run counts
            // too.
            calls.push_back(call);
            result = {};
            return answer(call, result, error);
        };
    }

    std::size_t Count(Kind kind) const {
        std::size_t n = 0;
        for (const Call& call : calls) {
            n += call.kind == kind ? 1 : 0;
        }
        return n;
    }

    Answer answer = Floor;
    std::vector<Call> calls;
};

using Kind = ScriptedWorld::Kind;

// The selection as the resolver leaves it when the ground is undecided: a near pose and no point.
// Crouching and the other values are distinctive, so a point shows what it copied and what it
// reset.
NadesDebugPointSelection PoseAt(const NadesVector3& position) {
    NadesDebugPointSelection selection;
    NadesNearThrowPose pose;
    pose.nearPosition = position;
    pose.viewAngles = {-10.0, 90.0, 0.0};
    pose.crouching = true;
    pose.duckAmount = 1.0;
    pose.sourceTime = 12.5;
    pose.sourceTick = 800;
    pose.sourceCommandNumber = 4242;
    pose.sourceSampleIndex = 7;
    pose.sourceKind = "published-ground-probe";
    selection.nearPose = pose;
    return selection;
}

// The floor answer, changed by `edit` for the traces `edit` picks.
ScriptedWorld::Answer FloorWith(
    std::function<void(const ScriptedWorld::Call&, NadesGroundTraceResult&)> edit) {
    // edit is captured by value, since the answer is kept in the world after FloorWith has
    // returned.
    return [edit](const ScriptedWorld::Call& call, NadesGroundTraceResult& r, std::string& e) {
        const bool ran = ScriptedWorld::Floor(call, r, e);
        // Runs after the floor has answered, so edit sees whether there was a hit and can override
        // single fields.
        edit(call, r);
        return ran;
    };
}

bool AtCentre(const ScriptedWorld::Call& call) {
    return call.start.x == 0.0 && call.start.y == 0.0;
}

// In a column the probe tries the box down, then the foot line if the box gave no usable ground,
// then the standing room above the ground it found. A column without ground and room gives way to
// the next, and an outer one first needs a clear connection line.
TEST(NearThrowGroundProbe, FindsStaticGroundWithStandingRoomUnderOrBesideTheNearPose) {
    struct Case {
        const char* name;
        ScriptedWorld::Answer answer;
        std::optional<NadesVector3> feet;
        Reasons reasons;
    };
    const Case cases[] = {
        {"the centre column",
         ScriptedWorld::Floor,
         NadesVector3{0.0, 0.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace"}},
        {"a step edge the box misses but the foot line reaches",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             if (c.kind == Kind::kGroundBox) {
                 r = {};
                 r.end = c.end;
             }
         }),
         NadesVector3{0.0, 0.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace",
          "near-throw-foot-line-ground-with-validated-standing-space"}},
        {"the box stopped off its column, the foot line on the ground",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             // The box hit the floor, but half a unit beside its column, so that hit is not used
             // and the foot line decides.
             if (c.kind == Kind::kGroundBox) {
                 r.end.x += 0.5;
             }
         }),
         NadesVector3{0.0, 0.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace",
          "near-throw-foot-line-ground-with-validated-standing-space"}},
        {"the centre blocked: the first outer column with a clear line (-x)",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             // The centre fails because both ways of finding its ground start in solid, and +x
             // because its connection line is blocked below. -x is next in the order.
             if ((c.kind == Kind::kGroundBox || c.kind == Kind::kFootLine) && AtCentre(c)) {
                 r.startSolid = true;
             }
             if (c.kind == Kind::kConnection && c.end.x > 0.0) {
                 r.hit = true;
                 r.fraction = 0.5;
             }
         }),
         NadesVector3{-32.0, 0.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace",
          "near-throw-ground-reference-offset-with-clear-connection"}},
        {"the centre without room: a diagonal column",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             // axis is true for the centre and the four columns along x and y, so these five have
             // ground but no room. The first diagonal is 32 * 0.7071, about 22.63, on both axes.
             const bool axis = c.start.x == 0.0 || c.start.y == 0.0;
             if (c.kind == Kind::kStanding && axis) {
                 r.startSolid = true;
                 r.hit = true;
             }
         }),
         NadesVector3{32.0 * 0.7071067811865476, 32.0 * 0.7071067811865476, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace",
          "near-throw-ground-reference-offset-with-clear-connection"}},
        {"a walkable slope",
         FloorWith([](const ScriptedWorld::Call&, NadesGroundTraceResult& r) {
             if (r.hit) {
                 // This normal and the (0.8, 0, 0.6) of the next case both have length 1, so the z
                 // part against 0.7 is what accepts one and refuses the other.
                 r.normal = {0.6, 0.0, 0.8};
             }
         }),
         NadesVector3{0.0, 0.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace"}},
        {"a slope steeper than normal z 0.7",
         FloorWith([](const ScriptedWorld::Call&, NadesGroundTraceResult& r) {
             if (r.hit) {
                 r.normal = {0.8, 0.0, 0.6};
             }
         }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
        {"ground started in solid",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             if (c.kind == Kind::kGroundBox || c.kind == Kind::kFootLine) {
                 r.startSolid = true;
             }
         }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
        {"an entity surface",
         FloorWith([](const ScriptedWorld::Call&, NadesGroundTraceResult& r) {
             if (r.hit) {
                 r.isStatic = false;
                 r.hitEntityHandle = 0x00024001U;
             }
         }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
        {"no standing room anywhere",
         FloorWith([](const ScriptedWorld::Call& c, NadesGroundTraceResult& r) {
             if (c.kind == Kind::kStanding) {
                 r.hit = true;
                 r.fraction = 0.0;
             }
         }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
        {"a normal that is not a direction",
         FloorWith([](const ScriptedWorld::Call&, NadesGroundTraceResult& r) {
             if (r.hit) {
                 // The z part of 1.5 is above the 0.7 minimum, so the refusal rests on the length
                 // of the normal, which is not 1.
                 r.normal = {0.0, 0.0, 1.5};
             }
         }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
        {"ground out of reach below",
         ScriptedWorld::Answer(
             [](const ScriptedWorld::Call& c, NadesGroundTraceResult& r, std::string&) {
                 r.end = c.end;
                 return true;
             }),
         std::nullopt,
         {"no-nearby-static-ground-with-standing-space"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWorld world;
        world.answer = c.answer;
        NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
        std::string error = "stale";
        const bool found =
            QueryNearThrowGround(selection, world.Trace(), error, NadesGroundProbeOptions{});
        EXPECT_EQ(selection.reasons, c.reasons);
        ASSERT_EQ(found, c.feet.has_value());
        if (!found) {
            EXPECT_EQ(error, "No nearby static ground with standing space was found.");
            EXPECT_FALSE(selection.point.has_value());
            continue;
        }
        EXPECT_EQ(error, "");
        const NadesInteractionPoint& point = *selection.point;
        // x and y of a diagonal column come from a multiplication and may differ in the last
        // digits; z is the floor and is compared exactly.
        EXPECT_NEAR(point.feetPosition.x, c.feet->x, 1e-9);
        EXPECT_NEAR(point.feetPosition.y, c.feet->y, 1e-9);
        EXPECT_EQ(point.feetPosition.z, c.feet->z);
        // The room is tested half a unit above the ground found.
        ASSERT_GE(world.Count(Kind::kStanding), 1U);
        EXPECT_EQ(world.calls.back().kind, Kind::kStanding);
        EXPECT_EQ(world.calls.back().start.z, 0.5);
    }
}

TEST(NearThrowGroundProbe, ThePointKeepsThePoseStandingAndTheGroundItFound) {
    ScriptedWorld world;
    world.answer = FloorWith([](const ScriptedWorld::Call&, NadesGroundTraceResult& r) {
        if (r.hit) {
            r.hitEntityHandle = 0x00008000U;  // the world, index 0
        }
    });
    NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
    std::string error;
    ASSERT_TRUE(QueryNearThrowGround(selection, world.Trace(), error, {}));
    const NadesInteractionPoint& point = *selection.point;
    EXPECT_EQ(point.method, "trace-ground-near-throw");
    EXPECT_EQ(point.sourceKind, "published-ground-probe");
    EXPECT_TRUE(point.reference);
    // The pose was crouching with duck amount 1, but the room was tested for a standing player, so
    // the point says standing and leaves the duck amount unset.
    EXPECT_EQ(point.crouching, false);
    EXPECT_FALSE(point.duckAmount.has_value());
    EXPECT_TRUE(VectorsEqual(point.viewAngles, NadesAngles{-10.0, 90.0, 0.0}));
    EXPECT_EQ(point.sourceTime, 12.5);
    EXPECT_EQ(point.sourceTick, 800);
    EXPECT_EQ(point.sourceCommandNumber, 4242U);
    EXPECT_EQ(point.sourceSampleIndex, 7U);
    EXPECT_EQ(point.groundEntityHandle, 0x00008000U);
    // The centre column: box from 2 above the pose to 96 below, no connection line.
    ASSERT_EQ(world.calls.size(), 2U);
    EXPECT_EQ(world.calls[0].kind, Kind::kGroundBox);
    EXPECT_EQ(world.calls[0].start.z, 12.0);
    EXPECT_EQ(world.calls[0].end.z, -86.0);

    // Asked again, the point stands and nothing is traced.
    const NadesDebugPointSelection before = selection;
    // Copied so that the second call can be checked on the reasons as well: it must not append its
    // own again.
    error = "stale";
    EXPECT_TRUE(QueryNearThrowGround(selection, world.Trace(), error, {}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(selection, before);
    EXPECT_EQ(world.calls.size(), 2U);
}

TEST(NearThrowGroundProbe, OuterColumnsAreTriedInTheirOrderOnlyWithARadius) {
    // Nothing is ground: every column is tried, each outer one after its connection line.
    ScriptedWorld world;
    world.answer = [](const ScriptedWorld::Call& c, NadesGroundTraceResult& r, std::string&) {
        r.end = c.end;
        return true;
    };
    NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
    std::string error;
    EXPECT_FALSE(QueryNearThrowGround(selection, world.Trace(), error, {}));
    // Scaling by 0.7071 puts the diagonal columns at the same distance of 32 as those on the axes.
    const double d = 32.0 * 0.7071067811865476;
    // Compared as exact doubles, so d has to round to the same value as the probe's own offset.
    // The four axis columns come before the diagonals.
    const std::vector<std::pair<double, double>> expected = {
        {0, 0}, {32, 0}, {-32, 0}, {0, 32}, {0, -32}, {d, d}, {d, -d}, {-d, d}, {-d, -d}};
    std::vector<std::pair<double, double>> columns;
    for (const ScriptedWorld::Call& call : world.calls) {
        if (call.kind == Kind::kGroundBox) {
            columns.emplace_back(call.start.x, call.start.y);
        }
    }
    EXPECT_EQ(columns, expected);
    // Eight connections for the outer columns, none for the centre; the foot line follows in the
    // nine columns because the box found nothing. With no ground there is no standing test, so
    // that makes 26 traces.
    EXPECT_EQ(world.Count(Kind::kConnection), 8U);
    EXPECT_EQ(world.Count(Kind::kFootLine), 9U);

    world.calls.clear();
    selection = PoseAt({0.0, 0.0, 10.0});
    NadesGroundProbeOptions centreOnly;
    centreOnly.searchRadius = 0.0;
    EXPECT_FALSE(QueryNearThrowGround(selection, world.Trace(), error, centreOnly));
    EXPECT_EQ(world.calls.size(), 2U);
}

TEST(NearThrowGroundProbe, ATraceThatCouldNotRunLeavesItsSentence) {
    ScriptedWorld world;
    int calls = 0;
    world.answer = [&calls](const ScriptedWorld::Call&, NadesGroundTraceResult&,
                            std::string& error) {
        // Numbering the sentences shows whose sentence is left in the end: that of the last trace
        // asked. A trace that could not run counts as no ground, so the reason is the general one
        // and the sentence carries the detail.
        error = "Trace " + std::to_string(++calls) + " refused.";
        return false;
    };
    NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
    std::string error;
    EXPECT_FALSE(QueryNearThrowGround(selection, world.Trace(), error, {}));
    EXPECT_EQ(error, "Trace " + std::to_string(calls) + " refused.");
    EXPECT_EQ(selection.reasons, Reasons{"no-nearby-static-ground-with-standing-space"});
}

TEST(NearThrowGroundProbe, InvalidInputIsRefusedBeforeAnyTrace) {
    struct Case {
        const char* name;
        void (*edit)(NadesDebugPointSelection&, NadesGroundProbeOptions&);
    };
    using S = NadesDebugPointSelection;
    using O = NadesGroundProbeOptions;
    // The option rows step outside the accepted values, for example a radius of 33 where the
    // default of 32 works in the other tests. The pose rows do the same for what the near pose
    // carries. Neither kind may reach the trace function.
    const Case cases[] = {
        {"down 0", [](S&, O& o) { o.downDistance = 0.0; }},
        {"down 129", [](S&, O& o) { o.downDistance = 129.0; }},
        {"up 0", [](S&, O& o) { o.upOffset = 0.0; }},
        {"up 4.5", [](S&, O& o) { o.upOffset = 4.5; }},
        {"radius below 0", [](S&, O& o) { o.searchRadius = -1.0; }},
        {"radius 33", [](S&, O& o) { o.searchRadius = 33.0; }},
        {"normal 0.69", [](S&, O& o) { o.minGroundNormalZ = 0.69; }},
        {"normal 1.01", [](S&, O& o) { o.minGroundNormalZ = 1.01; }},
        {"clearance 0", [](S&, O& o) { o.standingClearance = 0.0; }},
        {"clearance 2.5", [](S&, O& o) { o.standingClearance = 2.5; }},
        {"clearance NaN", [](S&, O& o) { o.standingClearance = kNan; }},
        {"position out of bounds", [](S& s, O&) { s.nearPose->nearPosition.x = 1048577.0; }},
        {"position NaN", [](S& s, O&) { s.nearPose->nearPosition.z = kNan; }},
        {"view infinite", [](S& s, O&) { s.nearPose->viewAngles.yaw = kInf; }},
        {"duck NaN", [](S& s, O&) { s.nearPose->duckAmount = kNan; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWorld world;
        NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
        NadesGroundProbeOptions options;
        c.edit(selection, options);
        std::string error;
        EXPECT_FALSE(QueryNearThrowGround(selection, world.Trace(), error, options));
        EXPECT_EQ(error, "The near-throw ground query has invalid input or options.");
        EXPECT_EQ(selection.reasons, Reasons{"invalid-near-throw-ground-probe"});
        EXPECT_TRUE(world.calls.empty());
    }

    NadesDebugPointSelection selection = PoseAt({0.0, 0.0, 10.0});
    std::string error;
    // Calling an empty std::function throws std::bad_function_call, so a missing trace function
    // has to be refused together with the invalid input.
    EXPECT_FALSE(QueryNearThrowGround(selection, NadesGroundTrace{}, error, {}));
    EXPECT_EQ(selection.reasons, Reasons{"invalid-near-throw-ground-probe"});

    ScriptedWorld world;
    // A selection without a near pose gets its own reason and sentence, apart from invalid input:
    // there is nothing to probe from.
    selection = NadesDebugPointSelection{};
    EXPECT_FALSE(QueryNearThrowGround(selection, world.Trace(), error, {}));
    EXPECT_EQ(error, "No recent near-throw pose is available for the ground query.");
    EXPECT_EQ(selection.reasons, Reasons{"missing-near-throw-ground-probe"});
    EXPECT_TRUE(world.calls.empty());
}

}  // namespace
}  // namespace vorelix::nades::interaction_point_tests
