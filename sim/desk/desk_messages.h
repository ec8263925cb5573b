#pragma once
// The desktop application's messages as the desk writes them: one envelope text a command
// (bridge::Envelope::Serialize), every text value JSON-escaped, and the acknowledgement the
// desktop application sends for each usage record it receives.
//
// The commands and their payloads (arguments are blank-separated words):
//
//   start-training MODULE MAP [MEMBER...]   {"module":..,"map":..} and each MEMBER as written
//                                           (e.g. "round":3), comma-separated, after them
//   stop-training                           no payload
//   get-training-availability MODULE [REQUEST_ID]
//                                           {"requestId":..,"module":..}; the request id is
//                                           the envelope's uuid unless given
//   training-usage-ack ID REVISION          {"id":..,"revision":REVISION}, REVISION as written
//   training-usage-account-boundary on SCOPE|off
//                                           {"enabled":true,"accountScope":..} or
//                                           {"enabled":false}
//   set-locale LOCALE                       {"locale":..}
//   set-log-level LEVEL                     {"level":..}
//   training-hotkey-action ACTION           {"action":..,"source":"desk"}
//   execute-client-command probe|COMMAND    {"requestId":uuid,"command":..}; probe sends the
//                                           round-trip marker, COMMAND is the rest of the line
//   scene-editor-hotkeys PAYLOAD            PAYLOAD, the rest of the line, as written (it is
//                                           not checked, so that a malformed one can be sent)
//
// The automatic answers (BuildUsageAck, BuildNadesDataResponse, BuildNadesDebugExportResponse,
// BuildNadesCaptureSaveResponse, BuildNadesBookmarkResponse, BuildNadesReplaySaveResponse,
// BuildNadesReplayLoadResponse) are built the same way.
//
// Pure functions; `next_uuid` is called once, and only for a message that is built.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorelix::sim::desk {

using UuidSource = std::function<std::string()>;

enum class DeskMessageResult { kNotAMessage, kBadArguments, kBuilt };

// Builds the envelope of the message command `command` from `arguments` (the rest of the line)
// into `envelope`. kNotAMessage when `command` names no message, kBadArguments (with a sentence
// in `error`) when the arguments do not fit it; `envelope` is written only for kBuilt.
DeskMessageResult BuildDeskMessage(std::string_view command, std::string_view arguments,
                                   const UuidSource& next_uuid, std::string& envelope,
                                   std::string& error);

// The "training-usage-ack" envelope for `received` when it is a "training-usage" envelope whose
// payload has a string "id" and a whole, positive "revision"; nothing for any other text.
std::optional<std::string> BuildUsageAck(std::string_view received, const UuidSource& next_uuid);

// How the desk answers lineup data requests.
struct NadesDataAnswer {
    enum class Mode : std::uint8_t {
        kSilent,  // no answer
        kData,    // {"success":true,...,"data":`data`}
        kFail,    // {"success":false,"retryable":`retryable`,"message":`message`,...}
    };
    Mode mode = Mode::kSilent;
    std::string data;  // kData: one compact JSON object (CompactNadesDataDocument)
    bool retryable = false;
    std::string message;
};

// The "nades-data-response" envelope for `received` when it is a "nades-data-request" envelope
// and `answer` is not silent; nothing for any other text. The request's string "requestId",
// "map", "source" and "matchMapId" and its whole-number "round" are put in after "success" (and
// the refusal's members), in that order; a member the request lacks, or holds with another type,
// is left out.
std::optional<std::string> BuildNadesDataResponse(std::string_view received,
                                                  const NadesDataAnswer& answer,
                                                  const UuidSource& next_uuid);

// How the desk answers debug sample exports.
struct NadesDebugAnswer {
    enum class Mode : std::uint8_t {
        kSilent,  // no answer
        kSaved,   // {"success":true,"requestId":..,"path":`text`}
        kFail,    // {"success":false,"requestId":..,"message":`text`}
    };
    Mode mode = Mode::kSilent;
    std::string text;
};

