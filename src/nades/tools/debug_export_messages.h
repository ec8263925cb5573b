#pragma once
// The desktop's answer to a debug sample export: the reader of "nades-debug-export-response".
//
// The payload is parsed with `json::JsonValue::Parse` and must give an object with a string
// "requestId"; anything else is refused, and the module ignores the answer. Members are found by
// name, byte for byte; when a key occurs twice the first occurrence counts, and a member of the
// wrong type counts as missing. The other members are optional and never refuse the answer: a
// "success" that is not the boolean true, or a missing "path", make it an unsuccessful one.
//
// A pure function on the caller's data; any thread. Only running out of memory throws
// (std::bad_alloc).

#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace vorelix::nades {

// "nades-debug-export-response".
struct DebugExportResponse {
    std::string requestId;
    bool success = false;  // "success" is the boolean true
    std::string path;      // where the desktop saved the sample; empty when not a string
    std::string message;   // empty when not a string
    std::optional<std::string> error;  // none when not a string

    // A saved sample: success with a non-empty path.
    bool Saved() const noexcept { return success && !path.empty(); }
    // The failure text of an unsaved one: a non-empty message, else the error (even an empty
    // one), else `fallback`.
    std::string_view FailureText(std::string_view fallback) const noexcept;
};

// Success with `out` filled, or the refusal with `out` reset: the parser's sentence or "The
// payload is not a JSON object." (at the root), or "Debug export response string field is
// invalid: requestId" (field "requestId").
runtime::Status ReadDebugExportResponse(std::string_view payload, DebugExportResponse& out);

}  // namespace vorelix::nades
