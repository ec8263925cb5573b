/*
 * Turns one recorded throw, its samples and its analysis into a single JSON text, or into an error
 * message and no text. SerializeNadesDebugSample is the entry and the exception barrier; behind it
 * the input is checked, then one DiagnosticJsonWriter builds the text while each Write method
 * nests its part inside the object its caller opened. The writer's state is that text, a stack
 * that tells for each open object whether a comma is due, and a slot for the first error. Once an
 * error is set, further writes add nothing, so the code writes straight on and tests Failed at the
 * end.
 */
#include "nades/analysis/debug_sample_document.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "json/json_writer.h"
#include "runtime/text_encoding.h"

namespace vorelix::nades {
namespace {

// Seventeen significant digits print every double so that it reads back exactly; 128 bytes hold
// any of them.
constexpr int kDiagnosticNumberDigits = 17;
constexpr std::size_t kDiagnosticNumberBuffer = 128;

// The phase names of the samples; "unknown" for a value outside the enumeration.
std::string_view DiagnosticPhaseName(NadesSamplePhase phase) noexcept {
    // The switch has no default, so compilers that warn about unhandled enumerators can point here
    // when a phase is added; a value cast from outside the enumeration falls through to the return
    // below.
    switch (phase) {
        case NadesSamplePhase::kPreRunCommand:
            return "preRunCommand";
        case NadesSamplePhase::kPostRunCommand:
            return "postRunCommand";
        case NadesSamplePhase::kFrameDone:
            return "frameDone";
    }
    return "unknown";
}

// The error text of a failure that left the writer by an exception.
void AssignDiagnosticError(std::string& error, std::string_view text) noexcept {
    // The assignment may have to allocate, and this runs inside the handlers of a noexcept
    // function, where a second exception would end the process. If it does throw, the error is
    // left empty, so a false result can come with no text and callers must go by the return value.
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

// Checks the input, builds the whole document in a local writer and hands it over only when
// nothing failed. May throw, for example std::bad_alloc; SerializeNadesDebugSample catches that.
// On a false return the document is untouched, so it is still the empty string its caller made it.
bool SerializeDebugSampleInto(const NadesDebugSampleInput& input, std::string& document,
                              std::string& error) {
    // Exactly kMaxDebugSampleCount samples still pass; one more is refused before any text is
    // built. No samples at all is accepted and gives an empty array.
    if (input.samples.size() > kMaxDebugSampleCount) {
        error.assign(kDiagnosticTooManySamples);
        return false;
    }
    // One sample of another phase refuses the whole document. The document states a single
    // constant samplePhase for all its samples, which holds only because of this check.
    for (const NadesThrowSample& sample : input.samples) {
        if (sample.phase != NadesSamplePhase::kPreRunCommand) {
            error.assign(kDiagnosticWrongSamplePhase);
            return false;
        }
    }
    DiagnosticJsonWriter writer;
    // One large reservation up front spares repeated regrowth while the samples are appended. The
    // eight extra shares are room for the parts outside the sample list: 100 samples reserve 108
    // times kDebugSampleReserveBytes. It is only an estimate, as the string still grows when the
    // text is longer.
    writer.Reserve((input.samples.size() + 8) * kDebugSampleReserveBytes);
    writer.BeginObject();
    writer.WriteDebugSampleDocument(input);
    writer.EndObject();
    // The writer reports bad UTF-8 and failed number conversions through its error slot, not by a
    // return value or an exception, so this is the one place where they turn into a failed result.
    // The unfinished text goes away with the writer.
    if (writer.Failed()) {
        error.assign(writer.Error());
        return false;
    }
    document = writer.TakeText();
    return true;
}

}  // namespace

// Returns true with the full document and an empty error, or false with an empty document and,
// where it could be stored, an error text. Both strings are cleared first, so nothing from an
// earlier call survives. Being noexcept, it must catch everything the inner function throws,
// including failed allocations.
bool SerializeNadesDebugSample(const NadesDebugSampleInput& input, std::string& document,
                               std::string& error) noexcept {
    document.clear();
    error.clear();
    try {
        return SerializeDebugSampleInto(input, document, error);
    } catch (const std::exception& failure) {
        // Keeps the rule that a failed call leaves no document, wherever the exception came from.
        document.clear();
        AssignDiagnosticError(error, failure.what());
    } catch (...) {
        // Handles exceptions not derived from std::exception, which carry no text to pass on, so a
        // fixed message is used.
        document.clear();
        AssignDiagnosticError(error, kDiagnosticSerializationFailed);
    }
    return false;
}

// Decodes the text sequence by sequence and stops at the first one that does not decode. The loop
// relies on DecodeUtf8 moving i past each sequence it accepts; the decoded code point itself is
// not used. Empty text is valid.
bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t code_point = 0;
        if (!runtime::DecodeUtf8(text, i, code_point)) {
            return false;
        }
    }
    return true;
}

void DiagnosticJsonWriter::Reserve(std::size_t bytes) {
    text_.reserve(bytes);
}

// Opens an object and a new level on the stack. It writes no comma of its own: the separator
// before an object comes from WriteKey when it is a member value, or from WriteArray when it is an
// item. Each call needs a matching EndObject, or later keys would be counted to the wrong level.
void DiagnosticJsonWriter::BeginObject() {
    if (Failed()) {
        return;
    }
    text_.push_back('{');
    // True means no member written yet, so the first key of this object gets no comma.
    first_member_.push_back(true);
}

