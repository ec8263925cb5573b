#include "plugin/link/inbound_payloads.h"

#include <charconv>

#include "bridge/client_command_probe.h"
#include "bridge/envelope_names.h"
#include "json/json_field_reader.h"
#include "json/json_scanner.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace vorelix::plugin::link {
namespace {

using json::JsonFieldReader;

// A refusal's sentence begins with its message's name.
constexpr std::string_view kAvailabilityName = bridge::envelope_name::kGetTrainingAvailability;
constexpr std::string_view kUsageAckName = bridge::envelope_name::kTrainingUsageAck;
constexpr std::string_view kAccountBoundaryName =
    bridge::envelope_name::kTrainingUsageAccountBoundary;
constexpr std::string_view kClientCommandName = bridge::envelope_name::kExecuteClientCommand;
constexpr std::string_view kLocaleName = bridge::envelope_name::kSetLocale;
constexpr std::string_view kLogLevelName = bridge::envelope_name::kSetLogLevel;

// Runs `read` (payload, reader) and hands its refusal to `refusal`, when there is one.
template <class Read>
auto ReadWithRefusal(std::string_view payload, runtime::Status* refusal, Read read) {
    JsonFieldReader reader;
    auto result = read(payload, reader);
    if (refusal != nullptr) {
        *refusal = reader.TakeStatus();
    }
    return result;
}

// "<message> requires string property '<key>'<condition>."
bool FailStringProperty(JsonFieldReader& reader, std::string_view message, std::string_view key,
                        std::string_view condition = {}) noexcept {
    return reader.FailJoinedAt(key, message, " requires string property '", key, "'", condition,
                               ".");
}

// The payload as a JSON object, or nothing.
std::optional<json::JsonValue> ParseObject(std::string_view payload, std::string_view message,
                                           JsonFieldReader& reader) {
    json::JsonValue value;
    std::string error;
    if (!json::JsonValue::Parse(payload, value, error) || value.type != json::JsonType::Object) {
        reader.FailJoinedAt({}, message, " payload must be a JSON object.");
        return std::nullopt;
    }
    return value;
}

// The first member `key` when it is a string of 1 to `max_bytes` bytes.
std::optional<std::string_view> BoundedString(const json::JsonValue& object, std::string_view key,
                                              std::size_t max_bytes, std::string_view message,
                                              JsonFieldReader& reader) {
    const json::JsonValue* member = object.FindMember(key);
    if (member == nullptr || member->type != json::JsonType::String || member->text.empty() ||
        member->text.size() > max_bytes) {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), max_bytes);
        (void)ec;  // 24 digits hold every size_t
        reader.FailJoinedAt(key, message, " requires string property '", key, "' of 1 to ",
                            std::string_view(digits, static_cast<std::size_t>(end - digits)),
                            " bytes.");
        return std::nullopt;
    }
    return std::string_view(member->text);
}

// Located with FindMember and decoded with ReadString; empty for anything else.
std::string OptionalScannedString(std::string_view payload, std::string_view key) {
    std::size_t position = json::JsonScanner::kNoPosition;
    std::string text;
    if (!json::JsonScanner::FindMember(payload, key, position) ||
        !json::JsonScanner::ReadString(payload, position, text)) {
        return {};
    }
    return text;
}

void AppendStringMember(std::string& out, std::string_view key, std::string_view value) {
    out.push_back('"');
    out.append(key);
    out.append("\":\"");
    json::AppendJsonEscaped(out, value);
    out.push_back('"');
}

// The readers behind the public forms: each records its refusal in `reader`.
std::optional<TrainingAvailabilityRequest> ReadAvailabilityRequest(std::string_view payload,
                                                                   JsonFieldReader& reader) {
    const std::optional<json::JsonValue> object = ParseObject(payload, kAvailabilityName, reader);
    if (!object) {
        return std::nullopt;
    }
    const auto request_id = BoundedString(*object, "requestId", kMaxAvailabilityRequestIdBytes,
                                          kAvailabilityName, reader);
    if (!request_id) {
        return std::nullopt;
    }
    const auto module =
        BoundedString(*object, "module", kMaxAvailabilityModuleBytes, kAvailabilityName, reader);
    if (!module) {
        return std::nullopt;
    }
    return TrainingAvailabilityRequest{std::string(*request_id), std::string(*module)};
}

std::optional<TrainingUsageAck> ReadUsageAck(std::string_view payload, JsonFieldReader& reader) {
    const std::optional<json::JsonValue> object = ParseObject(payload, kUsageAckName, reader);
    if (!object) {
        return std::nullopt;
    }
    const json::JsonValue* id = object->FindMember("id");
    if (id == nullptr || id->type != json::JsonType::String) {
        FailStringProperty(reader, kUsageAckName, "id");
        return std::nullopt;
    }
    const json::JsonValue* revision = object->FindMember("revision");
    const std::optional<std::int64_t> value =
        revision != nullptr ? revision->AsInteger() : std::nullopt;
    if (!value || *value <= 0) {
        reader.FailJoinedAt("revision", kUsageAckName,
                            " property 'revision' must be an integer above 0.");
        return std::nullopt;
    }
    return TrainingUsageAck{id->text, *value};
}

std::optional<TrainingUsageAccountBoundary> ReadAccountBoundary(std::string_view payload,
                                                                JsonFieldReader& reader) {
    const std::optional<json::JsonValue> object =
        ParseObject(payload, kAccountBoundaryName, reader);
    if (!object) {
        return std::nullopt;
    }
    const json::JsonValue* enabled = object->FindMember("enabled");
    if (enabled == nullptr || enabled->type != json::JsonType::Boolean) {
        reader.FailJoinedAt("enabled", kAccountBoundaryName,
                            " property 'enabled' must be a boolean.");
        return std::nullopt;
    }
    const json::JsonValue* scope = object->FindMember("accountScope");
    const bool has_scope = scope != nullptr && scope->type == json::JsonType::String;
    if (enabled->boolean && !has_scope) {
        FailStringProperty(reader, kAccountBoundaryName, "accountScope", " when enabled");
        return std::nullopt;
    }
    return TrainingUsageAccountBoundary{enabled->boolean,
                                        has_scope ? std::string(scope->text) : std::string()};
}

