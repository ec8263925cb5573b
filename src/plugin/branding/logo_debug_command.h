#pragma once
// The billboard authoring chat lines (".logo_mark", ".logo_x+16", ".logo output", ...): which
// action a line asks for. Letter case is ignored throughout; blanks are the bytes up to 0x20.
//
// The line loses its blanks at both ends and one leading '!', '.' or '/'. Its first word is the
// command word, the rest (trimmed) its arguments. The first rule that applies decides:
// - output: "lgout", "lg_out", "logoout", "logo_out", "lgoutput", "lg_output", "logooutput" or
//   "logo_output", or "lg"/"logo" followed by "output" or "out";
// - nudge: an axis and a signed number, glued to the command word (".logo_x+16", ".lg_yaw-90",
//   ".logox+16") or as words after "logo"/"lg" (".lg x +16", ".logo z+8"). The axis is 'x', 'y',
//   'z', or "yaw"/'a' for yaw; the number is one plain decimal word (digits, an optional point, an
//   optional exponent), above 0 and at most 4096; a blank may follow the sign; nothing may follow
//   the number;
// - mark: "logo_mark", "logomark", or "logo" alone;
// - clear: "logo_clear", "logoclear", or "logo"/"lg" followed by "clear".
// Anything else (".lg" alone, ".logo mark", ".logo_x16", ".logo_x+16 extra") is not one of them.
//
// Pure; any thread.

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

// The largest nudge a line may ask for, in units or degrees.
inline constexpr float kMaxLogoNudge = 4096.0f;

// `text`: the chat line as the command service hands it (already trimmed).
LogoDebugCommand ParseLogoDebugLine(std::string_view text) noexcept;

}  // namespace vorelix::plugin::branding
