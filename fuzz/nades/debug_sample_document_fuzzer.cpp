// Any bytes as a debug sample export input: the texts (raw bytes, valid UTF-8 or not), numbers
// (any double, NaN and infinities included), integers, flags, optionals, sample phases and the
// sample count (up to 5 samples, or 1024 or 1025 copies of one) are all read from the input in
// turn; exhausted input reads as zeros. The serializer either refuses with the one text the
// input calls for (the count first, then the phase, then the first invalid UTF-8 text, checked
// here by a validator of our own) and an empty document, or writes a document that is valid
// UTF-8, reads back with the JSON reader, keeps the root's key order and gives back the map,
// the expected mode, every sample's command number and server time exactly. The same input
// always gives the same text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "nades/analysis/debug_sample_document.h"

namespace {

using namespace vorelix::nades;
using vorelix::json::JsonType;
using vorelix::json::JsonValue;

// A length byte is taken modulo 41, which gives 0 to 40 bytes, so one text cannot use up a long
// input before the later fields are read.
constexpr std::size_t kMaxFuzzTextBytes = 40;
// List counts are taken modulo 4, which gives 0 to 3 items.
constexpr std::size_t kMaxFuzzListItems = 3;

// Unlike assert, this also stops the run in builds that define NDEBUG.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Strict UTF-8 as its rules read, written apart from the library's decoder: the lead byte gives
// the length, the second byte's range depends on the lead, the rest are 80..BF.
bool ReferenceUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        // These bounds apply to the second byte only. The branches below narrow them for the four
        // leads E0, ED, F0 and F4.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms of ASCII characters, so they fall through to
        // the refusal, together with stray continuation bytes 80..BF and leads from F5 up.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form: E0 80 80 would spell
            // U+0000 in three bytes.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            // After ED a second byte above 9F would give a surrogate: ED A0 80 is U+D800.
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first character that needs four bytes; a smaller second
            // byte would be overlong.
            low = lead == 0xF0 ? 0x90 : 0x80;
            // F4 8F BF BF is U+10FFFF, the last code point, so 90 and above are out of range.
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // This has to come before the loop, which reads text[i + k] without a bound of its own. A
        // text ending in E2 82 has two bytes left where three are needed and is refused.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Reads the input's values in turn; every text it hands out is remembered for the verdict.
class FuzzInputReader {
  public:
    // Only the pointer is kept, so the bytes must outlive the reader.
    FuzzInputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Past the end the position stays where it is and each read gives 0. Flags then read as false
    // and counts as 0, so the rest of the structure comes out with absent optionals and empty
    // lists.
    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    bool Flag() { return (Byte() & 1) != 0; }

    // The first byte read becomes the highest: 00 00 01 02 as a 32-bit value is 258. The final
    // cast keeps the low bits, so FF FF FF FF read as std::int32_t is -1.
    template <typename T>
    T Integer() {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits = (bits << 8) | Byte();
        }
        return static_cast<T>(bits);
    }

    // Mostly small or special values, sometimes any eight bytes.
    double Number() {
        static constexpr double kSpecial[] = {
            0.0,
            -0.0,
            0.1,
            245,
            1e21,
            0.000001,
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::max(),
            std::numeric_limits<double>::lowest(),
            std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::min(),
            -62.515625,
        };
        // Kinds 0 to 13 pick from the table, 14 to 127 give the whole numbers -50 to 63, and from
        // 128 on eight further bytes supply the value. Exhausted input therefore reads as 0.0.
        const std::uint8_t kind = Byte();
        if (kind < std::size(kSpecial)) {
            return kSpecial[kind];
        }
        if (kind < 0x80) {
            return static_cast<double>(kind) - 64.0;
        }
        const auto bits = Integer<std::uint64_t>();
        double value = 0;
        // Copying the bytes keeps the bit pattern, so subnormals and NaNs with any payload can
        // come out; a cast would convert the integer's value instead.
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // `written`: the document will carry the text, so it decides the verdict.
    std::string Text(bool written = true) {
        // The modulo lets every byte value give a usable length: 40 stays 40 and 41 becomes 0.
        const std::size_t length = Byte() % (kMaxFuzzTextBytes + 1);
        std::string text;
        // The loop also ends with the input, so a text is cut short and not padded with zero
        // bytes: length 10 with three bytes left gives three.
        for (std::size_t i = 0; i < length && position_ < size_; ++i) {
            text.push_back(static_cast<char>(Byte()));
        }
        // Once false, this stays false, and one flag is enough because the refusal is the same
        // whichever text was invalid. A text the document leaves out may be invalid without
        // changing the verdict.
        all_texts_valid_ = all_texts_valid_ && (!written || ReferenceUtf8(text));
        return text;
    }

    // Each item goes through Text with its default argument, so one invalid item in a list makes
    // the whole export a refusal.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts(Byte() % (kMaxFuzzListItems + 1));
        for (std::string& text : texts) {
            text = Text();
        }
        return texts;
    }

