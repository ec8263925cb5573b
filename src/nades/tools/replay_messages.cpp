/*
 * Turns the desktop's replay save and load answers from JSON text into response structs. Both
 * status readers reset the output, then let ReadResponseHead parse the payload and check the
 * shared members, and hand over its status before looking at the fault. On success they move the
 * head into the output and read their own members from the same parsed tree. The overloads with a
 * string run the status readers and keep just the sentence.
 */
#include "nades/tools/replay_messages.h"

#include <cmath>
#include <utility>

#include "json/json_field_reader.h"
#include "nades/tools/capture_utilities.h"

namespace vorelix::nades {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

// 2^64, exactly representable as a double.
constexpr double kTwoToThe64 = 18446744073709551616.0;

// The members both answers share, read in the order of their checks.
struct ReplayResponseHead {
    std::string requestId;
    bool success = false;
    std::string message;
    std::string name;
};

// Leaves the parsed tree in `root` so that the caller can read its own members without parsing
// again. The checks run in order and the first failure decides the answer: `[]` parses but gives
// kParse, while {"requestId":"a","success":1} gives kInvalid for "success".
ReplayResponseFault ReadResponseHead(std::string_view payload, JsonValue& root,
                                     ReplayResponseHead& head, JsonFieldReader& reader) {
    std::string parse_error;
    if (!JsonValue::Parse(payload, root, parse_error)) {
        reader.Fail(parse_error);
        return ReplayResponseFault::kParse;
    }
    if (root.type != JsonType::Object) {
        reader.Fail("The payload is not a JSON object.");
        return ReplayResponseFault::kParse;
    }
    const JsonValue* request_id = root.FindMember("requestId");
    if (request_id == nullptr || request_id->type != JsonType::String) {
        reader.FailAt("requestId", "Replay response string field is invalid: requestId");
        return ReplayResponseFault::kInvalid;
    }
    const JsonValue* success = root.FindMember("success");
    if (success == nullptr || success->type != JsonType::Boolean) {
        reader.FailAt("success", "Replay response bool field is invalid: success");
        return ReplayResponseFault::kInvalid;
    }
    // `head` is filled after both required members passed, so a refused answer leaves it at its
    // defaults.
    head.requestId = JsonStringMemberOrEmpty(root, "requestId");
    head.success = success->boolean;
    head.message = JsonStringMemberOrEmpty(root, "message");
    head.name = JsonStringMemberOrEmpty(root, "name");
    return ReplayResponseFault::kNone;
}

// A whole number from 0 to below 2^64; anything else is absent. The range is checked on the
// double before it is converted.
std::optional<std::uint64_t> ReplayCountMember(const JsonValue& root,
                                               std::string_view key) noexcept {
    const JsonValue* value = root.FindMember(key);
    if (value == nullptr || value->type != JsonType::Number) {
        return std::nullopt;
    }
    const double number = value->number;
    // The range test is negated as a whole so that NaN, which fails both comparisons, is refused
    // too. 1.5 is refused because its floor is 1; 2^64 is refused because converting it would be
    // undefined.
    if (!(number >= 0.0 && number < kTwoToThe64) || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

// The first "recording" member when it is an object, moved out of `root`.
std::optional<JsonValue> TakeRecordingMember(JsonValue& root) {
    for (auto& member : root.members) {
        if (std::string_view(member.key) == "recording") {
            // The search ends at the first match, so a null followed by a second "recording" still
            // reads as absent.
            if (member.value.type == JsonType::Null) {
                return std::nullopt;
            }
            // The value in `root` is left moved from, so "recording" must not be read from that
            // tree afterwards.
            return std::move(member.value);
        }
    }
    return std::nullopt;
}

// Moves the members both answers share into `out`.
template <class Response>
void TakeResponseHead(ReplayResponseHead& head, Response& out) {
    out.requestId = std::move(head.requestId);
    out.success = head.success;
    out.message = std::move(head.message);
    out.name = std::move(head.name);
}

}  // namespace

ReplayResponseFault ReadReplaySaveResponse(std::string_view payload, ReplaySaveResponse& out,
                                           runtime::Status& status) {
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    ReplayResponseHead head;
    const ReplayResponseFault fault = ReadResponseHead(payload, root, head, reader);
    // Taken before the fault is tested, so the caller's status is set on success and on failure
    // alike.
    status = reader.TakeStatus();
    if (fault != ReplayResponseFault::kNone) {
        return fault;
    }
    TakeResponseHead(head, out);
    // A missing size and a size of 0 both end as 0; the frame count stays optional and keeps the
    // two apart.
    out.sizeBytes = ReplayCountMember(root, "sizeBytes").value_or(0);
    out.trimmedFrameCount = ReplayCountMember(root, "trimmedFrameCount");
    return ReplayResponseFault::kNone;
}

ReplayResponseFault ReadReplayLoadResponse(std::string_view payload, ReplayLoadResponse& out,
                                           runtime::Status& status) {
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    ReplayResponseHead head;
    const ReplayResponseFault fault = ReadResponseHead(payload, root, head, reader);
    status = reader.TakeStatus();
    if (fault != ReplayResponseFault::kNone) {
        return fault;
    }
    TakeResponseHead(head, out);
    out.recording = TakeRecordingMember(root);
    return ReplayResponseFault::kNone;
}

ReplayResponseFault ReadReplaySaveResponse(std::string_view payload, ReplaySaveResponse& out,
                                           std::string& error) {
    runtime::Status status;
    const ReplayResponseFault fault = ReadReplaySaveResponse(payload, out, status);
    // Copied, because the local status ends with this call.
    error.assign(status.Message());
    return fault;
}

ReplayResponseFault ReadReplayLoadResponse(std::string_view payload, ReplayLoadResponse& out,
                                           std::string& error) {
    runtime::Status status;
    const ReplayResponseFault fault = ReadReplayLoadResponse(payload, out, status);
    error.assign(status.Message());
    return fault;
}

}  // namespace vorelix::nades
