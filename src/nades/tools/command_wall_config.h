#pragma once
// The command walls of the Nades maps: billboards listing the chat commands, placed at spots an
// author writes down as the text of the game's getpos command. The packed document
// "scripts/ai/_v/10/nades/command-walls.json" is {"maps": [{"map": NAME, "getpos": [POSE, ...]},
// ...]}; the reader returns the placements of one map, and the wall output turns placements back
// into a map entry an author pastes into the document.
//
// A pose text is cut at ';' into segments, each trimmed of space, tab, CR and LF. A segment that
// begins with "setpos" or "setang" (any letter case) and then a space, a tab or its end is read:
// setpos by its first three numbers (x, y, z), setang by its first two (pitch, then yaw; the
// pitch is not used); what follows them is ignored. A number is one whole token: an optional '-',
// digits with an optional fraction and exponent, or "inf", "infinity" or "nan" in any case; no
// '+', nothing out of the float range. A later segment with the same keyword replaces the earlier
// outcome, a failed read included. A pose with both keywords read gives the placement
// (x, y, z - 44, yaw + 90), the yaw kept in [-180, 180]; a non-finite yaw, or a pose without
// both, gives nothing and is skipped without an error.
//
// Only the map entries up to the first that matches the map are checked (an object with a
// non-empty "map" text); the matching one must hold an array "getpos" of non-empty texts, and
// entries after it are not looked at. Every failure is one English sentence in the error text;
// the status form also names the field it concerns: empty for the document itself, "maps",
// "maps[2]", "maps[2].map", "maps[0].getpos" or "maps[0].getpos[3]".
//
// Pure apart from the store's read; any thread. The bytes read from the pack are zero-filled
// before they are freed, on every path. Only running out of memory throws (std::bad_alloc).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/nades_math.h"
#include "runtime/status.h"

namespace vorelix::content {
class PackedContentStore;
}

namespace vorelix::nades {

// One wall spot: its base point in world units and the direction, in degrees within
// [-180, 180], along which its text runs.
struct CommandWallPlacement {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    float yaw = 0.0F;
};

inline constexpr std::string_view kCommandWallContentPath =
    "scripts/ai/_v/10/nades/command-walls.json";

class CommandWallConfig {
  public:
    // The placements of `map_name` in document order. Clears the outputs first. False with the
    // error and no placements when the document cannot be read or breaks a rule; true with
    // `found` false when no entry names the map; true with `found` set and the entry's usable
    // poses (perhaps none) otherwise. An entry names the map when the names are equal ignoring
    // ASCII case, or their NormalizeCommandWallMapName forms are.
    static runtime::Status Load(const content::PackedContentStore* store, std::string_view map_name,
                                std::vector<CommandWallPlacement>& placements, bool& found);
    // As above, with the sentence alone in `error` (emptied on success).
    static bool Load(const content::PackedContentStore* store, std::string_view map_name,
                     std::vector<CommandWallPlacement>& placements, bool& found,
                     std::string& error);
};

// The placement one pose text gives by the grammar above, or none.
std::optional<CommandWallPlacement> ParseWallPose(std::string_view pose) noexcept;

// The Nades canonical map name (training/drills/map_names.h) after its last '/' or '\'
// (the whole name when there is none or it is the last character).
std::string NormalizeCommandWallMapName(std::string_view map_name);

// All four fields finite, and x, y and z each within 10000000 in magnitude.
bool IsValidWallPlacement(const CommandWallPlacement& placement) noexcept;

// `value` printed as "%.6f" prints it in the "C" locale; empty when that is not 1 to 47
// characters long.
std::string FormatFixed6(float value);

// The pose of a placement: "setpos X Y Z;setang 0.000000 YAW 0.000000" with z + 44 and
// yaw - 90 kept in [-180, 180], each number by FormatFixed6. A non-finite yaw is printed as it
// is, as a non-finite coordinate is.
std::string FormatWallPose(const CommandWallPlacement& placement);

// `text` escaped for a JSON string literal (json/json_writer.h): tab, LF, CR, the quote and the
// backslash as \t \n \r \" \\, the other control bytes as JSON writes them, every other byte as
// it is. The wall output is pasted back into the JSON document, so it stays valid JSON.
std::string EscapeWallOutputText(std::string_view text);

// One map entry of the "maps" array, line by line: "{", the map line with `map_name` escaped
// and written as given, the "getpos" line, one escaped pose per placement with a ',' after all
// but the last, "  ]" and "}".
std::vector<std::string> BuildWallOutputLines(std::string_view map_name,
                                              std::span<const CommandWallPlacement> placements);

}  // namespace vorelix::nades