void DiagnosticJsonWriter::EndObject() {
    if (Failed()) {
        return;
    }
    // pop_back on an empty container is undefined, hence the check. After the pop the enclosing
    // object's entry is on top again; it is already false, because the key that led to the inner
    // object cleared it, so the next outer key gets its comma.
    if (!first_member_.empty()) {
        first_member_.pop_back();
    }
    text_.push_back('}');
}

// Writes the separator, the quoted key and the colon; exactly one value must follow. For members x
// and y the first call finds true and writes no comma, the second finds false and writes one,
// giving {"x":1,"y":2}. Duplicate keys are not detected.
void DiagnosticJsonWriter::WriteKey(std::string_view key) {
    if (Failed()) {
        return;
    }
    // With no object open there is no level to consult, and the key is written without a comma.
    if (!first_member_.empty()) {
        if (!first_member_.back()) {
            text_.push_back(',');
        }
        first_member_.back() = false;
    }
    WriteString(key);
    // WriteString checks the key like any other text and may have failed just now, so the state is
    // tested again before the colon.
    if (!Failed()) {
        text_.push_back(':');
    }
}

// Appends text that is already valid JSON, without escaping or checking it. Use it for fixed
// tokens such as brackets, commas and literals; data goes through WriteString or WriteNumber.
void DiagnosticJsonWriter::AppendRaw(std::string_view raw) {
    if (!Failed()) {
        text_.append(raw);
    }
}

// Writes the items in order through the callback, which must produce exactly one value per item.
// Arrays keep no entry on the object stack: the comma comes from the index, and items that are
// objects open their own level. An empty vector gives []. As the template is defined in this
// source file, it can be instantiated implicitly only here.
template <typename Item, typename Write>
void DiagnosticJsonWriter::WriteArray(const std::vector<Item>& items, Write write) {
    AppendRaw("[");
    // Testing Failed in the condition ends the loop at the first bad item, so the rest of a long
    // list is not walked for nothing.
    for (std::size_t i = 0; i < items.size() && !Failed(); ++i) {
        if (i != 0) {
            AppendRaw(",");
        }
        write(items[i]);
    }
    AppendRaw("]");
}

void DiagnosticJsonWriter::WriteNull() {
    AppendRaw("null");
}

// Prints a double so that reading it back gives the same value: 0.5 stays 0.5, while 0.1 becomes
// 0.10000000000000001.
void DiagnosticJsonWriter::WriteNumber(double value) {
    if (Failed()) {
        return;
    }
    // JSON has no NaN or infinity, so such a value becomes null and does not fail the document. A
    // reader therefore cannot tell a non-finite number from an absent optional one.
    if (!std::isfinite(value)) {
        text_.append("null");
        return;
    }
    // std::to_chars prints exactly as printf's "%.17g" does, whatever the C library's locale.
    char digits[kDiagnosticNumberBuffer];
    const std::to_chars_result printed =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general,
                      kDiagnosticNumberDigits);
    if (printed.ec != std::errc{}) {
        Fail(kDiagnosticNumberFailed);
        return;
    }
    // to_chars adds no terminating zero, so the length has to come from the returned end pointer.
    text_.append(digits, printed.ptr);
}

// Checks the text first and then appends it quoted and escaped. One string with bad UTF-8, be it a
// map name or a reason, fails the entire document; nothing is replaced or cut.
void DiagnosticJsonWriter::WriteString(std::string_view text) {
    if (Failed()) {
        return;
    }
    if (!IsValidUtf8(text)) {
        Fail(kDiagnosticInvalidUtf8);
        return;
    }
    json::AppendQuotedJsonString(text, text_);
}

// Shared end of the two 64-bit writers. The range may be appended only when the conversion
// succeeded, so the flag is tested before first and last are used. The callers have already tested
// Failed.
void DiagnosticJsonWriter::AppendInteger(const char* first, const char* last, bool converted) {
    if (!converted) {
        Fail(kDiagnosticIntegerFailed);
        return;
    }
    text_.append(first, last);
}

// Widening to 64 bits keeps the value, so one conversion routine serves both widths. WriteSigned32
// does the same with sign extension.
void DiagnosticJsonWriter::WriteUnsigned32(std::uint32_t value) {
    WriteUnsigned64(value);
}

void DiagnosticJsonWriter::WriteSigned32(std::int32_t value) {
    WriteSigned64(value);
}

void DiagnosticJsonWriter::WriteUnsigned64(std::uint64_t value) {
    if (Failed()) {
        return;
    }
    // The largest value, 18446744073709551615, has 20 digits, so 24 bytes are enough. The value is
    // written as a bare JSON number: a reader that stores numbers as doubles loses exactness above
    // 2^53, which matters for button masks, session ids and handles held in 64 bits.
    char digits[24];
    const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
    AppendInteger(digits, printed.ptr, printed.ec == std::errc{});
}

void DiagnosticJsonWriter::WriteSigned64(std::int64_t value) {
    if (Failed()) {
        return;
    }
    // The longest result is -9223372036854775808 with 20 characters, sign included.
    char digits[24];
    const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
    AppendInteger(digits, printed.ptr, printed.ec == std::errc{});
}

