// Any bytes as the payload of every message whose payload the plug-in reads itself: each reader
// answers within its limits, never a crash, leak or overrun; and every reply built from what
// they read (and from the raw bytes as free text) parses back as JSON carrying the same texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "plugin/link/inbound_payloads.h"

namespace {

namespace link = vorelix::plugin::link;
using vorelix::json::JsonType;
using vorelix::json::JsonValue;
using vorelix::training::TrainingAvailability;
using vorelix::training::TrainingAvailabilityState;

// Traps rather than using assert, so the checks also hold in builds that define NDEBUG; the
// abnormal stop is what makes the fuzzer keep the input.
void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Callers may hand in a temporary and go on using the tree after that text is gone, so the parsed
// values must not point into it.
JsonValue ParseReply(const std::string& reply) {
    JsonValue value;
    std::string error;
    Require(JsonValue::Parse(reply, value, error));
    Require(value.type == JsonType::Object);
    return value;
}

// An empty expected text still needs its member: one left out, or written as null, fails just as a
// different text does. The null test has to come first, since the other two read through the
// pointer.
void RequireText(const JsonValue& object, std::string_view key, std::string_view text) {
    const JsonValue* member = object.FindMember(key);
    Require(member != nullptr && member->type == JsonType::String && member->text == text);
}

void CheckAvailabilityReply(std::string_view request_id, std::string_view module,
                            const TrainingAvailability& availability) {
    const JsonValue reply =
        ParseReply(link::WriteTrainingAvailabilityJson(request_id, module, availability));
    // Six members are checked by name below; the other two are held by this count alone, so a
    // member added to or dropped from the writer has to be matched here.
    Require(reply.members.size() == 8);
    RequireText(reply, "requestId", request_id);
    RequireText(reply, "module", module);
    RequireText(reply, "code", availability.code);
    RequireText(reply, "message", availability.message);
    RequireText(reply, "diagnostic", availability.diagnostic);
    const JsonValue* available = reply.FindMember("available");
    Require(available != nullptr && available->type == JsonType::Boolean &&
            available->boolean == (availability.state == TrainingAvailabilityState::kReady));
}

// Takes a request through decision and reply for every outcome, refusals included, so the id is
// echoed even when the request was malformed.
void CheckClientCommandReply(bool has_payload, const link::ClientCommandRequest& request) {
    const link::ClientCommandOutcome outcome = link::DecideClientCommand(has_payload, request);
    // Without a payload the outcome must be malformed whatever the request holds, even one marked
    // well formed.
    Require(has_payload || outcome == link::ClientCommandOutcome::kMalformed);
    const bool success = outcome == link::ClientCommandOutcome::kRoundTripVerified;
    const JsonValue reply = ParseReply(link::WriteClientCommandExecutedJson(
        request.requestId, success, link::ClientCommandOutcomeMessage(outcome)));
    RequireText(reply, "requestId", request.requestId);
    RequireText(reply, "message", link::ClientCommandOutcomeMessage(outcome));
    const JsonValue* member = reply.FindMember("success");
    Require(member != nullptr && member->type == JsonType::Boolean && member->boolean == success);
}

// Asked for its refusal, a reader reads exactly as without, refuses exactly when it does not
// read, and a refusal always has its sentence.
void RequireRefusal(const vorelix::runtime::Status& refusal, bool read, bool plain_read) {
    Require(read == plain_read && refusal.IsOk() == read && (read || !refusal.Message().empty()));
}

}  // namespace