ClientCommandRequest ReadClientCommand(std::string_view payload, JsonFieldReader& reader) {
    ClientCommandRequest request;
    if (!json::JsonScanner::ReadStringMember(payload, "requestId", request.requestId) ||
        request.requestId.empty()) {
        // Not a string: no text is kept (the scanner may have written part of one).
        request.requestId.clear();
        FailStringProperty(reader, kClientCommandName, "requestId");
        return request;
    }
    if (!json::JsonScanner::ReadStringMember(payload, "command", request.command) ||
        request.command.empty()) {
        request.command.clear();
        FailStringProperty(reader, kClientCommandName, "command");
        return request;
    }
    request.wellFormed = true;
    return request;
}

std::optional<std::string> ReadLocale(std::string_view payload, JsonFieldReader& reader) {
    std::string locale;
    if (json::JsonScanner::GetOptionalString(payload, "locale", locale) !=
            json::JsonFieldState::Valid ||
        locale.empty()) {
        FailStringProperty(reader, kLocaleName, "locale");
        return std::nullopt;
    }
    return locale;
}

std::optional<std::string> ReadLogLevel(std::string_view payload, JsonFieldReader& reader) {
    std::string level;
    if (json::JsonScanner::GetOptionalString(payload, "level", level) !=
        json::JsonFieldState::Valid) {
        FailStringProperty(reader, kLogLevelName, "level");
        return std::nullopt;
    }
    return level;
}

}  // namespace

std::optional<TrainingAvailabilityRequest> ReadTrainingAvailabilityRequest(
    std::string_view payload, runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadAvailabilityRequest);
}

std::optional<TrainingUsageAck> ReadTrainingUsageAck(std::string_view payload,
                                                     runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadUsageAck);
}

std::optional<TrainingUsageAccountBoundary> ReadTrainingUsageAccountBoundary(
    std::string_view payload, runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadAccountBoundary);
}

TrainingHotkeyAction ReadTrainingHotkeyAction(std::string_view payload) {
    TrainingHotkeyAction fields;
    fields.action = OptionalScannedString(payload, "action");
    fields.shortcut = OptionalScannedString(payload, "shortcut");
    fields.source = OptionalScannedString(payload, "source");
    std::int64_t shortcut_id = 0;
    if (json::JsonScanner::GetOptionalInteger(payload, "shortcutId", shortcut_id) ==
        json::JsonFieldState::Valid) {
        fields.shortcutId = shortcut_id;
    }
    return fields;
}

ClientCommandRequest ReadClientCommandRequest(std::string_view payload, runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadClientCommand);
}

ClientCommandOutcome DecideClientCommand(bool has_payload, const ClientCommandRequest& request) {
    if (!has_payload || !request.wellFormed) {
        return ClientCommandOutcome::kMalformed;
    }
    return request.command == bridge::kRoundTripProbeCommand
               ? ClientCommandOutcome::kRoundTripVerified
               : ClientCommandOutcome::kNotRun;
}

std::string_view ClientCommandOutcomeMessage(ClientCommandOutcome outcome) noexcept {
    switch (outcome) {
        case ClientCommandOutcome::kRoundTripVerified:
            return "Native GameFrame round trip verified.";
        case ClientCommandOutcome::kNotRun:
            return "Native execute-client-command handler is not migrated yet.";
        case ClientCommandOutcome::kMalformed:
            break;
    }
    return "Native execute-client-command request is malformed.";
}

std::optional<std::string> ReadLocaleRequest(std::string_view payload, runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadLocale);
}

std::optional<std::string> ReadLogLevelRequest(std::string_view payload, runtime::Status* refusal) {
    return ReadWithRefusal(payload, refusal, ReadLogLevel);
}

std::optional<bool> DebugLoggingForLevel(std::string_view level) noexcept {
    if (level == "debug") {
        return true;
    }
    if (level == "info") {
        return false;
    }
    return std::nullopt;
}

std::string WriteTrainingAvailabilityJson(std::string_view request_id, std::string_view module,
                                          const training::TrainingAvailability& availability) {
    std::string out = "{";
    AppendStringMember(out, "requestId", request_id);
    out.push_back(',');
    AppendStringMember(out, "module", module);
    out.push_back(',');
    AppendStringMember(out, "state", training::TrainingAvailabilityStateName(availability.state));
    out.append(availability.state == training::TrainingAvailabilityState::kReady
                   ? ",\"available\":true,"
                   : ",\"available\":false,");
    AppendStringMember(out, "code", availability.code);
    out.push_back(',');
    AppendStringMember(out, "message", availability.message);
    out.push_back(',');
    AppendStringMember(out, "diagnostic", availability.diagnostic);
    out.append(",\"mapGeneration\":");
    json::AppendUnsignedDecimal(availability.mapGeneration, out);
    out.push_back('}');
    return out;
}

std::string WriteClientCommandExecutedJson(std::string_view request_id, bool success,
                                           std::string_view message) {
    std::string out = "{";
    AppendStringMember(out, "requestId", request_id);
    out.append(success ? ",\"success\":true," : ",\"success\":false,");
    AppendStringMember(out, "message", message);
    out.push_back('}');
    return out;
}

}  // namespace vorelix::plugin::link
