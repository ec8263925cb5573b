/*
 * Turns the JSON text of a debug sample document into a NadesDebugSampleInput, or into one error
 * sentence naming the member at fault. The text is parsed into a tree of JSON values, and readers
 * that each cover one object of the tree copy its members into the result, from the root down to
 * samples, throw event, analysis options and interaction. These readers share the caller's error
 * string, which doubles as the failure flag: once it holds text, further reads answer defaults and
 * the first fault stays. The functions for the single objects therefore run straight through
 * without checking, and the entry point turns the string into its answer at the end. It must be
 * empty before the first reader is made.
 */
#include "sim/throws/debug_sample_reader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"

namespace vorelix::sim::throws {
namespace {

using json::JsonType;
using json::JsonValue;
using nades::NadesAngles;
using nades::NadesVector3;

// The largest magnitude at which a double still holds every integer exactly.
constexpr std::int64_t kExactIntegerLimit = std::int64_t{1} << 53;
// The in-memory form of a JSON null in a plain number member. It compares unequal to everything,
// itself included, so test for it with std::isnan.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Reads the members of one object of the document. The first fault is kept in the shared error
// text, naming the member's path; after it every read answers a default value, so a caller reads
// a whole object and looks at the error once.
class MemberReader {
  public:
    // The reader keeps a pointer into the parsed tree and a reference to the error string, so both
    // must outlive it. Nested readers get the same string, which is how a fault deep in the tree
    // stops the reads of the outer ones too. A null `object` is allowed and counts as a fault, so
    // a missing member can be passed straight in.
    MemberReader(const JsonValue* object, std::string path, std::string& error)
        : object_(object), path_(std::move(path)), error_(error) {
        if (object_ == nullptr || object_->type != JsonType::Object) {
            // Dropping a value of the wrong type makes Member answer null from here on, so no
            // lookup is made in something that is not an object.
            object_ = nullptr;
            FailPath(path_, "an object");
        }
    }

    // Null is accepted here and becomes NaN, while a missing member or another type is a fault.
    // Both cases return NaN, so only the error string tells them apart.
    double Number(std::string_view key) {
        const JsonValue* value = Member(key);
        if (value != nullptr && value->type == JsonType::Number) {
            return value->number;
        }
        // The writer writes every non-finite number as null.
        if (value == nullptr || value->type != JsonType::Null) {
            Fail(key, "a number or null");
        }
        return kNotANumber;
    }

    // Optional means the value may be null, not that the member may be left out: a missing member
    // is a fault here as well. Unlike Number, this keeps null as an empty optional instead of NaN.
    std::optional<double> OptionalNumber(std::string_view key) {
        const JsonValue* value = Member(key);
        if (value != nullptr && value->type == JsonType::Number) {
            return value->number;
        }
        if (value == nullptr || value->type != JsonType::Null) {
            Fail(key, "a number or null");
        }
        return std::nullopt;
    }

    bool Bool(std::string_view key) {
        const JsonValue* value = Member(key);
        if (value == nullptr || value->type != JsonType::Boolean) {
            Fail(key, "true or false");
            return false;
        }
        return value->boolean;
    }

    // Three states survive the reading: true, false and null as an empty optional. An absent
    // member is a fault, not a fourth state.
    std::optional<bool> OptionalBool(std::string_view key) {
        const JsonValue* value = Member(key);
        if (value != nullptr && value->type == JsonType::Boolean) {
            return value->boolean;
        }
        if (value == nullptr || value->type != JsonType::Null) {
            Fail(key, "true, false or null");
        }
        return std::nullopt;
    }

    std::string String(std::string_view key) {
        const JsonValue* value = Member(key);
        // AsString gives a view, so the text is copied on return and the result does not depend on
        // the parsed tree staying alive.
        const std::optional<std::string_view> text =
            value != nullptr ? value->AsString() : std::nullopt;
        if (!text) {
            Fail(key, "a string");
            return {};
        }
        return std::string(*text);
    }

