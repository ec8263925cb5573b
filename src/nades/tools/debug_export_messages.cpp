/*
 * Reads an export answer in a fixed order: parse, root type, the required id, then the optional
 * members, returning at the first refusal, so a caller checks the status before it uses the
 * result.
 */
#include "nades/tools/debug_export_messages.h"

#include <utility>

#include "json/json_field_reader.h"
#include "json/json_value.h"

namespace vorelix::nades {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

namespace {

// The member `key` as a text; none when it is missing or not a string.
std::optional<std::string> DebugExportStringMember(const JsonValue& object, std::string_view key) {
    // A missing member and one of another type both end as none, so callers cannot tell them
    // apart. The text is copied into a string of its own and can outlive the parsed document.
    const JsonValue* value = object.FindMember(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string_view> text = value->AsString();
    return text.has_value() ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// The view points into this response or into the caller's fallback, so it must not outlive either.
// With an empty message and an error of "", the result is empty and the fallback is not used.
std::string_view DebugExportResponse::FailureText(std::string_view fallback) const noexcept {
    if (!message.empty()) {
        return message;
    }
    return error.has_value() ? std::string_view(*error) : fallback;
}

runtime::Status ReadDebugExportResponse(std::string_view payload, DebugExportResponse& out) {
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    std::string parse_error;
    if (!JsonValue::Parse(payload, root, parse_error)) {
        reader.Fail(parse_error);
        return reader.TakeStatus();
    }
    if (root.type != JsonType::Object) {
        reader.Fail("The payload is not a JSON object.");
        return reader.TakeStatus();
    }
    std::optional<std::string> request_id = DebugExportStringMember(root, "requestId");
    if (!request_id.has_value()) {
        reader.FailAt("requestId", "Debug export response string field is invalid: requestId");
        return reader.TakeStatus();
    }
    // Filled apart from `out` and moved over only at the end, so a refusal leaves `out` reset and
    // not half filled.
    DebugExportResponse response;
    response.requestId = std::move(*request_id);
    const JsonValue* success = root.FindMember("success");
    // The type is tested before the value: a number 1 or the text "true" does not count as
    // success.
    response.success = success != nullptr && success->type == JsonType::Boolean && success->boolean;
    response.path = DebugExportStringMember(root, "path").value_or(std::string());
    response.message = DebugExportStringMember(root, "message").value_or(std::string());
    response.error = DebugExportStringMember(root, "error");
    out = std::move(response);
    return {};
}

}  // namespace vorelix::nades