// Writes the bare object without a key, so it also fits where the key is already out;
// WriteVectorField and WriteOptionalVector write the key first.
void DiagnosticJsonWriter::WriteVector(const NadesVector3& value) {
    BeginObject();
    WriteKey("x");
    WriteNumber(value.x);
    WriteKey("y");
    WriteNumber(value.y);
    WriteKey("z");
    WriteNumber(value.z);
    EndObject();
}

void DiagnosticJsonWriter::WriteBool(std::string_view key, bool value) {
    WriteKey(key);
    AppendRaw(value ? "true" : "false");
}

// Keeps three states apart: true, false and null for not known. WriteBool writes the key itself,
// so the key is written here only on the null path; writing it before the test would put it out
// twice.
void DiagnosticJsonWriter::WriteOptionalBool(std::string_view key, std::optional<bool> value) {
    if (value) {
        WriteBool(key, *value);
        return;
    }
    WriteKey(key);
    WriteNull();
}

void DiagnosticJsonWriter::WriteStringField(std::string_view key, std::string_view text) {
    WriteKey(key);
    WriteString(text);
}

void DiagnosticJsonWriter::WriteStringArray(std::string_view key,
                                            const std::vector<std::string>& texts) {
    WriteKey(key);
    WriteArray(texts, [this](const std::string& text) { WriteString(text); });
}

void DiagnosticJsonWriter::WriteAngles(std::string_view key, const NadesAngles& value) {
    WriteKey(key);
    BeginObject();
    WriteKey("pitch");
    WriteNumber(value.pitch);
    WriteKey("yaw");
    WriteNumber(value.yaw);
    WriteKey("roll");
    WriteNumber(value.roll);
    EndObject();
}

// Writes a point that was not observed as null, so its unused time and tick never look like data.
// Where the object is wanted regardless of the present flag, WriteTimePointObject is called
// directly.
void DiagnosticJsonWriter::WriteTimePoint(std::string_view key, const ObservedTimePoint& point) {
    WriteKey(key);
    if (!point.present) {
        WriteNull();
        return;
    }
    WriteTimePointObject(point);
}

// Writes the object without looking at the present flag and without naming that flag in the
// output. The caller must have written the key.
void DiagnosticJsonWriter::WriteTimePointObject(const ObservedTimePoint& point) {
    BeginObject();
    WriteNumberField("time", point.time);
    WriteOptionalSigned64("tick", point.tick);
    WriteNumberField("fraction", point.fraction);
    WriteNumberField("relativeMs", point.relativeMs);
    WriteStringField("precision", point.precision);
    EndObject();
}

void DiagnosticJsonWriter::WriteNumberField(std::string_view key, double value) {
    WriteKey(key);
    WriteNumber(value);
}

// The key is written in either case and only the value varies, which keeps the set of members the
// same from one document to the next. The other optional writers follow the same pattern.
void DiagnosticJsonWriter::WriteOptionalNumber(std::string_view key,
                                               const std::optional<double>& value) {
    WriteKey(key);
    if (value) {
        WriteNumber(*value);
    } else {
        WriteNull();
    }
}

void DiagnosticJsonWriter::WriteUnsigned32Field(std::string_view key, std::uint32_t value) {
    WriteKey(key);
    WriteUnsigned32(value);
}

void DiagnosticJsonWriter::WriteOptionalUnsigned32(std::string_view key,
                                                   const std::optional<std::uint32_t>& value) {
    WriteKey(key);
    if (value) {
        WriteUnsigned32(*value);
    } else {
        WriteNull();
    }
}

void DiagnosticJsonWriter::WriteOptionalSigned32(std::string_view key,
                                                 const std::optional<std::int32_t>& value) {
    WriteKey(key);
    if (value) {
        WriteSigned32(*value);
    } else {
        WriteNull();
    }
}

void DiagnosticJsonWriter::WriteUnsigned64Field(std::string_view key, std::uint64_t value) {
    WriteKey(key);
    WriteUnsigned64(value);
}

void DiagnosticJsonWriter::WriteOptionalUnsigned64(std::string_view key,
                                                   const std::optional<std::uint64_t>& value) {
    WriteKey(key);
    if (value) {
        WriteUnsigned64(*value);
    } else {
        WriteNull();
    }
}

void DiagnosticJsonWriter::WriteSigned64Field(std::string_view key, std::int64_t value) {
    WriteKey(key);
    WriteSigned64(value);
}

void DiagnosticJsonWriter::WriteOptionalSigned64(std::string_view key,
                                                 const std::optional<std::int64_t>& value) {
    WriteKey(key);
    if (value) {
        WriteSigned64(*value);
    } else {
        WriteNull();
    }
}

void DiagnosticJsonWriter::WriteVectorField(std::string_view key, const NadesVector3& value) {
    WriteKey(key);
    WriteVector(value);
}

void DiagnosticJsonWriter::WriteOptionalVector(std::string_view key,
                                               const std::optional<NadesVector3>& value) {
    WriteKey(key);
    if (value) {
        WriteVector(*value);
    } else {
        WriteNull();
    }
}

