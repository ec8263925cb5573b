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

#include "nades/analysis/nades_vector3.h"

namespace vorelix::nades {

// The document's fixed texts and limits.
inline constexpr std::string_view kDebugSampleFormat = "vorelix.nades-debug-sample";
inline constexpr std::int32_t kDebugSampleVersion = 1;
inline constexpr std::size_t kMaxDebugSampleCount = 1024;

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

    bool Failed() const noexcept { return !error_.empty(); }
    std::string_view Error() const noexcept { return error_; }
    std::string_view Text() const noexcept { return text_; }
    // Moves the text out; the writer is empty afterwards.
    std::string TakeText();

  private:
    void Fail(std::string_view error);
    void AppendInteger(const char* first, const char* last, bool converted);

    std::string text_;
    std::vector<bool> first_member_;
    std::string error_;
};

}  // namespace vorelix::nades
