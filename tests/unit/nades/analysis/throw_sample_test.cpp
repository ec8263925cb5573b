// The throw sample predicates and accessors: the server clock and its interval limit, complete
// and static-ground observations, the throw window's strict bounds, the next-step and
// contiguity tests at their limits, the velocity choice between the raw velocity and a causal
// estimate, the duck and crouch accessors, the sample search and the records built from samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades {
namespace {

using test_samples::kTick;
using test_samples::MakeSample;

// NaN compares unequal to everything, itself included, and infinity survives ordinary range checks
// on one side. The two stand in below for readings that are present but unusable, as opposed to
// absent optionals.
constexpr double kSampleNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kSampleInf = std::numeric_limits<double>::infinity();

// Each row overwrites the time, tick and interval of an otherwise complete sample and checks both
// clock predicates. They agree except when only the tick is missing.
TEST(ThrowSampleClock, TickIntervalUpToOneTenthWithTimeAndTick) {
    struct Case {
        std::optional<double> time;
        std::optional<std::int64_t> tick;
        std::optional<double> interval;
        bool serverClock;
        bool timeAndInterval;
    };
    // The interval limit is inclusive: 0.1 passes and 0.1000001 fails, while zero, negative, NaN
    // and absent intervals fail too. The last row separates the predicates: without a tick there
    // is no server clock, but the time and interval can still be used.
    const Case cases[] = {
        {1.0, 64, kTick, true, true},
        {1.0, 64, 0.1, true, true},
        {1.0, 64, 0.1000001, false, false},
        {1.0, 64, 0.0, false, false},
        {1.0, 64, -kTick, false, false},
        {1.0, 64, kSampleNan, false, false},
        {1.0, 64, std::nullopt, false, false},
        {kSampleInf, 64, kTick, false, false},
        {std::nullopt, 64, kTick, false, false},
        {1.0, std::nullopt, kTick, false, true},
    };
    for (const Case& c : cases) {
        NadesThrowSample sample = MakeSample(1, 64);
        sample.serverTime = c.time;
        sample.serverTick = c.tick;
        sample.tickInterval = c.interval;
        // The value -99 is only a printed marker for an absent optional, so a failing row can be
        // told apart in the output.
        SCOPED_TRACE(::testing::Message()
                     << "interval " << c.interval.value_or(-99) << " time " << c.time.value_or(-99)
                     << " tick " << c.tick.has_value());
        EXPECT_EQ(sample.HasServerClock(), c.serverClock);
        EXPECT_EQ(sample.HasTimeAndTickInterval(), c.timeAndInterval);
    }
}

// Starts from a sample that passes with its input unknown, then breaks one member at a time to
// show that each one is needed by itself.
TEST(ThrowSampleObservation, CompleteObservationNeedsClockPoseAndContinuityButNotInput) {
    NadesThrowSample sample = MakeSample(1, 64);
    sample.inputKnown = false;
    EXPECT_TRUE(sample.IsCompleteObservation());
    EXPECT_TRUE(sample.IsOnStaticGround());

    // Builds a fresh sample for each call, so the change passed in is the only possible reason for
    // a false result and no earlier change leaks into the next check.
    const auto broken = [](auto change) {
        NadesThrowSample s = MakeSample(1, 64);
        change(s);
        return s;
    };
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.frozen = true; }).IsCompleteObservation());
    EXPECT_FALSE(
        broken([](NadesThrowSample& s) { s.discontinuity = true; }).IsCompleteObservation());
    EXPECT_FALSE(
        broken([](NadesThrowSample& s) { s.positionKnown = false; }).IsCompleteObservation());
    // The known flag alone is not enough: the position is still marked known here, and a single
    // NaN component makes the observation incomplete.
    EXPECT_FALSE(
        broken([](NadesThrowSample& s) { s.position.y = kSampleNan; }).IsCompleteObservation());
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.viewKnown = false; }).IsCompleteObservation());
    // Roll counts as well, so all of the view angles must be finite, not just those that vary in
    // play.
    EXPECT_FALSE(broken([](NadesThrowSample& s) {
                     s.viewAngles.roll = kSampleInf;
                 }).IsCompleteObservation());
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.serverTick.reset(); }).IsCompleteObservation());

    // Static ground: the on-ground flag and a world ground entity.
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.pawnFlags = 0u; }).IsOnStaticGround());
    // An unknown flag word is treated like a cleared on-ground bit; the same holds for an unknown
    // groundIsStatic below.
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.pawnFlags.reset(); }).IsOnStaticGround());
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.groundIsStatic = false; }).IsOnStaticGround());
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.groundIsStatic.reset(); }).IsOnStaticGround());
    // The ground members still say static ground here. A frozen sample is refused anyway, because
    // the predicate looks at more than the ground data.
    EXPECT_FALSE(broken([](NadesThrowSample& s) { s.frozen = true; }).IsOnStaticGround());
}