// Writes the top-level members into an object the caller has already opened and will close. The
// order of the calls is the order in the text; the parts do not depend on one another, except that
// creation_known is passed on to the analysis.
void DiagnosticJsonWriter::WriteDebugSampleDocument(const NadesDebugSampleInput& input) {
    // An absent, NaN or infinite time counts as unknown, while 0 is a known time. In the unknown
    // case the creationTime member below comes out as null as well, so it always agrees with the
    // flags derived from this value.
    const bool creation_known = input.creationTime && std::isfinite(*input.creationTime);
    WriteStringField("format", kDebugSampleFormat);
    WriteKey("version");
    WriteSigned32(kDebugSampleVersion);
    WriteStringField("map", input.map);
    WriteStringField("analysisVersion", input.analysis.version);
    WriteStringField("samplePhase", kDebugSamplePhase);
    WriteBool("playableReplay", false);
    WriteOptionalNumber("creationTime", input.creationTime);
    WriteKey("samples");
    WriteSamples(input.samples);
    WriteKey("throwEvent");
    WriteThrowEvent(input.throwEvent);
    WriteKey("analysisOptions");
    WriteAnalysisOptions(input.analysisOptions);
    WriteKey("actualResult");
    // The analysis carries its own creation time as a plain double that cannot say "absent", so
    // the knowledge is handed down from the input's optional.
    WriteTechniqueAnalysis(input.analysis, creation_known);
    WriteKey("interaction");
    WriteInteraction(input.pointSelection);
    WriteKey("annotation");
    // The annotation object is written even when it has nothing to hold, giving {}. expectedMode
    // is the only member in the document that is left out when empty; other missing values are
    // written as null or as an empty string or array.
    BeginObject();
    if (!input.expectedMode.empty()) {
        WriteStringField("expectedMode", input.expectedMode);
    }
    EndObject();
}

void DiagnosticJsonWriter::WriteSamples(const std::vector<NadesThrowSample>& samples) {
    WriteArray(samples, [this](const NadesThrowSample& sample) { WriteSample(sample); });
}

// Writes the raw sample, not a filtered one. Position, view angles and velocities are written even
// when their Known flag is false, so a reader must test positionKnown, viewKnown and the like
// before using the numbers. The optional members need no such flag, since null says the same.
void DiagnosticJsonWriter::WriteSample(const NadesThrowSample& sample) {
    BeginObject();
    WriteUnsigned32Field("commandNumber", sample.commandNumber);
    WriteOptionalSigned64("serverTick", sample.serverTick);
    WriteOptionalNumber("serverTime", sample.serverTime);
    WriteOptionalNumber("tickInterval", sample.tickInterval);
    WriteStringField("phase", DiagnosticPhaseName(sample.phase));
    WriteBool("inputKnown", sample.inputKnown);
    WriteBool("positionKnown", sample.positionKnown);
    WriteBool("viewKnown", sample.viewKnown);
    WriteBool("velocityKnown", sample.velocityKnown);
    WriteBool("baseVelocityKnown", sample.baseVelocityKnown);
    WriteBool("frozen", sample.frozen);
    WriteBool("discontinuity", sample.discontinuity);
    WriteUnsigned64Field("buttons0", sample.buttons0);
    WriteUnsigned64Field("buttons1", sample.buttons1);
    WriteUnsigned64Field("buttons2", sample.buttons2);
    WriteNumberField("forwardMove", sample.forwardMove);
    WriteNumberField("leftMove", sample.leftMove);
    WriteKey("subtickMoves");
    WriteSubtickMoves(sample.subtickMoves);
    WriteVectorField("position", sample.position);
    WriteAngles("viewAngles", sample.viewAngles);
    WriteVectorField("absVelocity", sample.absVelocity);
    WriteVectorField("baseVelocity", sample.baseVelocity);
    WriteKey("velocityEstimate");
    WriteVelocityEstimate(sample.velocityEstimate);
    WriteOptionalUnsigned32("pawnFlags", sample.pawnFlags);
    WriteOptionalUnsigned32("groundEntityHandle", sample.groundEntityHandle);
    WriteOptionalBool("groundIsStatic", sample.groundIsStatic);
    WriteOptionalNumber("duckAmount", sample.duckAmount);
    WriteOptionalBool("ducked", sample.ducked);
    WriteOptionalBool("ducking", sample.ducking);
    WriteOptionalBool("isWalking", sample.isWalking);
    WriteOptionalBool("grenadePinPulled", sample.grenadePinPulled);
    WriteOptionalNumber("grenadeThrowTime", sample.grenadeThrowTime);
    WriteOptionalNumber("grenadeThrowStrength", sample.grenadeThrowStrength);
    EndObject();
}

void DiagnosticJsonWriter::WriteSubtickMoves(const std::vector<NadesSubtickMove>& moves) {
    WriteArray(moves, [this](const NadesSubtickMove& move) {
        BeginObject();
        WriteUnsigned64Field("button", move.button);
        WriteBool("pressed", move.pressed);
        WriteNumberField("when", move.when);
        WriteNumberField("forwardDelta", move.forwardDelta);
        WriteNumberField("leftDelta", move.leftDelta);
        EndObject();
    });
}

