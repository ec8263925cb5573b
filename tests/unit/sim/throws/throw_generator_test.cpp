/*
 * Checks the observations GenerateThrow makes for each throw kind: a 64 Hz clock, the attack
 * button's press and release, the movement of the kind, and the batched and longer-lead variants.
 * A sample shows the state before its command runs, so the effect of command i is looked for in
 * sample i + 1; most index arithmetic here follows from that. CreationIndex finds the sample that
 * the other positions are measured from, and the tail after it keeps the sample at creation + 1
 * within range. The small helpers read flags, buttons and sub-tick moves out of one sample.
 */
#include "sim/throws/throw_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/engine_tick_batches.h"
#include "nades/analysis/throw_sample.h"

namespace vorelix::sim::throws {
namespace {

using nades::NadesThrowSample;

// The index of the sample whose server time is the creation time.
std::size_t CreationIndex(const GeneratedThrow& generated) {
    // Scans to the end instead of stopping at the first match, so that a second sample at the
    // creation time is reported. With no match the failure is recorded and index 0 is returned,
    // which lets the caller go on.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < generated.samples.size(); ++i) {
        // Exact comparison of doubles works because the times are whole ticks divided by 64, which
        // binary floating point holds without rounding. A sample without a server time never
        // matches.
        if (generated.samples[i].serverTime == generated.creationTime) {
            EXPECT_FALSE(found) << "two samples at the creation time";
            found = i;
        }
    }
    EXPECT_TRUE(found) << "no sample at the creation time";
    return found.value_or(0);
}

// Absent flags count as not on the ground.
bool OnGround(const NadesThrowSample& sample) {
    return sample.pawnFlags && (*sample.pawnFlags & nades::kNadesPawnOnGround) != 0;
}

bool Holds(const NadesThrowSample& sample, std::uint64_t button) {
    return (sample.buttons0 & button) != 0;
}

// The sub-tick move of `button` in the sample, when it carries one.
std::optional<nades::NadesSubtickMove> MoveOf(const NadesThrowSample& sample,
                                              std::uint64_t button) {
    // Gives the first move of the button; a second one in the same sample would not be seen.
    for (const nades::NadesSubtickMove& move : sample.subtickMoves) {
        if (move.button == button) {
            return move;
        }
    }
    return std::nullopt;
}

// Leaves z out, so the speed of a jump or a fall doesn't count as movement.
double HorizontalSpeed(const NadesThrowSample& sample) {
    return std::hypot(sample.absVelocity.x, sample.absVelocity.y);
}

// The lookup is exact: a capital letter, an underscore or a trailing space makes a name unknown.
TEST(ThrowGeneratorTest, KindNamesReadBackAndNothingElseIsAKind) {
    for (const ThrowKind kind : kThrowKinds) {
        EXPECT_EQ(FindThrowKind(ThrowKindName(kind)), kind) << ThrowKindName(kind);
    }
    for (const std::string_view name : {"", "Standing", "w_tap", "continuous", "jump "}) {
        EXPECT_FALSE(FindThrowKind(name)) << name;
    }
}

// Every kind: one complete observation per command on a 64 Hz clock, each the next step of the
// one before, standing on the world exactly while the on-ground flag is set, with the creation
// time on one sample and the tail after it.
TEST(ThrowGeneratorTest, EveryKindIsAContiguous64HzObservationOfOneCommandPerTick) {
    for (const ThrowKind kind : kThrowKinds) {
        SCOPED_TRACE(ThrowKindName(kind));
        const GeneratedThrow generated = GenerateThrow(kind);
        const auto& samples = generated.samples;
        const std::size_t creation = CreationIndex(generated);
        // With the creation at index c the last sample is c + kThrowTailTicks. ASSERT stops the
        // test here, as a wrong length would make the checks below meaningless.
        ASSERT_EQ(samples.size(), creation + kThrowTailTicks + 1);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            const NadesThrowSample& s = samples[i];
            EXPECT_EQ(s.commandNumber, kThrowFirstCommand + i);
            EXPECT_EQ(s.serverTick, kThrowFirstTick + static_cast<std::int64_t>(i));
            // The standing document starts at tick 12800, which gives 12800 / 64 = 200 s, and the
            // next sample is at 200.015625 s. Both are exact, so no tolerance is needed.
            EXPECT_EQ(s.serverTime, static_cast<double>(*s.serverTick) / 64);
            EXPECT_TRUE(s.HasServerClock() && s.IsCompleteObservation());
            EXPECT_EQ(s.phase, nades::NadesSamplePhase::kPreRunCommand);
            EXPECT_TRUE(s.inputKnown && s.velocityKnown && s.baseVelocityKnown);
            EXPECT_FALSE(s.velocityEstimate);
            // The ground members are optional and are compared with plain values, so an absent one
            // fails too. On the ground the handle is 0, in the air 0xFFFFFFFF.
            EXPECT_EQ(s.groundIsStatic, OnGround(s));
            EXPECT_EQ(s.groundEntityHandle, OnGround(s) ? 0u : 0xFFFFFFFFu);
            if (i > 0) {
                // Compares neighbours, so it starts at the second sample.
                EXPECT_TRUE(NadesThrowSample::IsNextStep(samples[i - 1], s));
            }
        }
        EXPECT_EQ(generated.throwEvent.createTime, generated.creationTime);
        EXPECT_EQ(generated.options, nades::ThrowAnalysisOptions{});
    }
}