TEST(ThrowSampleWindow, BoundsAreStrictByOneMicrosecond) {
    NadesThrowSample sample = MakeSample(1, 64);  // time 1.0
    // An empty window has no bound on either side, so a sample with a clock is inside it.
    EXPECT_TRUE(sample.IsInsideWindow({}));
    EXPECT_TRUE(sample.IsInsideWindow({0.5, 1.5}));
    // A bound one microsecond from the sample time still excludes it, and one two microseconds
    // away admits it. A sample therefore has to be clear of the bound by more than the tolerance,
    // and one exactly on a bound, as in the last check of this group, is outside.
    EXPECT_FALSE(sample.IsInsideWindow({1.0 - 0.000001, std::nullopt}));
    EXPECT_TRUE(sample.IsInsideWindow({1.0 - 0.000002, std::nullopt}));
    EXPECT_FALSE(sample.IsInsideWindow({std::nullopt, 1.0 + 0.000001}));
    EXPECT_TRUE(sample.IsInsideWindow({std::nullopt, 1.0 + 0.000002}));
    EXPECT_FALSE(sample.IsInsideWindow({1.0, std::nullopt}));

    // The options' two creation times are the window.
    ThrowAnalysisOptions options;
    // With creation times 0.9 and 1.0 the sample at 1.0 sits on the upper bound and is excluded.
    // Moving that bound to 1.1 lets it in.
    options.previousCreationTime = 0.9;
    options.nextCreationTime = 1.0;
    EXPECT_FALSE(sample.IsInsideWindow(options.Window()));
    options.nextCreationTime = 1.1;
    EXPECT_TRUE(sample.IsInsideWindow(options.Window()));

    // The clock is checked before the bounds matter: the same empty window that accepted the
    // sample above refuses it once the tick is gone.
    sample.serverTick.reset();
    EXPECT_FALSE(sample.IsInsideWindow({}));
}

