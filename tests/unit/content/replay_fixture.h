#pragma once
// Replay documents made in code for the replay store's and the local replay files' tests: a short
// recording on a given map, as the document text (Gzip, from gzip_member.h, makes it one member).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "unit/content/gzip_member.h"

namespace vorelix::content::testing {

// Three frames walking along x, CT side, named `player`.
inline training::BotReplayRecording TestRecording(std::string_view map,
                                                  std::string_view player = "walker") {
    training::BotReplayRecording recording;
    recording.playerId = 7;
    recording.playerName = player;
    recording.team = 3;
    recording.map = map;
    recording.createdAtUnixMs = 1792426063878;
    for (std::int32_t i = 0; i < 3; ++i) {
        training::BotReplayFrame frame;
        frame.index = i;
        frame.position = {10.0F * static_cast<float>(i), 2.0F, 3.0F};
        frame.viewRotation = {1.0F, 90.0F, 0.0F};
        frame.userCmd.buttons0 = 1;
        frame.activeWeaponDesignerName = "weapon_awp";
        recording.frames.push_back(frame);
    }
    return recording;
}

inline std::string TestDocument(std::string_view map, std::string_view module = "sniper") {
    std::string text;
    training::WriteBotReplayRecordingJson(text, TestRecording(map), module);
    return text;
}

inline std::vector<std::uint8_t> ToBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace vorelix::content::testing