// Every kind throws with the left button: one press, held, one release before the creation,
// each edge a sub-tick move of its command; the grenade's pin is pulled while attack is held, its
// throw time is the creation time once released, and it is gone after the creation.
TEST(ThrowGeneratorTest, EveryKindPressesHoldsAndReleasesAttackBeforeTheCreation) {
    for (const ThrowKind kind : kThrowKinds) {
        SCOPED_TRACE(ThrowKindName(kind));
        const GeneratedThrow generated = GenerateThrow(kind);
        const auto& samples = generated.samples;
        const std::size_t creation = CreationIndex(generated);
        // Indices of the samples with attack held, in rising order; press and release are derived
        // from its two ends.
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (Holds(samples[i], nades::kNadesButtonAttack)) {
                held.push_back(i);
            }
            EXPECT_FALSE(Holds(samples[i], nades::kNadesButtonAttack2));
        }
        // Guards front() and back() below, which need a non-empty vector.
        ASSERT_GE(held.size(), 2u);
        const std::size_t press = held.front();
        // The release command is the first one without the button, so it lies one past the last
        // held sample. If samples 16 to 20 hold attack, press is 16, release is 21 and the size 5
        // equals 21 - 16; a gap would make the size smaller than the difference.
        const std::size_t release = held.back() + 1;
        EXPECT_EQ(held.size(), release - press) << "attack is held without a break";
        // Strictly before, so at least one sample, the creation's own, shows the throw time set by
        // the release.
        ASSERT_LT(release, creation);
        const auto pressMove = MoveOf(samples[press], nades::kNadesButtonAttack);
        const auto releaseMove = MoveOf(samples[release], nades::kNadesButtonAttack);
        ASSERT_TRUE(pressMove && releaseMove);
        EXPECT_TRUE(pressMove->pressed);
        EXPECT_FALSE(releaseMove->pressed);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            const NadesThrowSample& s = samples[i];
            if (i > creation) {
                // These members are optionals, so this asks that they are absent, not that they
                // are false or zero.
                EXPECT_FALSE(s.grenadePinPulled || s.grenadeThrowTime || s.grenadeThrowStrength);
                continue;
            }
            // Pressing and releasing show one sample later. With press 16 and release 21 the pin
            // is pulled in samples 17 to 21, and the throw time turns from 0 to the creation time
            // at sample 22.
            EXPECT_EQ(s.grenadePinPulled, i > press && i <= release);
            EXPECT_EQ(s.grenadeThrowTime, i > release ? generated.creationTime : 0.0);
            EXPECT_EQ(s.grenadeThrowStrength, 1.0);
        }
    }
}

