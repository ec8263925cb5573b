#include "plugin/link/inbound_payloads.h"

#include "bridge/client_command_probe.h"
#include "json/json_scanner.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace vorelix::plugin::link {
namespace {

// The payload as a JSON object, or nothing.
std::optional<json::JsonValue> ParseObject(std::string_view payload) {
    json::JsonValue value;
    std::string error;
    if (!json::JsonValue::Parse(payload, value, error) || value.type != json::JsonType::Object) {
        return std::nullopt;
    }
    return value;
}

// The first member `key` when it is a string of 1 to `max_bytes` bytes.
std::optional<std::string_view> BoundedString(const json::JsonValue& object, std::string_view key,
                                              std::size_t max_bytes) {
    const json::JsonValue* member = object.FindMember(key);
    if (member == nullptr || member->type != json::JsonType::String || member->text.empty() ||
        member->text.size() > max_bytes) {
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

}  // namespace

std::optional<TrainingAvailabilityRequest> ReadTrainingAvailabilityRequest(
    std::string_view payload) {
    const std::optional<json::JsonValue> object = ParseObject(payload);
    if (!object) {
        return std::nullopt;
    }
    const auto request_id = BoundedString(*object, "requestId", kMaxAvailabilityRequestIdBytes);
    const auto module = BoundedString(*object, "module", kMaxAvailabilityModuleBytes);
    if (!request_id || !module) {
        return std::nullopt;
    }
    return TrainingAvailabilityRequest{std::string(*request_id), std::string(*module)};
}

std::optional<TrainingUsageAck> ReadTrainingUsageAck(std::string_view payload) {
    const std::optional<json::JsonValue> object = ParseObject(payload);
    if (!object) {
        return std::nullopt;
    }
    const json::JsonValue* id = object->FindMember("id");
    const json::JsonValue* revision = object->FindMember("revision");
    if (id == nullptr || id->type != json::JsonType::String || revision == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = revision->AsInteger();
    if (!value || *value <= 0) {
        return std::nullopt;
    }
    return TrainingUsageAck{id->text, *value};
}

std::optional<TrainingUsageAccountBoundary> ReadTrainingUsageAccountBoundary(
    std::string_view payload) {
    const std::optional<json::JsonValue> object = ParseObject(payload);
    if (!object) {
        return std::nullopt;
    }
    const json::JsonValue* enabled = object->FindMember("enabled");
    if (enabled == nullptr || enabled->type != json::JsonType::Boolean) {
        return std::nullopt;
    }
    const json::JsonValue* scope = object->FindMember("accountScope");
    const bool has_scope = scope != nullptr && scope->type == json::JsonType::String;
    if (enabled->boolean && !has_scope) {
        return std::nullopt;
    }
    return TrainingUsageAccountBoundary{enabled->boolean,
                                        has_scope ? std::string(scope->text) : std::string()};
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

ClientCommandRequest ReadClientCommandRequest(std::string_view payload) {
    ClientCommandRequest request;
    if (!json::JsonScanner::ReadStringMember(payload, "requestId", request.requestId)) {
        request.requestId.clear();
        return request;
    }
    if (request.requestId.empty() ||
        !json::JsonScanner::ReadStringMember(payload, "command", request.command)) {
        request.command.clear();
        return request;
    }
    request.wellFormed = !request.command.empty();
    return request;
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

std::optional<std::string> ReadLocaleRequest(std::string_view payload) {
    std::string locale;
    if (json::JsonScanner::GetOptionalString(payload, "locale", locale) !=
            json::JsonFieldState::Valid ||
        locale.empty()) {
        return std::nullopt;
    }
    return locale;
}

std::optional<std::string> ReadLogLevelRequest(std::string_view payload) {
    std::string level;
    if (json::JsonScanner::GetOptionalString(payload, "level", level) !=
        json::JsonFieldState::Valid) {
        return std::nullopt;
    }
    return level;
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
