// The debug sample document: the strict UTF-8 check and the compact writer's numbers, integers,
// strings and separators as tables; then whole documents: the key order of every object, the
// null rules, the sample limit and phase rule, the refusal of invalid UTF-8 anywhere, and that
// the text reads back with the system's JSON reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "nades/analysis/debug_sample_document.h"

namespace vorelix::nades {
namespace {

// Checks the debug sample text from the bottom up. Tables first pin the UTF-8 check and what the
// writer emits for single numbers, integers, strings and separators. The builders then make one
// fully filled input, which the document tests serialize and either search as text or parse back
// and walk by key. Most document tests start from that input and change a few members, so its
// values and its one-element lists are shared expectations. Exact text is compared where digits,
// nulls or order matter, and parsed values where only the content does.
constexpr double kDocNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kDocInf = std::numeric_limits<double>::infinity();

// Each limit of the encoding is tested from both sides. The range allowed for the second byte
// depends on the first: after E0 it starts at A0, after ED it ends at 9F, after F0 it starts at 90
// and after F4 it ends at 8F. A check that only asked for 80 to BF in that place would accept the
// overlong, surrogate and too large cases. The cut-short cases need the length checked before a
// continuation byte is read.
TEST(DebugSampleUtf8Test, StrictUtf8) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii \x01\x7f", true},
        {"\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", true},  // é, 日本, an emoji
        {"\xc2\x80", true},                                            // lowest 2-byte form
        {"\xe0\xa0\x80", true},                                        // lowest 3-byte form
        {"\xed\x9f\xbf", true},                                        // just below the surrogates
        {"\xee\x80\x80", true},                                        // just above them
        {"\xf0\x90\x80\x80", true},                                    // lowest 4-byte form
        {"\xf4\x8f\xbf\xbf", true},                                    // U+10FFFF
        {"\x80", false},                                               // lone continuation
        {"a\xbf", false},
        {"\xc0\x80", false},  // overlong NUL
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},      // overlong 3-byte
        {"\xf0\x8f\xbf\xbf", false},  // overlong 4-byte
        {"\xed\xa0\x80", false},      // surrogate
        {"\xed\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"\xc3", false},  // cut short at the end
        {"ok\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3\x28", false},  // continuation outside 80..BF
        {"\xe2\x28\xa1", false},
        {"\xe2\x82\xc1", false},
    };
    for (const auto& c : cases) {
        // PrintToString escapes bytes that can't be printed, so a failure on malformed input still
        // gives a readable message.
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(std::string(c.text));
    }
}

// Seventeen significant digits are enough to read any double back unchanged, at the price of forms
// such as 0.10000000000000001. Trailing zeros are dropped, so 245 stays 245. The exponent form
// starts below 0.0001 and from 1e17 on: 1e16 has 17 digits and is written out, 1e17 would need 18.
// Minus zero keeps its sign. NaN and both infinities have no JSON form and become null without
// marking the writer as failed.
TEST(DiagnosticJsonWriterTest, NumbersWithSeventeenDigits) {
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {0.1, "0.10000000000000001"},
        {245, "245"},
        {0.25, "0.25"},
        {0.000001, "9.9999999999999995e-07"},
        {0.0001, "0.0001"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1.0 / 3.0, "0.33333333333333331"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {1e21, "1e+21"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
        {kDocNan, "null"},
        {kDocInf, "null"},
        {-kDocInf, "null"},
    };
    for (const auto& c : cases) {
        // The writer collects its text, so each case needs a new one to compare a single value.
        DiagnosticJsonWriter writer;
        writer.WriteNumber(c.value);
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(writer.Text(), c.text);
    }
}

// The cases are the ends of each width. The smallest signed values have no positive counterpart in
// their own type, so they can't be written by negating first. The 64-bit ends need all their
// digits, which a detour through a double would lose above 2^53.
TEST(DiagnosticJsonWriterTest, IntegersOfEveryWidth) {
    // Runs one write call on a new writer and returns a copy of the text, because the writer is
    // gone when the lambda returns. The callable takes the writer as auto&, so each case can name
    // the method for its width.
    const auto written = [](auto write) {
        DiagnosticJsonWriter writer;
        write(writer);
        EXPECT_FALSE(writer.Failed());
        return std::string(writer.Text());
    };
    EXPECT_EQ(written([](auto& w) { w.WriteUnsigned32(0); }), "0");
    EXPECT_EQ(written([](auto& w) { w.WriteUnsigned32(4294967295u); }), "4294967295");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned32(std::numeric_limits<std::int32_t>::min()); }),
              "-2147483648");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned32(2147483647); }), "2147483647");
    EXPECT_EQ(
        written([](auto& w) { w.WriteUnsigned64(std::numeric_limits<std::uint64_t>::max()); }),
        "18446744073709551615");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned64(std::numeric_limits<std::int64_t>::min()); }),
              "-9223372036854775808");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned64(-7); }), "-7");
}

TEST(DiagnosticJsonWriterTest, StringEscapes) {
    const struct {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        DiagnosticJsonWriter writer;
        writer.WriteString(c.text);
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(writer.Text(), c.written);
    }
}

// The caller never writes a comma, so the writer has to know at each level whether a member came
// before. "first" follows an opening brace and gets none, while "empty" comes after a closed inner
// object and does. The expected text pins this for nested, empty and list values together.
TEST(DiagnosticJsonWriterTest, SeparatorsAcrossNestedObjectsAndArrays) {
    DiagnosticJsonWriter writer;
    writer.BeginObject();
    writer.WriteBool("a", true);
    // WriteKey writes only the name, so the next call has to supply its value. Helpers such as
    // WriteBool take the name and write both.
    writer.WriteKey("inner");
    writer.BeginObject();
    writer.WriteOptionalBool("first", std::nullopt);
    writer.WriteOptionalBool("second", false);
    writer.EndObject();
    writer.WriteKey("empty");
    writer.BeginObject();
    // An object with no members still counts as a value of the outer one: the comma before "none"
    // depends on it.
    writer.EndObject();
    writer.WriteStringArray("none", {});
    writer.WriteStringArray("texts", {"x", "y\n"});
    writer.WriteKey("v");
    writer.WriteVector({1, kDocNan, -0.0});
    writer.WriteAngles("angles", {0.5, -kDocInf, 90});
    writer.EndObject();
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(writer.Text(),
              R"({"a":true,"inner":{"first":null,"second":false},"empty":{},"none":[],)"
              R"("texts":["x","y\n"],"v":{"x":1,"y":null,"z":-0},)"
              R"("angles":{"pitch":0.5,"yaw":null,"roll":90}})");
}