    // A whole number within [min, max], or null when `nullable`.
    std::optional<std::int64_t> Integer(std::string_view key, std::int64_t min, std::int64_t max,
                                        bool nullable, std::string_view what) {
        // A fault and an accepted null both come back as an empty optional. The callers for
        // required integers turn that into 0 with value_or, so a 0 from them means a real zero
        // only while no error is recorded.
        const JsonValue* value = Member(key);
        if (nullable && value != nullptr && value->type == JsonType::Null) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> integer =
            value != nullptr ? value->AsInteger() : std::nullopt;
        // Both bounds are inclusive, and the empty check comes first because the comparisons
        // dereference the optional. For Unsigned32, 4294967295 passes while 4294967296 and -1 are
        // faults, which is what makes the narrowing casts in the callers lossless.
        if (!integer || *integer < min || *integer > max) {
            Fail(key, what);
            return std::nullopt;
        }
        return integer;
    }

    // The range check is done in 64 bits before the cast, so an oversized value is reported
    // instead of wrapping around.
    std::uint32_t Unsigned32(std::string_view key) {
        return static_cast<std::uint32_t>(Integer(key, 0, std::numeric_limits<std::uint32_t>::max(),
                                                  false, "an unsigned 32-bit integer")
                                              .value_or(0));
    }

    std::optional<std::uint32_t> OptionalUnsigned32(std::string_view key) {
        const auto value = Integer(key, 0, std::numeric_limits<std::uint32_t>::max(), true,
                                   "an unsigned 32-bit integer or null");
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value))
                     : std::nullopt;
    }