// What each kind does, seen at the creation sample's result (the sample after it) and over the
// run before it.
TEST(ThrowGeneratorTest, EachKindMovesAsItsNameSays) {
    // The speeds are bounds and not exact values, except where both are equal: the continuous run
    // has 245 twice, so it must be at 245 after the creation and never above it. A maximum of 0
    // means the kind doesn't move sideways at all.
    const struct {
        ThrowKind kind;
        bool onGroundAfterCreation;
        double duckAtCreation;
        double minSpeedAtCreation;  // horizontal, after the creation command
        double maxSpeedEver;
        bool forward;
        // Expected to be held in every sample up to the creation, whereas forward and jump need to
        // be held in just one.
        bool speedKey;
        bool jump;
    } cases[] = {
        {ThrowKind::kStanding, true, 0, 0, 0, false, false, false},
        {ThrowKind::kCrouching, true, 1, 0, 0, false, false, false},
        {ThrowKind::kJump, false, 0, 0, 0, false, false, true},
        {ThrowKind::kWTap, true, 0, 50, 100, true, false, false},
        {ThrowKind::kWalkStep, true, 0, 115.9, 127.4, true, true, false},
        {ThrowKind::kRunStep, true, 0, 177, 224, true, false, false},
        {ThrowKind::kContinuousRun, true, 0, 245, 245, true, false, false},
        {ThrowKind::kFall, false, 0, 100, 224, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ThrowKindName(c.kind));
        const GeneratedThrow generated = GenerateThrow(c.kind);
        const auto& samples = generated.samples;
        const std::size_t creation = CreationIndex(generated);
        // The state left by the creation command; the tail guarantees that this sample exists.
        const NadesThrowSample& after = samples[creation + 1];
        EXPECT_EQ(OnGround(after), c.onGroundAfterCreation);
        EXPECT_EQ(after.duckAmount, c.duckAtCreation);
        EXPECT_GE(HorizontalSpeed(after), c.minSpeedAtCreation - 1e-9);
        double maxSpeed = 0;
        bool forward = false;
        // Starts true because it is combined with &&: a single sample without the key turns it
        // false. The two flags around it are combined with || and start false.
        bool speedKey = true;
        bool jump = false;
        for (std::size_t i = 0; i <= creation; ++i) {
            // Looks one sample ahead for the speed that command i produced, so the last one
            // compared is the result of the creation command itself.
            maxSpeed = std::max(maxSpeed, HorizontalSpeed(samples[i + 1]));
            forward = forward || Holds(samples[i], nades::kNadesButtonForward);
            speedKey = speedKey && Holds(samples[i], nades::kNadesButtonSpeed);
            jump = jump || Holds(samples[i], nades::kNadesButtonJump);
        }
        EXPECT_LE(maxSpeed, c.maxSpeedEver + 1e-9);
        EXPECT_EQ(forward, c.forward);
        EXPECT_EQ(speedKey, c.speedKey);
        EXPECT_EQ(jump, c.jump);
        // Every kind starts from a still pose on the ground.
        EXPECT_TRUE(OnGround(samples[0]));
        EXPECT_EQ(HorizontalSpeed(samples[0]), 0);
    }
}

TEST(ThrowGeneratorTest, AJumpTakesOffInTheCommandThatPressesJumpAndReleasesAttack) {
    const GeneratedThrow generated = GenerateThrow(ThrowKind::kJump);
    const auto& samples = generated.samples;
    std::size_t press = 0;
    while (!Holds(samples[press], nades::kNadesButtonJump)) {
        ++press;
    }
    // Both moves have to be in the same sample and, as checked below, at the same fraction of the
    // tick, so jumping and releasing attack are one instant.
    const auto jump = MoveOf(samples[press], nades::kNadesButtonJump);
    const auto release = MoveOf(samples[press], nades::kNadesButtonAttack);
    ASSERT_TRUE(jump && release);
    EXPECT_TRUE(jump->pressed);
    EXPECT_FALSE(release->pressed);
    EXPECT_EQ(jump->when, release->when);
    // The command that jumps is itself still observed on the ground; the take-off shows in the
    // next sample.
    EXPECT_TRUE(OnGround(samples[press]));
    EXPECT_FALSE(OnGround(samples[press + 1]));
    EXPECT_GT(samples[press + 1].position.z, samples[press].position.z + 0.25);
    EXPECT_GT(samples[press + 1].absVelocity.z, 0);
    // Rising, but strictly slower than this value by the end of the command.
    EXPECT_LT(samples[press + 1].absVelocity.z, 301.993377);
}