// After bad text the writer is meant to be stuck. Callers can go on calling it and check Failed
// once at the end, but the text it then holds is an unfinished document and must not be used.
TEST(DiagnosticJsonWriterTest, InvalidUtf8StopsTheWriter) {
    // In a key, a value and an array element alike: the first error stays and nothing more is
    // written.
    for (int place = 0; place < 3; ++place) {
        DiagnosticJsonWriter writer;
        writer.BeginObject();
        writer.WriteStringField("fine", "text");
        // The readable start makes a partial write visible. If the writer copied characters until
        // it met the bad bytes, the search for "bad" at the end of the loop would find them.
        const std::string bad = "bad\xc0\x80";
        if (place == 0) {
            writer.WriteBool(bad, true);
        } else if (place == 1) {
            writer.WriteStringField("key", bad);
        } else {
            // The bad element stands between two good ones, so the writer has to stop in the
            // middle of the list and leave "later" out.
            writer.WriteStringArray("list", {"ok", bad, "later"});
        }
        // Taken after the failing call, so it holds whatever was written up to the error. The
        // three calls that follow must not change it.
        const std::string written(writer.Text());
        // Infinity divided by 0.5 is still infinity, which a working writer would emit as null.
        // Here it must add nothing, and the closing EndObject must not add its brace either.
        writer.WriteNumber(kDocInf / 0.5);
        writer.WriteStringField("after", "\xff");
        writer.EndObject();
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.Error(), kDiagnosticInvalidUtf8);
        EXPECT_EQ(writer.Text(), written) << place;
        EXPECT_EQ(written.find("bad"), std::string::npos) << place;
    }
}

// A sample with every member set to a distinct value and every optional present.
NadesThrowSample FullDocSample(std::uint32_t command) {
    // The phase is not set here and keeps its default. The document accepts that default and
    // writes it as "preRunCommand", so the tests for other phases have to set their own.
    NadesThrowSample sample;
    sample.commandNumber = command;
    // Tick and command move together: command 10 gives tick 4010, the value that the read-back
    // test expects.
    sample.serverTick = 4000 + command;
    sample.serverTime = 62.5;
    // This is 1/64 second. Like 62.5 it is exact in binary, so these times are written with few
    // digits and can be compared with ==.
    sample.tickInterval = 0.015625;
    sample.inputKnown = true;
    sample.positionKnown = true;
    sample.viewKnown = true;
    sample.velocityKnown = true;
    sample.baseVelocityKnown = true;
    // The document holds button words as plain decimal integers, so this one appears as 2057.
    sample.buttons0 = 0x809;
    sample.buttons1 = 0x8;
    sample.buttons2 = 0x1;
    sample.forwardMove = 1;
    sample.leftMove = -0.5;
    sample.subtickMoves = {{0x8, true, 0.25, 1, 0}, {0x1, false, 0.75, 0, 0}};
    sample.position = {100, -200, 64};
    sample.viewAngles = {-10, 90, 0};
    sample.absVelocity = {250, 0, 0};
    // The members are filled by position, so their order has to follow the struct. The estimate
    // spans one tick up to the sample: for command 10 it runs from tick 4009 to 4010 and from
    // command 9 to 10, and 62.484375 is 62.5 minus 0.015625. The command must be at least 1,
    // because command - 1 is unsigned and would wrap at 0.
    sample.velocityEstimate = NadesVelocityEstimate{
        {249, 1, 0}, "causal-position-difference", 0.015625,       62.484375,
        62.5,        4000 + command - 1,           4000 + command, command - 1,
        command};
    sample.baseVelocity = {0, 0, 0};
    sample.pawnFlags = 0x1;
    sample.groundEntityHandle = 0x8000;
    sample.groundIsStatic = true;
    sample.duckAmount = 0.25;
    sample.ducked = false;
    sample.ducking = true;
    sample.isWalking = false;
    sample.grenadePinPulled = true;
    sample.grenadeThrowTime = 62.5;
    sample.grenadeThrowStrength = 1;
    return sample;
}

// Only the time and the precision differ between points. Tick, fraction and offset are the same
// for each and are not worked out from the time, so they must not be read as a consistent set.
ObservedTimePoint DocTimePoint(double time, std::string precision) {
    ObservedTimePoint point;
    point.time = time;
    point.tick = 4010;
    point.fraction = 0.5;
    point.relativeMs = -15.625;
    point.precision = std::move(precision);
    // This flag is not written to the document. For the named edges it decides between an object
    // and null, so a point without it would make the key-order test fail on a null value.
    point.present = true;
    return point;
}