// Writes null when the sample has no estimate. Otherwise the value comes with the method and with
// the start and end time, tick and command it was derived from, which lets a reader find the
// source samples by commandNumber.
void DiagnosticJsonWriter::WriteVelocityEstimate(
    const std::optional<NadesVelocityEstimate>& estimate) {
    if (!estimate) {
        WriteNull();
        return;
    }
    BeginObject();
    WriteVectorField("value", estimate->value);
    WriteStringField("method", estimate->method);
    WriteNumberField("intervalSeconds", estimate->intervalSeconds);
    WriteNumberField("sourceStartTime", estimate->sourceStartTime);
    WriteNumberField("sourceEndTime", estimate->sourceEndTime);
    WriteSigned64Field("sourceStartTick", estimate->sourceStartTick);
    WriteSigned64Field("sourceEndTick", estimate->sourceEndTick);
    WriteUnsigned32Field("sourceStartCommand", estimate->sourceStartCommand);
    WriteUnsigned32Field("sourceEndCommand", estimate->sourceEndCommand);
    EndObject();
}

// Missing identifiers and times are null and never 0, so a player slot 0 or a handle 0 in the text
// is a value that was really recorded.
void DiagnosticJsonWriter::WriteThrowEvent(const NadesThrowEventRecord& event) {
    BeginObject();
    WriteStringField("event", event.event);
    WriteOptionalSigned32("playerSlot", event.playerSlot);
    WriteOptionalUnsigned64("ownerSessionId", event.ownerSessionId);
    WriteOptionalUnsigned32("pawnHandle", event.pawnHandle);
    WriteOptionalSigned32("lastFrameIndex", event.lastFrameIndex);
    WriteOptionalUnsigned32("lastCommandNumber", event.lastCommandNumber);
    WriteStringField("weapon", event.weapon);
    WriteOptionalUnsigned32("projectileHandle", event.projectileHandle);
    WriteOptionalSigned64("eventTick", event.eventTick);
    WriteOptionalNumber("eventTime", event.eventTime);
    WriteOptionalNumber("createTime", event.createTime);
    WriteOptionalNumber("spawnTime", event.spawnTime);
    WriteOptionalSigned64("observedTick", event.observedTick);
    WriteOptionalNumber("observedTime", event.observedTime);
    WriteOptionalVector("projectilePosition", event.projectilePosition);
    WriteOptionalVector("projectileVelocity", event.projectileVelocity);
    WriteStringField("resolutionStatus", event.resolutionStatus);
    EndObject();
}

// Apart from the two creation times, the options are plain doubles, and a limit set to infinity
// would show as null. A null there means a non-finite number, while for previousCreationTime and
// nextCreationTime it can also mean not given.
void DiagnosticJsonWriter::WriteAnalysisOptions(const ThrowAnalysisOptions& options) {
    BeginObject();
    WriteOptionalNumber("previousCreationTime", options.previousCreationTime);
    WriteOptionalNumber("nextCreationTime", options.nextCreationTime);
    WriteNumberField("maxHistorySeconds", options.maxHistorySeconds);
    WriteNumberField("maxTailSeconds", options.maxTailSeconds);
    WriteNumberField("anchorMinStableSeconds", options.anchorMinStableSeconds);
    WriteNumberField("anchorMaxSpeed", options.anchorMaxSpeed);
    WriteNumberField("anchorMaxVerticalSpeed", options.anchorMaxVerticalSpeed);
    WriteNumberField("anchorPositionTolerance", options.anchorPositionTolerance);
    WriteNumberField("anchorVerticalTolerance", options.anchorVerticalTolerance);
    WriteNumberField("anchorDuckTolerance", options.anchorDuckTolerance);
    EndObject();
}

// Writes the analysis result together with a needJumpKnown flag worked out here. needJump itself
// is a plain bool and is written in every case, so its false means "no jump needed" only when
// needJumpKnown is true.
void DiagnosticJsonWriter::WriteTechniqueAnalysis(const ThrowTechniqueAnalysis& analysis,
                                                  bool creationKnown) {
    // Whether a jump was needed is only known when the creation moment is, and the air action
    // was decided.
    const bool need_jump_known =
        creationKnown && (analysis.airAction == technique_labels::kAirJump ||
                          analysis.airAction == technique_labels::kAirGrounded ||
                          analysis.airAction == technique_labels::kAirFall);
    BeginObject();
    WriteStringField("version", analysis.version);
    WriteStringField("movement", analysis.movement);
    WriteStringField("airAction", analysis.airAction);
    WriteStringField("posture", analysis.posture);
    WriteStringField("motionPattern", analysis.motionPattern);
    WriteBool("needJump", analysis.needJump);
    WriteStringField("stepCandidate", analysis.stepCandidate);
    WriteBool("needJumpKnown", need_jump_known);
    WriteStringField("sourceEvidenceVersion", kDebugSourceEvidenceVersion);
    WriteStringField("buttonVersion", analysis.buttonVersion);
    WriteStringField("mouseButton", analysis.mouseButton);
    WriteOptionalNumber("throwStrength", analysis.throwStrength);
    WriteKey("buttonEvidence");
    WriteButtonEvidence(analysis.buttonEvidence);
    WriteKey("runup");
    WriteRunup(analysis.runup);
    WriteKey("sampling");
    WriteSampling(analysis.sampling);
    WriteKey("evidence");
    // WriteCreationEvidence needs the same knowledge, to decide whether its plain creationTime may
    // appear as a number.
    WriteCreationEvidence(analysis.evidence, creationKnown);
    WriteStringArray("reasons", analysis.reasons);
    WriteKey("preparationAnchor");
    WritePreparationAnchor(analysis.preparationAnchor);
    WriteStringArray("anchorReasons", analysis.anchorReasons);
    EndObject();
}

