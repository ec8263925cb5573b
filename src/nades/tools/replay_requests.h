#pragma once
// The Nades module's replay requests to the desktop application: the request ids, the name rule
// a replay name must pass before it is sent, and the two payloads, "nades-replay-save-request"
// and "nades-replay-load-request".
//
// The payloads are compact JSON with their members in a fixed order; every text is escaped by
// json::AppendJsonEscaped. Pure functions; any thread. Only running out of memory throws
// (std::bad_alloc).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/local_scene_store.h"
#include "content/replay/bot_replay_recording.h"

namespace vorelix::nades {

// The longest replay name sent, in bytes.
inline constexpr std::size_t kReplayNameMaxBytes = content::kSafeSceneNameMaxLength;

// "native-nades-replay-" + kind + "-" + session + "-" + counter, the numbers in decimal.
std::string MakeReplayRequestId(std::string_view kind, std::uint64_t session,
                                std::uint64_t counter);

// Whether `name` may name a file of the desktop's: the project's one rule for names that reach
// a disk, as local scenes and replays follow it (content::IsSafeSceneName): 1 to
// kReplayNameMaxBytes ASCII letters, digits, "_" or "-", and no Windows device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9 in any letter case). So no dot, no space, no ending the
// desktop's system would change or open as a device.
bool IsAcceptedReplayName(std::string_view name);

// Appends {"requestId","name" (null when none),"map" (the recording's),"cleanTail","recording"
// (the replay document written for the module "nades")}.
void WriteReplaySaveRequest(std::string& out, std::string_view request_id,
                            const std::optional<std::string>& name, bool clean_tail,
                            const training::BotReplayRecording& recording);

// Appends {"requestId","name","map"} and, only when `cloud_asset` holds, "cloudAsset":true.
void WriteReplayLoadRequest(std::string& out, std::string_view request_id, std::string_view name,
                            std::string_view map, bool cloud_asset);

}  // namespace vorelix::nades
