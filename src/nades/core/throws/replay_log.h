#pragma once
// The console line of a replay event: "[VORELIX] Nades replay CODE: TEXT", the text made safe for
// the console. Any thread; never throws (a text that cannot be copied is left out).

#include <string_view>

namespace vorelix::nades {

void LogReplayEvent(std::string_view code, std::string_view text) noexcept;

}  // namespace vorelix::nades
