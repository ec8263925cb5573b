#pragma once
// The payloads of the desktop application's messages that the plug-in reads itself, and the two
// replies it builds: pure functions of the payload text, so that every limit and every refusal
// stands apart from the handlers that act on them. A reader gives nothing (or its empty fields,
// where the message is answered anyway) for a payload that breaks its rules; what the handler
// then does is its own business.
//
// The desktop peer is trusted as the protocol requires, but every value read here stays within
// its stated limits, and the replies write every text through the one JSON escaping rule, so a
// reply is always valid JSON whatever was received. Any thread; nothing is logged; failures are
// only std::bad_alloc.
//
// Each reader that can refuse has a second form that says why in `refusal`: a sentence that
// begins with the message's name ("training-usage-ack property 'revision' must be an integer
// above 0.") and, in its field, the member it concerns ("revision"; none for a payload that is
// no JSON object); success when the payload is read. The refusal is for tests and diagnostics:
// the handlers answer, or stay silent, as the first forms decide.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"
#include "training/session/training_availability.h"

namespace vorelix::plugin::link {

// Each reader below that can refuse hands its refusal to `refusal` when given one: the sentence
// and the member it concerns, or success when it read the payload.
inline constexpr std::size_t kMaxAvailabilityRequestIdBytes = 128;
inline constexpr std::size_t kMaxAvailabilityModuleBytes = 64;

// "get-training-availability": a JSON object whose first "requestId" is a string of 1 to 128
// bytes and whose first "module" is a string of 1 to 64 bytes; nothing otherwise.
struct TrainingAvailabilityRequest {
    std::string requestId;
    std::string module;
};
std::optional<TrainingAvailabilityRequest> ReadTrainingAvailabilityRequest(
    std::string_view payload, runtime::Status* refusal = nullptr);

// "training-usage-ack": a JSON object whose first "id" is a string (any length, empty too) and
// whose first "revision" is an integral number above 0; nothing otherwise.
struct TrainingUsageAck {
    std::string id;
    std::int64_t revision = 0;
};
std::optional<TrainingUsageAck> ReadTrainingUsageAck(std::string_view payload,
                                                     runtime::Status* refusal = nullptr);

// "training-usage-account-boundary": a JSON object whose first "enabled" is true or false; the
// first "accountScope" counts only as a string. Nothing when "enabled" is not a boolean, or when
// it is true without a string scope; the scope is empty when absent.
struct TrainingUsageAccountBoundary {
    bool enabled = false;
    std::string accountScope;
};
std::optional<TrainingUsageAccountBoundary> ReadTrainingUsageAccountBoundary(
    std::string_view payload, runtime::Status* refusal = nullptr);

// "training-hotkey-action", always read: each text empty when its member is missing, null or not
// a valid string; shortcutId 0 when missing, null or not an integer.
struct TrainingHotkeyAction {
    std::string action;
    std::string shortcut;
    std::string source;
    std::int64_t shortcutId = 0;
};
TrainingHotkeyAction ReadTrainingHotkeyAction(std::string_view payload);

// "execute-client-command", always answered. `requestId` is the member's text when it is a
// string (empty otherwise); the request is well formed only when it is non-empty and "command"
// is a non-empty string too (read only then).
struct ClientCommandRequest {
    std::string requestId;
    std::string command;
    bool wellFormed = false;
};
ClientCommandRequest ReadClientCommandRequest(std::string_view payload,
                                              runtime::Status* refusal = nullptr);

// What the reply to a client command says. No command is ever run: only the round-trip marker
// (bridge/client_command_probe.h) succeeds, every other well-formed command is refused.
enum class ClientCommandOutcome : std::uint8_t {
    kMalformed = 0,
    kRoundTripVerified = 1,
    kNotRun = 2,
};
// Without a payload the request is malformed.
ClientCommandOutcome DecideClientCommand(bool has_payload, const ClientCommandRequest& request);
// "Native execute-client-command request is malformed.", "Native GameFrame round trip
// verified." or "Native execute-client-command handler is not migrated yet.".
std::string_view ClientCommandOutcomeMessage(ClientCommandOutcome outcome) noexcept;

// "set-locale": the "locale" member when it is a non-empty string, as received (not normalized).
std::optional<std::string> ReadLocaleRequest(std::string_view payload,
                                             runtime::Status* refusal = nullptr);

// "set-log-level": the "level" member when it is a string, empty too.
std::optional<std::string> ReadLogLevelRequest(std::string_view payload,
                                               runtime::Status* refusal = nullptr);
// Exactly "debug" turns debug logging on and exactly "info" off; every other text is not a level.
std::optional<bool> DebugLoggingForLevel(std::string_view level) noexcept;

// {"requestId":...,"module":...,"state":...,"available":...,"code":...,"message":...,
// "diagnostic":...,"mapGeneration":N} without white space; available is true exactly when the
// state is ready.
std::string WriteTrainingAvailabilityJson(std::string_view request_id, std::string_view module,
                                          const training::TrainingAvailability& availability);

// {"requestId":...,"success":true|false,"message":...} without white space.
std::string WriteClientCommandExecutedJson(std::string_view request_id, bool success,
                                           std::string_view message);

}  // namespace vorelix::plugin::link