// An input in which every object of the document is present and every list holds an element.
NadesDebugSampleInput FullDocInput() {
    NadesDebugSampleInput input;
    input.map = "de_mirage";
    input.expectedMode = "jump";
    input.creationTime = 62.5;
    // Two samples with commands 10 and 11, so ticks 4010 and 4011 follow each other. The value
    // test reads the first and the key-order test the second. Tests that spoil or change a sample
    // also rely on both being there.
    input.samples = {FullDocSample(10), FullDocSample(11)};

    NadesThrowEventRecord& event = input.throwEvent;
    event.playerSlot = 3;
    event.ownerSessionId = 77;
    event.pawnHandle = 0x1234;
    event.lastFrameIndex = 9;
    event.lastCommandNumber = 11;
    event.weapon = "weapon_smokegrenade";
    event.projectileHandle = 0x4321;
    event.eventTick = 4012;
    event.observedTick = 4013;
    // The event times are 62.5 plus whole 64ths of a second: this one adds two and the observed
    // time adds three. They are therefore exact as doubles.
    event.eventTime = 62.53125;
    event.createTime = 62.5;
    event.spawnTime = 62.5;
    event.observedTime = 62.546875;
    event.projectilePosition = NadesVector3{1, 2, 3};
    event.projectileVelocity = NadesVector3{4, 5, 6};
    event.resolutionStatus = "resolved";

    // The two neighbouring creation times enclose the 62.5 of this input. The other analysis
    // options stay at their defaults, and the document lists them all the same.
    input.analysisOptions.previousCreationTime = 50;
    input.analysisOptions.nextCreationTime = 70;

    ThrowTechniqueAnalysis& analysis = input.analysis;
    analysis.movement = "running";
    analysis.airAction = "jump";
    analysis.posture = "standing";
    analysis.motionPattern = "forward-jump-start";
    analysis.needJump = true;
    analysis.stepCandidate = "continuous";
    analysis.mouseButton = "left";
    analysis.throwStrength = 1;
    analysis.reasons = {"movement-reason"};
    analysis.anchorReasons = {"anchor-reason"};
    // Filled by position, so a member added or moved in the struct shifts the values after it, and
    // the compiler accepts that wherever the types still convert. The last string is the method,
    // which the UTF-8 test overwrites through the optional and which therefore has to be present.
    analysis.preparationAnchor = PreparationAnchor{
        {1, 2, 3}, {4, 5, 6}, false, 0, 61.5, 3948, 3, 0x8000, 250, "stable-ground-before-action"};

    ThrowButtonEvidence& buttons = analysis.buttonEvidence;
    buttons.source = "input-only";
    buttons.inputButton = "left";
    buttons.heldButtonsBeforeRelease = 0x1;
    // The two release edges share their time and differ only in precision. The read-back test
    // expects "tick" for releaseEdge, which shows that the writer has not put the first edge in
    // its place.
    buttons.firstReleaseEdge = DocTimePoint(62.49, "subtick");
    buttons.releaseEdge = DocTimePoint(62.49, "tick");
    buttons.strengthSampleTime = 62.5;
    buttons.engineThrowTime = 62.5;
    buttons.strengthMin = 1;
    buttons.strengthMax = 1;
    buttons.pinPulledAtStrength = true;
    buttons.inputComplete = true;
    // One press that takes the button word from 0 to 0x1. The list needs an element because later
    // tests check its keys and overwrite the precision of its edge at index 0.
    buttons.transitions = {{DocTimePoint(62, "subtick"), 0x1, true, 0, 0x1}};
    buttons.conflicts = {"button-conflict"};
    buttons.reasons = {"button-reason"};

    RunupEvidence& runup = analysis.runup;
    runup.pattern = "continuous";
    runup.confidence = "matched";
    runup.reasons = {"runup-reason"};
    runup.evidence.groundDurationMs = 500;
    // Fourteen values by position, one for each key that the document gives this object. The first
    // three agree with each other: from 61 to 62 seconds is 1000 ms.
    runup.evidence.continuousProof =
        ContinuousRunupProof{61, 62, 1000, 250, 250, 200, 300, 0.5, 150, 200, 10, 250, 5, 2};
    // One match is enough to check the keys of an element, its profile name and bad text inside
    // its own reasons list, all at index 0.
    runup.matches = {{"continuous", "run-forward", 0.75, {"match-reason"}}};

    SamplingEvidence& sampling = analysis.sampling;
    // The counts fit the single batch below: raw samples 0 to 1 are merged into analysis sample 0,
    // so two raw samples leave one, with one batch merged.
    sampling.rawSampleCount = 2;
    sampling.analysisSampleCount = 1;
    sampling.coalescedBatches = 1;
    sampling.timingPrecision = "engine-tick-batch-subtick-order-not-globally-proven";
    sampling.batches = {{0, 1, 0, 1, true, false, true, true, 62.5, 0.5}};
    sampling.reasons = {"sampling-reason"};

    ThrowCreationEvidence& evidence = analysis.evidence;
    evidence.creationTime = 62.5;
    evidence.creationTick = 4011;
    evidence.poseAlignment = "command-paired-with-next-contiguous-pre-pose";
    // Unlike 62.5, 62.4 is not exact in binary. The number test counts on this, since seventeen
    // digits turn it into 62.399999999999999.
    evidence.jumpEdge = DocTimePoint(62.4, "subtick");
    evidence.forwardPress = DocTimePoint(61.9, "tick");
    evidence.forwardRelease = DocTimePoint(62.45, "tick");

    NadesDebugPointSelection& selection = input.pointSelection;
    selection.referenceTime = 62.5;
    selection.referenceTimeSource = "projectile-creation-time";
    selection.reasons = {"point-reason"};
    NadesInteractionPoint point;
    point.crouching = false;
    point.duckAmount = 0;
    point.sourceTime = 62.5;
    point.sourceTick = 4011;
    point.sourceCommandNumber = 11;
    // Index 1 is the second sample of this input, and the tick 4011 and command 11 above are the
    // ones that sample carries. Changing the sample list means changing these three together.
    point.sourceSampleIndex = 1;
    point.groundEntityHandle = 0x8000;
    point.method = "ground-near-throw";
    // The assignment copies the point, so it has to come after the fields are filled. A later
    // change to the local would not reach the input.
    selection.point = point;
    // The document writes this pose under the key groundProbe, not under its own member name. Its
    // last value, sourceKind, is what the read-back test looks for there.
    selection.nearPose = NadesNearThrowPose{
        {1, 2, 3}, {4, 5, 6}, true, 1, 62.5, 4011, 11, 1, "grenade-event-observation"};
    return input;
}

// Uses EXPECT because gtest's fatal ASSERT can't be used in a function that returns a value. After
// a failure the caller still goes on with whatever the document holds, so the first message in the
// log is the one to read. It also checks that success leaves the error empty.
std::string SerializeDocOrFail(const NadesDebugSampleInput& input) {
    std::string document;
    std::string error;
    EXPECT_TRUE(SerializeNadesDebugSample(input, document, error)) << error;
    EXPECT_TRUE(error.empty());
    return document;
}

// A parse error is reported, and the value is returned all the same. Some tests call this only for
// that report and ignore the result.
json::JsonValue ParseDoc(std::string_view text) {
    json::JsonValue value;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(text, value, error)) << error;
    return value;
}

