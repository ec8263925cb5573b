/*
 * Reads a stored replay's text in two stages, JSON syntax and then the recording's fields, and for
 * a local replay adds a check of the map.
 */
#include "content/replay_store_document.h"

#include "json/json_document.h"
#include "runtime/text_trim.h"

namespace vorelix::training {

ReplayDocumentFault ParseStoredReplayDocument(std::string_view text, std::string_view replay_name,
                                              BotReplayRecording& recording, std::string& reason) {
    json::JsonDocument document;
    // The stage that fails decides the fault: kDocument is returned only for text that parsed as
    // JSON.
    if (!document.Parse(text, reason)) {
        return ReplayDocumentFault::kJson;
    }
    BotReplayParseOptions options;
    options.defaultPlayerName = replay_name;
    options.allowMissingTickRate = true;
    if (!ParseBotReplayRecordingJson(document.Root(), options, recording, reason)) {
        return ReplayDocumentFault::kDocument;
    }
    return ReplayDocumentFault::kNone;
}

bool ParseLocalReplayDocument(std::string_view text, std::string_view map,
                              std::string_view replay_name, BotReplayRecording& recording,
                              std::string& reason) {
    if (ParseStoredReplayDocument(text, replay_name, recording, reason) !=
        ReplayDocumentFault::kNone) {
        return false;
    }
    // Checked last, since the map is known only once the recording is read; on a mismatch
    // `recording` stays filled although the result is false.
    if (!runtime::EqualsIgnoreCase(recording.map, map)) {
        reason.assign(kLocalReplayMapMismatch);
        return false;
    }
    reason.clear();
    return true;
}

}  // namespace vorelix::training
