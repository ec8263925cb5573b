#pragma once
// The official replays' rows (pack/rows/replays.txt) and the movement each row describes: the
// build's replay generator reads the table, checks it against the two replay catalogues and
// writes each row's document, gzip'd, at its catalogue path for the pack tool.
//
// A row is one line of white-space separated words ('#' starts a comment line):
//   MODULE MAP NAME SPEED WEAPON MARKER X,Y,Z X,Y,Z [X,Y,Z ...]
// MODULE "spray" or "sniper"; SPEED in units per second (1 to 250, the walking speed);
// WEAPON a designer name; MARKER "-" or "AIM/ATTACK" (the Sniper AI marker's frame indices); two
// to eight waypoints.
// The movement is a pawn walked by the game's walking rule (movement::WalkMove, 64 ticks a
// second), so that a bot given the frames' commands moves as the frames do: frame N holds the
// pawn's position and velocity as its tick begins and the command that moves it to frame N+1's.
// It starts at rest on the first waypoint and stays at that height (the floor is flat; the other
// waypoints' heights are not used). Each command heads for the next waypoint at SPEED, looking
// along its way with a slight sway (its forward and left move turned against the view), a tick
// that would pass a waypoint reaching just it; for the last waypoint it lets go once friction
// would carry the pawn the rest of the way, so the walk comes to rest within one tick's step of
// it (a Sniper row lets go at its marker's aim frame at the latest: the bot aims for itself from
// there, and the move of a command is turned by the view). Then it stands 32 frames, and at least
// until 128 frames are recorded; the walk must come to rest within 640 frames. Pure functions; any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "content/scenario/replay_catalogs.h"

namespace vorelix::content {

inline constexpr std::size_t kReplayRowMinFrames = 128;
inline constexpr std::size_t kReplayRowMaxFrames = 640;

struct ReplayRowMarker {
    std::int32_t aimFrame = 0;
    std::int32_t attackFrame = 0;
};

struct ReplayRow {
    std::size_t line = 0;  // in the table, from 1
    std::string module;    // "spray" or "sniper"
    std::string map;
    std::string name;
    float speed = 0.0F;
    std::string weapon;
    std::optional<ReplayRowMarker> marker;
    std::vector<training::BotReplayVector> waypoints;
};

// Reads every row of `text`; false with "line N: " and a sentence at the first bad row.
bool ParseReplayRowTable(std::string_view text, std::vector<ReplayRow>& rows, std::string& error);

// The number of frames the row's movement records, or 0 when its walk does not come to rest
// within 640 frames.
std::size_t ReplayRowFrameCount(const ReplayRow& row);

// The row's recording: map and name from the row, one frame per tick with positions, view
// angles, velocities, buttons, the weapon, input history and subtick moves. The row must have
// passed ParseReplayRowTable (which checks its frame count and marker).
training::BotReplayRecording BuildReplayRowRecording(const ReplayRow& row);

// The catalogue row (of the row's module) the row fills, or null.
const OfficialReplayEntry* FindReplayRowEntry(const ReplayRow& row);

// Every row fills one catalogue row of its module, and every catalogue row of both catalogues
// has exactly one row; false with a sentence naming the first row or entry that does not.
bool CheckReplayRowsAgainstCatalogues(const std::vector<ReplayRow>& rows, std::string& error);

}  // namespace vorelix::content