// Lists the keys in the order the reader stored them, so comparing two lists checks presence and
// order at once. For a value that is not an object, such as a null from an absent optional, it
// reports a failure and goes on. The keys are copied into strings, so the list does not depend on
// the parsed value.
std::vector<std::string> DocKeys(const json::JsonValue& object) {
    EXPECT_EQ(object.type, json::JsonType::Object);
    std::vector<std::string> keys;
    for (const json::JsonMember& member : object.members) {
        keys.emplace_back(member.key.view());
    }
    return keys;
}

// The member `key`, or a null value (with a failure) when there is none.
const json::JsonValue& DocMember(const json::JsonValue& object, std::string_view key) {
    // Static because the function returns a reference, which has to stay valid after the call. A
    // local value would be gone by then.
    static const json::JsonValue missing;
    const json::JsonValue* found = object.FindMember(key);
    if (found == nullptr) {
        ADD_FAILURE() << "no member " << key;
        return missing;
    }
    return *found;
}

// Goes down one object member per key, so {"evidence", "continuousProof"} reads evidence first and
// the proof inside it. Arrays can't be crossed this way; callers index their items themselves. The
// result points into root, which has to live as long as the result is used.
const json::JsonValue& DocPath(const json::JsonValue& root,
                               std::initializer_list<std::string_view> keys) {
    // A pointer is used because each step moves to another value, and a reference can't be bound
    // again.
    const json::JsonValue* value = &root;
    for (const std::string_view key : keys) {
        value = &DocMember(*value, key);
    }
    return *value;
}

using DocKeyList = std::vector<std::string>;