    std::optional<std::int32_t> OptionalSigned32(std::string_view key) {
        const auto value = Integer(key, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), true,
                                   "a signed 32-bit integer or null");
        return value ? std::optional<std::int32_t>(static_cast<std::int32_t>(*value))
                     : std::nullopt;
    }

    std::int32_t Signed32(std::string_view key) {
        return static_cast<std::int32_t>(Integer(key, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max(), false,
                                                 "a signed 32-bit integer")
                                             .value_or(0));
    }

    // The upper bound is 2^53, not the full 64-bit range: 9007199254740992 is accepted and
    // 9007199254740994 is a fault. Widening it would let in integers that a double cannot tell
    // from their neighbours.
    std::uint64_t Unsigned64(std::string_view key) {
        return static_cast<std::uint64_t>(
            Integer(key, 0, kExactIntegerLimit, false, "an unsigned integer of at most 2^53")
                .value_or(0));
    }

    std::optional<std::uint64_t> OptionalUnsigned64(std::string_view key) {
        const auto value = Integer(key, 0, kExactIntegerLimit, true,
                                   "an unsigned integer of at most 2^53 or null");
        return value ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*value))
                     : std::nullopt;
    }

    // The range is symmetric, from -2^53 to 2^53, for the same exactness reason as in Unsigned64.
    std::int64_t Signed64(std::string_view key) {
        return Integer(key, -kExactIntegerLimit, kExactIntegerLimit, false,
                       "an integer of at most 2^53 in magnitude")
            .value_or(0);
    }

    std::optional<std::int64_t> OptionalSigned64(std::string_view key) {
        return Integer(key, -kExactIntegerLimit, kExactIntegerLimit, true,
                       "an integer of at most 2^53 in magnitude or null");
    }

    // The object must be there with all three components, but a component may be null and is then
    // NaN. The braces evaluate their entries from left to right, so x is the first one reported
    // when several are wrong.
    NadesVector3 Vector(std::string_view key) {
        MemberReader vector = Object(key);
        return {vector.Number("x"), vector.Number("y"), vector.Number("z")};
    }

    // Only a null in place of the whole vector gives an empty optional. An object such as {"x":
    // null, "y": 1, "z": 2} gives a present vector whose x is NaN. A missing member is not null,
    // so it goes on to Vector and is recorded there as a fault.
    std::optional<NadesVector3> OptionalVector(std::string_view key) {
        if (IsNull(key)) {
            return std::nullopt;
        }
        return Vector(key);
    }

    NadesAngles Angles(std::string_view key) {
        MemberReader angles = Object(key);
        return {angles.Number("pitch"), angles.Number("yaw"), angles.Number("roll")};
    }

    // The items have no keys, so they are checked here directly and a fault is named by index,
    // such as interaction.reasons[1]. The texts read before the bad item are still returned, and
    // the error string marks them as incomplete.
    std::vector<std::string> StringArray(std::string_view key) {
        std::vector<std::string> texts;
        const JsonValue* array = Array(key);
        if (array == nullptr) {
            return texts;
        }
        for (std::size_t i = 0; i < array->items.size(); ++i) {
            const std::optional<std::string_view> text = array->items[i].AsString();
            if (!text) {
                FailPath(ItemPath(key, i), "a string");
                return texts;
            }
            texts.emplace_back(*text);
        }
        return texts;
    }

    // The member as an object's reader (failing when it is not one).
    MemberReader Object(std::string_view key) {
        // A missing or mistyped member still gives a usable reader, one that has recorded the
        // fault and answers defaults. Callers can chain on the result without a check.
        return MemberReader(Member(key), KeyPath(key), error_);
    }

    // The member's array, or null after recording the fault.
    const JsonValue* Array(std::string_view key) {
        const JsonValue* value = Member(key);
        if (value == nullptr || value->type != JsonType::Array) {
            Fail(key, "an array");
            return nullptr;
        }
        return value;
    }

    // True when the member is present and null.
    bool IsNull(std::string_view key) const {
        // This goes through Member, so after a fault it answers false even for a null member.
        // Callers then take the path that reads an object, which is harmless because those reads
        // answer defaults.
        const JsonValue* value = Member(key);
        return value != nullptr && value->type == JsonType::Null;
    }

    // True when the member is present, whatever its value.
    bool Has(std::string_view key) const { return Member(key) != nullptr; }

    // The root reader has an empty path, so its members are named without a leading dot. Paths
    // grow with the nesting: "samples", then "samples[2]", then "samples[2].position", then
    // "samples[2].position.x".
    std::string KeyPath(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    std::string ItemPath(std::string_view key, std::size_t index) const {
        return KeyPath(key) + "[" + std::to_string(index) + "]";
    }

    bool Failed() const { return !error_.empty(); }

  private:
    // Every lookup passes through here, which is what stops reading after a fault in any reader
    // sharing the error string. Null thus means a missing member, an unusable object or an earlier
    // fault, and callers may record a fault for all three because FailPath keeps the first.
    const JsonValue* Member(std::string_view key) const {
        if (object_ == nullptr || Failed()) {
            return nullptr;
        }
        return object_->FindMember(key);
    }

    void Fail(std::string_view key, std::string_view what) { FailPath(KeyPath(key), what); }

    void FailPath(const std::string& path, std::string_view what) {
        // Without this check the follow-up faults, caused by the defaults after the first one,
        // would overwrite the message that names the real cause.
        if (!Failed()) {
            error_ = "Debug sample document member " + (path.empty() ? "(root)" : path) +
                     " is missing or not " + std::string(what) + ".";
        }
    }

    const JsonValue* object_;
    std::string path_;
    std::string& error_;
};

// A name that matches none of the listed phases is not a fault, unlike a member that is missing or
// not a string. A phase added to the enumeration must be added to this list too, or its name reads
// back as the unknown value.
nades::NadesSamplePhase ReadPhase(MemberReader& reader) {
    const std::string name = reader.String("phase");
    for (const nades::NadesSamplePhase phase :
         {nades::NadesSamplePhase::kPreRunCommand, nades::NadesSamplePhase::kPostRunCommand,
          nades::NadesSamplePhase::kFrameDone}) {
        if (name == nades::NadesSamplePhaseName(phase)) {
            return phase;
        }
    }
    // "unknown" stands for every other value; one of them keeps the name when written again.
    return static_cast<nades::NadesSamplePhase>(-1);
}