TEST(ThrowSampleSteps, NextStepIsTheNextCommandAboutOneTickLater) {
    struct Case {
        const char* name;
        double stepTicks;  // b's time after a's, in tick intervals
        std::uint32_t commandStep;
        std::optional<std::int64_t> tickStep;  // absent: b has no tick
        bool expected;
    };
    // The time step may differ from one tick by a quarter, limits included. The steps 1.2578125
    // and 0.7421875 lie 1/128 of a tick beyond 1.25 and 0.75. All these fractions are exact in
    // binary, so the limits are hit without rounding error. An unknown tick on b is tolerated, but
    // a known one must be exactly one higher.
    const Case cases[] = {
        {"one tick", 1.0, 1, 1, true},         {"a quarter late", 1.25, 1, 1, true},
        {"a quarter early", 0.75, 1, 1, true}, {"too late", 1.2578125, 1, 1, false},
        {"too early", 0.7421875, 1, 1, false}, {"same time", 0.0, 1, 1, false},
        {"skipped command", 1.0, 2, 1, false}, {"same command", 1.0, 0, 1, false},
        {"skipped tick", 1.0, 1, 2, false},    {"tick of b unknown", 1.0, 1, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NadesThrowSample a = MakeSample(10, 64);
        NadesThrowSample b = MakeSample(10 + c.commandStep, 64);
        // a is at time 1.0, so 1.25 ticks puts b at 1 + 1.25 / 64 = 1.01953125. Time, command and
        // tick are set separately so that a row can break one while the others stay right.
        b.serverTime = *a.serverTime + c.stepTicks * kTick;
        if (c.tickStep.has_value()) {
            b.serverTick = 64 + *c.tickStep;
        } else {
            b.serverTick.reset();
        }
        b.phase = NadesSamplePhase::kPostRunCommand;  // the phase is not compared
        EXPECT_EQ(NadesThrowSample::IsNextStep(a, b), c.expected);
    }

    const NadesThrowSample a = MakeSample(10, 64);
    NadesThrowSample b = MakeSample(11, 65);
    EXPECT_TRUE(NadesThrowSample::IsNextStep(a, b));
    b.discontinuity = true;
    EXPECT_FALSE(NadesThrowSample::IsNextStep(a, b));
    // The flag is cleared again so that frozen is the only thing wrong in the next check.
    b.discontinuity = false;
    b.frozen = true;
    EXPECT_FALSE(NadesThrowSample::IsNextStep(a, b));
    NadesThrowSample discontinuousA = a;
    discontinuousA.discontinuity = true;  // only b's continuity counts
    EXPECT_TRUE(NadesThrowSample::IsNextStep(discontinuousA, MakeSample(11, 65)));
    // Adding one to the largest command number wraps to 0 in 32 bits. Time and tick fit here, so
    // this shows that the wrapped number is not accepted as the next command.
    NadesThrowSample lastCommand = MakeSample(std::numeric_limits<std::uint32_t>::max(), 64);
    EXPECT_FALSE(NadesThrowSample::IsNextStep(lastCommand, MakeSample(0, 65)));
}

// Two consecutive samples moving along x at `speed`, `distance` apart.
std::vector<NadesThrowSample> MovingSamplePair(double speed, double distance) {
    // Commands, ticks and times are one step apart and the phases match, so only the speed and
    // distance passed in decide whether the pair is contiguous.
    NadesThrowSample a = MakeSample(10, 64);
    NadesThrowSample b = MakeSample(11, 65);
    a.absVelocity = {speed, 0, 0};
    b.absVelocity = {speed, 0, 0};
    b.position = {distance, 0, 0};
    return {a, b};
}

TEST(ThrowSampleContiguity, DisplacementMustBeExplainedByTheFasterVelocity) {
    // 250 u/s over 1/64 s explains 3.90625 units, plus 4 of slack.
    std::vector<NadesThrowSample> pair = MovingSamplePair(250, 7.90625);
    EXPECT_TRUE(pair[0].IsContiguousNext(pair[1]));
    pair = MovingSamplePair(250, 7.91);
    EXPECT_FALSE(pair[0].IsContiguousNext(pair[1]));
    pair = MovingSamplePair(250, 64);
    EXPECT_FALSE(pair[0].IsContiguousNext(pair[1]));

    // The larger of the two speeds counts; vertically too.
    pair = MovingSamplePair(0, 7.9);
    // With both speeds at zero only the 4 units of slack would be covered and 7.9 would fail.
    // Giving only the second sample 250 u/s raises the limit to 7.90625.
    pair[1].absVelocity.x = 250;
    EXPECT_TRUE(pair[0].IsContiguousNext(pair[1]));
    pair = MovingSamplePair(0, 0);
    // At zero vertical speed a rise of 4.0 uses up the slack exactly and passes, while 4.5 exceeds
    // it.
    pair[1].position.z = 4.0;
    EXPECT_TRUE(pair[0].IsContiguousNext(pair[1]));
    pair[1].position.z = 4.5;
    EXPECT_FALSE(pair[0].IsContiguousNext(pair[1]));
    // A speed of 64 u/s adds 64 / 64 = 1 unit, raising the vertical limit to 5, which covers 4.5.
    // The velocity points down while the sample moved up, so it is the magnitude that counts, not
    // the direction.
    pair[0].absVelocity.z = -64;
    EXPECT_TRUE(pair[0].IsContiguousNext(pair[1]));

    // Over 128 units is never contiguous, whatever the speed.
    pair = MovingSamplePair(10000, 129);
    EXPECT_FALSE(pair[0].IsContiguousNext(pair[1]));
}

TEST(ThrowSampleContiguity, NeedsCompletePairOfTheSamePhaseCommandAndTick) {
    // Applies one change to a fresh motionless pair. The unchanged pair is contiguous, as the
    // first check shows, so each false below comes from its own change.
    const auto check = [](auto change) {
        std::vector<NadesThrowSample> pair = MovingSamplePair(0, 0);
        change(pair[0], pair[1]);
        return pair[0].IsContiguousNext(pair[1]);
    };
    EXPECT_TRUE(check([](NadesThrowSample&, NadesThrowSample&) {}));
    // Contiguity compares phases, unlike IsNextStep, which accepts a preRunCommand sample followed
    // by a postRunCommand one.
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) {
        n.phase = NadesSamplePhase::kPostRunCommand;
    }));
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) { n.commandNumber = 12; }));
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) { n.serverTick = 66; }));
    // The first sample is at 1.0, so 1.03 is 0.03 * 64 = 1.92 ticks later, well past the
    // quarter-tick tolerance.
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) { n.serverTime = 1.03; }));
    // The earlier sample must be a complete observation too, so freezing it breaks the pair even
    // though the later one is untouched.
    EXPECT_FALSE(check([](NadesThrowSample& s, NadesThrowSample&) { s.frozen = true; }));
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) { n.discontinuity = true; }));
    EXPECT_FALSE(check([](NadesThrowSample&, NadesThrowSample& n) { n.velocityKnown = false; }));
    EXPECT_FALSE(
        check([](NadesThrowSample& s, NadesThrowSample&) { s.absVelocity.x = kSampleInf; }));
    // Input is not needed.
    EXPECT_TRUE(check([](NadesThrowSample& s, NadesThrowSample& n) {
        s.inputKnown = false;
        n.inputKnown = false;
    }));
}