// What a "nades-debug-export-request" brought: its string "requestId" (none when it has none,
// or one of another type) and whether its "document" member is an object whose "format" is
// "vorelix.nades-debug-sample".
struct NadesDebugExportRequest {
    std::optional<std::string> requestId;
    bool sampleDocument = false;
};

// The request in `received` when it is a "nades-debug-export-request" envelope (one without a
// readable payload object brings nothing); nothing for any other text.
std::optional<NadesDebugExportRequest> ReadNadesDebugExportRequest(std::string_view received);

// The "nades-debug-export-response" envelope answering `request` as `answer` says, its request
// id echoed after "success" (left out when the request had none); nothing when `answer` is
// silent.
std::optional<std::string> BuildNadesDebugExportResponse(const NadesDebugExportRequest& request,
                                                         const NadesDebugAnswer& answer,
                                                         const UuidSource& next_uuid);

// How the desk answers coordinate save requests.
struct NadesCaptureAnswer {
    enum class Mode : std::uint8_t {
        kSilent,  // no answer
        kSaved,   // {"success":true,..,"updatedAt":the desk's clock as a UTC stamp}
        kFail,    // {"success":false,..,"message":`message`}
    };
    Mode mode = Mode::kSilent;
    std::string message;
};

// What a "nades-coordinate-capture-save-request" brought: its string "requestId", "captureId"
// and "positionId" and its whole-number "generation" (each none when missing or of another type).
struct NadesCaptureSaveRequest {
    std::optional<std::string> requestId;
    std::optional<std::string> captureId;
    std::optional<std::string> positionId;
    std::optional<std::int64_t> generation;
};

// The request in `received` when it is a "nades-coordinate-capture-save-request" envelope (one
// without a readable payload object brings nothing); nothing for any other text.
std::optional<NadesCaptureSaveRequest> ReadNadesCaptureSaveRequest(std::string_view received);

// The "nades-coordinate-capture-save-response" envelope answering `request` as `answer` says:
// {"success":..,"requestId":..,"captureId":..,"positionId":..,"generation":N} (each member the
// request lacks left out), then "updatedAt":`updated_at` or "message":TEXT; nothing when
// `answer` is silent.
std::optional<std::string> BuildNadesCaptureSaveResponse(const NadesCaptureSaveRequest& request,
                                                         const NadesCaptureAnswer& answer,
                                                         std::string_view updated_at,
                                                         const UuidSource& next_uuid);

// `unix_ms` as the desktop writes a lineup revision: "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string FormatRevisionStamp(std::int64_t unix_ms);

// How the desk answers professional bookmark requests.
struct NadesBookmarkAnswer {
    enum class Mode : std::uint8_t {
        kSilent,  // no answer
        kOk,      // {"success":true,..,"bookmarked":true for "favorite", false for "unfavorite"}
        kFail,    // {"success":false,..,"error":`error`}
    };
    Mode mode = Mode::kSilent;
    std::string error;
};

// What a "nades-pro-bookmark-request" brought: its string "requestId", "positionId" and
// "action" and its whole-number "mapGeneration" and "sessionGeneration".
struct NadesBookmarkRequest {
    std::optional<std::string> requestId;
    std::optional<std::string> positionId;
    std::optional<std::string> action;
    std::optional<std::int64_t> mapGeneration;
    std::optional<std::int64_t> sessionGeneration;
};

std::optional<NadesBookmarkRequest> ReadNadesBookmarkRequest(std::string_view received);

// The "nades-pro-bookmark-response" envelope answering `request` as `answer` says:
// {"success":..,"requestId":..,"positionId":..,"mapGeneration":N,"sessionGeneration":N} (each
// member the request lacks left out), then "bookmarked" (left out for an action other than
// "favorite" and "unfavorite") or "error":ERROR; nothing when `answer` is silent.
std::optional<std::string> BuildNadesBookmarkResponse(const NadesBookmarkRequest& request,
                                                      const NadesBookmarkAnswer& answer,
                                                      const UuidSource& next_uuid);

