// The desktop link's training rows: availability, usage acknowledgements and account boundaries,
// start and stop, and the hotkey actions.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope_names.h"
#include "plugin/host/host_api.h"
#include "plugin/link/inbound_payloads.h"
#include "plugin/link/training_hotkey_route.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"
#include "training/session/start_training_payload.h"

namespace vorelix::plugin {
namespace {

// Stands in for the parser's error text when that is empty, as it is when the envelope carries no
// payload and Parse never runs.
constexpr std::string_view kMissingStartPayloadMessage = "Missing start-training payload.";
constexpr std::string_view kInvalidStartPayloadCode = "INVALID_START_PAYLOAD";

// The result points into `text` or is the fallback itself, so it holds only while that string
// lives and stays unchanged. Use it within the printing statement and do not store it.
const char* OrText(const std::string& text, const char* fallback) noexcept {
    return text.empty() ? fallback : text.c_str();
}

}  // namespace

// Answers one availability request by asking the coordinator about the named module and sending
// the result back with the request's own id. The reply goes out for every state, while a console
// line is printed for the blocked state only.
void VorelixPlugin::HandleTrainingAvailabilityMessage(const bridge::Envelope& envelope) {
    if (!envelope.hasPayload) {
        return;
    }
    const std::optional<link::TrainingAvailabilityRequest> request =
        link::ReadTrainingAvailabilityRequest(envelope.payload);
    if (!request) {
        return;  // a malformed request gets no reply
    }
    const training::TrainingAvailability availability =
        training_.coordinator.CheckEnvironment(request->module);
    const std::string reply =
        link::WriteTrainingAvailabilityJson(request->requestId, request->module, availability);
    // The module text comes from the request and the diagnostic may contain outside text as well,
    // so both are made console-safe before they are printed. The reply above was built from the
    // unchanged module.
    if (availability.state == training::TrainingAvailabilityState::kBlocked) {
        const std::string module = runtime::ConsoleSafeText(request->module);
        host::Print(
            "[VORELIX] training availability rejected module=%s state=blocked code=%s "
            "mapGeneration=%llu diagnostic=%s\n",
            module.c_str(), availability.code.c_str(),
            static_cast<unsigned long long>(availability.mapGeneration),
            runtime::ConsoleSafeText(availability.diagnostic).c_str());
    }
    // A refused reply is lost silently: the desktop application asks again.
    std::string error;
    // The false is the droppable argument: unlike the usage reports, which pass true, this reply
    // is not offered as one that may be dropped.
    bridge_.Send(bridge::envelope_name::kTrainingAvailability, reply, false, error);
}

// Passes the acknowledged id on together with its revision. A missing or unreadable payload
// changes nothing and leaves no console line.
void VorelixPlugin::HandleTrainingUsageAckMessage(const bridge::Envelope& envelope) {
    if (!envelope.hasPayload) {
        return;
    }
    if (const std::optional<link::TrainingUsageAck> ack =
            link::ReadTrainingUsageAck(envelope.payload)) {
        training_.usage.Acknowledge(ack->id, ack->revision);
    }
}

// Forwards the enabled flag and the account scope in one call, so the usage side never sees one
// without the other. A payload that cannot be read is dropped before that call, and the usage
// state stays as it was.
void VorelixPlugin::HandleTrainingUsageAccountBoundaryMessage(const bridge::Envelope& envelope) {
    if (!envelope.hasPayload) {
        return;
    }
    const std::optional<link::TrainingUsageAccountBoundary> boundary =
        link::ReadTrainingUsageAccountBoundary(envelope.payload);
    if (!boundary) {
        return;
    }
    training_.usage.HandleAccountBoundary(boundary->enabled, boundary->accountScope);
}

// Parses the payload, ends a preview where needed, asks the coordinator to start and only then
// reads its status, so the notice and the console line describe the state after the attempt. A
// payload that fails to parse leaves before the preview or the coordinator is touched.
void VorelixPlugin::HandleStartTrainingMessage(const bridge::Envelope& envelope) {
    training::StartTrainingPayload payload;
    std::string error;
    // The payload flag is tested first, so Parse never runs on an envelope without one. In that
    // case `error` stays empty, and both the published message and the console line use their
    // fallback texts.
    if (!envelope.hasPayload ||
        !training::StartTrainingPayload::Parse(envelope.payload, payload, error)) {
        // A separate string takes the publishing failure because `error` is still in use:
        // PublishError gets a view into it, and the console line afterwards prints it.
        std::string publish_error;
        training_.events.PublishError(
            error.empty() ? kMissingStartPayloadMessage : std::string_view(error),
            kInvalidStartPayloadCode, publish_error);
        host::Print("[VORELIX] Native start-training rejected on GameFrame: %s\n",
                    OrText(error, "missing payload"));
        return;
    }
    // A running scene-editor preview ends here unless the start continues the editor's own work.
    training_.modules.EndScenePreviewForStart(payload);
    const bool started = training_.coordinator.Start(payload, error);
    // Only an accepted start refreshes the menu input. The notices below are told of both
    // outcomes, so a rejected start can still be reported to the player.
    if (started) {
        trainingMenuHub_.RefreshInput("bridge-start-training");
    }
    const training::TrainingCoordinatorStatus status = training_.coordinator.Status();
    trainingNotices_.HandleTrainingStartOutcome(payload, started, status, std::nullopt);
    const std::string_view phase = training::TrainingCoordinatorStateName(status.state);
    // The payload's texts passed its own character checks; the error may quote a module.
    const std::string shown_error = runtime::ConsoleSafeText(error);
    // `phase` is a string_view with no promised terminator, so %.*s takes its size, as an int,
    // ahead of the pointer. The counters are cast to match %llu whatever their own width is.
    host::Print(
        "[VORELIX] Native start-training %s on GameFrame: module=%s map=%s locale=%s "
        "phase=%.*s activeModule=%s sessionGeneration=%llu starts=%llu reconfigures=%llu "
        "failures=%llu error=%s\n",
        started ? "accepted" : "rejected", payload.module.c_str(), payload.map.c_str(),
        payload.locale.c_str(), static_cast<int>(phase.size()), phase.data(),
        OrText(status.currentModule, "none"),
        static_cast<unsigned long long>(status.sessionGeneration),
        static_cast<unsigned long long>(status.starts),
        static_cast<unsigned long long>(status.reconfigures),
        static_cast<unsigned long long>(status.failures), OrText(shown_error, "none"));
}

// Stops the training through the coordinator, then clears the pending notice and resets the menus
// only if that worked. A failed stop leaves both alone, and the console line reports either
// outcome.
void VorelixPlugin::HandleStopTrainingMessage(const bridge::Envelope&) {
    // A running scene-editor preview ends first. The payload is ignored.
    training_.modules.EndScenePreview();
    std::string error;
    const bool stopped = training_.coordinator.StopFromApp(true, error);
    if (stopped) {
        trainingNotices_.ClearPendingNoMapDataNotice();
        trainingMenuHub_.ResetMenus();
    }
    // Read after StopFromApp, so the phase, module and counters printed below are those the stop
    // left behind.
    const training::TrainingCoordinatorStatus& status = training_.coordinator.Status();
    const std::string_view phase = training::TrainingCoordinatorStateName(status.state);
    const std::string shown_error = runtime::ConsoleSafeText(error);
    host::Print(
        "[VORELIX] Native stop-training %s on GameFrame: phase=%.*s activeModule=%s "
        "sessionGeneration=%llu stops=%llu failures=%llu error=%s\n",
        stopped ? "completed" : "failed", static_cast<int>(phase.size()), phase.data(),
        OrText(status.currentModule, "none"),
        static_cast<unsigned long long>(status.sessionGeneration),
        static_cast<unsigned long long>(status.stops),
        static_cast<unsigned long long>(status.failures), OrText(shown_error, "none"));
}

// A "training-hotkey-action" payload: its action runs (the equipment panel's toggle, the
// module host's runner) in the fixed order of precedence, and one line says whether it was
// handled, with the action, shortcut and source in their console-safe form.
void VorelixPlugin::HandleTrainingHotkeyAction(std::string_view payload) {
    // The reader returns plain fields and not an optional, so there is no early exit here. A
    // payload with an empty action still reaches the routing and the console line, where it shows
    // as "none".
    const link::TrainingHotkeyAction fields = link::ReadTrainingHotkeyAction(payload);
    bool handled = false;
    // The current module and the panel's open state are read once, before any case acts, so
    // opening or closing the panel below cannot change the route already chosen.
    switch (link::RouteTrainingHotkeyAction(fields.action,
                                            training_.coordinator.Status().currentModule,
                                            training_.equipmentHud.IsOpen())) {
        case link::TrainingHotkeyRoute::kToggleEquipmentPanel: {
            // Opening only while no scene-editor preview runs; an open panel always closes.
            training::TrainingModuleSet* modules = training_.modules.Modules();
            // A null module set counts as no preview running, so the panel may still open then.
            const bool previewRunning = modules != nullptr && modules->EditorPreviewRunning();
            handled = training_.equipmentHud.Toggle(!previewRunning);
            break;
        }
        case link::TrainingHotkeyRoute::kCloseEquipmentPanelsThenRun:
            // The panel closes before the action runs. `handled` comes from the action alone, so a
            // press that only closed the panel is still printed as ignored.
            training_.equipmentHud.Close("editor-menu", -1);
            handled = training_.modules.RunHotkeyAction(fields.action);
            break;
        case link::TrainingHotkeyRoute::kShowBuyHint:
            handled = trainingNotices_.ShowTrainingBuyHint();
            break;
        case link::TrainingHotkeyRoute::kRunInModuleHost:
            handled = training_.modules.RunHotkeyAction(fields.action);
            break;
        // Both routes leave `handled` false, so the press has no effect beyond its console line.
        // Leaving out a default lets compilers that check enum switches point here when a route is
        // added.
        case link::TrainingHotkeyRoute::kIgnoredWhilePanelOpen:
        case link::TrainingHotkeyRoute::kIgnoredEmpty:
            break;
    }
    // These copies are for display only; the routing and the module host were given the raw
    // action.
    const std::string shown_action = runtime::ConsoleSafeText(fields.action);
    const std::string shown_shortcut = runtime::ConsoleSafeText(fields.shortcut);
    const std::string shown_source = runtime::ConsoleSafeText(fields.source);
    host::Print(
        "[VORELIX] plugin-bridge training-hotkey-action %s: action=%s shortcut=%s "
        "shortcutId=%lld source=%s\n",
        handled ? "handled" : "ignored", OrText(shown_action, "none"),
        OrText(shown_shortcut, "unknown"), static_cast<long long>(fields.shortcutId),
        OrText(shown_source, "unknown"));
}

}  // namespace vorelix::plugin
