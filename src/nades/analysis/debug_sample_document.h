#pragma once
// The Nades debug sample document ("vorelix.nades-debug-sample", version 1): everything the throw
// analysis saw and concluded about one throw, as compact JSON for the desktop application.
//
// `SerializeNadesDebugSample` turns one export input into the document text or an error text.
// `DiagnosticJsonWriter` is the compact writer under it: no white space anywhere, every text
// checked as strict UTF-8 before it is written, every double printed with 17 significant digits
// ("%.17g") and a NaN or an infinity written as null. `IsValidUtf8` is the strict check it uses,
// public for every other reader of outside text that must refuse broken UTF-8.
//
// Pure: nothing is kept between calls and nothing touches the engine; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/interaction_point.h"
#include "nades/analysis/nades_vector3.h"
#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The document's fixed texts and limits.
inline constexpr std::string_view kDebugSampleFormat = "vorelix.nades-debug-sample";
inline constexpr std::int32_t kDebugSampleVersion = 1;
inline constexpr std::size_t kMaxDebugSampleCount = 1024;
// The only phase the document carries, and the version of the source evidence it describes.
inline constexpr std::string_view kDebugSamplePhase = "preRunCommand";
inline constexpr std::string_view kDebugSourceEvidenceVersion = "observed-source-evidence-v1";
// Text reserved per sample, and for everything around the samples (8 times this).
inline constexpr std::size_t kDebugSampleReserveBytes = 1024;

// The error texts of the writer and the serializer.
inline constexpr std::string_view kDiagnosticTooManySamples =
    "Diagnostic sample count exceeds 1024.";
inline constexpr std::string_view kDiagnosticWrongSamplePhase =
    "Native debug export requires preRunCommand samples.";
inline constexpr std::string_view kDiagnosticInvalidUtf8 =
    "Diagnostic text contains invalid UTF-8.";
inline constexpr std::string_view kDiagnosticNumberFailed = "Diagnostic number conversion failed.";
inline constexpr std::string_view kDiagnosticIntegerFailed =
    "Diagnostic integer conversion failed.";
inline constexpr std::string_view kDiagnosticSerializationFailed =
    "Diagnostic JSON serialization failed.";

// The export input: the module's last analysed throw with the map it was thrown on and the
// technique the player expected, as the player named it (may be empty).
struct NadesDebugSampleInput {
    std::string map;
    std::string expectedMode;
    // The projectile creation time in server seconds.
    std::optional<double> creationTime;
    std::vector<NadesThrowSample> samples;
    NadesThrowEventRecord throwEvent;
    ThrowAnalysisOptions analysisOptions;
    ThrowTechniqueAnalysis analysis;
    NadesDebugPointSelection pointSelection;
};

// Writes the debug sample document of `input`. Both outputs are cleared first. True with the
// whole document in `document`; false with an empty `document` and the reason in `error`: more
// than kMaxDebugSampleCount samples (checked first), a sample in another phase than
// preRunCommand, a text that is not valid UTF-8 (the map, the expected mode or any text of a
// record), or a failed conversion. Memory exhaustion is reported the same way (the allocator's
// message); nothing throws.
bool SerializeNadesDebugSample(const NadesDebugSampleInput& input, std::string& document,
                               std::string& error) noexcept;

// True when `text` is strictly valid UTF-8: no stray continuation byte, no lead byte C0, C1 or
// F5-FF, no sequence cut short by the end of the text, no overlong form, no surrogate (U+D800 to
// U+DFFF) and nothing above U+10FFFF. The empty text is valid.
bool IsValidUtf8(std::string_view text) noexcept;

// Builds one compact JSON text. Objects keep a stack of "no member yet" flags so that WriteKey
// puts the comma only between members; arrays put their own commas. The writers of angles, time
// points, string arrays and the *Field writers write their key first; for every other value the
// caller writes the key.
//
// A failure (a text that is not valid UTF-8, a number the conversion refuses) is kept: the first
// error text stays in Error(), every later write does nothing, and the text is left incomplete
// for the caller to drop. Nothing throws out of the writer except std::bad_alloc.
class DiagnosticJsonWriter {
  public:
    DiagnosticJsonWriter() = default;

    // Reserves room for `bytes` bytes of text.
    void Reserve(std::size_t bytes);

    // "{" and a fresh "no member yet" flag; EndObject drops the flag and writes "}".
    void BeginObject();
    void EndObject();

