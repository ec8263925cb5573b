/*
 * Defines the message names of both directions as constants and gathers them in two arrays,
 * kInbound and kOutbound. The order of kInbound is a rule and not a matter of style:
 * FollowsInboundCatalogue walks it once, front to back, alongside a handler table and rejects a
 * table whose rows run in another order. The texts themselves travel in the messages, so changing
 * one changes what the other side has to recognise.
 */
#pragma once
// The catalogue of desktop-link message names. Names are compared byte for byte.

#include <array>
#include <string_view>

namespace vorelix::bridge::envelope_name {

// Received from the desktop application, in the order in which the dispatcher tests them.
inline constexpr std::string_view kGetTrainingAvailability = "get-training-availability";
// Begins with the whole of the outbound "training-usage"; since complete names are compared, the
// shared beginning never makes the two match.
inline constexpr std::string_view kTrainingUsageAck = "training-usage-ack";
inline constexpr std::string_view kTrainingUsageAccountBoundary = "training-usage-account-boundary";
inline constexpr std::string_view kStartTraining = "start-training";
// Index 4 in kInbound, one after "start-training". A table with this row first moves the check on
// to index 5, where "start-training" can no longer be found, and so fails.
inline constexpr std::string_view kStopTraining = "stop-training";
// Each inbound name ending in "-response" has an outbound one with the same stem ending in
// "-request". Envelope identifiers cannot pair the two, as they need not be unique.
inline constexpr std::string_view kNadesProBookmarkResponse = "nades-pro-bookmark-response";
inline constexpr std::string_view kNadesCoordinateCaptureConfig = "nades-coordinate-capture-config";
inline constexpr std::string_view kNadesCoordinateCaptureSaveResponse =
    "nades-coordinate-capture-save-response";
inline constexpr std::string_view kNadesDataResponse = "nades-data-response";
inline constexpr std::string_view kNadesReplaySaveResponse = "nades-replay-save-response";
inline constexpr std::string_view kNadesDebugExportResponse = "nades-debug-export-response";
inline constexpr std::string_view kNadesReplayLoadResponse = "nades-replay-load-response";
inline constexpr std::string_view kSceneEditorAuthoringResponse = "scene-editor-authoring-response";
inline constexpr std::string_view kSceneEditorHotkeys = "scene-editor-hotkeys";
inline constexpr std::string_view kTrainingHotkeyAction = "training-hotkey-action";
inline constexpr std::string_view kSetLocale = "set-locale";
inline constexpr std::string_view kSetLogLevel = "set-log-level";
// Despite the name no command is run: the message serves the round trip described in
// client_command_probe.h.
inline constexpr std::string_view kExecuteClientCommand = "execute-client-command";

// The count follows the list: a new name is one line here (and its row in the plug-in's table).
inline constexpr auto kInbound = std::to_array<std::string_view>({
    kGetTrainingAvailability,
    kTrainingUsageAck,
    kTrainingUsageAccountBoundary,
    kStartTraining,
    kStopTraining,
    kNadesProBookmarkResponse,
    kNadesCoordinateCaptureConfig,
    kNadesCoordinateCaptureSaveResponse,
    kNadesDataResponse,
    kNadesReplaySaveResponse,
    kNadesDebugExportResponse,
    kNadesReplayLoadResponse,
    kSceneEditorAuthoringResponse,
    kSceneEditorHotkeys,
    kTrainingHotkeyAction,
    kSetLocale,
    kSetLogLevel,
    kExecuteClientCommand,
});

// Sent to the desktop application. The first three belong to the link itself and never pass
// through the outbound queue; "training-usage" is the only droppable one.
inline constexpr std::string_view kPluginConnected = "plugin-connected";
inline constexpr std::string_view kHeartbeat = "heartbeat";
inline constexpr std::string_view kPluginDisconnected = "plugin-disconnected";
// From here on the names go through PluginBridge::Send, which refuses an empty name but does not
// look others up in kOutbound. Using the constants keeps a misspelt name out of a message.
inline constexpr std::string_view kTrainingAvailability = "training-availability";
inline constexpr std::string_view kClientCommandExecuted = "client-command-executed";
inline constexpr std::string_view kTrainingStarted = "training-started";
inline constexpr std::string_view kTrainingCompleted = "training-completed";
inline constexpr std::string_view kTrainingProgress = "training-progress";
inline constexpr std::string_view kTrainingError = "training-error";
// Send does not derive this from the name: the caller passes the droppable flag.
inline constexpr std::string_view kTrainingUsage = "training-usage";
inline constexpr std::string_view kNadesDataRequest = "nades-data-request";
inline constexpr std::string_view kNadesProBookmarkRequest = "nades-pro-bookmark-request";
inline constexpr std::string_view kNadesCoordinateCaptureSaveRequest =
    "nades-coordinate-capture-save-request";
inline constexpr std::string_view kNadesDebugExportRequest = "nades-debug-export-request";
inline constexpr std::string_view kNadesReplaySaveRequest = "nades-replay-save-request";
inline constexpr std::string_view kNadesReplayLoadRequest = "nades-replay-load-request";
inline constexpr std::string_view kSceneEditorAuthoringRequest = "scene-editor-authoring-request";

// The size is written by hand, unlike that of kInbound. A name added to the list needs a larger
// count to compile, while a count that is too large leaves empty names at the end.
inline constexpr std::array<std::string_view, 17> kOutbound = {
    kPluginConnected,
    kHeartbeat,
    kPluginDisconnected,
    kTrainingAvailability,
    kClientCommandExecuted,
    kTrainingStarted,
    kTrainingCompleted,
    kTrainingProgress,
    kTrainingError,
    kTrainingUsage,
    kNadesDataRequest,
    kNadesProBookmarkRequest,
    kNadesCoordinateCaptureSaveRequest,
    kNadesDebugExportRequest,
    kNadesReplaySaveRequest,
    kNadesReplayLoadRequest,
    kSceneEditorAuthoringRequest,
};

}  // namespace vorelix::bridge::envelope_name