// The two release edges become null when not present, and the optional strength values become null
// when absent. The transitions keep their order in the vector, each with the button word before
// and after it, so the held state can be followed from one to the next.
void DiagnosticJsonWriter::WriteButtonEvidence(const ThrowButtonEvidence& evidence) {
    BeginObject();
    WriteStringField("source", evidence.source);
    WriteStringField("inputButton", evidence.inputButton);
    WriteStringField("strengthButton", evidence.strengthButton);
    WriteOptionalUnsigned64("heldButtonsBeforeRelease", evidence.heldButtonsBeforeRelease);
    WriteTimePoint("firstReleaseEdge", evidence.firstReleaseEdge);
    WriteTimePoint("releaseEdge", evidence.releaseEdge);
    WriteOptionalNumber("strengthSampleTime", evidence.strengthSampleTime);
    WriteOptionalNumber("engineThrowTime", evidence.engineThrowTime);
    WriteOptionalNumber("strengthMin", evidence.strengthMin);
    WriteOptionalNumber("strengthMax", evidence.strengthMax);
    WriteOptionalBool("pinPulledAtStrength", evidence.pinPulledAtStrength);
    WriteBool("inputComplete", evidence.inputComplete);
    WriteBool("buttonsChangedWhileHeld", evidence.buttonsChangedWhileHeld);
    WriteBool("staggeredRelease", evidence.staggeredRelease);
    WriteKey("transitions");
    WriteArray(evidence.transitions, [this](const ButtonTransition& transition) {
        BeginObject();
        // A transition's edge is always written out, present or not.
        WriteKey("edge");
        WriteTimePointObject(transition.edge);
        WriteUnsigned64Field("button", transition.button);
        WriteBool("pressed", transition.pressed);
        WriteUnsigned64Field("before", transition.before);
        WriteUnsigned64Field("after", transition.after);
        EndObject();
    });
    WriteStringArray("conflicts", evidence.conflicts);
    WriteStringArray("reasons", evidence.reasons);
    EndObject();
}

void DiagnosticJsonWriter::WriteRunup(const RunupEvidence& runup) {
    BeginObject();
    WriteStringField("version", runup.version);
    WriteStringField("pattern", runup.pattern);
    WriteStringField("confidence", runup.confidence);
    WriteStringArray("reasons", runup.reasons);
    WriteKey("evidence");
    WriteRunupEvidence(runup.evidence);
    WriteKey("matches");
    WriteArray(runup.matches, [this](const RunupTemplateMatch& match) {
        BeginObject();
        WriteStringField("pattern", match.pattern);
        WriteStringField("profile", match.profile);
        WriteNumberField("score", match.score);
        WriteStringArray("reasons", match.reasons);
        EndObject();
    });
    EndObject();
}

// Writes the measurements behind the run-up pattern. The measured values are optional and turn
// into null when they could not be taken, while the counts and flags after them are plain and
// always have a value, so 0 groundSamples is a real count.
void DiagnosticJsonWriter::WriteRunupEvidence(const GroundObservation& observation) {
    BeginObject();
    WriteOptionalNumber("groundDurationMs", observation.groundDurationMs);
    WriteOptionalNumber("groundDistance", observation.groundDistance);
    WriteOptionalNumber("peakSpeed", observation.peakSpeed);
    WriteOptionalNumber("startSpeed", observation.startSpeed);
    WriteOptionalNumber("endSpeed", observation.endSpeed);
    WriteOptionalNumber("meanSpeed", observation.meanSpeed);
    WriteOptionalNumber("longestPlateauMs", observation.longestPlateauMs);
    WriteOptionalNumber("plateauFraction", observation.plateauFraction);
    WriteOptionalNumber("acceleratingMs", observation.acceleratingMs);
    WriteOptionalNumber("brakingMs", observation.brakingMs);
    WriteOptionalNumber("walkingFraction", observation.walkingFraction);
    WriteOptionalNumber("terminalPlateauMs", observation.terminalPlateauMs);
    WriteOptionalNumber("terminalPlateauFraction", observation.terminalPlateauFraction);
    WriteOptionalBool("terminalForwardHeld", observation.terminalForwardHeld);
    WriteOptionalNumber("motionWindowStartTime", observation.motionWindowStartTime);
    WriteUnsigned64Field("groundSamples", observation.groundSamples);
    WriteUnsigned64Field("estimatedVelocitySamples", observation.estimatedVelocitySamples);
    WriteBool("startObserved", observation.startObserved);
    WriteStringField("startSource", observation.startSource);
    WriteBool("historyComplete", observation.historyComplete);
    WriteBool("groundPathComplete", observation.groundPathComplete);
    WriteBool("shiftMixed", observation.shiftMixed);
    WriteStringField("gait", observation.gait);
    WriteStringField("speedSource", observation.speedSource);
    WriteKey("continuousProof");
    // The proof is written whole or not at all: its members are plain numbers, so a single null
    // stands for the missing proof instead of an object full of zeros.
    if (!observation.continuousProof) {
        WriteNull();
    } else {
        const ContinuousRunupProof& proof = *observation.continuousProof;
        BeginObject();
        WriteNumberField("startTime", proof.startTime);
        WriteNumberField("endTime", proof.endTime);
        WriteNumberField("groundDurationMs", proof.groundDurationMs);
        WriteNumberField("groundDistance", proof.groundDistance);
        WriteNumberField("peakSpeed", proof.peakSpeed);
        WriteNumberField("meanSpeed", proof.meanSpeed);
        WriteNumberField("terminalPlateauMs", proof.terminalPlateauMs);
        WriteNumberField("terminalPlateauFraction", proof.terminalPlateauFraction);
        WriteNumberField("minForwardSpeed", proof.minForwardSpeed);
        WriteNumberField("meanForwardSpeed", proof.meanForwardSpeed);
        WriteNumberField("maxAbsLateralSpeed", proof.maxAbsLateralSpeed);
        WriteNumberField("terminalForwardSpeed", proof.terminalForwardSpeed);
        WriteNumberField("terminalAbsLateralSpeed", proof.terminalAbsLateralSpeed);
        WriteUnsigned64Field("directionCorrectionSamples", proof.directionCorrectionSamples);
        EndObject();
    }
    EndObject();
}

