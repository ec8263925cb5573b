#pragma once
// The desk's command language, read from a script file or standard input, one command a line:
//
//   send <text>              send <text> as one text message
//   binary <text>            send <text> as one binary message
//   huge <bytes> [fragment]  send one text message of <bytes> bytes in fragments
//   close [status] [reason]  close the connection (status 1000 by default)
//   stop-reading             stop reading the connection
//   refuse <status>          refuse later upgrades with <status>; "refuse 0" accepts again
//   stall on|off             stall later connections (accept, never answer)
//   wait-connected [n]       wait until n upgrades (default 1) were accepted in all
//   wait-messages <n>        wait until n text messages were received in all
//   autoack on|off           answer each received "training-usage" envelope with its
//                            "training-usage-ack" (on the desk's thread, as the desktop
//                            application does), or stop answering
//   nades-data FILE          answer each later "nades-data-request" envelope with a
//                            "nades-data-response" whose payload is {"success":true, the
//                            request's members, "data": the lineup document FILE}
//   nades-data fail yes|no TEXT
//                            answer each with {"success":false,"retryable":true|false,
//                            "message":TEXT, the request's members}
//   nades-data silent        answer none (the start state)
//   nades-debug saved PATH   answer each later "nades-debug-export-request" envelope with a
//                            "nades-debug-export-response" whose payload is {"success":true,
//                            the request's "requestId","path":PATH}
//   nades-debug fail TEXT    answer each with {"success":false, the request's "requestId",
//                            "message":TEXT}
//   nades-debug silent       answer none; once any nades-debug command ran, each request's
//                            arrival is printed: "[desk] nades-debug-export-request
//                            requestId=ID sample=yes|no" (ID "-" when it has none; sample: its
//                            document is a "vorelix.nades-debug-sample" document)
//   nades-capture saved      answer each later "nades-coordinate-capture-save-request" envelope
//                            with a "nades-coordinate-capture-save-response" whose payload is
//                            {"success":true, the request's "requestId","captureId",
//                            "positionId","generation","updatedAt": the desk's wall clock as
//                            "YYYY-MM-DDTHH:MM:SS.mmmZ"}
//   nades-capture fail TEXT  answer each with {"success":false, the request's members,
//                            "message":TEXT}
//   nades-capture silent     answer none; once any nades-capture command ran, each request's
//                            arrival is printed: "[desk] nades-coordinate-capture-save-request
//                            requestId=ID positionId=ID generation=N"
//   nades-bookmark ok        answer each later "nades-pro-bookmark-request" envelope with a
//                            "nades-pro-bookmark-response" whose payload is {"success":true,
//                            the request's "requestId","positionId","mapGeneration",
//                            "sessionGeneration","bookmarked": true for the action "favorite",
//                            false for "unfavorite"}
//   nades-bookmark fail ERROR
//                            answer each with {"success":false, the request's members,
//                            "error":ERROR}
//   nades-bookmark silent    answer none; once any nades-bookmark command ran, each request's
//                            arrival is printed: "[desk] nades-pro-bookmark-request
//                            requestId=ID positionId=ID action=ACTION"
//   nades-replays keep       answer each later "nades-replay-save-request" envelope by keeping
//                            its "recording" document, byte for byte, in memory under its
//                            "name" ("recording" when it has none; a later save of the name
//                            replaces it) and answering a "nades-replay-save-response"
//                            {"success":true, the request's "requestId","name" and "path" both
//                            "replays/NAME.json","sizeBytes": the document's size}; and each
//                            "nades-replay-load-request" with a "nades-replay-load-response"
//                            {"success":true, the request's "requestId","name","recording": the
//                            document kept under that name}, or {"success":false,..,"message":
//                            "no recording named NAME"} for a name not kept
//   nades-replays fail TEXT  answer each with {"success":false, the request's "requestId",
//                            "name","message":TEXT}
//   nades-replays silent     answer none; once any nades-replays command ran, each request's
//                            arrival is printed: "[desk] nades-replay-save-request requestId=ID
//                            name=NAME map=MAP cleanTail=yes|no module=MODULE tickRate=N
//                            bytes=N" (the document's members and size) or "[desk]
//                            nades-replay-load-request requestId=ID name=NAME map=MAP
//                            cloudAsset=yes|no"; each nades-replays command starts with no
//                            recording kept
//                            (in the arrival lines "-" stands for a member the request lacks)
//   nades-replays add NAME FILE
//                            keep the recording document FILE of the desk's replays folder,
//                            sim/desk/nades/replays/ (a plain file name, one JSON object, read
//                            and compacted when the command runs), under NAME (replacing one
//                            kept under it), beside what the last keep or add kept, and answer
//                            as keep from then on; a name or file that cannot be used fails the
//                            line and the previous answer stays. pro-smoke-1.json there: 128
//                            frames of "ProPlayer" walking forward on de_dust2 and throwing a
//                            smoke at the end
//   answer-authoring [OPERATION] [MEMBER...]
//                            answer the newest "scene-editor-authoring-request" the desk
//                            received (the newest of OPERATION when named) with a
//                            "scene-editor-authoring-response" {the request's "requestId",
//                            "operation","module","map" and "dataset" (those it has), then the
//                            rest of the line as written}, e.g. answer-authoring
//                            "success":true,"scenes":[]; fails when no such request arrived or
//                            the members do not complete a JSON object
//   quit                     stop
//
// and one command for each message of the desktop application, each sending one envelope with
// the uuid "desk-N" (see desk_messages.h for their arguments and payloads): start-training,
// stop-training, get-training-availability, training-usage-ack,
// training-usage-account-boundary, set-locale, set-log-level, training-hotkey-action,
// execute-client-command and scene-editor-hotkeys.
//
// The automatic answers run side by side: autoack, nades-data, nades-debug, nades-capture,
// nades-bookmark and nades-replays each keep their own until changed, whichever DeskScript changes
// them. The request's members put in a lineup data answer are its string "requestId", "map",
// "source" and "matchMapId" and its whole-number "round", those it has (desk_messages.h). FILE is a
// plain file name in the desk's folder of lineup documents, sim/desk/nades/, read when the command
// runs; a name with a path separator or "..", a missing file or one that is not a JSON object fails
// the line and the previous answer stays. Each document there is the "data" object of an answer:
// {"clusters":[...],"summary":{...}}, as nades/tools/nades_data_codec.h reads it (de_dust2.json:
// four official lineup spots with seven lineups; de_dust2-capture.json: one official smoke lineup
// with a UUID id at the spot of "d2-a-smoke"; de_dust2-pro.json: one professional smoke lineup,
// "pro-1", at the same spot; empty.json: none).
//
// Blank lines and lines beginning with '#' are skipped. Problems are reported on the
// diagnostics stream, prefixed "desk: ", and the line's outcome is kFailed.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "sim/desk/desk_server.h"

namespace vorelix::sim::desk {

class DeskScript {
  public:
    enum class Outcome { kContinue, kQuit, kFailed };

    DeskScript(DeskServer& server, std::ostream& diagnostics,
               std::chrono::milliseconds wait_limit = std::chrono::minutes(5));

    Outcome Run(std::string_view line);

  private:
    DeskServer& server_;
    std::ostream& diagnostics_;
    std::chrono::milliseconds waitLimit_;
};

// The desk's folder of lineup documents, sim/desk/nades/ in the source tree.
std::filesystem::path NadesDataFolder();

// The lineup document `file_name` from NadesDataFolder(), compacted for an answer
// (CompactNadesDataDocument). False with a sentence in `error` when the name is not a plain file
// name, or the file cannot be read or is not a JSON object.
bool ReadNadesDataFile(std::string_view file_name, std::string& document, std::string& error);

// The desk's folder of replay documents, sim/desk/nades/replays/ in the source tree, and one of
// its documents read as ReadNadesDataFile reads a lineup document.
std::filesystem::path NadesReplaysFolder();
bool ReadNadesReplayFile(std::string_view file_name, std::string& document, std::string& error);

}  // namespace vorelix::sim::desk
