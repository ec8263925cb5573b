#pragma once
// The chat sentences the replay parts share: the recorder, the save and load exchange, the
// playback start and the shortcuts. One key names one sentence; a shorter wording of the same
// refusal has its own key.

#include "nades/core/nades_messages.h"

namespace vorelix::nades::replay_text {

inline constexpr NadesReplyText kRecordUsage = {
    "nades.chat.replayUsage",
    "[Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] [name], "
    ".replay [name], .replay stop."};
inline constexpr NadesReplyText kPlaybackUsage = {"nades.chat.replayPlaybackUsage",
                                                  "[Nades] Usage: .replay [name], .replay stop."};
inline constexpr NadesReplyText kNoRecording = {
    "nades.chat.replayNoRecording",
    "[Nades] No saved recording yet. Use .record start and .record end first."};
inline constexpr NadesReplyText kNoRecordingShort = {"nades.chat.replayNoRecordingShort",
                                                     "[Nades] No saved recording yet."};
inline constexpr NadesReplyText kPlaybackActive = {
    "nades.chat.replayPlaybackActive",
    "[Nades] Replay is already active. Type .replay stop to stop it."};
inline constexpr NadesReplyText kPlaybackActiveShort = {"nades.chat.replayPlaybackActiveShort",
                                                        "[Nades] Replay is already active."};
inline constexpr NadesReplyText kRecordingMustEnd = {
    "nades.chat.replayRecordingMustEnd",
    "[Nades] Finish or cancel the current recording before replaying."};
inline constexpr NadesReplyText kMustBeAlive = {"nades.chat.mustBeAlive",
                                                "[Nades] You must be alive in-game first."};

}  // namespace vorelix::nades::replay_text