void DiagnosticJsonWriter::WriteSampling(const SamplingEvidence& sampling) {
    BeginObject();
    WriteStringField("version", sampling.version);
    WriteUnsigned64Field("rawSampleCount", sampling.rawSampleCount);
    WriteUnsigned64Field("analysisSampleCount", sampling.analysisSampleCount);
    WriteUnsigned64Field("coalescedBatches", sampling.coalescedBatches);
    WriteUnsigned64Field("retainedBatchSubticks", sampling.retainedBatchSubticks);
    WriteStringField("timingPrecision", sampling.timingPrecision);
    WriteStringArray("reasons", sampling.reasons);
    WriteKey("batches");
    WriteBatches(sampling.batches);
    EndObject();
}

void DiagnosticJsonWriter::WriteBatches(const std::vector<EngineTickBatch>& batches) {
    WriteArray(batches, [this](const EngineTickBatch& batch) { WriteBatch(batch); });
}

// The earlier grenade values are optional in their own right: null for earlierGrenadePinPulled
// means there was no value, whereas false means the pin was seen not pulled. The indices are
// written as stored, without a check against the sample list.
void DiagnosticJsonWriter::WriteBatch(const EngineTickBatch& batch) {
    BeginObject();
    WriteUnsigned64Field("rawFirstIndex", batch.rawFirstIndex);
    WriteUnsigned64Field("rawLastIndex", batch.rawLastIndex);
    WriteUnsigned64Field("analysisIndex", batch.analysisIndex);
    WriteUnsigned64Field("retainedSubticks", batch.retainedSubticks);
    WriteBool("earlierInputChanged", batch.earlierInputChanged);
    WriteBool("grenadeObservationChanged", batch.grenadeObservationChanged);
    WriteBool("viewObservationChanged", batch.viewObservationChanged);
    WriteOptionalBool("earlierGrenadePinPulled", batch.earlierGrenadePinPulled);
    WriteOptionalNumber("earlierGrenadeThrowTime", batch.earlierGrenadeThrowTime);
    WriteOptionalNumber("earlierGrenadeThrowStrength", batch.earlierGrenadeThrowStrength);
    EndObject();
}

void DiagnosticJsonWriter::WriteCreationEvidence(const ThrowCreationEvidence& evidence,
                                                 bool creationKnown) {
    BeginObject();
    WriteKey("creationTime");
    // The field always holds some number, even when no creation moment is known, so the flag and
    // not the value decides. With creationKnown false the member is null whatever the field
    // contains.
    if (creationKnown) {
        WriteNumber(evidence.creationTime);
    } else {
        WriteNull();
    }
    WriteOptionalSigned64("creationTick", evidence.creationTick);
    WriteOptionalBool("creationAirborne", evidence.creationAirborne);
    WriteOptionalNumber("creationDuckAmount", evidence.creationDuckAmount);
    WriteBool("historyComplete", evidence.historyComplete);
    WriteBool("inputComplete", evidence.inputComplete);
    WriteBool("groundHistoryComplete", evidence.groundHistoryComplete);
    WriteOptionalNumber("actionHistoryStartTime", evidence.actionHistoryStartTime);
    WriteOptionalNumber("motionWindowStartTime", evidence.motionWindowStartTime);
    WriteStringField("poseAlignment", evidence.poseAlignment);
    WriteStringField("velocitySource", evidence.velocitySource);
    WriteNumberField("releaseHorizontalSpeed", evidence.releaseHorizontalSpeed);
    // The three edges go through WriteTimePoint and become null when not observed, unlike
    // releaseHorizontalSpeed and groundRunupDistance, which are plain doubles and show their
    // stored value even if nothing was measured.
    WriteTimePoint("jumpEdge", evidence.jumpEdge);
    WriteTimePoint("forwardPress", evidence.forwardPress);
    WriteTimePoint("forwardRelease", evidence.forwardRelease);
    WriteOptionalNumber("leaveGroundTime", evidence.leaveGroundTime);
    WriteOptionalNumber("stableGroundEndTime", evidence.stableGroundEndTime);
    WriteOptionalNumber("forwardToJumpMs", evidence.forwardToJumpMs);
    WriteOptionalNumber("forwardHoldMs", evidence.forwardHoldMs);
    WriteOptionalNumber("groundRunupMs", evidence.groundRunupMs);
    WriteNumberField("groundRunupDistance", evidence.groundRunupDistance);
    WriteUnsigned64Field("movingGroundFrames", evidence.movingGroundFrames);
    WriteUnsigned64Field("speedGroundFrames", evidence.speedGroundFrames);
    WriteBool("speedInputMixed", evidence.speedInputMixed);
    WriteBool("complexDirection", evidence.complexDirection);
    WriteBool("priorComplexDirection", evidence.priorComplexDirection);
    EndObject();
}