void ReadSubtickMoves(MemberReader& reader, std::vector<nades::NadesSubtickMove>& moves,
                      std::string& error) {
    const JsonValue* array = reader.Array("subtickMoves");
    if (array == nullptr) {
        return;
    }
    // The error check ends the loop at the first bad item. Without it each remaining item would
    // still append a move filled with defaults.
    for (std::size_t i = 0; i < array->items.size() && error.empty(); ++i) {
        MemberReader move(&array->items[i], reader.ItemPath("subtickMoves", i), error);
        // The move is appended first and filled in place. The reference stays valid because
        // nothing else is appended to the vector during the same pass.
        nades::NadesSubtickMove& out = moves.emplace_back();
        out.button = move.Unsigned64("button");
        out.pressed = move.Bool("pressed");
        out.when = move.Number("when");
        out.forwardDelta = move.Number("forwardDelta");
        out.leftDelta = move.Number("leftDelta");
    }
}

std::optional<nades::NadesVelocityEstimate> ReadVelocityEstimate(MemberReader& reader) {
    // Null means that there is no estimate. A missing member fails this test, is recorded as a
    // fault by Object below, and yields an estimate of defaults that the error string marks as
    // unusable.
    if (reader.IsNull("velocityEstimate")) {
        return std::nullopt;
    }
    MemberReader estimate = reader.Object("velocityEstimate");
    nades::NadesVelocityEstimate out;
    out.value = estimate.Vector("value");
    out.method = estimate.String("method");
    out.intervalSeconds = estimate.Number("intervalSeconds");
    out.sourceStartTime = estimate.Number("sourceStartTime");
    out.sourceEndTime = estimate.Number("sourceEndTime");
    out.sourceStartTick = estimate.Signed64("sourceStartTick");
    out.sourceEndTick = estimate.Signed64("sourceEndTick");
    out.sourceStartCommand = estimate.Unsigned32("sourceStartCommand");
    out.sourceEndCommand = estimate.Unsigned32("sourceEndCommand");
    return out;
}

// Every member named here must be present in each sample, the nullable ones as an explicit null.
// The flags such as positionKnown are copied without any check against the values they describe,
// so a false flag does not excuse a missing position. `error` must be the string that `sample`
// itself reports to, since the subtick moves build their own readers on it.
nades::NadesThrowSample ReadSample(MemberReader& sample, std::string& error) {
    nades::NadesThrowSample out;
    out.commandNumber = sample.Unsigned32("commandNumber");
    out.serverTick = sample.OptionalSigned64("serverTick");
    out.serverTime = sample.OptionalNumber("serverTime");
    out.tickInterval = sample.OptionalNumber("tickInterval");
    out.phase = ReadPhase(sample);
    out.inputKnown = sample.Bool("inputKnown");
    out.positionKnown = sample.Bool("positionKnown");
    out.viewKnown = sample.Bool("viewKnown");
    out.velocityKnown = sample.Bool("velocityKnown");
    out.baseVelocityKnown = sample.Bool("baseVelocityKnown");
    out.frozen = sample.Bool("frozen");
    out.discontinuity = sample.Bool("discontinuity");
    out.buttons0 = sample.Unsigned64("buttons0");
    out.buttons1 = sample.Unsigned64("buttons1");
    out.buttons2 = sample.Unsigned64("buttons2");
    out.forwardMove = sample.Number("forwardMove");
    out.leftMove = sample.Number("leftMove");
    ReadSubtickMoves(sample, out.subtickMoves, error);
    out.position = sample.Vector("position");
    out.viewAngles = sample.Angles("viewAngles");
    out.absVelocity = sample.Vector("absVelocity");
    out.baseVelocity = sample.Vector("baseVelocity");
    out.velocityEstimate = ReadVelocityEstimate(sample);
    out.pawnFlags = sample.OptionalUnsigned32("pawnFlags");
    out.groundEntityHandle = sample.OptionalUnsigned32("groundEntityHandle");
    out.groundIsStatic = sample.OptionalBool("groundIsStatic");
    out.duckAmount = sample.OptionalNumber("duckAmount");
    out.ducked = sample.OptionalBool("ducked");
    out.ducking = sample.OptionalBool("ducking");
    out.isWalking = sample.OptionalBool("isWalking");
    out.grenadePinPulled = sample.OptionalBool("grenadePinPulled");
    out.grenadeThrowTime = sample.OptionalNumber("grenadeThrowTime");
    out.grenadeThrowStrength = sample.OptionalNumber("grenadeThrowStrength");
    return out;
}