TEST(ThrowGeneratorTest, AFallWalksOffTheLedgeWithoutJumpingAndDrops) {
    const GeneratedThrow generated = GenerateThrow(ThrowKind::kFall);
    const auto& samples = generated.samples;
    const std::size_t creation = CreationIndex(generated);
    std::size_t airborne = 0;
    // Stops at the first sample in the air, the edge of the ledge. The checks below also use the
    // sample before it, which exists because a throw starts on the ground.
    while (OnGround(samples[airborne])) {
        ++airborne;
    }
    ASSERT_LT(airborne, creation);
    // Off the ledge at walking pace, then falling ever faster.
    EXPECT_EQ(samples[airborne].position.z, samples[airborne - 1].position.z);
    // The first airborne sample still has the height of the ground and no vertical speed; the drop
    // starts with the sample after it.
    EXPECT_EQ(samples[airborne].absVelocity.z, 0);
    for (std::size_t i = airborne + 1; i < samples.size(); ++i) {
        EXPECT_FALSE(OnGround(samples[i]));
        // Strictly less at each step up to the last sample, so the record ends before any landing,
        // which would stop the fall.
        EXPECT_LT(samples[i].absVelocity.z, samples[i - 1].absVelocity.z);
    }
    EXPECT_LT(samples[creation + 1].position.z, samples[airborne].position.z - 0.5);
}

TEST(ThrowGeneratorTest, ACrouchDucksOverEightTicksAndStaysDucked) {
    const GeneratedThrow generated = GenerateThrow(ThrowKind::kCrouching);
    const auto& samples = generated.samples;
    std::optional<std::size_t> firstDucking;
    std::optional<std::size_t> firstDucked;
    // Together with the fallback of -1 below, starting at 0 makes an absent duck amount fail as a
    // decrease.
    double previous = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        const double duck = samples[i].duckAmount.value_or(-1);
        EXPECT_GE(duck, previous);
        EXPECT_EQ(samples[i].ducking, duck > 0 && duck < 1);
        EXPECT_EQ(samples[i].ducked, duck == 1);
        // Held from the command that presses it, and ducking from the sample after it.
        if (MoveOf(samples[i], nades::kNadesButtonDuck)) {
            // The press is observed with the player still upright. A release of duck would fail
            // here too, as the amount is above 0 by then, so the button has to stay held to the
            // end.
            EXPECT_EQ(duck, 0);
            EXPECT_FALSE(firstDucking);
        }
        EXPECT_EQ(Holds(samples[i], nades::kNadesButtonDuck),
                  duck > 0 || MoveOf(samples[i], nades::kNadesButtonDuck).has_value());
        if (duck > 0 && !firstDucking) {
            firstDucking = i;
        }
        if (duck == 1 && !firstDucked) {
            firstDucked = i;
        }
        previous = duck;
    }
    ASSERT_TRUE(firstDucking && firstDucked);
    // Eight samples from the first amount above 0 to the first amount of 1, both included, so the
    // indices are 7 apart: 10 and 17, for example.
    EXPECT_EQ(*firstDucked - *firstDucking, 7u);
    // Fully ducked long before attack is pressed.
    EXPECT_FALSE(Holds(samples[*firstDucked], nades::kNadesButtonAttack));
}

// A tap of the forward key shorter than 200 ms, released one tick after the creation.
TEST(ThrowGeneratorTest, AWTapReleasesForwardAfterAbout92Milliseconds) {
    const GeneratedThrow generated = GenerateThrow(ThrowKind::kWTap);
    const auto& samples = generated.samples;
    const std::size_t creation = CreationIndex(generated);
    std::optional<double> press;
    std::optional<double> release;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (const auto move = MoveOf(samples[i], nades::kNadesButtonForward)) {
            // A move's time is its sample's clock plus its fraction of the tick, so a press and a
            // release can lie a broken number of ticks apart.
            const double time = *samples[i].serverTime + move->when * kThrowTickInterval;
            (move->pressed ? press : release) = time;
            if (!move->pressed) {
                EXPECT_EQ(i, creation + 1);
            }
        }
    }
    ASSERT_TRUE(press && release);
    // 92.1875 ms is 5.9 ticks of 15.625 ms. The tolerance absorbs the rounding of the fractions.
    EXPECT_NEAR((*release - *press) * 1000, 92.1875, 1e-9);
}