// Whole key lists are compared, so a missing, an extra or a swapped key fails alike. A new member
// in the document has to be added here at the same place, and an optional one also needs a value
// in FullDocInput, because null has no keys to list.
TEST(DebugSampleDocumentTest, EveryObjectKeepsItsKeyOrder) {
    const std::string text = SerializeDocOrFail(FullDocInput());
    // This works because no string in FullDocInput contains a space or a line break. Any
    // whitespace found must come from the writer.
    EXPECT_EQ(text.find_first_of(" \n\r\t"), std::string::npos);  // compact
    const json::JsonValue root = ParseDoc(text);

    EXPECT_EQ(DocKeys(root),
              (DocKeyList{"format", "version", "map", "analysisVersion", "samplePhase",
                          "playableReplay", "creationTime", "samples", "throwEvent",
                          "analysisOptions", "actualResult", "interaction", "annotation"}));
    const json::JsonValue& samples = DocMember(root, "samples");
    // Stops the test if the count is wrong, as the next line reads index 1. The same guard stands
    // before the other lists that are indexed below.
    ASSERT_EQ(samples.items.size(), 2u);
    const json::JsonValue& sample = samples.items[1];
    EXPECT_EQ(DocKeys(sample), (DocKeyList{"commandNumber",
                                           "serverTick",
                                           "serverTime",
                                           "tickInterval",
                                           "phase",
                                           "inputKnown",
                                           "positionKnown",
                                           "viewKnown",
                                           "velocityKnown",
                                           "baseVelocityKnown",
                                           "frozen",
                                           "discontinuity",
                                           "buttons0",
                                           "buttons1",
                                           "buttons2",
                                           "forwardMove",
                                           "leftMove",
                                           "subtickMoves",
                                           "position",
                                           "viewAngles",
                                           "absVelocity",
                                           "baseVelocity",
                                           "velocityEstimate",
                                           "pawnFlags",
                                           "groundEntityHandle",
                                           "groundIsStatic",
                                           "duckAmount",
                                           "ducked",
                                           "ducking",
                                           "isWalking",
                                           "grenadePinPulled",
                                           "grenadeThrowTime",
                                           "grenadeThrowStrength"}));
    const json::JsonValue& moves = DocMember(sample, "subtickMoves");
    ASSERT_EQ(moves.items.size(), 2u);
    EXPECT_EQ(DocKeys(moves.items[0]),
              (DocKeyList{"button", "pressed", "when", "forwardDelta", "leftDelta"}));
    EXPECT_EQ(DocKeys(DocMember(sample, "position")), (DocKeyList{"x", "y", "z"}));
    EXPECT_EQ(DocKeys(DocMember(sample, "viewAngles")), (DocKeyList{"pitch", "yaw", "roll"}));
    EXPECT_EQ(
        DocKeys(DocMember(sample, "velocityEstimate")),
        (DocKeyList{"value", "method", "intervalSeconds", "sourceStartTime", "sourceEndTime",
                    "sourceStartTick", "sourceEndTick", "sourceStartCommand", "sourceEndCommand"}));

    // The order of the keys belongs to the document and not to the way the input is filled:
    // observedTick stands after spawnTime here, although FullDocInput sets it next to eventTick.
    // The first key, event, has no member set in the input; the writer adds it with the text
    // "grenade_thrown".
    EXPECT_EQ(DocKeys(DocMember(root, "throwEvent")),
              (DocKeyList{"event", "playerSlot", "ownerSessionId", "pawnHandle", "lastFrameIndex",
                          "lastCommandNumber", "weapon", "projectileHandle", "eventTick",
                          "eventTime", "createTime", "spawnTime", "observedTick", "observedTime",
                          "projectilePosition", "projectileVelocity", "resolutionStatus"}));
    // FullDocInput sets only the first two of these. The others must be written too, so that the
    // document records the limits that applied.
    EXPECT_EQ(DocKeys(DocMember(root, "analysisOptions")),
              (DocKeyList{"previousCreationTime", "nextCreationTime", "maxHistorySeconds",
                          "maxTailSeconds", "anchorMinStableSeconds", "anchorMaxSpeed",
                          "anchorMaxVerticalSpeed", "anchorPositionTolerance",
                          "anchorVerticalTolerance", "anchorDuckTolerance"}));

    const json::JsonValue& result = DocMember(root, "actualResult");
    // needJumpKnown is not set by the input. The writer derives it from the creation time and the
    // air action, and CreationTimeDecidesWhatIsKnown lists the cases.
    EXPECT_EQ(
        DocKeys(result),
        (DocKeyList{"version", "movement", "airAction", "posture", "motionPattern", "needJump",
                    "stepCandidate", "needJumpKnown", "sourceEvidenceVersion", "buttonVersion",
                    "mouseButton", "throwStrength", "buttonEvidence", "runup", "sampling",
                    "evidence", "reasons", "preparationAnchor", "anchorReasons"}));
    const json::JsonValue& buttons = DocMember(result, "buttonEvidence");
    EXPECT_EQ(DocKeys(buttons),
              (DocKeyList{"source", "inputButton", "strengthButton", "heldButtonsBeforeRelease",
                          "firstReleaseEdge", "releaseEdge", "strengthSampleTime",
                          "engineThrowTime", "strengthMin", "strengthMax", "pinPulledAtStrength",
                          "inputComplete", "buttonsChangedWhileHeld", "staggeredRelease",
                          "transitions", "conflicts", "reasons"}));
    // Every time point has the same five keys, so one list serves the release edge, the edge
    // inside a transition and the jump edge. The present flag is not among them.
    const DocKeyList time_point_keys{"time", "tick", "fraction", "relativeMs", "precision"};
    EXPECT_EQ(DocKeys(DocMember(buttons, "releaseEdge")), time_point_keys);
    const json::JsonValue& transitions = DocMember(buttons, "transitions");
    ASSERT_EQ(transitions.items.size(), 1u);
    EXPECT_EQ(DocKeys(transitions.items[0]),
              (DocKeyList{"edge", "button", "pressed", "before", "after"}));
    EXPECT_EQ(DocKeys(DocMember(transitions.items[0], "edge")), time_point_keys);

    const json::JsonValue& runup = DocMember(result, "runup");
    EXPECT_EQ(DocKeys(runup),
              (DocKeyList{"version", "pattern", "confidence", "reasons", "evidence", "matches"}));
    EXPECT_EQ(DocKeys(DocMember(runup, "evidence")), (DocKeyList{"groundDurationMs",
                                                                 "groundDistance",
                                                                 "peakSpeed",
                                                                 "startSpeed",
                                                                 "endSpeed",
                                                                 "meanSpeed",
                                                                 "longestPlateauMs",
                                                                 "plateauFraction",
                                                                 "acceleratingMs",
                                                                 "brakingMs",
                                                                 "walkingFraction",
                                                                 "terminalPlateauMs",
                                                                 "terminalPlateauFraction",
                                                                 "terminalForwardHeld",
                                                                 "motionWindowStartTime",
                                                                 "groundSamples",
                                                                 "estimatedVelocitySamples",
                                                                 "startObserved",
                                                                 "startSource",
                                                                 "historyComplete",
                                                                 "groundPathComplete",
                                                                 "shiftMixed",
                                                                 "gait",
                                                                 "speedSource",
                                                                 "continuousProof"}));
    // The proof repeats names from the evidence around it, such as groundDistance and peakSpeed. A
    // search in the text could hit the wrong one, so the path goes through the parsed objects.
    EXPECT_EQ(
        DocKeys(DocPath(runup, {"evidence", "continuousProof"})),
        (DocKeyList{"startTime", "endTime", "groundDurationMs", "groundDistance", "peakSpeed",
                    "meanSpeed", "terminalPlateauMs", "terminalPlateauFraction", "minForwardSpeed",
                    "meanForwardSpeed", "maxAbsLateralSpeed", "terminalForwardSpeed",
                    "terminalAbsLateralSpeed", "directionCorrectionSamples"}));
    const json::JsonValue& matches = DocMember(runup, "matches");
    ASSERT_EQ(matches.items.size(), 1u);
    EXPECT_EQ(DocKeys(matches.items[0]), (DocKeyList{"pattern", "profile", "score", "reasons"}));

    const json::JsonValue& sampling = DocMember(result, "sampling");
    EXPECT_EQ(DocKeys(sampling),
              (DocKeyList{"version", "rawSampleCount", "analysisSampleCount", "coalescedBatches",
                          "retainedBatchSubticks", "timingPrecision", "reasons", "batches"}));
    const json::JsonValue& batches = DocMember(sampling, "batches");
    ASSERT_EQ(batches.items.size(), 1u);
    EXPECT_EQ(DocKeys(batches.items[0]),
              (DocKeyList{"rawFirstIndex", "rawLastIndex", "analysisIndex", "retainedSubticks",
                          "earlierInputChanged", "grenadeObservationChanged",
                          "viewObservationChanged", "earlierGrenadePinPulled",
                          "earlierGrenadeThrowTime", "earlierGrenadeThrowStrength"}));

    EXPECT_EQ(DocKeys(DocMember(result, "evidence")), (DocKeyList{"creationTime",
                                                                  "creationTick",
                                                                  "creationAirborne",
                                                                  "creationDuckAmount",
                                                                  "historyComplete",
                                                                  "inputComplete",
                                                                  "groundHistoryComplete",
                                                                  "actionHistoryStartTime",
                                                                  "motionWindowStartTime",
                                                                  "poseAlignment",
                                                                  "velocitySource",
                                                                  "releaseHorizontalSpeed",
                                                                  "jumpEdge",
                                                                  "forwardPress",
                                                                  "forwardRelease",
                                                                  "leaveGroundTime",
                                                                  "stableGroundEndTime",
                                                                  "forwardToJumpMs",
                                                                  "forwardHoldMs",
                                                                  "groundRunupMs",
                                                                  "groundRunupDistance",
                                                                  "movingGroundFrames",
                                                                  "speedGroundFrames",
                                                                  "speedInputMixed",
                                                                  "complexDirection",
                                                                  "priorComplexDirection"}));
    EXPECT_EQ(DocKeys(DocPath(result, {"evidence", "jumpEdge"})), time_point_keys);
    EXPECT_EQ(DocKeys(DocMember(result, "preparationAnchor")),
              (DocKeyList{"feetPosition", "viewAngles", "crouching", "duckAmount", "sourceTime",
                          "sourceTick", "sourceCommandNumber", "groundEntityHandle",
                          "stableDurationMs", "method"}));

    const json::JsonValue& interaction = DocMember(root, "interaction");
    EXPECT_EQ(DocKeys(interaction), (DocKeyList{"version", "referenceTime", "referenceTimeSource",
                                                "reasons", "point", "groundProbe"}));
    EXPECT_EQ(DocKeys(DocMember(interaction, "point")),
              (DocKeyList{"feetPosition", "viewAngles", "reference", "crouching", "duckAmount",
                          "sourceTime", "sourceTick", "sourceCommandNumber", "sourceSampleIndex",
                          "groundEntityHandle", "sourceKind", "method"}));
    // Close to the keys of point but not the same: the position is called nearPosition here, and
    // there is no reference, ground handle or method. The two objects need separate lists.
    EXPECT_EQ(DocKeys(DocMember(interaction, "groundProbe")),
              (DocKeyList{"nearPosition", "viewAngles", "crouching", "duckAmount", "sourceTime",
                          "sourceTick", "sourceCommandNumber", "sourceSampleIndex", "sourceKind"}));
    // This key exists only because the input has an expected mode. With an empty mode the
    // annotation is written as an empty object.
    EXPECT_EQ(DocKeys(DocMember(root, "annotation")), (DocKeyList{"expectedMode"}));
}

