#pragma once
// The round-trip probe of "execute-client-command": the one command text the plug-in answers
// with success, agreed with the desktop application (and the desk stand-in's `probe`). The
// message never runs a command; this text only proves that a message went from the desktop
// application through the plug-in's game frame and back.

#include <string_view>

namespace vorelix::bridge {

inline constexpr std::string_view kRoundTripProbeCommand = "vorelix.native.gameframe-round-trip";

}  // namespace vorelix::bridge
