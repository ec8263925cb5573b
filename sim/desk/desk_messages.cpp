#include "sim/desk/desk_messages.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "bridge/client_command_probe.h"
#include "bridge/envelope.h"
#include "json/json_scanner.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace vorelix::sim::desk {
namespace {

std::string_view TrimMessage(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    text = TrimMessage(text);
    while (!text.empty()) {
        const auto end = text.find_first_of(" \t");
        words.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : TrimMessage(text.substr(end));
    }
    return words;
}

// "name":"value" with the value escaped.
void AppendStringMember(std::string& out, std::string_view name, std::string_view value) {
    if (out.size() > 1) {
        out.push_back(',');
    }
    out.append("\"").append(name).append("\":\"");
    json::AppendJsonEscaped(out, value);
    out.push_back('"');
}

struct Built {
    std::string name;
    std::string payload;  // empty: no payload member
};

bool Usage(std::string_view command, std::string_view usage, std::string& error) {
    error = std::string(command) + " takes " + std::string(usage) + ".";
    return false;
}

// The payload of `command`; the uuid is drawn only once the arguments fit.
bool BuildPayload(std::string_view command, std::string_view arguments, const UuidSource& next_uuid,
                  std::string& uuid, std::string& payload, std::string& error) {
    const std::vector<std::string_view> words = Words(arguments);
    payload = "{";
    if (command == "start-training") {
        if (words.size() < 2) {
            return Usage(command, "MODULE MAP [MEMBER...]", error);
        }
        AppendStringMember(payload, "module", words[0]);
        AppendStringMember(payload, "map", words[1]);
        for (std::size_t i = 2; i < words.size(); ++i) {
            payload.append(",").append(words[i]);
        }
    } else if (command == "stop-training") {
        if (!words.empty()) {
            return Usage(command, "nothing", error);
        }
        payload.clear();
    } else if (command == "get-training-availability") {
        if (words.empty() || words.size() > 2) {
            return Usage(command, "MODULE [REQUEST_ID]", error);
        }
        uuid = next_uuid();
        AppendStringMember(payload, "requestId", words.size() == 2 ? words[1] : uuid);
        AppendStringMember(payload, "module", words[0]);
    } else if (command == "training-usage-ack") {
        if (words.size() != 2) {
            return Usage(command, "ID REVISION", error);
        }
        AppendStringMember(payload, "id", words[0]);
        payload.append(",\"revision\":").append(words[1]);
    } else if (command == "training-usage-account-boundary") {
        if (words.size() == 2 && words[0] == "on") {
            payload.append("\"enabled\":true");
            AppendStringMember(payload, "accountScope", words[1]);
        } else if (words.size() == 1 && words[0] == "off") {
            payload.append("\"enabled\":false");
        } else {
            return Usage(command, "\"on SCOPE\" or \"off\"", error);
        }
    } else if (command == "set-locale" || command == "set-log-level" ||
               command == "training-hotkey-action") {
        const bool locale = command == "set-locale";
        const bool level = command == "set-log-level";
        if (words.size() != 1) {
            return Usage(command, locale ? "LOCALE" : level ? "LEVEL" : "ACTION", error);
        }
        AppendStringMember(payload, locale ? "locale" : level ? "level" : "action", words[0]);
        if (!locale && !level) {
            AppendStringMember(payload, "source", "desk");
        }
    } else if (command == "execute-client-command") {
        const std::string_view text = TrimMessage(arguments);
        if (text.empty()) {
            return Usage(command, "probe or COMMAND", error);
        }
        uuid = next_uuid();
        AppendStringMember(payload, "requestId", uuid);
        AppendStringMember(payload, "command",
                           text == "probe" ? bridge::kRoundTripProbeCommand : text);
    } else if (command == "scene-editor-hotkeys") {
        // The key assignment goes out as written, so that a test can send a malformed one.
        const std::string_view text = TrimMessage(arguments);
        if (text.empty()) {
            return Usage(command, "PAYLOAD", error);
        }
        payload = std::string(text);
        uuid = next_uuid();
        return true;
    }
    if (!payload.empty()) {
        payload.push_back('}');
    }
    if (uuid.empty()) {
        uuid = next_uuid();
    }
    return true;
}

bool IsMessageCommand(std::string_view command) {
    static constexpr std::string_view kNames[] = {
        "start-training",
        "stop-training",
        "get-training-availability",
        "training-usage-ack",
        "training-usage-account-boundary",
        "set-locale",
        "set-log-level",
        "training-hotkey-action",
        "execute-client-command",
        "scene-editor-hotkeys",
    };
    for (const std::string_view name : kNames) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

// The request's members an answer carries back, when they have the type the reader expects.
void AppendNadesRequestEcho(std::string& payload, const json::JsonValue& request) {
    for (const std::string_view name : {"requestId", "map", "source", "matchMapId"}) {
        const json::JsonValue* value = request.FindMember(name);
        if (value != nullptr && value->type == json::JsonType::String) {
            AppendStringMember(payload, name, value->text.view());
        }
    }
    const json::JsonValue* round = request.FindMember("round");
    if (const auto whole = round != nullptr ? round->AsInteger() : std::nullopt) {
        payload.append(",\"round\":").append(std::to_string(*whole));
    }
}

}  // namespace

DeskMessageResult BuildDeskMessage(std::string_view command, std::string_view arguments,
                                   const UuidSource& next_uuid, std::string& envelope,
                                   std::string& error) {
    if (!IsMessageCommand(command)) {
        return DeskMessageResult::kNotAMessage;
    }
    std::string uuid;
    std::string payload;
    if (!BuildPayload(command, arguments, next_uuid, uuid, payload, error)) {
        return DeskMessageResult::kBadArguments;
    }
    envelope = bridge::Envelope::Serialize(command, payload, uuid);
    return DeskMessageResult::kBuilt;
}

std::optional<std::string> BuildUsageAck(std::string_view received, const UuidSource& next_uuid) {
    bridge::Envelope envelope;
    std::string error;
    if (!bridge::Envelope::Parse(received, envelope, error) || envelope.name != "training-usage" ||
        !envelope.hasPayload) {
        return std::nullopt;
    }
    json::JsonValue record;
    if (!json::JsonValue::Parse(envelope.payload, record, error)) {
        return std::nullopt;
    }
    const json::JsonValue* id = record.FindMember("id");
    const json::JsonValue* revisionValue = record.FindMember("revision");
    const auto idText = id != nullptr ? id->AsString() : std::nullopt;
    const auto revision =
        revisionValue != nullptr ? revisionValue->AsInteger() : std::optional<std::int64_t>();
    if (!idText || !revision || *revision <= 0) {
        return std::nullopt;
    }
    std::string payload = "{";
    AppendStringMember(payload, "id", *idText);
    payload.append(",\"revision\":");
    json::AppendUnsignedDecimal(static_cast<std::uint64_t>(*revision), payload);
    payload.push_back('}');
    return bridge::Envelope::Serialize("training-usage-ack", payload, next_uuid());
}

std::optional<std::string> BuildNadesDataResponse(std::string_view received,
                                                  const NadesDataAnswer& answer,
                                                  const UuidSource& next_uuid) {
    if (answer.mode == NadesDataAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    bridge::Envelope envelope;
    std::string error;
    if (!bridge::Envelope::Parse(received, envelope, error) ||
        envelope.name != "nades-data-request") {
        return std::nullopt;
    }
    // A request without a readable payload object is still answered, with nothing echoed.
    json::JsonValue request;
    if (!envelope.hasPayload || !json::JsonValue::Parse(envelope.payload, request, error)) {
        request = json::JsonValue{};
    }
    std::string payload = "{";
    if (answer.mode == NadesDataAnswer::Mode::kData) {
        payload.append("\"success\":true");
        AppendNadesRequestEcho(payload, request);
        payload.append(",\"data\":").append(answer.data);
    } else {
        payload.append("\"success\":false,\"retryable\":")
            .append(answer.retryable ? "true" : "false");
        AppendStringMember(payload, "message", answer.message);
        AppendNadesRequestEcho(payload, request);
    }
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-data-response", payload, next_uuid());
}

std::optional<NadesDebugExportRequest> ReadNadesDebugExportRequest(std::string_view received) {
    bridge::Envelope envelope;
    std::string error;
    if (!bridge::Envelope::Parse(received, envelope, error) ||
        envelope.name != "nades-debug-export-request") {
        return std::nullopt;
    }
    NadesDebugExportRequest request;
    json::JsonValue payload;
    if (!envelope.hasPayload || !json::JsonValue::Parse(envelope.payload, payload, error)) {
        return request;
    }
    if (const json::JsonValue* id = payload.FindMember("requestId")) {
        if (const auto text = id->AsString()) {
            request.requestId = std::string(*text);
        }
    }
    const json::JsonValue* document = payload.FindMember("document");
    const json::JsonValue* format = document != nullptr && document->type == json::JsonType::Object
                                        ? document->FindMember("format")
                                        : nullptr;
    request.sampleDocument =
        format != nullptr &&
        format->AsString() == std::optional<std::string_view>("vorelix.nades-debug-sample");
    return request;
}

std::optional<std::string> BuildNadesDebugExportResponse(const NadesDebugExportRequest& request,
                                                         const NadesDebugAnswer& answer,
                                                         const UuidSource& next_uuid) {
    if (answer.mode == NadesDebugAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    const bool saved = answer.mode == NadesDebugAnswer::Mode::kSaved;
    std::string payload = saved ? "{\"success\":true" : "{\"success\":false";
    if (request.requestId) {
        AppendStringMember(payload, "requestId", *request.requestId);
    }
    AppendStringMember(payload, saved ? "path" : "message", answer.text);
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-debug-export-response", payload, next_uuid());
}

namespace {

// The envelope `received` when it is named `name`, with its payload object (an empty value when
// it has none that reads as one).
std::optional<json::JsonValue> ReadRequestPayload(std::string_view received,
                                                  std::string_view name) {
    bridge::Envelope envelope;
    std::string error;
    if (!bridge::Envelope::Parse(received, envelope, error) || envelope.name != name) {
        return std::nullopt;
    }
    json::JsonValue payload;
    if (!envelope.hasPayload || !json::JsonValue::Parse(envelope.payload, payload, error) ||
        payload.type != json::JsonType::Object) {
        return json::JsonValue{};
    }
    return payload;
}

std::optional<std::string> StringOf(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* value = object.FindMember(key);
    const std::optional<std::string_view> text =
        value != nullptr ? value->AsString() : std::nullopt;
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

std::optional<std::int64_t> IntegerOf(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* value = object.FindMember(key);
    return value != nullptr ? value->AsInteger() : std::nullopt;
}

void AppendOptionalString(std::string& out, std::string_view name,
                          const std::optional<std::string>& value) {
    if (value) {
        AppendStringMember(out, name, *value);
    }
}

void AppendOptionalInteger(std::string& out, std::string_view name,
                           const std::optional<std::int64_t>& value) {
    if (value) {
        out.append(",\"").append(name).append("\":").append(std::to_string(*value));
    }
}

}  // namespace

std::optional<NadesCaptureSaveRequest> ReadNadesCaptureSaveRequest(std::string_view received) {
    const std::optional<json::JsonValue> payload =
        ReadRequestPayload(received, "nades-coordinate-capture-save-request");
    if (!payload) {
        return std::nullopt;
    }
    return NadesCaptureSaveRequest{StringOf(*payload, "requestId"), StringOf(*payload, "captureId"),
                                   StringOf(*payload, "positionId"),
                                   IntegerOf(*payload, "generation")};
}

std::optional<std::string> BuildNadesCaptureSaveResponse(const NadesCaptureSaveRequest& request,
                                                         const NadesCaptureAnswer& answer,
                                                         std::string_view updated_at,
                                                         const UuidSource& next_uuid) {
    if (answer.mode == NadesCaptureAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    const bool saved = answer.mode == NadesCaptureAnswer::Mode::kSaved;
    std::string payload = saved ? "{\"success\":true" : "{\"success\":false";
    AppendOptionalString(payload, "requestId", request.requestId);
    AppendOptionalString(payload, "captureId", request.captureId);
    AppendOptionalString(payload, "positionId", request.positionId);
    AppendOptionalInteger(payload, "generation", request.generation);
    AppendStringMember(payload, saved ? "updatedAt" : "message",
                       saved ? updated_at : std::string_view(answer.message));
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-coordinate-capture-save-response", payload,
                                       next_uuid());
}

std::optional<SceneAuthoringRequest> ReadSceneAuthoringRequest(std::string_view received) {
    const std::optional<json::JsonValue> payload =
        ReadRequestPayload(received, "scene-editor-authoring-request");
    if (!payload) {
        return std::nullopt;
    }
    return SceneAuthoringRequest{StringOf(*payload, "requestId"), StringOf(*payload, "operation"),
                                 StringOf(*payload, "module"), StringOf(*payload, "map"),
                                 StringOf(*payload, "dataset")};
}

std::optional<std::string> BuildSceneAuthoringResponse(const SceneAuthoringRequest& request,
                                                       std::string_view members,
                                                       const UuidSource& next_uuid,
                                                       std::string& error) {
    std::string payload = "{";
    AppendOptionalString(payload, "requestId", request.requestId);
    AppendOptionalString(payload, "operation", request.operation);
    AppendOptionalString(payload, "module", request.module);
    AppendOptionalString(payload, "map", request.map);
    AppendOptionalString(payload, "dataset", request.dataset);
    members = TrimMessage(members);
    if (!members.empty()) {
        if (payload.size() > 1) {
            payload.push_back(',');
        }
        payload.append(members);
    }
    payload.push_back('}');
    json::JsonValue check;
    std::string parse_error;
    if (!json::JsonValue::Parse(payload, check, parse_error)) {
        error = "answer-authoring's members do not complete a JSON object: " + parse_error;
        return std::nullopt;
    }
    return bridge::Envelope::Serialize("scene-editor-authoring-response", payload, next_uuid());
}

std::string FormatRevisionStamp(std::int64_t unix_ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(unix_ms)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::optional<NadesBookmarkRequest> ReadNadesBookmarkRequest(std::string_view received) {
    const std::optional<json::JsonValue> payload =
        ReadRequestPayload(received, "nades-pro-bookmark-request");
    if (!payload) {
        return std::nullopt;
    }
    return NadesBookmarkRequest{StringOf(*payload, "requestId"), StringOf(*payload, "positionId"),
                                StringOf(*payload, "action"), IntegerOf(*payload, "mapGeneration"),
                                IntegerOf(*payload, "sessionGeneration")};
}

std::optional<std::string> BuildNadesBookmarkResponse(const NadesBookmarkRequest& request,
                                                      const NadesBookmarkAnswer& answer,
                                                      const UuidSource& next_uuid) {
    if (answer.mode == NadesBookmarkAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    const bool ok = answer.mode == NadesBookmarkAnswer::Mode::kOk;
    std::string payload = ok ? "{\"success\":true" : "{\"success\":false";
    AppendOptionalString(payload, "requestId", request.requestId);
    AppendOptionalString(payload, "positionId", request.positionId);
    AppendOptionalInteger(payload, "mapGeneration", request.mapGeneration);
    AppendOptionalInteger(payload, "sessionGeneration", request.sessionGeneration);
    if (!ok) {
        AppendStringMember(payload, "error", answer.error);
    } else if (request.action == "favorite" || request.action == "unfavorite") {
        payload.append(request.action == "favorite" ? ",\"bookmarked\":true"
                                                    : ",\"bookmarked\":false");
    }
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-pro-bookmark-response", payload, next_uuid());
}

namespace {

std::size_t SkipBlanks(std::string_view text, std::size_t position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                      text[position] == '\n' || text[position] == '\r')) {
        ++position;
    }
    return position;
}

// The raw text of the first top-level member `key` of the object `text`, which has already been
// read as valid JSON; members nested deeper, or inside strings, are never taken for it.
std::optional<std::string> RawTopLevelMember(std::string_view text, std::string_view key) {
    std::size_t position = SkipBlanks(text, 0);
    if (position >= text.size() || text[position] != '{') {
        return std::nullopt;
    }
    position = SkipBlanks(text, position + 1);
    std::string name;
    std::string value;
    while (position < text.size() && text[position] == '"') {
        if (!json::JsonScanner::ReadString(text, position, name)) {
            return std::nullopt;
        }
        position = SkipBlanks(text, position);
        if (position >= text.size() || text[position] != ':') {
            return std::nullopt;
        }
        position = SkipBlanks(text, position + 1);
        if (!json::JsonScanner::ReadRawValue(text, position, value)) {
            return std::nullopt;
        }
        if (name == key) {
            return value;
        }
        position = SkipBlanks(text, position + value.size());
        if (position >= text.size() || text[position] != ',') {
            return std::nullopt;
        }
        position = SkipBlanks(text, position + 1);
    }
    return std::nullopt;
}

bool IsTrue(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type == json::JsonType::Boolean && value->boolean;
}

}  // namespace

std::optional<NadesReplayRequest> ReadNadesReplayRequest(std::string_view received) {
    bridge::Envelope envelope;
    std::string error;
    if (!bridge::Envelope::Parse(received, envelope, error) ||
        (envelope.name != "nades-replay-save-request" &&
         envelope.name != "nades-replay-load-request")) {
        return std::nullopt;
    }
    NadesReplayRequest request;
    request.kind = envelope.name == "nades-replay-save-request" ? NadesReplayRequest::Kind::kSave
                                                                : NadesReplayRequest::Kind::kLoad;
    json::JsonValue payload;
    if (!envelope.hasPayload || !json::JsonValue::Parse(envelope.payload, payload, error) ||
        payload.type != json::JsonType::Object) {
        return request;
    }
    request.requestId = StringOf(payload, "requestId");
    request.name = StringOf(payload, "name");
    request.map = StringOf(payload, "map");
    if (request.kind == NadesReplayRequest::Kind::kLoad) {
        request.cloudAsset = IsTrue(payload, "cloudAsset");
        return request;
    }
    request.cleanTail = IsTrue(payload, "cleanTail");
    const json::JsonValue* recording = payload.FindMember("recording");
    if (recording != nullptr && recording->type == json::JsonType::Object) {
        request.recording = RawTopLevelMember(envelope.payload, "recording");
        request.module = StringOf(*recording, "module");
        request.tickRate = IntegerOf(*recording, "tickRate");
    }
    return request;
}

std::string NadesReplayStoredName(const NadesReplayRequest& request) {
    return request.name ? *request.name : std::string("recording");
}

std::optional<std::string> BuildNadesReplaySaveResponse(const NadesReplayRequest& request,
                                                        const NadesReplaysAnswer& answer,
                                                        const UuidSource& next_uuid) {
    if (answer.mode == NadesReplaysAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    const bool kept = answer.mode == NadesReplaysAnswer::Mode::kKeep && request.recording;
    std::string payload = kept ? "{\"success\":true" : "{\"success\":false";
    AppendOptionalString(payload, "requestId", request.requestId);
    if (kept) {
        const std::string path = "replays/" + NadesReplayStoredName(request) + ".json";
        AppendStringMember(payload, "name", path);
        AppendStringMember(payload, "path", path);
        payload.append(",\"sizeBytes\":");
        json::AppendUnsignedDecimal(request.recording->size(), payload);
    } else {
        AppendOptionalString(payload, "name", request.name);
        AppendStringMember(payload, "message",
                           answer.mode == NadesReplaysAnswer::Mode::kFail
                               ? std::string_view(answer.message)
                               : std::string_view("the request carries no recording"));
    }
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-replay-save-response", payload, next_uuid());
}

std::optional<std::string> BuildNadesReplayLoadResponse(const NadesReplayRequest& request,
                                                        const NadesReplaysAnswer& answer,
                                                        const std::string* stored,
                                                        const UuidSource& next_uuid) {
    if (answer.mode == NadesReplaysAnswer::Mode::kSilent) {
        return std::nullopt;
    }
    const bool keep = answer.mode == NadesReplaysAnswer::Mode::kKeep;
    const bool found = keep && stored != nullptr;
    std::string payload = found ? "{\"success\":true" : "{\"success\":false";
    AppendOptionalString(payload, "requestId", request.requestId);
    AppendOptionalString(payload, "name", request.name);
    if (found) {
        payload.append(",\"recording\":").append(*stored);
    } else {
        AppendStringMember(
            payload, "message",
            keep ? "no recording named " + request.name.value_or("") : answer.message);
    }
    payload.push_back('}');
    return bridge::Envelope::Serialize("nades-replay-load-response", payload, next_uuid());
}

bool CompactNadesDataDocument(std::string_view text, std::string& document, std::string& error) {
    json::JsonValue root;
    if (!json::JsonValue::Parse(text, root, error)) {
        error = "the lineup document is not JSON: " + error;
        return false;
    }
    if (root.type != json::JsonType::Object) {
        error = "the lineup document is not a JSON object.";
        return false;
    }
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // The text parsed, so white space outside strings lies only between tokens.
    document.clear();
    document.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            document.push_back(c);
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        inString = c == '"';
        document.push_back(c);
    }
    error.clear();
    return true;
}

}  // namespace vorelix::sim::desk