// A sample without a raw velocity carrying a one-tick causal estimate that ends at it.
NadesThrowSample EstimatedVelocitySample() {
    // The sample is command 11 at tick 65, time 65 / 64. The estimate runs from command 10 and
    // tick 64 to exactly that point, so command, tick, time and interval all agree, and a test can
    // break one of them at a time.
    NadesThrowSample sample = MakeSample(11, 65);
    sample.velocityKnown = false;
    NadesVelocityEstimate estimate;
    estimate.value = {100, -50, 10};
    estimate.method = "causal-position-difference";
    estimate.intervalSeconds = kTick;
    estimate.sourceStartTime = 64 * kTick;
    estimate.sourceEndTime = 65 * kTick;
    estimate.sourceStartTick = 64;
    estimate.sourceEndTick = 65;
    estimate.sourceStartCommand = 10;
    estimate.sourceEndCommand = 11;
    sample.velocityEstimate = estimate;
    return sample;
}

// Checks the order of choice. A velocity marked known is used or refused on its own merits, and
// the estimate is consulted only when velocityKnown is false.
TEST(ThrowSampleVelocity, RawVelocityWinsAndAnInfiniteOneHidesTheEstimate) {
    NadesThrowSample sample = EstimatedVelocitySample();
    sample.velocityKnown = true;
    sample.absVelocity = {1, 2, 3};
    std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(sample);
    ASSERT_TRUE(velocity.has_value());
    EXPECT_EQ(velocity->value, (NadesVector3{1, 2, 3}));
    EXPECT_EQ(velocity->method, "raw-absolute-velocity");
    EXPECT_FALSE(velocity->estimated);

    // A known but infinite raw velocity gives no result at all, although a valid estimate is
    // attached; there is no fallback in this case.
    sample.absVelocity.z = kSampleInf;
    EXPECT_FALSE(SelectSampleVelocity(sample).has_value());

    // absVelocity still holds the infinity, but once it is marked unknown it is ignored and the
    // estimate is returned with its own method name and the estimated flag.
    sample.velocityKnown = false;
    velocity = SelectSampleVelocity(sample);
    ASSERT_TRUE(velocity.has_value());
    EXPECT_EQ(velocity->value, (NadesVector3{100, -50, 10}));
    EXPECT_EQ(velocity->method, "causal-position-difference");
    EXPECT_TRUE(velocity->estimated);
}

