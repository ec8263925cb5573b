#pragma once
// The desktop's answers to the replay save and load requests: readers of
// "nades-replay-save-response" and "nades-replay-load-response".
//
// Every reader parses its payload with `json::JsonValue::Parse`, which must give an object.
// Members are found by name, byte for byte; when a key occurs twice the first occurrence counts,
// and a member of the wrong type counts as missing. "requestId" (a string) and "success" (a
// bool) are required; other members are optional and unknown ones are ignored.
//
// A size or frame count is read only from a number holding a whole value from 0 to below 2^64;
// a fraction, a negative value, 2^64 and above or a non-number is never converted and counts as
// not given.
//
// Pure functions on the caller's data; any thread. Only running out of memory throws
// (std::bad_alloc).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "runtime/status.h"

namespace vorelix::nades {

// Why an answer was refused. kParse: the payload is not one JSON object (the error holds the
// parser's text); kInvalid: "requestId" or "success" is missing or of the wrong type.
enum class ReplayResponseFault : std::uint8_t {
    kNone = 0,
    kParse = 1,
    kInvalid = 2,
};

// "nades-replay-save-response". The texts read as empty when missing or not strings.
struct ReplaySaveResponse {
    std::string requestId;
    bool success = false;
    std::string message;
    std::string name;             // the name the desktop saved under
    std::uint64_t sizeBytes = 0;  // 0 when not given as a whole number below 2^64
    std::optional<std::uint64_t> trimmedFrameCount;  // absent unless given like sizeBytes
};

// "nades-replay-load-response". The texts read as empty when missing or not strings.
struct ReplayLoadResponse {
    std::string requestId;
    bool success = false;
    std::string message;
    std::string name;
    // The first "recording" member, taken over unread for the replay document reader (which
    // refuses one that is not an object); absent when there is none or it is null.
    std::optional<json::JsonValue> recording;
};

// kNone with `out` filled and `status` success, or the fault with `out` reset and the reason in
// `status`: the parser's sentence for kParse, "Replay response string field is invalid:
// requestId" (field "requestId") or "Replay response bool field is invalid: success" (field
// "success") for kInvalid.
ReplayResponseFault ReadReplaySaveResponse(std::string_view payload, ReplaySaveResponse& out,
                                           runtime::Status& status);
ReplayResponseFault ReadReplayLoadResponse(std::string_view payload, ReplayLoadResponse& out,
                                           runtime::Status& status);
// As above, with the sentence alone in `error` (emptied on success).
ReplayResponseFault ReadReplaySaveResponse(std::string_view payload, ReplaySaveResponse& out,
                                           std::string& error);
ReplayResponseFault ReadReplayLoadResponse(std::string_view payload, ReplayLoadResponse& out,
                                           std::string& error);

}  // namespace vorelix::nades
