#pragma once
// The position chat command's texts: the ".gp"/".getpos" matcher and the pose line. Pure;
// any thread.

#include <optional>
#include <string>
#include <string_view>

#include "players/player_view.h"

namespace vorelix::plugin {

// `text` with every byte of value 32 or less dropped at both ends is exactly ".gp" or
// ".getpos", in any ASCII letter case. Another prefix, a missing dot or any argument does not
// match.
bool IsGetPosCommand(std::string_view text) noexcept;

// "setpos X Y Z;setang PITCH YAW ROLL", each value "%.6f" of the float widened to double; none
// when the text does not fit 159 bytes.
std::optional<std::string> FormatPlayerPose(const players::PlayerVector& position,
                                            const players::PlayerVector& angles);

}  // namespace vorelix::plugin