    // The callback runs only when the flag is set, so an absent value costs one byte of input and
    // an absent text never reaches the verdict. T has to be named by the caller, since it cannot
    // be deduced from the callback.
    template <typename T, typename Read>
    std::optional<T> Maybe(Read read) {
        if (!Flag()) {
            return std::nullopt;
        }
        return read();
    }

    std::optional<double> MaybeNumber() {
        return Maybe<double>([this] { return Number(); });
    }
    std::optional<bool> MaybeFlag() {
        return Maybe<bool>([this] { return Flag(); });
    }
    template <typename T>
    std::optional<T> MaybeInteger() {
        return Maybe<T>([this] { return Integer<T>(); });
    }

    // A braced list is evaluated from left to right, so the three components take their bytes in a
    // fixed order. Arguments of an ordinary function call have no such order, and the same input
    // could then give different vectors under different compilers.
    NadesVector3 Vector() { return {Number(), Number(), Number()}; }
    NadesAngles Angles() { return {Number(), Number(), Number()}; }

    // An absent time point is written as null, except as a button transition's edge.
    ObservedTimePoint TimePoint(bool alwaysWritten) {
        ObservedTimePoint point;
        // The remaining fields are read even when the point is absent, which gives the serializer
        // absent points that carry leftover values.
        point.present = Flag();
        point.time = Number();
        point.tick = MaybeInteger<std::int64_t>();
        point.fraction = Number();
        point.relativeMs = Number();
        // The bytes are consumed either way, but the text is judged only if it ends up in the
        // document.
        point.precision = Text(point.present || alwaysWritten);
        return point;
    }