// Samples values from the different objects of the document, to show that each key carries its own
// member's value. The numbers compared with == are exact in binary, so no tolerance is needed.
TEST(DebugSampleDocumentTest, ValuesReadBackFromTheText) {
    const std::string text = SerializeDocOrFail(FullDocInput());
    const json::JsonValue root = ParseDoc(text);
    EXPECT_EQ(DocMember(root, "format").AsString(), "vorelix.nades-debug-sample");
    EXPECT_EQ(DocMember(root, "version").AsInteger(), 1);
    EXPECT_EQ(DocMember(root, "map").AsString(), "de_mirage");
    EXPECT_EQ(DocMember(root, "analysisVersion").AsString(), "observed-action-v3");
    EXPECT_EQ(DocMember(root, "samplePhase").AsString(), "preRunCommand");
    // The type is checked as well, because a false flag alone would not show that the document
    // really holds a boolean here.
    EXPECT_EQ(DocMember(root, "playableReplay").type, json::JsonType::Boolean);
    EXPECT_FALSE(DocMember(root, "playableReplay").boolean);
    EXPECT_EQ(DocMember(root, "creationTime").number, 62.5);
    const json::JsonValue& sample = DocMember(root, "samples").items[0];
    EXPECT_EQ(DocMember(sample, "commandNumber").AsInteger(), 10);
    EXPECT_EQ(DocMember(sample, "serverTick").AsInteger(), 4010);
    EXPECT_EQ(DocMember(sample, "phase").AsString(), "preRunCommand");
    EXPECT_EQ(DocMember(sample, "buttons0").AsInteger(), 0x809);
    EXPECT_EQ(DocPath(sample, {"viewAngles", "yaw"}).number, 90);
    // The first sample has command 10 and its estimate starts one command earlier, hence 9.
    EXPECT_EQ(DocPath(sample, {"velocityEstimate", "sourceStartCommand"}).AsInteger(), 9);
    EXPECT_EQ(DocPath(root, {"throwEvent", "weapon"}).AsString(), "weapon_smokegrenade");
    EXPECT_EQ(DocPath(root, {"throwEvent", "projectileVelocity", "z"}).number, 6);
    const json::JsonValue& result = DocMember(root, "actualResult");
    EXPECT_EQ(DocMember(result, "sourceEvidenceVersion").AsString(), "observed-source-evidence-v1");
    EXPECT_TRUE(DocMember(result, "needJumpKnown").boolean);
    EXPECT_EQ(DocPath(result, {"evidence", "creationTime"}).number, 62.5);
    EXPECT_EQ(DocPath(result, {"buttonEvidence", "releaseEdge", "precision"}).AsString(), "tick");
    EXPECT_EQ(DocPath(result, {"runup", "matches"}).items[0].FindMember("profile")->AsString(),
              "run-forward");
    EXPECT_EQ(DocPath(result, {"anchorReasons"}).items[0].AsString(), "anchor-reason");
    EXPECT_EQ(DocPath(root, {"interaction", "groundProbe", "sourceKind"}).AsString(),
              "grenade-event-observation");
    EXPECT_EQ(DocPath(root, {"annotation", "expectedMode"}).AsString(), "jump");
    // Integers keep all their digits in the text.
    NadesDebugSampleInput wide = FullDocInput();
    // These ends of the integer ranges are looked up in the text instead of the parsed value,
    // since a double holds every whole number only up to 2^53. The comma at the end of each
    // searched part makes sure that the digits stop there.
    wide.throwEvent.ownerSessionId = std::numeric_limits<std::uint64_t>::max();
    wide.throwEvent.eventTick = std::numeric_limits<std::int64_t>::min();
    wide.samples[0].commandNumber = std::numeric_limits<std::uint32_t>::max();
    const std::string wide_text = SerializeDocOrFail(wide);
    EXPECT_NE(wide_text.find(R"("ownerSessionId":18446744073709551615,)"), std::string::npos);
    EXPECT_NE(wide_text.find(R"("eventTick":-9223372036854775808,)"), std::string::npos);
    EXPECT_NE(wide_text.find(R"({"commandNumber":4294967295,)"), std::string::npos);
}