TEST(ThrowSampleVelocity, EstimateIsAcceptedOnlyAsAOneTickStepEndingAtTheSample) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and can be
        // stored in the table.
        void (*change)(NadesThrowSample&);
        bool accepted;
    };
    const Case cases[] = {
        {"valid", [](NadesThrowSample&) {}, true},
        {"no estimate", [](NadesThrowSample& s) { s.velocityEstimate.reset(); }, false},
        {"other method", [](NadesThrowSample& s) { s.velocityEstimate->method = "other"; }, false},
        {"infinite value", [](NadesThrowSample& s) { s.velocityEstimate->value.x = kSampleInf; },
         false},
        {"no tick", [](NadesThrowSample& s) { s.serverTick.reset(); }, false},
        {"frozen", [](NadesThrowSample& s) { s.frozen = true; }, false},
        {"discontinuous", [](NadesThrowSample& s) { s.discontinuity = true; }, false},
        {"position unknown", [](NadesThrowSample& s) { s.positionKnown = false; }, false},
        {"interval zero", [](NadesThrowSample& s) { s.velocityEstimate->intervalSeconds = 0; },
         false},
        {"start time NaN",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceStartTime = kSampleNan; }, false},
        {"ends at another command",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceEndCommand = 12; }, false},
        {"spans two commands",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceStartCommand = 9; }, false},
        {"ends at another tick",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceEndTick = 66; }, false},
        {"spans two ticks", [](NadesThrowSample& s) { s.velocityEstimate->sourceStartTick = 63; },
         false},
        {"start tick at the largest value",
         [](NadesThrowSample& s) {
             // This tick has no successor in 64 bits, so the one-tick check has to refuse it
             // without relying on start + 1, which would be signed overflow.
             s.velocityEstimate->sourceStartTick = std::numeric_limits<std::int64_t>::max();
         },
         false},
        {"end time within a microsecond",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceEndTime += 0.0000009; }, true},
        {"end time more than a microsecond off",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceEndTime += 0.0000011; }, false},
        {"start time more than a microsecond off",
         [](NadesThrowSample& s) { s.velocityEstimate->sourceStartTime -= 0.0000011; }, false},
        {"interval a quarter longer than the tick",
         [](NadesThrowSample& s) {
             // Start time and interval change together, so the estimate stays consistent with
             // itself and still ends at the sample. Only its length against the tick interval is
             // tested, and 1.25 ticks is still allowed.
             s.velocityEstimate->intervalSeconds = 1.25 * kTick;
             s.velocityEstimate->sourceStartTime = s.velocityEstimate->sourceEndTime - 1.25 * kTick;
         },
         true},
        {"interval more than a quarter longer",
         [](NadesThrowSample& s) {
             // The same consistent shift with 1.3 ticks, so the length limit is the only reason
             // for refusal.
             s.velocityEstimate->intervalSeconds = 1.3 * kTick;
             s.velocityEstimate->sourceStartTime = s.velocityEstimate->sourceEndTime - 1.3 * kTick;
         },
         false},
        {"128 units in one step",
         [](NadesThrowSample& s) {
             // 128 * 64 = 8192 u/s over 1/64 s is exactly 128 units. Both x and z are at that
             // limit and pass together, although the combined length is about 181 units, so
             // horizontal and vertical travel are limited separately.
             s.velocityEstimate->value = {128 * 64, 0, -128 * 64};
         },
         true},
        {"more than 128 units horizontally",
         [](NadesThrowSample& s) {
             // Neither x nor y exceeds the limit alone. Their combined horizontal length is about
             // 8192.25 u/s, or 128.004 units per tick, so the horizontal part is measured as a
             // length and not axis by axis.
             s.velocityEstimate->value = {128 * 64, 64, 0};
         },
         false},
        {"more than 128 units vertically",
         [](NadesThrowSample& s) {
             // 8193 / 64 = 128.015625 units, just over the vertical limit.
             s.velocityEstimate->value = {0, 0, 128 * 64 + 1};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesThrowSample sample = EstimatedVelocitySample();
        c.change(sample);
        const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(sample);
        EXPECT_EQ(velocity.has_value(), c.accepted);
        if (velocity.has_value()) {
            // The raw velocity is unknown in each row, so an accepted result can only come from
            // the estimate.
            EXPECT_TRUE(velocity->estimated);
        }
    }
}

