// Any bytes as a replay document, read under the replay file store's options and under the Nades
// loader's: a refusal leaves no frames, no marker and one sentence (not empty, no line break);
// an accepted document holds 2 to 19,200 frames, a kept marker names two of them, and the
// recording written again and read under the same options gives the same recording.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"

namespace {

using vorelix::training::BotReplayParseOptions;
using vorelix::training::BotReplayRecording;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Check(const vorelix::json::JsonValue& root, const BotReplayParseOptions& options) {
    BotReplayRecording recording;
    recording.frames.resize(1);  // stale content the reader must drop
    std::string error = "stale";
    if (!vorelix::training::ParseBotReplayRecordingJson(root, options, recording, error)) {
        Require(recording.frames.empty() && !recording.sniperAi);
        Require(!error.empty() && error != "stale" && error.find('\n') == std::string::npos);
        return;
    }
    Require(error.empty());
    Require(recording.frames.size() >= vorelix::training::kBotReplayMinFrames &&
            recording.frames.size() <= vorelix::training::kBotReplayMaxFrames);
    Require(!recording.map.empty());
    if (recording.sniperAi) {
        const auto& marker = *recording.sniperAi;
        Require(marker.source.has_value());
        Require(marker.aimReleaseFrame >= 0 &&
                marker.aimReleaseFrame <= marker.attackReleaseFrame &&
                static_cast<std::size_t>(marker.attackReleaseFrame) < recording.frames.size());
    }
    // The reader yields only finite floats, so the writer writes every value as it stands.
    const std::string text = vorelix::training::BotReplayRecordingToJson(
        recording, options.expectedModule.empty() ? "sniper" : options.expectedModule);
    vorelix::json::JsonValue again;
    Require(vorelix::json::JsonValue::Parse(text, again, error));
    BotReplayRecording reread;
    Require(vorelix::training::ParseBotReplayRecordingJson(again, options, reread, error));
    Require(reread == recording);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vorelix::json::JsonValue root;
    std::string error;
    if (!vorelix::json::JsonValue::Parse(text, root, error)) {
        return 0;
    }
    BotReplayParseOptions store;
    store.defaultPlayerName = "replay";
    store.allowMissingTickRate = true;
    Check(root, store);
    BotReplayParseOptions nades;
    nades.defaultPlayerName = "replay";
    nades.expectedModule = "nades";
    nades.requireFrameCount = true;
    nades.requireCreatedAtUnixMs = true;
    Check(root, nades);
    return 0;
}