void ReadSamples(MemberReader& root, std::vector<nades::NadesThrowSample>& samples,
                 std::string& error) {
    const JsonValue* array = root.Array("samples");
    if (array == nullptr) {
        return;
    }
    // The array's length is known, so the samples are stored without reallocating as the vector
    // grows.
    samples.reserve(array->items.size());
    for (std::size_t i = 0; i < array->items.size() && error.empty(); ++i) {
        MemberReader sample(&array->items[i], root.ItemPath("samples", i), error);
        // The sample in which the first fault occurs is still appended, partly filled, before the
        // loop condition ends the reading.
        samples.push_back(ReadSample(sample, error));
    }
}

// The reader is taken by value so that the caller can pass the temporary from Object. The copy
// still refers to the same error string, so its faults reach the root.
nades::NadesThrowEventRecord ReadThrowEvent(MemberReader event) {
    nades::NadesThrowEventRecord out;
    out.event = event.String("event");
    out.playerSlot = event.OptionalSigned32("playerSlot");
    out.ownerSessionId = event.OptionalUnsigned64("ownerSessionId");
    out.pawnHandle = event.OptionalUnsigned32("pawnHandle");
    out.lastFrameIndex = event.OptionalSigned32("lastFrameIndex");
    out.lastCommandNumber = event.OptionalUnsigned32("lastCommandNumber");
    out.weapon = event.String("weapon");
    out.projectileHandle = event.OptionalUnsigned32("projectileHandle");
    out.eventTick = event.OptionalSigned64("eventTick");
    out.eventTime = event.OptionalNumber("eventTime");
    out.createTime = event.OptionalNumber("createTime");
    out.spawnTime = event.OptionalNumber("spawnTime");
    out.observedTick = event.OptionalSigned64("observedTick");
    out.observedTime = event.OptionalNumber("observedTime");
    out.projectilePosition = event.OptionalVector("projectilePosition");
    out.projectileVelocity = event.OptionalVector("projectileVelocity");
    out.resolutionStatus = event.String("resolutionStatus");
    return out;
}

// The two creation times may be null and are then empty. The limits and tolerances are read with
// Number, so a null there becomes NaN and not the default of the options type.
nades::ThrowAnalysisOptions ReadAnalysisOptions(MemberReader options) {
    nades::ThrowAnalysisOptions out;
    out.previousCreationTime = options.OptionalNumber("previousCreationTime");
    out.nextCreationTime = options.OptionalNumber("nextCreationTime");
    out.maxHistorySeconds = options.Number("maxHistorySeconds");
    out.maxTailSeconds = options.Number("maxTailSeconds");
    out.anchorMinStableSeconds = options.Number("anchorMinStableSeconds");
    out.anchorMaxSpeed = options.Number("anchorMaxSpeed");
    out.anchorMaxVerticalSpeed = options.Number("anchorMaxVerticalSpeed");
    out.anchorPositionTolerance = options.Number("anchorPositionTolerance");
    out.anchorVerticalTolerance = options.Number("anchorVerticalTolerance");
    out.anchorDuckTolerance = options.Number("anchorDuckTolerance");
    return out;
}

// A null point means that the selection found none, and the reasons read beside it are kept either
// way. Inside a point, the position and angles are required objects, while the source and duck
// members may be null.
std::optional<nades::NadesInteractionPoint> ReadInteractionPoint(MemberReader& interaction) {
    if (interaction.IsNull("point")) {
        return std::nullopt;
    }
    MemberReader point = interaction.Object("point");
    nades::NadesInteractionPoint out;
    out.feetPosition = point.Vector("feetPosition");
    out.viewAngles = point.Angles("viewAngles");
    out.reference = point.Bool("reference");
    out.crouching = point.OptionalBool("crouching");
    out.duckAmount = point.OptionalNumber("duckAmount");
    out.sourceTime = point.OptionalNumber("sourceTime");
    out.sourceTick = point.OptionalSigned64("sourceTick");
    out.sourceCommandNumber = point.OptionalUnsigned32("sourceCommandNumber");
    out.sourceSampleIndex = point.OptionalUnsigned64("sourceSampleIndex");
    out.groundEntityHandle = point.OptionalUnsigned32("groundEntityHandle");
    out.sourceKind = point.String("sourceKind");
    out.method = point.String("method");
    return out;
}

