#pragma once
// The billboard authoring chat lines (".logo_mark", ".logo_x+16", ".logo output", ...): which
// action a line asks for. Pure; any thread.

#include <cstdint>
#include <string_view>

namespace vorelix::plugin::branding {

enum class LogoDebugAction : std::uint8_t {
    kNone,  // not one of the lines: it passes to the next chat handler
    kOutput,
    kNudge,
    kMark,
    kClear,
};

struct LogoDebugCommand {
    LogoDebugAction action = LogoDebugAction::kNone;
    char axis = 0;       // kNudge: 'x', 'y', 'z', or 'a' for yaw
    float delta = 0.0f;  // kNudge: finite, non-zero, at most 4096 in magnitude
};

// `text`: the chat line as the command service hands it (already trimmed).
LogoDebugCommand ParseLogoDebugLine(std::string_view text) noexcept;

}  // namespace vorelix::plugin::branding