TEST(ThrowSampleAccessors, DuckAmountAndCrouchState) {
    struct Case {
        std::optional<double> duck;
        std::optional<bool> ducked;
        std::optional<double> validDuck;
        std::optional<bool> crouching;
    };
    // An amount from 0 to 1 decides the crouch state and overrides the ducked flag: 0.0 with
    // ducked true is standing, 0.85 with ducked false is crouching, and 0.5 is undecided whatever
    // the flag says. Out of range, NaN or absent amounts are reported as absent, and the flag
    // decides instead. With no flag either, the state is unknown.
    const Case cases[] = {
        {0.0, true, 0.0, false},
        {0.15, true, 0.15, false},
        {0.5, true, 0.5, std::nullopt},
        {0.85, false, 0.85, true},
        {1.0, false, 1.0, true},
        {1.2, true, std::nullopt, true},
        {-0.1, false, std::nullopt, false},
        {kSampleNan, true, std::nullopt, true},
        {kSampleNan, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "duck " << c.duck.value_or(-99));
        NadesThrowSample sample = MakeSample(1, 64);
        sample.duckAmount = c.duck;
        sample.ducked = c.ducked;
        EXPECT_EQ(GetSampleDuckAmount(sample), c.validDuck);
        EXPECT_EQ(GetSampleCrouchState(sample), c.crouching);
    }
}

TEST(ThrowSampleAccessors, FindSampleIndexSearchesFromTheEnd) {
    std::vector<NadesThrowSample> samples = test_samples::MakeSampleRun(4);
    // Index 3 now duplicates index 1, so looking for samples[1] finds the later copy. The unique
    // samples[0] is still found, which shows that the search reaches the front.
    samples[3] = samples[1];
    EXPECT_EQ(FindSampleIndex(samples, samples[1]), 3u);
    EXPECT_EQ(FindSampleIndex(samples, samples[0]), 0u);

    NadesThrowSample other = samples[2];
    // The command, tick and position still match samples[2]; a different view angle is enough to
    // rule it out.
    other.viewAngles.yaw = 1;
    EXPECT_FALSE(FindSampleIndex(samples, other).has_value());
    other = samples[2];
    // An absent tick does not act as a wildcard: it fails to match the known tick of the stored
    // sample.
    other.serverTick.reset();
    EXPECT_FALSE(FindSampleIndex(samples, other).has_value());
    samples[2].position.x = kSampleNan;  // a NaN position never matches, not even itself
    EXPECT_FALSE(FindSampleIndex(samples, samples[2]).has_value());
    EXPECT_FALSE(FindSampleIndex({}, samples[0]).has_value());
}

TEST(ThrowSampleAccessors, InteractionPointCopiesTheSamplePose) {
    std::vector<NadesThrowSample> samples = test_samples::MakeSampleRun(3);
    samples[1].position = {10, 20, 30};
    samples[1].viewAngles = {5, 90, 0};
    samples[1].duckAmount = 0.9;
    samples[1].groundEntityHandle = 7;
    // The sample list is passed so that the point can record where in it the sample was found; the
    // last argument becomes the point's reference flag.
    const NadesInteractionPoint point =
        MakeInteractionPointFromSample(samples[1], samples, "ground-near-throw", false);
    EXPECT_EQ(point.feetPosition, (NadesVector3{10, 20, 30}));
    EXPECT_EQ(point.viewAngles, (NadesAngles{5, 90, 0}));
    EXPECT_FALSE(point.reference);
    // Crouching is derived from the duck amount of 0.9. The sample's own ducked flag is still
    // false.
    EXPECT_EQ(point.crouching, true);
    EXPECT_EQ(point.duckAmount, 0.9);
    EXPECT_EQ(point.sourceTime, samples[1].serverTime);
    // The run starts at command 100 and tick 1000, so index 1 is command 101 at tick 1001.
    EXPECT_EQ(point.sourceTick, 1001);
    EXPECT_EQ(point.sourceCommandNumber, 101u);
    EXPECT_EQ(point.sourceSampleIndex, 1u);
    EXPECT_EQ(point.groundEntityHandle, 7u);
    EXPECT_EQ(point.sourceKind, "raw-sample");
    EXPECT_EQ(point.method, "ground-near-throw");

    // The changed command and missing tick match nothing in the list. The point is still built,
    // with an absent index, and the absent tick is carried over as absent, not replaced by 0.
    NadesThrowSample outside = samples[1];
    outside.commandNumber = 5;
    outside.serverTick.reset();
    const NadesInteractionPoint loose = MakeInteractionPointFromSample(outside, samples, "x", true);
    EXPECT_FALSE(loose.sourceSampleIndex.has_value());
    EXPECT_FALSE(loose.sourceTick.has_value());
}

