/*
 * Builds the ids and JSON payloads of the replay requests. Both writers append to the caller's
 * string without clearing it, and neither checks the name, so IsAcceptedReplayName has to be asked
 * beforehand.
 */
#include "nades/tools/replay_requests.h"

#include <string>

#include "json/json_writer.h"

namespace vorelix::nades {
namespace {

// The enclosing quotes are added here, outside the escaping, which would otherwise turn them into
// text.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

}  // namespace

// Kind "save", session 7 and counter 3 give "native-nades-replay-save-7-3".
std::string MakeReplayRequestId(std::string_view kind, std::uint64_t session,
                                std::uint64_t counter) {
    std::string id("native-nades-replay-");
    id.append(kind);
    id.push_back('-');
    id.append(std::to_string(session));
    id.push_back('-');
    id.append(std::to_string(counter));
    return id;
}

bool IsAcceptedReplayName(std::string_view name) {
    return content::IsSafeSceneName(name);
}

void WriteReplaySaveRequest(std::string& out, std::string_view request_id,
                            const std::optional<std::string>& name, bool clean_tail,
                            const training::BotReplayRecording& recording) {
    out.append("{\"requestId\":");
    AppendQuoted(out, request_id);
    out.append(",\"name\":");
    if (name.has_value()) {
        AppendQuoted(out, *name);
    } else {
        // Written without quotes, so no name stays distinct from an empty one.
        out.append("null");
    }
    out.append(",\"map\":");
    AppendQuoted(out, recording.map);
    out.append(clean_tail ? ",\"cleanTail\":true" : ",\"cleanTail\":false");
    out.append(",\"recording\":");
    // Nested as a JSON value in place, not as quoted text.
    training::WriteBotReplayRecordingJson(out, recording, "nades");
    out.push_back('}');
}

void WriteReplayLoadRequest(std::string& out, std::string_view request_id, std::string_view name,
                            std::string_view map, bool cloud_asset) {
    out.append("{\"requestId\":");
    AppendQuoted(out, request_id);
    out.append(",\"name\":");
    AppendQuoted(out, name);
    out.append(",\"map\":");
    AppendQuoted(out, map);
    if (cloud_asset) {
        out.append(",\"cloudAsset\":true");
    }
    out.push_back('}');
}

}  // namespace vorelix::nades
