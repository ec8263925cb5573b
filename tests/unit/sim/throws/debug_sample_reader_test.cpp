/*
 * Checks that ReadNadesDebugSample undoes nades::SerializeNadesDebugSample, and that a damaged
 * document is refused with an exact message. Inputs come from the throw generator or are built by
 * hand out of limits and absent members; they are serialised, read into a fresh input, and
 * compared member by member or as text. The refusal cases begin with literal fragments and go on
 * to one generated standing document with a single spot of its text broken, where the message has
 * to name that spot. The analysis is outside the round trip and has to stay at its default.
 */
#include "sim/throws/debug_sample_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "nades/analysis/debug_sample_document.h"
#include "sim/throws/throw_generator.h"

namespace vorelix::sim::throws {
namespace {

using nades::NadesDebugSampleInput;

// NaN is unequal to itself, so EXPECT_EQ on it fails; the members that hold it are checked with
// std::isnan and through the serialised text instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Returns a value, so the ASSERT macros, which need a void function, can't be used: a failed
// serialisation is recorded with the writer's error and the test goes on with whatever text there
// is.
std::string Serialize(const NadesDebugSampleInput& input) {
    std::string document;
    std::string error;
    EXPECT_TRUE(nades::SerializeNadesDebugSample(input, document, error)) << error;
    return document;
}

// Everything the reader gives back, the analysis aside (it is not read).
void ExpectSameInput(const NadesDebugSampleInput& read, const NadesDebugSampleInput& written) {
    // One expectation per member, so that a failure names the member and the others are still
    // compared.
    EXPECT_EQ(read.map, written.map);
    EXPECT_EQ(read.expectedMode, written.expectedMode);
    EXPECT_EQ(read.creationTime, written.creationTime);
    EXPECT_EQ(read.samples, written.samples);
    EXPECT_EQ(read.throwEvent, written.throwEvent);
    EXPECT_EQ(read.analysisOptions, written.analysisOptions);
    EXPECT_EQ(read.pointSelection, written.pointSelection);
}

TEST(DebugSampleReaderTest, EveryGeneratedDocumentReadsBackToTheInputItWasWrittenFrom) {
    for (const ThrowKind kind : kThrowKinds) {
        for (const bool batched : {false, true}) {
            SCOPED_TRACE(std::string(ThrowKindName(kind)) + (batched ? " batched" : ""));
            const NadesDebugSampleInput written =
                MakeThrowDocumentInput(kind, GenerateThrow(kind, {.batched = batched}));
            // Fresh for each document, so a member the reader left out would show its default and
            // not a value from the pass before.
            NadesDebugSampleInput read;
            std::string error;
            ASSERT_TRUE(ReadNadesDebugSample(Serialize(written), read, error)) << error;
            EXPECT_EQ(error, "");
            ExpectSameInput(read, written);
            EXPECT_EQ(read.analysis, nades::ThrowTechniqueAnalysis{});
        }
    }
}

// A document with every optional member absent or present, non-finite numbers, a velocity
// estimate, an interaction with a point and a ground probe, and no expected mode: absent stays
// absent, a non-finite plain number comes back as NaN, and the text written again is the same.
TEST(DebugSampleReaderTest, NullsAndNonFiniteNumbersReadBackToTheSameText) {
    NadesDebugSampleInput input;
    // Two-byte UTF-8 letters, a tab and quotes, so escaping has to work both ways. The plain "t"
    // also ends the hex escape before it, which would otherwise swallow any hex digit that
    // followed.
    input.map = "de_\xc3\xa9t\xc3\xa9\t\"quoted\"";
    // JSON has no infinity. creationTime can be absent, so it is expected back absent, while a
    // plain number such as forwardMove comes back as NaN.
    input.creationTime = kInfinity;
    nades::NadesThrowSample bare;
    // The largest unsigned 32-bit value; the refusal cases use 4294967296, one more.
    bare.commandNumber = 0xFFFFFFFF;
    bare.forwardMove = kNaN;
    // -0.0 compares equal to 0.0, so the read value is checked with std::signbit.
    bare.leftMove = -0.0;
    bare.position = {kInfinity, -kInfinity, 1e300};
    bare.viewAngles = {kNaN, 0.1, -180};
    // 2^53 is the largest value accepted here. The refusal case uses 9007199254740994, which is
    // 2^53 + 2; 2^53 + 1 has no double of its own and could round back to the limit.
    bare.buttons0 = (std::uint64_t{1} << 53);
    bare.subtickMoves.push_back({0x800, true, kNaN, 1e-7, -1.5});
    nades::NadesThrowSample full = bare;
    full.serverTick = -(std::int64_t{1} << 53);
    full.serverTime = 12.5;
    full.tickInterval = 0.015625;
    full.pawnFlags = 0xFFFFFFFF;
    // Zero and false are present values: this handle, the throw time 0 and the false flags must
    // not come back as absent.
    full.groundEntityHandle = 0;
    full.groundIsStatic = false;
    full.duckAmount = kNaN;  // present but not finite: written null, read back absent
    full.ducked = true;
    full.ducking = false;
    full.isWalking = true;
    full.grenadePinPulled = false;
    full.grenadeThrowTime = 0;
    full.grenadeThrowStrength = 0.5;
    full.velocityEstimate = nades::NadesVelocityEstimate{
        {1, 2, kNaN}, "causal-position-difference", 0.015625, 1, 2, -3, 4, 5, 6};
    // The order matters to the checks below, which take samples[0] as the bare sample and
    // samples[1] as the full one.
    input.samples = {bare, full};
    input.throwEvent.playerSlot = -1;
    input.throwEvent.ownerSessionId = 0;
    input.throwEvent.lastFrameIndex = std::numeric_limits<std::int32_t>::min();
    // A present vector with one non-finite component. It has no check of its own below and rests
    // on the comparison of the two texts.
    input.throwEvent.projectilePosition = nades::NadesVector3{1, kNaN, 3};
    input.throwEvent.weapon = "weapon_flashbang";
    input.analysisOptions.previousCreationTime = 3.25;
    input.analysisOptions.maxTailSeconds = kNaN;
    input.pointSelection.referenceTime = 12.5;
    input.pointSelection.reasons = {"one", "two"};
    nades::NadesInteractionPoint point;
    point.reference = false;
    point.sourceSampleIndex = 7;
    point.method = "stable-ground-before-action";
    input.pointSelection.point = point;
    nades::NadesNearThrowPose probe;
    probe.nearPosition = {1, 2, 3};
    probe.crouching = true;
    probe.sourceKind = "raw-sample";
    input.pointSelection.nearPose = probe;

    const std::string document = Serialize(input);
    NadesDebugSampleInput read;
    std::string error;
    ASSERT_TRUE(ReadNadesDebugSample(document, read, error)) << error;
    // Covers the members without a check of their own, and works where NaN would defeat ==. It
    // can't tell whether a null was read as absent or as NaN, since both are written as null; the
    // checks after it settle that.
    EXPECT_EQ(Serialize(read), document);

    EXPECT_EQ(read.map, input.map);
    EXPECT_FALSE(read.creationTime);
    EXPECT_EQ(read.expectedMode, "");
    ASSERT_EQ(read.samples.size(), 2u);
    const nades::NadesThrowSample& r0 = read.samples[0];
    EXPECT_TRUE(std::isnan(r0.forwardMove));
    EXPECT_TRUE(std::isnan(r0.position.x) && std::isnan(r0.position.y));
    EXPECT_EQ(r0.position.z, 1e300);
    EXPECT_TRUE(std::signbit(r0.leftMove));
    EXPECT_EQ(r0.buttons0, bare.buttons0);
    EXPECT_FALSE(r0.serverTick || r0.serverTime || r0.pawnFlags || r0.groundIsStatic ||
                 r0.velocityEstimate || r0.grenadeThrowStrength);
    const nades::NadesThrowSample& r1 = read.samples[1];
    EXPECT_EQ(r1.serverTick, full.serverTick);
    // An empty optional is unequal to any value, so this also shows that the handle is present.
    EXPECT_EQ(r1.groundEntityHandle, 0u);
    EXPECT_FALSE(r1.duckAmount);
    EXPECT_EQ(r1.grenadeThrowTime, 0.0);
    ASSERT_TRUE(r1.velocityEstimate);
    EXPECT_EQ(r1.velocityEstimate->sourceStartTick, -3);
    EXPECT_EQ(r1.velocityEstimate->method, "causal-position-difference");
    EXPECT_EQ(read.throwEvent.lastFrameIndex, input.throwEvent.lastFrameIndex);
    EXPECT_FALSE(read.throwEvent.projectileVelocity);
    EXPECT_TRUE(std::isnan(read.analysisOptions.maxTailSeconds));
    ASSERT_TRUE(read.pointSelection.point && read.pointSelection.nearPose);
    EXPECT_EQ(*read.pointSelection.point, point);
    EXPECT_EQ(*read.pointSelection.nearPose, probe);
}

// Replaces the first `from` of the generated standing document with `to`.
std::string Edited(std::string_view from, std::string_view to) {
    // Built on the first call and shared by the later ones; each call edits its own copy.
    static const std::string document = Serialize(
        MakeThrowDocumentInput(ThrowKind::kStanding, GenerateThrow(ThrowKind::kStanding)));
    std::string edited = document;
    // Only the first match changes, which is why most sample cases name samples[0]. The first
    // "button":1, lies further on, in samples[16], so that case also shows the index being
    // counted.
    const std::size_t at = edited.find(from);
    // When the text to replace is gone, say after a change of the writer, the document goes back
    // unedited and the case using it fails as well, since the reader then accepts it.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        edited.replace(at, from.size(), to);
    }
    return edited;
}

TEST(DebugSampleReaderTest, RefusesWhatIsNotADocumentNamingTheFirstBadMember) {
    // Number cases sit just past a limit: 4294967296 is 2^32 and 2147483648 is 2^31. The position
    // edit gives x the value true and moves the old number to a member X, so the text stays valid
    // JSON and the type of x is the first thing wrong.
    const struct {
        std::string text;
        // The full expected message, except for "JSON", a marker for text that doesn't parse:
        // there any non-empty error will do, as the wording isn't fixed here.
        std::string error;
    } cases[] = {
        {"{", "JSON"},
        {"[]", "Debug sample document member (root) is missing or not an object."},
        {Edited("vorelix.nades-debug-sample", "vorelix.nades-data"),
         "Debug sample document format is not vorelix.nades-debug-sample."},
        {Edited("\"version\":1", "\"version\":2"), "Debug sample document version is not 1."},
        {Edited("\"map\":\"de_mirage\",", ""),
         "Debug sample document member map is missing or not a string."},
        {Edited("\"commandNumber\":4200", "\"commandNumber\":4200.5"),
         "Debug sample document member samples[0].commandNumber is missing or not an unsigned "
         "32-bit integer."},
        {Edited("\"commandNumber\":4200", "\"commandNumber\":4294967296"),
         "Debug sample document member samples[0].commandNumber is missing or not an unsigned "
         "32-bit integer."},
        {Edited("\"buttons0\":0", "\"buttons0\":9007199254740994"),
         "Debug sample document member samples[0].buttons0 is missing or not an unsigned integer "
         "of at most 2^53."},
        {Edited("\"serverTick\":12800", "\"serverTick\":\"12800\""),
         "Debug sample document member samples[0].serverTick is missing or not an integer of at "
         "most 2^53 in magnitude or null."},
        {Edited("\"subtickMoves\":[]", "\"subtickMoves\":{}"),
         "Debug sample document member samples[0].subtickMoves is missing or not an array."},
        {Edited("\"button\":1,", "\"button\":-1,"),
         "Debug sample document member samples[16].subtickMoves[0].button is missing or not an "
         "unsigned integer of at most 2^53."},
        {Edited("\"position\":{\"x\":", "\"position\":{\"x\":true,\"X\":"),
         "Debug sample document member samples[0].position.x is missing or not a number or null."},
        {Edited("\"inputKnown\":true", "\"inputKnown\":1"),
         "Debug sample document member samples[0].inputKnown is missing or not true or false."},
        {Edited("\"pawnFlags\":1", "\"pawnFlags\":-1"),
         "Debug sample document member samples[0].pawnFlags is missing or not an unsigned 32-bit "
         "integer or null."},
        {Edited("\"velocityEstimate\":null", "\"velocityEstimate\":[]"),
         "Debug sample document member samples[0].velocityEstimate is missing or not an object."},
        {Edited("\"playerSlot\":0", "\"playerSlot\":2147483648"),
         "Debug sample document member throwEvent.playerSlot is missing or not a signed 32-bit "
         "integer or null."},
        {Edited("\"maxHistorySeconds\":12", "\"maxHistorySeconds\":\"12\""),
         "Debug sample document member analysisOptions.maxHistorySeconds is missing or not a "
         "number or null."},
        {Edited("\"referenceTimeSource\":\"unknown\",\"reasons\":[]",
                "\"referenceTimeSource\":\"unknown\",\"reasons\":[1]"),
         "Debug sample document member interaction.reasons[0] is missing or not a string."},
        {Edited("\"annotation\":{\"expectedMode\":\"standing\"}", "\"annotation\":[]"),
         "Debug sample document member annotation is missing or not an object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        NadesDebugSampleInput read;
        std::string error;
        EXPECT_FALSE(ReadNadesDebugSample(c.text, read, error));
        if (c.error == "JSON") {
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
}  // namespace vorelix::sim::throws