    // "," unless this is the open object's first member, then the quoted key and ":".
    void WriteKey(std::string_view key);

    // The value writers.
    void WriteNull();
    void WriteNumber(double value);
    void WriteString(std::string_view text);
    void WriteUnsigned32(std::uint32_t value);
    void WriteSigned32(std::int32_t value);
    void WriteUnsigned64(std::uint64_t value);
    void WriteSigned64(std::int64_t value);
    // {"x","y","z"} of numbers.
    void WriteVector(const NadesVector3& value);

    // Key and value.
    void WriteBool(std::string_view key, bool value);
    void WriteOptionalBool(std::string_view key, std::optional<bool> value);
    void WriteStringField(std::string_view key, std::string_view text);
    void WriteStringArray(std::string_view key, const std::vector<std::string>& texts);
    // {"pitch","yaw","roll"} of numbers.
    void WriteAngles(std::string_view key, const NadesAngles& value);
    // null when the time point is absent, else {"time","tick","fraction","relativeMs",
    // "precision"}.
    void WriteTimePoint(std::string_view key, const ObservedTimePoint& point);

    // The document's objects, one writer each. WriteDebugSampleDocument writes the root members
    // into an object the caller opened; the others write one whole value, the caller its key.
    // `creationKnown`: the input's creation time is present and finite.
    void WriteDebugSampleDocument(const NadesDebugSampleInput& input);
    void WriteSamples(const std::vector<NadesThrowSample>& samples);
    void WriteSample(const NadesThrowSample& sample);
    void WriteSubtickMoves(const std::vector<NadesSubtickMove>& moves);
    void WriteVelocityEstimate(const std::optional<NadesVelocityEstimate>& estimate);
    void WriteThrowEvent(const NadesThrowEventRecord& event);
    void WriteAnalysisOptions(const ThrowAnalysisOptions& options);
    void WriteTechniqueAnalysis(const ThrowTechniqueAnalysis& analysis, bool creationKnown);
    void WriteButtonEvidence(const ThrowButtonEvidence& evidence);
    void WriteRunup(const RunupEvidence& runup);
    void WriteRunupEvidence(const GroundObservation& observation);
    void WriteSampling(const SamplingEvidence& sampling);
    void WriteBatches(const std::vector<EngineTickBatch>& batches);
    void WriteBatch(const EngineTickBatch& batch);
    void WriteCreationEvidence(const ThrowCreationEvidence& evidence, bool creationKnown);
    void WritePreparationAnchor(const std::optional<PreparationAnchor>& anchor);
    void WriteInteraction(const NadesDebugPointSelection& selection);
    void WriteInteractionPoint(const std::optional<NadesInteractionPoint>& point);
    void WriteGroundProbe(const std::optional<NadesNearThrowPose>& pose);

    bool Failed() const noexcept { return !error_.empty(); }
    std::string_view Error() const noexcept { return error_; }
    std::string_view Text() const noexcept { return text_; }
    // Moves the text out; the writer is empty afterwards.
    std::string TakeText();

  private:
    void Fail(std::string_view error);
    void AppendInteger(const char* first, const char* last, bool converted);
    void AppendRaw(std::string_view raw);

    // Key and value, null when the optional is absent.
    void WriteNumberField(std::string_view key, double value);
    void WriteOptionalNumber(std::string_view key, const std::optional<double>& value);
    void WriteUnsigned32Field(std::string_view key, std::uint32_t value);
    void WriteOptionalUnsigned32(std::string_view key, const std::optional<std::uint32_t>& value);
    void WriteOptionalSigned32(std::string_view key, const std::optional<std::int32_t>& value);
    void WriteUnsigned64Field(std::string_view key, std::uint64_t value);
    void WriteOptionalUnsigned64(std::string_view key, const std::optional<std::uint64_t>& value);
    void WriteSigned64Field(std::string_view key, std::int64_t value);
    void WriteOptionalSigned64(std::string_view key, const std::optional<std::int64_t>& value);
    void WriteVectorField(std::string_view key, const NadesVector3& value);
    void WriteOptionalVector(std::string_view key, const std::optional<NadesVector3>& value);
    // The time point's object, whether or not it is marked present.
    void WriteTimePointObject(const ObservedTimePoint& point);
    // "[", each element written by `write`, "," between them, "]".
    template <typename Item, typename Write>
    void WriteArray(const std::vector<Item>& items, Write write);

    std::string text_;
    std::vector<bool> first_member_;
    std::string error_;
};

}  // namespace vorelix::nades
