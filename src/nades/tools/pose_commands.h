#pragma once
// The client-command and console texts of a pose: "setpos" and "setang" with six decimals, as
// the game's own console parses them back, and one coordinate with three.
//
// Pure; any thread. Nothing throws: a text that cannot be built (or allocated) comes back empty.

#include <string>

namespace vorelix::nades {

// "setpos X Y Z" and "setang P Y R" ("%.6f"), two separate client commands. Both must format to
// 1..127 characters (a value as huge as 1e300 does not); only then are both assigned and true
// returned, otherwise both are emptied.
bool FormatPoseClientCommands(float x, float y, float z, float pitch, float yaw, float roll,
                              std::string& setpos, std::string& setang) noexcept;

// "setang P Y R" ("%.6f", any finite or infinite value); "setang 0 0 0" when it cannot be
// formatted.
std::string FormatSetangCommand(float pitch, float yaw, float roll) noexcept;

// One coordinate as "%.3f"; empty when it cannot be formatted.
std::string FormatCoordinate(float value) noexcept;

}  // namespace vorelix::nades
