// The game-thread half of the desktop link: received envelopes, dispatched through the
// plug-in's table of handlers, the small rows (locale, log level, the client-command probe),
// the module messages' one row handler (the module host delivers them to the modules' own
// rows), and the link's transitions. The training rows are in
// vorelix_plugin_training_messages.cpp.

#include <optional>
#include <string>

#include "bridge/client_command_probe.h"
#include "bridge/envelope_handlers.h"
#include "bridge/envelope_names.h"
#include "bridge/plugin_bridge.h"
#include "i18n/normalize_locale.h"
#include "plugin/host/host_api.h"
#include "plugin/link/inbound_payloads.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

namespace names = bridge::envelope_name;

// The messages the plug-in handles, in the catalogue's order, one row each. A catalogue name
// without its row leaves an empty row at the end, which FollowsInboundCatalogue refuses.
constexpr VorelixPlugin::EnvelopeHandlerTable VorelixPlugin::kEnvelopeHandlers = {{
    {names::kGetTrainingAvailability, &VorelixPlugin::HandleTrainingAvailabilityMessage},
    {names::kTrainingUsageAck, &VorelixPlugin::HandleTrainingUsageAckMessage},
    {names::kTrainingUsageAccountBoundary,
     &VorelixPlugin::HandleTrainingUsageAccountBoundaryMessage},
    {names::kStartTraining, &VorelixPlugin::HandleStartTrainingMessage},
    {names::kStopTraining, &VorelixPlugin::HandleStopTrainingMessage},
    {names::kNadesProBookmarkResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kNadesCoordinateCaptureConfig, &VorelixPlugin::HandleCoordinateCaptureConfigMessage},
    {names::kNadesCoordinateCaptureSaveResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kNadesDataResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kNadesReplaySaveResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kNadesDebugExportResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kNadesReplayLoadResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kSceneEditorAuthoringResponse, &VorelixPlugin::DeliverModuleMessage},
    {names::kSceneEditorHotkeys, &VorelixPlugin::DeliverModuleMessage},
    {names::kTrainingHotkeyAction, &VorelixPlugin::HandleTrainingHotkeyActionMessage},
    {names::kSetLocale, &VorelixPlugin::HandleSetLocaleMessage},
    {names::kSetLogLevel, &VorelixPlugin::HandleSetLogLevelMessage},
    {names::kExecuteClientCommand, &VorelixPlugin::HandleExecuteClientCommandMessage},
}};

// One message received from the desktop application, parsed by the link's receive thread:
// a malformed one is reported with its error text, an envelope goes to the handler of its
// name's row in kEnvelopeHandlers, and a name without a row is reported as not migrated.
void VorelixPlugin::HandleBridgeEnvelope(const bridge::InboundEnvelope& received) {
    gameThread_.Check("VorelixPlugin");
    static_assert(bridge::FollowsInboundCatalogue<VorelixPlugin>(kEnvelopeHandlers));
    // Reported in its turn among the others, although the receive thread found the fault.
    if (!received.parsed) {
        host::Print("[VORELIX] plugin-bridge rejected malformed Envelope: %s\n",
                    received.error.c_str());
        return;
    }
    if (const auto* row =
            bridge::FindEnvelopeHandler<VorelixPlugin>(kEnvelopeHandlers, received.envelope.name)) {
        (this->*row->handle)(received.envelope);
        return;
    }
    // The name comes from outside: it must not end the line or forge one of its own.
    const std::string name = runtime::ConsoleSafeText(received.envelope.name);
    host::Print("[VORELIX] plugin-bridge message is not migrated yet: %s\n", name.c_str());
}

// A module's message, delivered through the module host to the module's own row; the
// line the row answers is printed.
void VorelixPlugin::DeliverModuleMessage(const bridge::Envelope& envelope) {
    // The module's row decides; a name no module row takes is dropped without a line.
    const std::string line = training_.modules.DeliverMessage(envelope);
    if (!line.empty()) {
        host::Print("[VORELIX] %s\n", line.c_str());
    }
}

// The link's connection count kept, then delivered as a module message.
void VorelixPlugin::HandleCoordinateCaptureConfigMessage(const bridge::Envelope& envelope) {
    if (envelope.hasPayload) {
        // A new connection resets the Nades module's coordinate capture before the config
        // applies; the count is kept now so that the state report and this row agree on what
        // was seen.
        const std::uint64_t connections = bridge_.GetLink().connections;
        if (connections != linkReport_.lastSeenConnections) {
            linkReport_.lastSeenConnections = connections;
            training_.modules.ResetNadesCoordinateCapture();
        }
    }
    DeliverModuleMessage(envelope);
}

void VorelixPlugin::HandleTrainingHotkeyActionMessage(const bridge::Envelope& envelope) {
    if (!envelope.hasPayload) {
        host::Print("[VORELIX] plugin-bridge training-hotkey-action missing payload.\n");
        return;
    }
    HandleTrainingHotkeyAction(envelope.payload);
}

