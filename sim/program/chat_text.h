#pragma once
// ChatText: chat and HUD text as vorelix_sim prints it for a person: the game's one-byte chat
// colour controls by name ("\x04" as "{green}", named as the plug-in's colour tags name them,
// the first name of each byte), everything else in the console-safe form (EscapedText), other
// control bytes escaped as there. Pure; any thread.

#include <string>
#include <string_view>

namespace vorelix::sim::program {

std::string ChatText(std::string_view text);

// The name of a chat colour control byte ("green" for 0x04), or empty for any other byte.
std::string_view ChatColourName(char byte) noexcept;

}  // namespace vorelix::sim::program
