#pragma once
// How the replay file store reads a replay document, official or local, and what more it asks of
// a local one. SaveLocalSniperReplay reads a document the same way before it stores anything, so
// that no save leaves a file its load would refuse.
//
// Pure functions; any thread. Refusals are the refusing reader's one English sentence in
// `reason`; they fail otherwise only by std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"

namespace vorelix::training {

inline constexpr std::string_view kLocalReplayMapMismatch =
    "Local replay map does not match the selected map.";

// Which reader refused the document, so each source can word it.
enum class ReplayDocumentFault : std::uint8_t { kNone, kJson, kDocument };

// `text` parsed as JSON, then read with the store's options: `replay_name` names a player the
// document leaves unnamed, a missing tick rate stands for 64, frame count and creation time are
// optional.
ReplayDocumentFault ParseStoredReplayDocument(std::string_view text, std::string_view replay_name,
                                              BotReplayRecording& recording, std::string& reason);

// A local replay's document as its load reads it: as above, and recorded on `map` (ASCII letter
// case aside), else kLocalReplayMapMismatch.
bool ParseLocalReplayDocument(std::string_view text, std::string_view map,
                              std::string_view replay_name, BotReplayRecording& recording,
                              std::string& reason);

}  // namespace vorelix::training