// A missing anchor is a single null; the cause, if one was recorded, stands in the anchorReasons
// array next to it in the analysis object.
void DiagnosticJsonWriter::WritePreparationAnchor(const std::optional<PreparationAnchor>& anchor) {
    if (!anchor) {
        WriteNull();
        return;
    }
    BeginObject();
    WriteVectorField("feetPosition", anchor->feetPosition);
    WriteAngles("viewAngles", anchor->viewAngles);
    WriteBool("crouching", anchor->crouching);
    WriteNumberField("duckAmount", anchor->duckAmount);
    WriteNumberField("sourceTime", anchor->sourceTime);
    WriteOptionalSigned64("sourceTick", anchor->sourceTick);
    WriteUnsigned32Field("sourceCommandNumber", anchor->sourceCommandNumber);
    WriteOptionalUnsigned32("groundEntityHandle", anchor->groundEntityHandle);
    WriteNumberField("stableDurationMs", anchor->stableDurationMs);
    WriteStringField("method", anchor->method);
    EndObject();
}

void DiagnosticJsonWriter::WriteInteraction(const NadesDebugPointSelection& selection) {
    BeginObject();
    WriteStringField("version", selection.version);
    WriteOptionalNumber("referenceTime", selection.referenceTime);
    WriteStringField("referenceTimeSource", selection.referenceTimeSource);
    WriteStringArray("reasons", selection.reasons);
    WriteKey("point");
    WriteInteractionPoint(selection.point);
    // The member name differs from the field: groundProbe is filled from selection.nearPose. The
    // point and the probe are independent optionals, so either, both or neither can be null.
    WriteKey("groundProbe");
    WriteGroundProbe(selection.nearPose);
    EndObject();
}

void DiagnosticJsonWriter::WriteInteractionPoint(
    const std::optional<NadesInteractionPoint>& point) {
    // Null for the whole point means that none was chosen. Inside a chosen point crouching, the
    // duck amount and the source references can still be null one by one.
    if (!point) {
        WriteNull();
        return;
    }
    BeginObject();
    WriteVectorField("feetPosition", point->feetPosition);
    WriteAngles("viewAngles", point->viewAngles);
    WriteBool("reference", point->reference);
    WriteOptionalBool("crouching", point->crouching);
    WriteOptionalNumber("duckAmount", point->duckAmount);
    WriteOptionalNumber("sourceTime", point->sourceTime);
    WriteOptionalSigned64("sourceTick", point->sourceTick);
    WriteOptionalUnsigned32("sourceCommandNumber", point->sourceCommandNumber);
    WriteOptionalUnsigned64("sourceSampleIndex", point->sourceSampleIndex);
    WriteOptionalUnsigned32("groundEntityHandle", point->groundEntityHandle);
    WriteStringField("sourceKind", point->sourceKind);
    WriteStringField("method", point->method);
    EndObject();
}

void DiagnosticJsonWriter::WriteGroundProbe(const std::optional<NadesNearThrowPose>& pose) {
    if (!pose) {
        WriteNull();
        return;
    }
    BeginObject();
    WriteVectorField("nearPosition", pose->nearPosition);
    WriteAngles("viewAngles", pose->viewAngles);
    WriteOptionalBool("crouching", pose->crouching);
    WriteOptionalNumber("duckAmount", pose->duckAmount);
    WriteOptionalNumber("sourceTime", pose->sourceTime);
    WriteOptionalSigned64("sourceTick", pose->sourceTick);
    WriteOptionalUnsigned32("sourceCommandNumber", pose->sourceCommandNumber);
    WriteOptionalUnsigned64("sourceSampleIndex", pose->sourceSampleIndex);
    WriteStringField("sourceKind", pose->sourceKind);
    EndObject();
}

// Moves the text out without copying and leaves the writer empty. A moved-from string holds an
// unspecified value, so it is cleared explicitly, and the object stack is dropped so that a new
// document would start without a stray comma. The error slot is not reset.
std::string DiagnosticJsonWriter::TakeText() {
    std::string text = std::move(text_);
    text_.clear();
    first_member_.clear();
    return text;
}

void DiagnosticJsonWriter::Fail(std::string_view error) {
    // Keeps the first error only, since that one names the cause. The error must not be empty: a
    // non-empty error_ is what marks the writer as having an error.
    if (error_.empty()) {
        error_.assign(error);
    }
}

}  // namespace vorelix::nades