TEST(DebugSampleDocumentTest, AbsentValuesAreNull) {
    // The empty input: no samples, no creation time, every optional absent.
    const std::string text = SerializeDocOrFail(NadesDebugSampleInput{});
    // Each part covers neighbouring keys, so it pins their order as well as their nulls. Texts are
    // different from optionals: an absent weapon is "" and not null, an unset resolution reads
    // "unresolved" and the reference source "unknown". Empty lists stay [] so that a reader can
    // always loop over them.
    for (const std::string_view part :
         {R"("creationTime":null,"samples":[],)", R"("annotation":{}})",
          R"({"event":"grenade_thrown","playerSlot":null,"ownerSessionId":null,)"
          R"("pawnHandle":null,"lastFrameIndex":null,"lastCommandNumber":null,"weapon":"",)"
          R"("projectileHandle":null,"eventTick":null,"eventTime":null,"createTime":null,)"
          R"("spawnTime":null,"observedTick":null,"observedTime":null,)"
          R"("projectilePosition":null,"projectileVelocity":null,)"
          R"("resolutionStatus":"unresolved"})",
          R"("needJumpKnown":false,)", R"("throwStrength":null,)",
          R"("heldButtonsBeforeRelease":null,"firstReleaseEdge":null,"releaseEdge":null,)",
          R"("transitions":[],"conflicts":[],"reasons":[]})", R"("matches":[])",
          R"("continuousProof":null})", R"("batches":[]})",
          R"("evidence":{"creationTime":null,"creationTick":null,)",
          R"("jumpEdge":null,"forwardPress":null,"forwardRelease":null,)",
          R"("preparationAnchor":null,"anchorReasons":[]})",
          R"("referenceTime":null,"referenceTimeSource":"unknown","reasons":[],"point":null,)"
          R"("groundProbe":null})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    ParseDoc(text);

    // A sample with nothing known writes null for each optional, and the empty lists; a
    // transition's edge is an object even when it is not marked present.
    NadesDebugSampleInput bare;
    // Adds one sample and one transition with nothing but defaults. The sample still serializes
    // because its default phase is the accepted one.
    bare.samples.resize(1);
    bare.analysis.buttonEvidence.transitions.resize(1);
    const std::string bare_text = SerializeDocOrFail(bare);
    EXPECT_NE(bare_text.find(R"("serverTick":null,"serverTime":null,"tickInterval":null,)"),
              std::string::npos);
    EXPECT_NE(bare_text.find(R"("subtickMoves":[],)"), std::string::npos);
    EXPECT_NE(bare_text.find(R"("transitions":[{"edge":{"time":0,"tick":null,"fraction":0,)"
                             R"("relativeMs":0,"precision":""},"button":0,"pressed":false,)"
                             R"("before":0,"after":0}],)"),
              std::string::npos);
    EXPECT_NE(
        bare_text.find(R"("velocityEstimate":null,"pawnFlags":null,"groundEntityHandle":null,)"
                       R"("groundIsStatic":null,"duckAmount":null,"ducked":null,"ducking":null,)"
                       R"("isWalking":null,"grenadePinPulled":null,"grenadeThrowTime":null,)"
                       R"("grenadeThrowStrength":null})"),
        std::string::npos);
}

// A creation time counts only when it is present and finite; otherwise it is null in both places
// where the document holds it. needJumpKnown also requires an air action other than "unknown". So
// 62.5 with "fall" gives true, 62.5 with "unknown" gives false, and a NaN time with "jump" gives
// false as well.
TEST(DebugSampleDocumentTest, CreationTimeDecidesWhatIsKnown) {
    const struct {
        std::optional<double> creation;
        std::string_view air;
        std::string_view root;
        std::string_view evidence;
        bool needJumpKnown;
    } cases[] = {
        {62.5, "jump", "62.5", "62.5", true},          {62.5, "grounded", "62.5", "62.5", true},
        {62.5, "fall", "62.5", "62.5", true},          {62.5, "unknown", "62.5", "62.5", false},
        {std::nullopt, "jump", "null", "null", false}, {kDocNan, "jump", "null", "null", false},
        {kDocInf, "grounded", "null", "null", false},
    };
    for (const auto& c : cases) {
        NadesDebugSampleInput input = FullDocInput();
        // Only the time of the input itself changes. FullDocInput also puts 62.5 into the analysis
        // evidence, and that one stays. The cases that expect null in the evidence therefore show
        // that the input's own time decides there too.
        input.creationTime = c.creation;
        input.analysis.airAction = std::string(c.air);
        const std::string text = SerializeDocOrFail(input);
        const std::string label = std::string(c.air) + " " + std::string(c.root);
        // The key occurs twice in the document. The search for the root value includes the samples
        // key after it, and the next search includes the opening of the evidence object, so
        // neither can match the other's place.
        EXPECT_NE(text.find(",\"creationTime\":" + std::string(c.root) + ",\"samples\":"),
                  std::string::npos)
            << label;
        EXPECT_NE(text.find("\"evidence\":{\"creationTime\":" + std::string(c.evidence) + ","),
                  std::string::npos)
            << label;
        EXPECT_NE(
            text.find(std::string("\"needJumpKnown\":") + (c.needJumpKnown ? "true" : "false")),
            std::string::npos)
            << label;
    }
}

// The writer's number rule has to hold wherever a number stands: in plain fields, vectors, angles,
// optionals and time points. One odd value goes into each kind.
TEST(DebugSampleDocumentTest, NumbersAnywhereUseTheNumberRule) {
    NadesDebugSampleInput input = FullDocInput();
    input.samples[0].serverTime = 0.1;
    input.samples[0].position = {-0.0, 1e21, kDocNan};
    input.samples[0].viewAngles = {kDocInf, 0.000001, -kDocInf};
    // A present optional that holds NaN is written as null, so a reader can't tell it from an
    // absent one.
    input.samples[0].duckAmount = kDocNan;
    // A present vector stays an object with three nulls, whereas an absent one is a single null.
    // The expected text below keeps the two apart.
    input.throwEvent.projectilePosition = NadesVector3{kDocNan, kDocNan, kDocNan};
    input.analysis.evidence.jumpEdge.relativeMs = -kDocInf;
    const std::string text = SerializeDocOrFail(input);
    for (const std::string_view part : {
             R"("serverTime":0.10000000000000001,)",
             R"("position":{"x":-0,"y":1e+21,"z":null},)",
             R"("viewAngles":{"pitch":null,"yaw":9.9999999999999995e-07,"roll":null},)",
             R"("duckAmount":null,)",
             R"("projectilePosition":{"x":null,"y":null,"z":null},)",
             R"("jumpEdge":{"time":62.399999999999999,"tick":4010,"fraction":0.5,)"
             R"("relativeMs":null,"precision":"subtick"},)",
         }) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    ParseDoc(text);
}

// At most 1024 samples are accepted, and each of them must have the default phase. The count is
// checked before the phases: 1025 samples with a wrong phase among them report the count. The
// wrong sample stands first, in the middle or last, so looking only at the first one would not do.
TEST(DebugSampleDocumentTest, SampleLimitAndPhase) {
    const NadesThrowSample sample = FullDocSample(5);
    NadesThrowSample post = sample;
    post.phase = NadesSamplePhase::kPostRunCommand;
    NadesThrowSample frame_done = sample;
    frame_done.phase = NadesSamplePhase::kFrameDone;
    NadesThrowSample strange = sample;
    // Matches none of the phases named in this test. It must be refused too, so the rule has to
    // accept one phase and not merely exclude the known others.
    strange.phase = static_cast<NadesSamplePhase>(7);

    // Builds count equal samples and puts the odd one at index. An index equal to count means that
    // there is no odd sample, as in with(1025, 1025, sample) and with(1024, 1024, sample).
    const auto with = [&](std::size_t count, std::size_t index, const NadesThrowSample& odd) {
        NadesDebugSampleInput input;
        input.samples.assign(count, sample);
        if (index < count) {
            input.samples[index] = odd;
        }
        return input;
    };
    const struct {
        NadesDebugSampleInput input;
        std::string_view error;
    } cases[] = {
        {with(1025, 1025, sample), kDiagnosticTooManySamples},
        {with(1025, 3, post), kDiagnosticTooManySamples},  // the count is checked first
        {with(3, 0, post), kDiagnosticWrongSamplePhase},
        {with(3, 1, frame_done), kDiagnosticWrongSamplePhase},
        {with(1024, 1023, post), kDiagnosticWrongSamplePhase},
        {with(3, 2, strange), kDiagnosticWrongSamplePhase},
    };
    for (const auto& c : cases) {
        // Both strings start with old text. A refusal has to clear the document and replace the
        // error, so a caller that uses the strings again never sees a document from an earlier
        // call.
        std::string document = "stale";
        std::string error = "stale";
        EXPECT_FALSE(SerializeNadesDebugSample(c.input, document, error));
        EXPECT_EQ(error, c.error) << c.input.samples.size();
        EXPECT_TRUE(document.empty());
    }

    // Exactly 1024 samples are accepted, and both outputs start over.
    std::string document = "stale";
    std::string error = "stale";
    ASSERT_TRUE(SerializeNadesDebugSample(with(1024, 1024, sample), document, error));
    EXPECT_TRUE(error.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It also fails if the old text were kept in front.
    EXPECT_EQ(document.rfind("{\"format\":", 0), 0u);
    // The parsed document is a temporary that lives until the end of this statement. The reference
    // from DocMember must therefore be used within it and not stored.
    EXPECT_EQ(DocMember(ParseDoc(document), "samples").items.size(), 1024u);
}

// Each spoiler puts one text into one string of the full input, and together they reach into every
// main part of the document. A string that bypassed the writer's check would let a bad document
// through, so a new text member should get an entry here.
TEST(DebugSampleDocumentTest, InvalidUtf8AnywhereIsRefused) {
    // Starts with valid letters, so a check of the first bytes alone would miss the bad ones at
    // the end.
    const std::string bad = "ok\xed\xa0\x80";
    using Spoil = void (*)(NadesDebugSampleInput&, const std::string&);
    // The lambdas capture nothing, so they convert to plain function pointers and fit in one
    // array. Several write through an optional or to index 0 of a list, which is valid only
    // because FullDocInput fills those.
    const Spoil spoilers[] = {
        [](NadesDebugSampleInput& in, const std::string& t) { in.map = t; },
        [](NadesDebugSampleInput& in, const std::string& t) { in.expectedMode = t; },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.samples[1].velocityEstimate->method = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) { in.throwEvent.weapon = t; },
        [](NadesDebugSampleInput& in, const std::string& t) { in.throwEvent.resolutionStatus = t; },
        [](NadesDebugSampleInput& in, const std::string& t) { in.analysis.version = t; },
        [](NadesDebugSampleInput& in, const std::string& t) { in.analysis.posture = t; },
        [](NadesDebugSampleInput& in, const std::string& t) { in.analysis.reasons.push_back(t); },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.buttonEvidence.transitions[0].edge.precision = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.buttonEvidence.conflicts.push_back(t);
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.runup.matches[0].reasons.push_back(t);
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.runup.evidence.gait = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.sampling.timingPrecision = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.evidence.forwardRelease.precision = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.analysis.preparationAnchor->method = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.pointSelection.point->method = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) {
            in.pointSelection.nearPose->sourceKind = t;
        },
        [](NadesDebugSampleInput& in, const std::string& t) { in.pointSelection.reasons = {t}; },
    };
    for (std::size_t i = 0; i < std::size(spoilers); ++i) {
        NadesDebugSampleInput input = FullDocInput();
        spoilers[i](input, "\xe6\x97\xa5\xe6\x9c\xac");  // valid text is written as it is
        std::string document;
        std::string error;
        EXPECT_TRUE(SerializeNadesDebugSample(input, document, error)) << i << error;
        EXPECT_NE(document.find("\xe6\x97\xa5\xe6\x9c\xac"), std::string::npos) << i;

        // Starts again from a full input, because the valid text is still in the old one. Then the
        // bad text is the only change, also for the spoilers that append to a list.
        input = FullDocInput();
        spoilers[i](input, bad);
        document = "stale";
        EXPECT_FALSE(SerializeNadesDebugSample(input, document, error)) << i;
        EXPECT_EQ(error, kDiagnosticInvalidUtf8) << i;
        // Some of the bad strings come late in the document, after much of it has been written.
        // Even then the caller gets an empty text and never the part that was finished.
        EXPECT_TRUE(document.empty()) << i;
    }
}

// The mode is free text, so it must not be able to break out of its quotes. The text mixes a
// quote, a backslash, a control character with no short escape, a tab, a slash and a two-byte
// character.
TEST(DebugSampleDocumentTest, ExpectedModeIsEscaped) {
    NadesDebugSampleInput input;
    input.expectedMode = "a\"b\\\x01\tc/\xc3\xa9";
    const std::string text = SerializeDocOrFail(input);
    // The annotation is the last object and the mode its only key, so the end of the text can be
    // compared exactly, closing braces included. The expected value is in two literals because the
    // raw one can't hold the byte escapes.
    EXPECT_TRUE(text.ends_with(R"("annotation":{"expectedMode":"a\"b\\\u0001\tc/)"
                               "\xc3\xa9\"}}"))
        << text;
    // The check above pins how the text is written. This one shows that a reader gets the original
    // string back, with each escape undone once.
    EXPECT_EQ(DocPath(ParseDoc(text), {"annotation", "expectedMode"}).AsString(),
              input.expectedMode);
}

}  // namespace
}  // namespace vorelix::nades