// The document's member is called groundProbe, but the result is stored as the selection's
// nearPose. Fault messages use the document's name.
std::optional<nades::NadesNearThrowPose> ReadGroundProbe(MemberReader& interaction) {
    if (interaction.IsNull("groundProbe")) {
        return std::nullopt;
    }
    MemberReader probe = interaction.Object("groundProbe");
    nades::NadesNearThrowPose out;
    out.nearPosition = probe.Vector("nearPosition");
    out.viewAngles = probe.Angles("viewAngles");
    out.crouching = probe.OptionalBool("crouching");
    out.duckAmount = probe.OptionalNumber("duckAmount");
    out.sourceTime = probe.OptionalNumber("sourceTime");
    out.sourceTick = probe.OptionalSigned64("sourceTick");
    out.sourceCommandNumber = probe.OptionalUnsigned32("sourceCommandNumber");
    out.sourceSampleIndex = probe.OptionalUnsigned64("sourceSampleIndex");
    out.sourceKind = probe.String("sourceKind");
    return out;
}

// The point and the ground probe are read independently of each other, so a document may hold
// both, one or neither.
nades::NadesDebugPointSelection ReadInteraction(MemberReader interaction) {
    nades::NadesDebugPointSelection out;
    out.version = interaction.String("version");
    out.referenceTime = interaction.OptionalNumber("referenceTime");
    out.referenceTimeSource = interaction.String("referenceTimeSource");
    out.reasons = interaction.StringArray("reasons");
    out.point = ReadInteractionPoint(interaction);
    out.nearPose = ReadGroundProbe(interaction);
    return out;
}

}  // namespace

bool ReadNadesDebugSample(std::string_view text, nades::NadesDebugSampleInput& input,
                          std::string& error) {
    // The readers take any text in this string as a fault, so a message left from an earlier call
    // would make every read answer a default.
    error.clear();
    // The result is reset because the samples are appended to it, and a reused object would
    // otherwise keep those of the previous document. On a false return it may be partly filled and
    // must not be used.
    input = nades::NadesDebugSampleInput{};
    JsonValue document;
    if (!JsonValue::Parse(text, document, error)) {
        return false;
    }
    MemberReader root(&document, "", error);
    // The member is read before the error string is tested, and that order matters. If the format
    // is missing, String has already recorded a fault naming it, and the test keeps this more
    // general message from replacing it.
    if (root.String("format") != nades::kDebugSampleFormat && error.empty()) {
        error = "Debug sample document format is not vorelix.nades-debug-sample.";
    }
    // After a format mismatch Signed32 answers 0, which may differ from the expected version, but
    // the recorded error keeps the format message in place. A version of the wrong type is
    // likewise reported as a member fault, not as a wrong version.
    if (root.Signed32("version") != nades::kDebugSampleVersion && error.empty()) {
        error = "Debug sample document version is not 1.";
    }
    // No early return is needed after a wrong format or version: the error is set, so the reads
    // below do no lookups and fall through to the final answer.
    input.map = root.String("map");
    input.creationTime = root.OptionalNumber("creationTime");
    ReadSamples(root, input.samples, error);
    input.throwEvent = ReadThrowEvent(root.Object("throwEvent"));
    input.analysisOptions = ReadAnalysisOptions(root.Object("analysisOptions"));
    input.pointSelection = ReadInteraction(root.Object("interaction"));
    // The expected mode is left out when it is empty.
    MemberReader annotation = root.Object("annotation");
    // Has is asked first because String would record an absent member as a fault. A member that is
    // present but null is still a fault, since String accepts only text.
    if (annotation.Has("expectedMode")) {
        input.expectedMode = annotation.String("expectedMode");
    }
    return error.empty();
}

}  // namespace vorelix::sim::throws