// How the desk answers replay saves and loads.
struct NadesReplaysAnswer {
    enum class Mode : std::uint8_t {
        kSilent,  // no answer
        kKeep,    // saves are kept by name, loads answered from what was kept
        kFail,    // {"success":false,..,"message":`message`}
    };
    Mode mode = Mode::kSilent;
    std::string message;
};

// What a "nades-replay-save-request" or "nades-replay-load-request" brought: its string
// "requestId", "name" and "map" (each none when missing or of another type), its "cleanTail"
// (save) or "cloudAsset" (load) when true, and for a save the raw text of its "recording" member
// when that is an object, with the document's string "module" and whole-number "tickRate".
struct NadesReplayRequest {
    enum class Kind : std::uint8_t { kSave, kLoad };
    Kind kind = Kind::kSave;
    std::optional<std::string> requestId;
    std::optional<std::string> name;
    std::optional<std::string> map;
    bool cleanTail = false;
    bool cloudAsset = false;
    std::optional<std::string> recording;  // as the request wrote it, byte for byte
    std::optional<std::string> module;
    std::optional<std::int64_t> tickRate;
};

// The request in `received` when it is a replay save or load request envelope (one without a
// readable payload object brings nothing but its kind); nothing for any other text.
std::optional<NadesReplayRequest> ReadNadesReplayRequest(std::string_view received);

// The name a kept save is stored under: the request's name, "recording" when it has none.
std::string NadesReplayStoredName(const NadesReplayRequest& request);

// The "nades-replay-save-response" envelope answering the save `request` as `answer` says:
// {"success":..,"requestId":..} (left out when the request had none), then when kept
// "name" and "path" both "replays/NAME.json" (NAME from NadesReplayStoredName) and "sizeBytes"
// the recording's size in bytes; when failed the request's "name" and "message":TEXT. A kept
// save without a recording object fails with "the request carries no recording". Nothing when
// `answer` is silent.
std::optional<std::string> BuildNadesReplaySaveResponse(const NadesReplayRequest& request,
                                                        const NadesReplaysAnswer& answer,
                                                        const UuidSource& next_uuid);

// The "nades-replay-load-response" envelope answering the load `request` as `answer` says:
// {"success":..,"requestId":..,"name":..} (each left out when the request lacks it), then when
// kept and `stored` (the document kept under the request's name) is given "recording": that
// document as it was saved; otherwise "message": "no recording named NAME" when kept, TEXT when
// failed. Nothing when `answer` is silent.
std::optional<std::string> BuildNadesReplayLoadResponse(const NadesReplayRequest& request,
                                                        const NadesReplaysAnswer& answer,
                                                        const std::string* stored,
                                                        const UuidSource& next_uuid);

// What a "scene-editor-authoring-request" brought: its string "requestId", "operation", "module",
// "map" and "dataset" (each none when missing or of another type).
struct SceneAuthoringRequest {
    std::optional<std::string> requestId;
    std::optional<std::string> operation;
    std::optional<std::string> module;
    std::optional<std::string> map;
    std::optional<std::string> dataset;
};

// The request in `received` when it is a "scene-editor-authoring-request" envelope (one without a
// readable payload object brings nothing); nothing for any other text.
std::optional<SceneAuthoringRequest> ReadSceneAuthoringRequest(std::string_view received);

// The "scene-editor-authoring-response" envelope answering `request`: {"requestId":..,
// "operation":..,"module":..,"map":..,"dataset":..} (each member the request lacks left out), then
// `members` as written (e.g. "success":true,"scenes":[]). Nothing, with a sentence in `error`,
// when the members do not complete one JSON object.
std::optional<std::string> BuildSceneAuthoringResponse(const SceneAuthoringRequest& request,
                                                       std::string_view members,
                                                       const UuidSource& next_uuid,
                                                       std::string& error);

// The lineup document `text` as one answer's "data" value: it must be one JSON object, and is
// written without a byte order mark and without the white space between tokens. False with a
// sentence in `error` otherwise.
bool CompactNadesDataDocument(std::string_view text, std::string& document, std::string& error);

}  // namespace vorelix::sim::desk