// Batched: from the second tick on two samples per tick at one clock and pose, the earlier with
// the previous command number; deriving the engine tick batches gives back the plain samples.
TEST(ThrowGeneratorTest, BatchedDeliversTwoSamplesPerTickThatDeriveBackToThePlainOnes) {
    for (const ThrowKind kind : kThrowKinds) {
        SCOPED_TRACE(ThrowKindName(kind));
        const GeneratedThrow plain = GenerateThrow(kind);
        const GeneratedThrow batched = GenerateThrow(kind, {.batched = true});
        const auto& raw = batched.samples;
        // The first tick has one sample and each later one has two: 3 plain samples become 5, with
        // raw[0] alone, then raw[1] and raw[2], then raw[3] and raw[4].
        ASSERT_EQ(raw.size(), plain.samples.size() * 2 - 1);
        EXPECT_EQ(batched.creationTime, plain.creationTime);
        EXPECT_EQ(batched.throwEvent, plain.throwEvent);
        std::size_t carried = 0;
        for (std::size_t k = 1; k < plain.samples.size(); ++k) {
            // For plain sample k the pair is 2k - 1 and 2k. The earlier one has the command number
            // of plain sample k - 1 but already the clock, position and buttons of sample k.
            const NadesThrowSample& earlier = raw[2 * k - 1];
            const NadesThrowSample& later = raw[2 * k];
            EXPECT_EQ(earlier.commandNumber, plain.samples[k - 1].commandNumber);
            EXPECT_EQ(later.commandNumber, plain.samples[k].commandNumber);
            EXPECT_EQ(earlier.serverTick, later.serverTick);
            EXPECT_EQ(earlier.serverTime, later.serverTime);
            EXPECT_EQ(earlier.position, later.position);
            EXPECT_EQ(earlier.buttons0, later.buttons0);
            // Counts the sub-tick moves that sit on the earlier samples. Deriving drops those
            // samples, so their moves have to be carried over to the one that stays.
            carried += earlier.subtickMoves.size();
        }
        const nades::DerivedAnalysisSamples derived = nades::DeriveEngineTickBatches(raw);
        EXPECT_EQ(derived.samples, plain.samples);
        EXPECT_EQ(derived.sampling.coalescedBatches, plain.samples.size() - 1);
        EXPECT_EQ(derived.sampling.retainedBatchSubticks, carried);
        // Without this the comparison above could hold as 0 equals 0 and prove nothing.
        EXPECT_GT(carried, 0u);
    }
}

// The lead only adds still ticks before the action: the throw after it is the same.
TEST(ThrowGeneratorTest, ALongerLeadAddsStillTicksBeforeTheSameThrow) {
    const GeneratedThrow base = GenerateThrow(ThrowKind::kRunStep);
    const GeneratedThrow longer = GenerateThrow(ThrowKind::kRunStep, {.leadTicks = 600});
    // The shift between the two runs: sample i of the shorter one matches sample i + extra of the
    // longer one.
    const std::size_t extra = 600 - kThrowDefaultLeadTicks;
    ASSERT_EQ(longer.samples.size(), base.samples.size() + extra);
    EXPECT_EQ(longer.creationTime, base.creationTime + extra * kThrowTickInterval);
    for (std::size_t i = 0; i < base.samples.size(); ++i) {
        const NadesThrowSample& a = base.samples[i];
        const NadesThrowSample& b = longer.samples[i + extra];
        // Whole samples can't be compared, because command numbers and clocks are shifted by the
        // extra ticks; buttons, moves and velocity must not be.
        EXPECT_EQ(a.buttons0, b.buttons0) << i;
        EXPECT_EQ(a.subtickMoves, b.subtickMoves) << i;
        EXPECT_EQ(a.absVelocity, b.absVelocity) << i;
    }
    // Too short a lead is the shortest one.
    EXPECT_EQ(GenerateThrow(ThrowKind::kStanding, {.leadTicks = 3}).samples,
              GenerateThrow(ThrowKind::kStanding, {.leadTicks = kThrowMinLeadTicks}).samples);
}

}  // namespace
}  // namespace vorelix::sim::throws