TEST(ThrowSampleRecords, ThrowEventRecordsAndPhaseNames) {
    // Without an event the record still has its event name and an unresolved status, but the slot
    // and session stay absent, so that they cannot be mistaken for real zeros.
    const NadesThrowEventRecord empty = MakeThrowEventRecord();
    EXPECT_EQ(empty.event, "grenade_thrown");
    EXPECT_EQ(empty.resolutionStatus, "unresolved");
    EXPECT_TRUE(empty.weapon.empty());
    EXPECT_FALSE(empty.playerSlot.has_value());
    EXPECT_FALSE(empty.ownerSessionId.has_value());

    NadesThrowEvent event;
    // A default event differs from no event: its slot and session are 0 and are recorded as known
    // values.
    EXPECT_EQ(MakeThrowEventRecord(event).playerSlot, 0);
    EXPECT_EQ(MakeThrowEventRecord(event).ownerSessionId, 0u);
    event.playerSlot = 3;
    event.ownerSessionId = 77;
    event.weapon = "weapon_smokegrenade";
    event.eventTick = 100;
    event.createTime = 1.5;
    event.projectilePosition = NadesVector3{1, 2, 3};
    event.resolutionStatus = "resolved";
    const NadesThrowEventRecord record = MakeThrowEventRecord(event);
    EXPECT_EQ(record.playerSlot, 3);
    EXPECT_EQ(record.ownerSessionId, 77u);
    EXPECT_EQ(record.weapon, "weapon_smokegrenade");
    EXPECT_EQ(record.eventTick, 100);
    EXPECT_EQ(record.createTime, 1.5);
    EXPECT_EQ(record.projectilePosition, (NadesVector3{1, 2, 3}));
    // The event was given no observed time, and the record leaves it absent although the creation
    // time is set.
    EXPECT_FALSE(record.observedTime.has_value());
    EXPECT_EQ(record.resolutionStatus, "resolved");

    EXPECT_EQ(NadesSamplePhaseName(NadesSamplePhase::kPreRunCommand), "preRunCommand");
    EXPECT_EQ(NadesSamplePhaseName(NadesSamplePhase::kPostRunCommand), "postRunCommand");
    EXPECT_EQ(NadesSamplePhaseName(NadesSamplePhase::kFrameDone), "frameDone");
    // The value 7 matches none of the three phases above, so the name lookup needs a fallback for
    // values outside them.
    EXPECT_EQ(NadesSamplePhaseName(static_cast<NadesSamplePhase>(7)), "unknown");
}

TEST(ThrowSampleRecords, VectorAndOptionalComparisons) {
    EXPECT_TRUE(VectorsEqual(NadesVector3{1, 2, 3}, NadesVector3{1, 2, 3}));
    // Comparison follows floating-point rules, so vectors with NaN in the same place are not
    // equal. This is why FindSampleIndex cannot find a sample with a NaN position.
    EXPECT_FALSE(VectorsEqual(NadesVector3{kSampleNan, 0, 0}, NadesVector3{kSampleNan, 0, 0}));
    EXPECT_FALSE(IsFinitePosition({0, kSampleInf, 0}));
    EXPECT_TRUE(IsFinitePosition({0, 0, 0}));
    EXPECT_TRUE(OptionalEqualsValue(2.0, 2.0));
    // An absent optional equals no value, and a NaN does not equal itself even when both sides
    // hold one.
    EXPECT_FALSE(OptionalEqualsValue(std::nullopt, 2.0));
    EXPECT_FALSE(OptionalEqualsValue(kSampleNan, kSampleNan));
    // Ticks differ from OptionalEqualsValue in that both sides may be absent, and two absent ticks
    // count as equal. One absent tick against a known one does not.
    EXPECT_TRUE(OptionalTickEquals(std::nullopt, std::nullopt));
    EXPECT_TRUE(OptionalTickEquals(5, 5));
    EXPECT_FALSE(OptionalTickEquals(5, std::nullopt));
    EXPECT_FALSE(OptionalTickEquals(5, 6));
}

}  // namespace
}  // namespace vorelix::nades
