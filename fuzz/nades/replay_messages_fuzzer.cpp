// Any bytes as the desktop's answers to the replay save and load requests. A reader accepts
// exactly when the bytes are one JSON object whose first "requestId" is a string and first
// "success" a bool, and tells a parse fault from a missing member; a refusal leaves the defaults.
// A size or trimmed frame count is only ever the whole number written, from 0 to below 2^64;
// the load answer's recording is the first "recording" member exactly when that is not null.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/nades/fuzz_json_members.h"
#include "json/json_value.h"
#include "nades/tools/replay_messages.h"

namespace {

namespace nades = vorelix::nades;
using nades::ReplayResponseFault;
using vorelix::fuzz::Check;
using vorelix::fuzz::FirstMember;
using vorelix::json::JsonType;
using vorelix::json::JsonValue;

std::string ExpectedText(const JsonValue& root, std::string_view key) {
    const JsonValue* value = FirstMember(root, key);
    if (value == nullptr || value->type != JsonType::String) {
        return {};
    }
    return std::string(std::string_view(value->text));
}

// A number that is whole and within [0, 2^64).
std::optional<std::uint64_t> ExpectedCount(const JsonValue& root, std::string_view key) {
    const JsonValue* value = FirstMember(root, key);
    if (value == nullptr || value->type != JsonType::Number) {
        return std::nullopt;
    }
    const double number = value->number;
    if (!(number >= 0.0 && number < 18446744073709551616.0) || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

ReplayResponseFault ExpectedFault(bool object, const JsonValue& root) {
    if (!object) {
        return ReplayResponseFault::kParse;
    }
    const JsonValue* request_id = FirstMember(root, "requestId");
    const JsonValue* success = FirstMember(root, "success");
    if (request_id == nullptr || request_id->type != JsonType::String || success == nullptr ||
        success->type != JsonType::Boolean) {
        return ReplayResponseFault::kInvalid;
    }
    return ReplayResponseFault::kNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    JsonValue root;
    std::string parse_error;
    const bool object =
        JsonValue::Parse(payload, root, parse_error) && root.type == JsonType::Object;
    const ReplayResponseFault expected = ExpectedFault(object, root);
    const bool accepted = expected == ReplayResponseFault::kNone;
    const auto text = [&](std::string_view key) {
        return accepted ? ExpectedText(root, key) : std::string();
    };
    const bool success = accepted && FirstMember(root, "success")->boolean;

    nades::ReplaySaveResponse save{"x", true, "x", "x", 5, 5};
    std::string save_error;
    Check(nades::ReadReplaySaveResponse(payload, save, save_error) == expected);
    Check(save_error.empty() == accepted);
    Check(save.requestId == text("requestId"));
    Check(save.success == success);
    Check(save.message == text("message"));
    Check(save.name == text("name"));
    const std::optional<std::uint64_t> size_bytes =
        accepted ? ExpectedCount(root, "sizeBytes") : std::nullopt;
    Check(save.sizeBytes == size_bytes.value_or(0));
    Check(save.trimmedFrameCount ==
          (accepted ? ExpectedCount(root, "trimmedFrameCount") : std::nullopt));

    nades::ReplayLoadResponse load{"x", true, "x", "x", JsonValue{}};
    std::string load_error;
    Check(nades::ReadReplayLoadResponse(payload, load, load_error) == expected);
    Check(load_error == save_error);
    Check(load.requestId == text("requestId"));
    Check(load.success == success);
    Check(load.message == text("message"));
    Check(load.name == text("name"));
    const JsonValue* recording = accepted ? FirstMember(root, "recording") : nullptr;
    const bool has_recording = recording != nullptr && recording->type != JsonType::Null;
    Check(load.recording.has_value() == has_recording);
    if (has_recording) {
        Check(load.recording->type == recording->type);
        Check(load.recording->members.size() == recording->members.size());
        for (std::size_t i = 0; i < recording->members.size(); ++i) {
            Check(std::string_view(load.recording->members[i].key) ==
                  std::string_view(recording->members[i].key));
            Check(load.recording->members[i].value.type == recording->members[i].value.type);
        }
    }
    return 0;
}
