#pragma once
// The scene editor's recorded replays: what makes a frame idle, the idle tail a recording loses
// before it is saved, the Sniper aim marker found at the run-and-stop of a rifle, and the name
// a saved replay takes (its base and the numbered candidates after it). Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"

namespace vorelix::dev {

// x, y and z each finite and at most `tolerance` in magnitude.
bool IsNearZeroVector(const training::BotReplayVector& vector, float tolerance) noexcept;

// No button word, no move of the command or of the movement services above 0.01 (or not
// finite), no impulse or mouse delta, no attack start, velocities within 0.5, the last movement
// impulses within 0.01 and no sub-tick move. The random seed, the command flags, the consumed
// angle changes and the input history do not count.
bool IsNeutral(const training::BotReplayFrame& frame) noexcept;

// The hypotenuse of the absolute velocity's x and y.
float HorizontalSpeed(const training::BotReplayFrame& frame) noexcept;

// The weapon, cut of bytes up to 0x20 at both ends, is a rifle or a sniper rifle (any letter
// case).
bool IsRifleOrSniperWeapon(const training::BotReplayFrame& frame) noexcept;

// Drops the last frame while more than two remain and the last two are both neutral, stand
// within 0.1 per axis, look within 0.05 (the yaw compared over whole turns; a difference that is
// not finite counts as a change) and hold the same weapon.
void TrimIdleTail(training::BotReplayRecording& recording) noexcept;

// The marker of the last rifle deceleration: from above 100 to at most 100 units a second
// between two frames holding a rifle or sniper rifle, after a run-up (up to 192 frames back,
// ended by a frame without one) that reached 180. The attack is released at the slow frame; the
// aim after the last run-up frame faster than 150 (at the slow frame when there is none). None
// without such an edge.
std::optional<training::BotReplaySniperAiMarker> FindSniperAimMarker(
    const training::BotReplayRecording& recording);

// The source word of an aim marker found by FindSniperAimMarker.
inline constexpr std::string_view kSniperAimMarkerSource = "auto-final-stop";

// A replay file name stays within this many characters before a candidate's number.
inline constexpr std::size_t kReplayNameBaseLimit = 60;
// The base and its numbered forms "_1" to "_999".
inline constexpr std::size_t kReplayNameCandidates = 1000;

// The target id cut so that it and "_" + the stamp in decimal fit kReplayNameBaseLimit, then
// that suffix.
std::string ReplayNameBase(std::string_view targetId, std::int64_t createdAtUnixMs);
// Candidate `number` (0 to kReplayNameCandidates - 1): the base itself for 0, else the base,
// "_" and the number.
std::string ReplayNameCandidate(std::string_view base, std::size_t number);

}  // namespace vorelix::dev
