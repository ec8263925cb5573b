#include "nades/analysis/debug_sample_document.h"

#include <charconv>
#include <cmath>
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

}  // namespace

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

void DiagnosticJsonWriter::BeginObject() {
    if (Failed()) {
        return;
    }
    text_.push_back('{');
    first_member_.push_back(true);
}

void DiagnosticJsonWriter::EndObject() {
    if (Failed()) {
        return;
    }
    if (!first_member_.empty()) {
        first_member_.pop_back();
    }
    text_.push_back('}');
}

void DiagnosticJsonWriter::WriteKey(std::string_view key) {
    if (Failed()) {
        return;
    }
    if (!first_member_.empty()) {
        if (!first_member_.back()) {
            text_.push_back(',');
        }
        first_member_.back() = false;
    }
    WriteString(key);
    if (!Failed()) {
        text_.push_back(':');
    }
}

void DiagnosticJsonWriter::WriteNull() {
    if (Failed()) {
        return;
    }
    text_.append("null");
}

void DiagnosticJsonWriter::WriteNumber(double value) {
    if (Failed()) {
        return;
    }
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
    text_.append(digits, printed.ptr);
}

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

void DiagnosticJsonWriter::AppendInteger(const char* first, const char* last, bool converted) {
    if (!converted) {
        Fail(kDiagnosticIntegerFailed);
        return;
    }
    text_.append(first, last);
}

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
    char digits[24];
    const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
    AppendInteger(digits, printed.ptr, printed.ec == std::errc{});
}

void DiagnosticJsonWriter::WriteSigned64(std::int64_t value) {
    if (Failed()) {
        return;
    }
    char digits[24];
    const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
    AppendInteger(digits, printed.ptr, printed.ec == std::errc{});
}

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
    if (!Failed()) {
        text_.append(value ? "true" : "false");
    }
}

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
    if (Failed()) {
        return;
    }
    text_.push_back('[');
    for (std::size_t i = 0; i < texts.size() && !Failed(); ++i) {
        if (i != 0) {
            text_.push_back(',');
        }
        WriteString(texts[i]);
    }
    if (!Failed()) {
        text_.push_back(']');
    }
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

std::string DiagnosticJsonWriter::TakeText() {
    std::string text = std::move(text_);
    text_.clear();
    first_member_.clear();
    return text;
}

void DiagnosticJsonWriter::Fail(std::string_view error) {
    if (error_.empty()) {
        error_.assign(error);
    }
}

}  // namespace vorelix::nades