    // Meaningful only once the whole input has been read, since each further text can still turn
    // it false.
    bool AllTextsValid() const { return all_texts_valid_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool all_texts_valid_ = true;
};

// The order of the statements is the input format. Adding, removing or moving a read shifts the
// meaning of all later bytes, so inputs saved from earlier runs would build other samples. The
// same holds for ReadAnalysis and ReadInput.
NadesThrowSample ReadSample(FuzzInputReader& in) {
    NadesThrowSample sample;
    sample.commandNumber = in.Integer<std::uint32_t>();
    sample.serverTick = in.MaybeInteger<std::int64_t>();
    sample.serverTime = in.MaybeNumber();
    sample.tickInterval = in.MaybeNumber();
    // Mostly preRunCommand; otherwise any of the first sixteen values.
    const std::uint8_t phase = in.Byte();
    // Bytes up to 0xEF give 0, and so does 0xF0; 0xF3 gives 3. One sample with another phase than
    // kPreRunCommand is enough to turn the whole export into a refusal, so such phases are kept
    // rare.
    sample.phase = static_cast<NadesSamplePhase>(phase < 0xF0 ? 0 : phase - 0xF0);
    // One byte carries seven independent flags, so a sample can hold a position or velocity that
    // it marks as unknown. The top bit has no effect.
    const std::uint8_t flags = in.Byte();
    sample.inputKnown = (flags & 0x01) != 0;
    sample.positionKnown = (flags & 0x02) != 0;
    sample.viewKnown = (flags & 0x04) != 0;
    sample.velocityKnown = (flags & 0x08) != 0;
    sample.baseVelocityKnown = (flags & 0x10) != 0;
    sample.frozen = (flags & 0x20) != 0;
    sample.discontinuity = (flags & 0x40) != 0;
    sample.buttons0 = in.Integer<std::uint64_t>();
    sample.buttons1 = in.Integer<std::uint64_t>();
    sample.buttons2 = in.Integer<std::uint64_t>();
    sample.forwardMove = in.Number();
    sample.leftMove = in.Number();
    sample.subtickMoves.resize(in.Byte() % (kMaxFuzzListItems + 1));
    for (NadesSubtickMove& move : sample.subtickMoves) {
        // The braces fix the order of the reads here as well.
        move = {in.Integer<std::uint64_t>(), in.Flag(), in.Number(), in.Number(), in.Number()};
    }
    sample.position = in.Vector();
    sample.viewAngles = in.Angles();
    sample.absVelocity = in.Vector();
    // With the flag off, none of the estimate's bytes are consumed and its method text is not
    // judged.
    if (in.Flag()) {
        NadesVelocityEstimate estimate;
        estimate.value = in.Vector();
        estimate.method = in.Text();
        estimate.intervalSeconds = in.Number();
        estimate.sourceStartTime = in.Number();
        estimate.sourceEndTime = in.Number();
        estimate.sourceStartTick = in.Integer<std::int64_t>();
        estimate.sourceEndTick = in.Integer<std::int64_t>();
        estimate.sourceStartCommand = in.Integer<std::uint32_t>();
        estimate.sourceEndCommand = in.Integer<std::uint32_t>();
        sample.velocityEstimate = std::move(estimate);
    }
    sample.baseVelocity = in.Vector();
    sample.pawnFlags = in.MaybeInteger<std::uint32_t>();
    sample.groundEntityHandle = in.MaybeInteger<std::uint32_t>();
    sample.groundIsStatic = in.MaybeFlag();
    sample.duckAmount = in.MaybeNumber();
    sample.ducked = in.MaybeFlag();
    sample.ducking = in.MaybeFlag();
    sample.isWalking = in.MaybeFlag();
    sample.grenadePinPulled = in.MaybeFlag();
    sample.grenadeThrowTime = in.MaybeNumber();
    sample.grenadeThrowStrength = in.MaybeNumber();
    return sample;
}

// Fills the caller's analysis in place, one evidence block after another. The fields are drawn
// independently and need not agree with each other, so the serializer also meets combinations that
// a real analysis might never produce.
void ReadAnalysis(FuzzInputReader& in, ThrowTechniqueAnalysis& analysis) {
    analysis.version = in.Text();
    analysis.movement = in.Text();
    analysis.airAction = in.Text();
    analysis.posture = in.Text();
    analysis.motionPattern = in.Text();
    analysis.needJump = in.Flag();
    analysis.stepCandidate = in.Text();
    analysis.reasons = in.Texts();
    if (in.Flag()) {
        PreparationAnchor anchor;
        anchor.feetPosition = in.Vector();
        anchor.viewAngles = in.Angles();
        anchor.crouching = in.Flag();
        anchor.duckAmount = in.Number();
        anchor.sourceTime = in.Number();
        anchor.sourceTick = in.MaybeInteger<std::int64_t>();
        anchor.sourceCommandNumber = in.Integer<std::uint32_t>();
        anchor.groundEntityHandle = in.MaybeInteger<std::uint32_t>();
        anchor.stableDurationMs = in.Number();
        anchor.method = in.Text();
        analysis.preparationAnchor = std::move(anchor);
    }
    analysis.anchorReasons = in.Texts();
    analysis.buttonVersion = in.Text();
    analysis.mouseButton = in.Text();
    analysis.throwStrength = in.MaybeNumber();

    // This is a reference, as are the other evidence blocks below; a copy would lose everything
    // read into it.
    ThrowButtonEvidence& buttons = analysis.buttonEvidence;
    buttons.source = in.Text();
    buttons.inputButton = in.Text();
    buttons.strengthButton = in.Text();
    buttons.heldButtonsBeforeRelease = in.MaybeInteger<std::uint64_t>();
    // An absent release edge is written as null, so false keeps its precision text out of the
    // verdict.
    buttons.firstReleaseEdge = in.TimePoint(false);
    buttons.releaseEdge = in.TimePoint(false);
    buttons.strengthSampleTime = in.MaybeNumber();
    buttons.engineThrowTime = in.MaybeNumber();
    buttons.strengthMin = in.MaybeNumber();
    buttons.strengthMax = in.MaybeNumber();
    buttons.pinPulledAtStrength = in.MaybeFlag();
    buttons.inputComplete = in.Flag();
    buttons.buttonsChangedWhileHeld = in.Flag();
    buttons.staggeredRelease = in.Flag();
    buttons.transitions.resize(in.Byte() % (kMaxFuzzListItems + 1));
    for (ButtonTransition& transition : buttons.transitions) {
        // A transition's edge is written even when the point is absent, so its precision text
        // counts in both cases.
        transition.edge = in.TimePoint(true);
        transition.button = in.Integer<std::uint64_t>();
        transition.pressed = in.Flag();
        transition.before = in.Integer<std::uint64_t>();
        transition.after = in.Integer<std::uint64_t>();
    }
    buttons.conflicts = in.Texts();
    buttons.reasons = in.Texts();

    RunupEvidence& runup = analysis.runup;
    runup.version = in.Text();
    runup.pattern = in.Text();
    runup.confidence = in.Text();
    runup.reasons = in.Texts();
    GroundObservation& ground = runup.evidence;
    // The pointers only save repetition; their order in the list is the order in which the fields
    // take their bytes. Each takes a single flag byte when absent.
    for (std::optional<double>* value :
         {&ground.motionWindowStartTime, &ground.groundDurationMs, &ground.groundDistance,
          &ground.peakSpeed, &ground.startSpeed, &ground.endSpeed, &ground.meanSpeed,
          &ground.longestPlateauMs, &ground.plateauFraction, &ground.terminalPlateauMs,
          &ground.terminalPlateauFraction, &ground.acceleratingMs, &ground.brakingMs,
          &ground.walkingFraction}) {
        *value = in.MaybeNumber();
    }
    if (in.Flag()) {
        ContinuousRunupProof proof;
        // These are plain doubles without a flag, so each one is read as soon as the proof itself
        // is present.
        for (double* value :
             {&proof.startTime, &proof.endTime, &proof.groundDurationMs, &proof.groundDistance,
              &proof.peakSpeed, &proof.meanSpeed, &proof.terminalPlateauMs,
              &proof.terminalPlateauFraction, &proof.minForwardSpeed, &proof.meanForwardSpeed,
              &proof.maxAbsLateralSpeed, &proof.terminalForwardSpeed,
              &proof.terminalAbsLateralSpeed}) {
            *value = in.Number();
        }
        proof.directionCorrectionSamples = in.Integer<std::uint64_t>();
        // The proof is stored only after its last field has been read, because this assignment
        // makes a copy.
        ground.continuousProof = proof;
    }
    ground.terminalForwardHeld = in.MaybeFlag();
    ground.groundSamples = in.Integer<std::uint64_t>();
    ground.estimatedVelocitySamples = in.Integer<std::uint64_t>();
    ground.startObserved = in.Flag();
    ground.historyComplete = in.Flag();
    ground.groundPathComplete = in.Flag();
    ground.shiftMixed = in.Flag();
    ground.gait = in.Text();
    ground.speedSource = in.Text();
    ground.startSource = in.Text();
    runup.matches.resize(in.Byte() % (kMaxFuzzListItems + 1));
    for (RunupTemplateMatch& match : runup.matches) {
        match.pattern = in.Text();
        match.profile = in.Text();
        match.score = in.Number();
        match.reasons = in.Texts();
    }

    SamplingEvidence& sampling = analysis.sampling;
    sampling.version = in.Text();
    sampling.rawSampleCount = in.Integer<std::uint64_t>();
    sampling.analysisSampleCount = in.Integer<std::uint64_t>();
    sampling.coalescedBatches = in.Integer<std::uint64_t>();
    sampling.retainedBatchSubticks = in.Integer<std::uint64_t>();
    sampling.timingPrecision = in.Text();
    sampling.batches.resize(in.Byte() % (kMaxFuzzListItems + 1));
    for (EngineTickBatch& batch : sampling.batches) {
        // The indices and counts are arbitrary: the first index may lie above the last, and
        // neither has to fit the number of samples. ExpectedRefusal ignores them, so the
        // serializer has to write them as they are.
        batch.rawFirstIndex = in.Integer<std::uint64_t>();
        batch.rawLastIndex = in.Integer<std::uint64_t>();
        batch.analysisIndex = in.Integer<std::uint64_t>();
        batch.retainedSubticks = in.Integer<std::uint64_t>();
        batch.earlierInputChanged = in.Flag();
        batch.grenadeObservationChanged = in.Flag();
        batch.viewObservationChanged = in.Flag();
        batch.earlierGrenadePinPulled = in.MaybeFlag();
        batch.earlierGrenadeThrowTime = in.MaybeNumber();
        batch.earlierGrenadeThrowStrength = in.MaybeNumber();
    }
    sampling.reasons = in.Texts();

    ThrowCreationEvidence& evidence = analysis.evidence;
    evidence.creationTime = in.Number();
    evidence.creationTick = in.MaybeInteger<std::int64_t>();
    evidence.creationAirborne = in.MaybeFlag();
    evidence.creationDuckAmount = in.MaybeNumber();
    evidence.historyComplete = in.Flag();
    evidence.inputComplete = in.Flag();
    evidence.groundHistoryComplete = in.Flag();
    evidence.poseAlignment = in.Text();
    evidence.velocitySource = in.Text();
    evidence.releaseHorizontalSpeed = in.Number();
    evidence.jumpEdge = in.TimePoint(false);
    evidence.forwardPress = in.TimePoint(false);
    evidence.forwardRelease = in.TimePoint(false);
    // These optional times and durations again take their bytes in list order, with no ordering
    // imposed between start and end values.
    for (std::optional<double>* value :
         {&evidence.leaveGroundTime, &evidence.stableGroundEndTime,
          &evidence.actionHistoryStartTime, &evidence.motionWindowStartTime,
          &evidence.forwardToJumpMs, &evidence.forwardHoldMs, &evidence.groundRunupMs}) {
        *value = in.MaybeNumber();
    }
    evidence.groundRunupDistance = in.Number();
    evidence.movingGroundFrames = in.Integer<std::uint64_t>();
    evidence.speedGroundFrames = in.Integer<std::uint64_t>();
    evidence.speedInputMixed = in.Flag();
    evidence.complexDirection = in.Flag();
    evidence.priorComplexDirection = in.Flag();
}

// Reads every field of the input, including those that follow an oversized sample list or a wrong
// phase, so the text verdict is complete before ExpectedRefusal weighs the reasons against each
// other.
void ReadInput(FuzzInputReader& in, NadesDebugSampleInput& input) {
    input.map = in.Text();
    input.expectedMode = in.Text();
    input.creationTime = in.MaybeNumber();
    // Values up to 0xFD give count % 6 samples, so 7 means one sample and 0xFD, which is 253, also
    // means one. The two highest values are kept for the limit.
    const std::uint8_t count = in.Byte();
    if (count >= 0xFE) {
        // The limit: 1024 copies of one sample pass it, 1025 do not.
        input.samples.assign(count == 0xFE ? 1024 : 1025, ReadSample(in));
    } else {
        for (std::size_t i = 0; i < count % 6; ++i) {
            input.samples.push_back(ReadSample(in));
        }
    }

    NadesThrowEventRecord& event = input.throwEvent;
    event.event = in.Text();
    event.playerSlot = in.MaybeInteger<std::int32_t>();
    event.ownerSessionId = in.MaybeInteger<std::uint64_t>();
    event.pawnHandle = in.MaybeInteger<std::uint32_t>();
    event.lastFrameIndex = in.MaybeInteger<std::int32_t>();
    event.lastCommandNumber = in.MaybeInteger<std::uint32_t>();
    event.weapon = in.Text();
    event.projectileHandle = in.MaybeInteger<std::uint32_t>();
    event.eventTick = in.MaybeInteger<std::int64_t>();
    event.observedTick = in.MaybeInteger<std::int64_t>();
    event.eventTime = in.MaybeNumber();
    event.createTime = in.MaybeNumber();
    event.spawnTime = in.MaybeNumber();
    event.observedTime = in.MaybeNumber();
    // With the flag off, only that one byte is used and the position stays absent.
    event.projectilePosition = in.Maybe<NadesVector3>([&] { return in.Vector(); });
    event.projectileVelocity = in.Maybe<NadesVector3>([&] { return in.Vector(); });
    event.resolutionStatus = in.Text();

    ThrowAnalysisOptions& options = input.analysisOptions;
    options.previousCreationTime = in.MaybeNumber();
    options.nextCreationTime = in.MaybeNumber();
    // No range is applied, so negative, infinite and NaN limits reach the serializer too, and they
    // must not cause a refusal.
    for (double* value : {&options.maxHistorySeconds, &options.maxTailSeconds,
                          &options.anchorMinStableSeconds, &options.anchorMaxSpeed,
                          &options.anchorMaxVerticalSpeed, &options.anchorPositionTolerance,
                          &options.anchorVerticalTolerance, &options.anchorDuckTolerance}) {
        *value = in.Number();
    }

    ReadAnalysis(in, input.analysis);

    NadesDebugPointSelection& selection = input.pointSelection;
    selection.version = in.Text();
    selection.referenceTime = in.MaybeNumber();
    selection.referenceTimeSource = in.Text();
    selection.reasons = in.Texts();
    // The point and the near pose below have a flag each, so either can be present without the
    // other. Their texts count towards the verdict only when they are present.
    if (in.Flag()) {
        NadesInteractionPoint point;
        point.feetPosition = in.Vector();
        point.viewAngles = in.Angles();
        point.reference = in.Flag();
        point.crouching = in.MaybeFlag();
        point.duckAmount = in.MaybeNumber();
        point.sourceTime = in.MaybeNumber();
        point.sourceTick = in.MaybeInteger<std::int64_t>();
        point.sourceCommandNumber = in.MaybeInteger<std::uint32_t>();
        point.sourceSampleIndex = in.MaybeInteger<std::uint64_t>();
        point.groundEntityHandle = in.MaybeInteger<std::uint32_t>();
        point.sourceKind = in.Text();
        point.method = in.Text();
        selection.point = std::move(point);
    }
    if (in.Flag()) {
        NadesNearThrowPose pose;
        pose.nearPosition = in.Vector();
        pose.viewAngles = in.Angles();
        pose.crouching = in.MaybeFlag();
        pose.duckAmount = in.MaybeNumber();
        pose.sourceTime = in.MaybeNumber();
        pose.sourceTick = in.MaybeInteger<std::int64_t>();
        pose.sourceCommandNumber = in.MaybeInteger<std::uint32_t>();
        pose.sourceSampleIndex = in.MaybeInteger<std::uint64_t>();
        pose.sourceKind = in.Text();
        selection.nearPose = std::move(pose);
    }
}

// The refusal the input calls for, or an empty text when it must be accepted.
std::string_view ExpectedRefusal(const NadesDebugSampleInput& input, bool texts_valid) {
    // The order of these tests is part of what is checked: 1025 samples with a wrong phase and an
    // invalid text must be refused for their number.
    if (input.samples.size() > kMaxDebugSampleCount) {
        return kDiagnosticTooManySamples;
    }
    for (const NadesThrowSample& sample : input.samples) {
        if (sample.phase != NadesSamplePhase::kPreRunCommand) {
            return kDiagnosticWrongSamplePhase;
        }
    }
    // An empty view stands for acceptance, which works only as long as none of the refusal texts
    // is empty. Numbers are not looked at, because no double is a reason to refuse.
    return texts_valid ? std::string_view() : kDiagnosticInvalidUtf8;
}

// Runs only for an accepted input, whose written texts are all valid UTF-8, so the map and the
// mode can be compared byte for byte.
void CheckDocument(const NadesDebugSampleInput& input, const std::string& document) {
    // The raw bytes are judged by the reference validator first, so this does not depend on how
    // strict the JSON reader is.
    Check(ReferenceUtf8(document));
    JsonValue root;
    std::string parse_error;
    Check(JsonValue::Parse(document, root, parse_error));
    Check(root.type == JsonType::Object);
    static constexpr std::string_view kRootKeys[] = {
        "format",         "version",      "map",       "analysisVersion", "samplePhase",
        "playableReplay", "creationTime", "samples",   "throwEvent",      "analysisOptions",
        "actualResult",   "interaction",  "annotation"};
    // The count comes before the loop, which indexes members by position and would otherwise run
    // past the end of a shorter document. Together they also rule out extra keys.
    Check(root.members.size() == std::size(kRootKeys));
    for (std::size_t i = 0; i < std::size(kRootKeys); ++i) {
        Check(root.members[i].key.view() == kRootKeys[i]);
    }
    // The loop above has established that each root key is present, so this lookup and the ones
    // for annotation and samples are used without a null test.
    Check(root.FindMember("map")->AsString() == input.map);
    const JsonValue& annotation = *root.FindMember("annotation");
    // Without an expected mode the annotation is still written, but as an object with no members.
    Check(annotation.members.size() == (input.expectedMode.empty() ? 0u : 1u));
    if (!input.expectedMode.empty()) {
        Check(annotation.FindMember("expectedMode")->AsString() == input.expectedMode);
    }
    const JsonValue& samples = *root.FindMember("samples");
    // The sizes must match before the loop below pairs each written sample with the input sample
    // of the same index.
    Check(samples.type == JsonType::Array && samples.items.size() == input.samples.size());
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        const NadesThrowSample& sample = input.samples[i];
        const JsonValue& written = samples.items[i];
        Check(written.FindMember("commandNumber")->AsInteger() == sample.commandNumber);
        const JsonValue& time = *written.FindMember("serverTime");
        // NaN and infinity have no JSON form and are written as null, the same as an absent time,
        // so the document does not tell these cases apart.
        if (sample.serverTime && std::isfinite(*sample.serverTime)) {
            // Seventeen digits give the double back exactly (negative zero reads as zero).
            Check(time.type == JsonType::Number && time.number == *sample.serverTime);
        } else {
            Check(time.type == JsonType::Null);
        }
    }
}

}  // namespace

// The input is built first, then the serializer's verdict is compared with ExpectedRefusal. Only
// an accepted document is examined further and serialized a second time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInputReader in(data, size);
    NadesDebugSampleInput input;
    ReadInput(in, input);

    // Both outputs start with old text, so a refusal that leaves the document alone or a success
    // that leaves the error alone fails the checks below.
    std::string document = "stale";
    std::string error = "stale";
    const bool written = SerializeNadesDebugSample(input, document, error);
    const std::string_view refusal = ExpectedRefusal(input, in.AllTextsValid());
    // This works in both directions: neither a refusal without a reason nor an acceptance of an
    // input that has one gets through.
    Check(written == refusal.empty());
    if (!written) {
        // The error must be the exact text of the reason that comes first, not just any refusal.
        Check(document.empty() && error == refusal);
        return 0;
    }
    Check(error.empty());
    CheckDocument(input, document);

    std::string again;
    // The second run writes into an empty string where the first one wrote over old text, so equal
    // results also show that the former contents of the output play no part.
    Check(SerializeNadesDebugSample(input, again, error) && again == document);
    return 0;
}