// The bytes carry no terminating NUL and may number zero, so each reader has to stay within the
// view's length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);

    if (const auto request = link::ReadTrainingAvailabilityRequest(payload)) {
        Require(!request->requestId.empty() &&
                request->requestId.size() <= link::kMaxAvailabilityRequestIdBytes);
        Require(!request->module.empty() &&
                request->module.size() <= link::kMaxAvailabilityModuleBytes);
        CheckAvailabilityReply(request->requestId, request->module, TrainingAvailability{});
        TrainingAvailability blocked =
            TrainingAvailability::EnvironmentUnavailable(std::string(payload));
        // Varies the number given to the writer from input to input; no check reads it back.
        blocked.mapGeneration = size;
        CheckAvailabilityReply(request->requestId, request->module, blocked);
    }
    // The raw bytes in every text of the reply: the escaping alone keeps it JSON.
    TrainingAvailability raw = TrainingAvailability::Pending();
    // Runs for every input, accepted or not. The texts must come back byte for byte, so a lone
    // 0xFF may be neither replaced by the writer nor refused by the parser.
    raw.code.assign(payload);
    raw.message.assign(payload);
    // As id and module the payload may be empty or longer than the reader's limits, so the writer
    // cannot count on those limits.
    CheckAvailabilityReply(payload, payload, raw);

    if (const auto ack = link::ReadTrainingUsageAck(payload)) {
        Require(ack->revision > 0);
    }
    if (const auto boundary = link::ReadTrainingUsageAccountBoundary(payload)) {
        Require(!boundary->enabled || payload.find("accountScope") != std::string_view::npos);
    }
    const link::TrainingHotkeyAction hotkey = link::ReadTrainingHotkeyAction(payload);
    Require(hotkey.action.size() <= size && hotkey.shortcut.size() <= size &&
            hotkey.source.size() <= size);

    const link::ClientCommandRequest command = link::ReadClientCommandRequest(payload);
    Require(!command.wellFormed || (!command.requestId.empty() && !command.command.empty()));
    CheckClientCommandReply(true, command);
    CheckClientCommandReply(false, command);
    // Built by hand to get past the reader: marked well formed while its id is the raw payload,
    // possibly empty.
    CheckClientCommandReply(true, link::ClientCommandRequest{std::string(payload), "x", true});

    if (const auto locale = link::ReadLocaleRequest(payload)) {
        Require(!locale->empty());
    }
    if (const auto level = link::ReadLogLevelRequest(payload)) {
        // No value means the level is not one that switches debug logging. "debug" may give true
        // and "info" false, but "DEBUG" must give nothing.
        const std::optional<bool> debug = link::DebugLoggingForLevel(*level);
        Require(!debug || *level == (*debug ? "debug" : "info"));
    }

    // Asked for their refusal, the readers read the same and refuse exactly when they give
    // nothing.
    vorelix::runtime::Status refusal;
    // One status serves all six readers in turn, so a reader that accepts must also clear the
    // refusal an earlier one left; otherwise IsOk would disagree with its result.
    const bool availability_read =
        link::ReadTrainingAvailabilityRequest(payload, &refusal).has_value();
    RequireRefusal(refusal, availability_read,
                   link::ReadTrainingAvailabilityRequest(payload).has_value());
    const bool ack_read = link::ReadTrainingUsageAck(payload, &refusal).has_value();
    RequireRefusal(refusal, ack_read, link::ReadTrainingUsageAck(payload).has_value());
    const bool boundary_read =
        link::ReadTrainingUsageAccountBoundary(payload, &refusal).has_value();
    RequireRefusal(refusal, boundary_read,
                   link::ReadTrainingUsageAccountBoundary(payload).has_value());
    // This reader returns a request even when it refuses, so wellFormed stands in for has_value,
    // and the request read earlier serves as the plain read.
    const bool command_read = link::ReadClientCommandRequest(payload, &refusal).wellFormed;
    RequireRefusal(refusal, command_read, command.wellFormed);
    const bool locale_read = link::ReadLocaleRequest(payload, &refusal).has_value();
    RequireRefusal(refusal, locale_read, link::ReadLocaleRequest(payload).has_value());
    const bool level_read = link::ReadLogLevelRequest(payload, &refusal).has_value();
    RequireRefusal(refusal, level_read, link::ReadLogLevelRequest(payload).has_value());
    return 0;
}