void VorelixPlugin::HandleSetLocaleMessage(const bridge::Envelope& envelope) {
    const std::optional<std::string> locale =
        envelope.hasPayload ? link::ReadLocaleRequest(envelope.payload) : std::nullopt;
    if (!locale) {
        host::Print("[VORELIX] plugin-bridge set-locale rejected: missing or invalid locale.\n");
        return;
    }
    const std::string normalized = i18n::NormalizeLocale(*locale);
    if (normalized.empty()) {
        const std::string received = runtime::ConsoleSafeText(*locale);
        host::Print("[VORELIX] plugin-bridge set-locale rejected: invalid locale=%s\n",
                    received.c_str());
        return;
    }
    training_.coordinator.SetLocale(normalized);
    trainingMenuHub_.RefreshInput("set-locale");
    // Normalized, the locale holds only ASCII letters, digits and "-"; safe-ing it is a second
    // guard.
    const std::string shown = runtime::ConsoleSafeText(normalized);
    host::Print("[VORELIX] plugin locale updated: locale=%s\n", shown.c_str());
}

void VorelixPlugin::HandleSetLogLevelMessage(const bridge::Envelope& envelope) {
    const std::optional<std::string> level =
        envelope.hasPayload ? link::ReadLogLevelRequest(envelope.payload) : std::nullopt;
    if (!level) {
        host::Print("[VORELIX] plugin-bridge set-log-level rejected: missing or invalid level.\n");
        return;
    }
    const std::optional<bool> debug = link::DebugLoggingForLevel(*level);
    const std::string shown = runtime::ConsoleSafeText(*level);
    if (!debug) {
        host::Print("[VORELIX] plugin-bridge set-log-level rejected: unsupported level=%s\n",
                    shown.c_str());
        return;
    }
    // The switch the configuration's developerDiagnostics set at start-up: "info" silences the
    // debug lines that it turned on.
    training_.modules.DeveloperDiagnostics().enabled = *debug;
    host::Print("[VORELIX] plugin log level updated: level=%s\n", shown.c_str());
}

void VorelixPlugin::HandleExecuteClientCommandMessage(const bridge::Envelope& envelope) {
    // A probe of the link, never a way to run a command: no text received here reaches the
    // engine's command buffer.
    const link::ClientCommandRequest request =
        envelope.hasPayload ? link::ReadClientCommandRequest(envelope.payload)
                            : link::ClientCommandRequest{};
    const link::ClientCommandOutcome outcome =
        link::DecideClientCommand(envelope.hasPayload, request);
    const bool verified = outcome == link::ClientCommandOutcome::kRoundTripVerified;
    const std::string reply = link::WriteClientCommandExecutedJson(
        request.requestId, verified, link::ClientCommandOutcomeMessage(outcome));
    std::string error;
    if (!bridge_.Send(names::kClientCommandExecuted, reply, false, error)) {
        const std::string shown = runtime::ConsoleSafeText(error);
        host::Print("[VORELIX] plugin-bridge could not queue client-command-executed: %s\n",
                    shown.c_str());
        return;
    }
    if (verified) {
        host::Print(
            "[VORELIX] plugin-bridge round trip verified: desktop application (C#) -> plug-in "
            "game frame -> desktop application.\n");
        return;
    }
    host::Print(
        "[VORELIX] plugin-bridge execute-client-command request was handled on GameFrame and "
        "rejected safely (migration pending).\n");
}

// Prints a transition line when the link's state, stage, error or counts changed since the
// last line. Every 16th frame.
void VorelixPlugin::ReportBridgeState() {
    // Read before the status, so that a change made while the status is copied is read again.
    const std::uint64_t changes = bridge_.StatusChanges();
    if (linkReport_.readAtChange == changes) {
        // While the link is down the Nades module's coordinate capture is reset at every report:
        // a configuration still queued from before the drop must not turn it on again.
        if (linkReport_.linkDown) {
            training_.modules.ResetNadesCoordinateCapture();
        }
        return;
    }
    linkReport_.readAtChange = changes;
    const bridge::BridgeStatus status = bridge_.GetStatus();
    linkReport_.linkDown = status.state != bridge::BridgeState::kConnected;
    // While the link is down, and after every reconnection, the Nades module's coordinate
    // capture is reset.
    if (linkReport_.linkDown || status.connections != linkReport_.lastSeenConnections) {
        linkReport_.lastSeenConnections = status.connections;
        training_.modules.ResetNadesCoordinateCapture();
    }
    BridgeReport& last = linkReport_.last;
    if (status.state == last.state && status.stage == last.stage &&
        status.windowsError == last.windowsError && status.attempts == last.attempts &&
        status.connections == last.connections) {
        return;
    }
    last = {status.state, status.stage, status.windowsError, status.attempts, status.connections};
    const std::string_view state = bridge::BridgeStateName(status.state);
    // Both arms are views: a mixed conditional would make a std::string copy that dies with
    // this statement, and the line would print its freed bytes.
    const std::string_view stage =
        status.stage.empty() ? std::string_view("none") : std::string_view(status.stage);
    host::Print(
        "[VORELIX] plugin-bridge transition state=%.*s stage=%.*s windowsError=%u attempts=%llu "
        "connections=%llu\n",
        static_cast<int>(state.size()), state.data(), static_cast<int>(stage.size()), stage.data(),
        static_cast<unsigned>(status.windowsError),
        static_cast<unsigned long long>(status.attempts),
        static_cast<unsigned long long>(status.connections));
}

}  // namespace vorelix::plugin
