#include "plugin/branding/logo_debug_command.h"

#include <gtest/gtest.h>

namespace vorelix::plugin::branding {
namespace {

constexpr LogoDebugAction kNone = LogoDebugAction::kNone;
constexpr LogoDebugAction kOutput = LogoDebugAction::kOutput;
constexpr LogoDebugAction kNudge = LogoDebugAction::kNudge;
constexpr LogoDebugAction kMark = LogoDebugAction::kMark;
constexpr LogoDebugAction kClear = LogoDebugAction::kClear;

TEST(LogoDebugCommandTest, ReadsEachLineAsTheFirstRuleThatAppliesDecides) {
    const struct {
        const char* text;
        LogoDebugAction action;
        char axis;
        float delta;
    } cases[] = {
        // The nudge family: glued to the command word, or as words after "logo"/"lg".
        {".logo_x+16", kNudge, 'x', 16.0f},
        {"!LOGO_X+16", kNudge, 'x', 16.0f},
        {"/logox+16", kNudge, 'x', 16.0f},
        {".lg x +16", kNudge, 'x', 16.0f},
        {".lg_y-0.5", kNudge, 'y', -0.5f},
        {".logo z +8", kNudge, 'z', 8.0f},
        {".logo z+8", kNudge, 'z', 8.0f},
        {".logo__x+1", kNudge, 'x', 1.0f},
        {".lgz-2", kNudge, 'z', -2.0f},
        {".logo_yaw-90", kNudge, 'a', -90.0f},
        {".logo_a-45", kNudge, 'a', -45.0f},
        {".logo_yaw-45", kNudge, 'a', -45.0f},
        {".LG YAW +45", kNudge, 'a', 45.0f},
        {"  .logo_x+16  ", kNudge, 'x', 16.0f},
        {". logo_x+16", kNudge, 'x', 16.0f},
        {"logo_x+16", kNudge, 'x', 16.0f},
        // A blank after the sign; a sign that ends the token takes the next word.
        {".lg x + 16", kNudge, 'x', 16.0f},
        {".logo_x+ 16", kNudge, 'x', 16.0f},
        {".logo_x + 16", kNudge, 'x', 16.0f},
        // The bounds, and the decimal forms: point, exponent with and without its sign.
        {".logo_x+4096", kNudge, 'x', 4096.0f},
        {".logo_x-4096", kNudge, 'x', -4096.0f},
        {".logo_x+0.25", kNudge, 'x', 0.25f},
        {".logo_x+.5", kNudge, 'x', 0.5f},
        {".logo_x+5.", kNudge, 'x', 5.0f},
        {".logo_x+1e2", kNudge, 'x', 100.0f},
        {".logo_x+1E+3", kNudge, 'x', 1000.0f},
        {".logo_x+25e-1", kNudge, 'x', 2.5f},
        // Not nudges: no sign, words after the number, out of bounds, a further sign, other
        // forms of a number, no axis or another letter.
        {".logo_x16", kNone, 0, 0.0f},
        {".logo_x+16 extra", kNone, 0, 0.0f},
        {".lg x +16 extra", kNone, 0, 0.0f},
        {".logo_x+4097", kNone, 0, 0.0f},
        {".logo_x+4096.01", kNone, 0, 0.0f},
        {".logo_x+0", kNone, 0, 0.0f},
        {".logo_x-0.0", kNone, 0, 0.0f},
        {".logo_x+1e-60", kNone, 0, 0.0f},
        {".logo_x+1e5", kNone, 0, 0.0f},
        {".logo_x++16", kNone, 0, 0.0f},
        {".logo_x+-16", kNone, 0, 0.0f},
        {".lg x + +16", kNone, 0, 0.0f},
        {".logo_x+1e", kNone, 0, 0.0f},
        {".logo_x+1e+", kNone, 0, 0.0f},
        {".logo_x+1.2.3", kNone, 0, 0.0f},
        {".logo_x+.", kNone, 0, 0.0f},
        {".logo_x+inf", kNone, 0, 0.0f},
        {".logo_x+nan", kNone, 0, 0.0f},
        {".logo_x+0x10", kNone, 0, 0.0f},
        {".logo_x+16f", kNone, 0, 0.0f},
        {".logo_x+", kNone, 0, 0.0f},
        {".lg x", kNone, 0, 0.0f},
        {".lg x +", kNone, 0, 0.0f},
        {".logo_w+16", kNone, 0, 0.0f},
        {".logo_ya+16", kNone, 0, 0.0f},
        {".logo_+16", kNone, 0, 0.0f},
        {"..logo_x+16", kNone, 0, 0.0f},
        {".logos x+16", kNone, 0, 0.0f},
        // Mark, clear and output; further words after clear and output are ignored.
        {".logo", kMark, 0, 0.0f},
        {"!LOGO", kMark, 0, 0.0f},
        {".logo_mark", kMark, 0, 0.0f},
        {".logomark now", kMark, 0, 0.0f},
        {".logo clear", kClear, 0, 0.0f},
        {".lg CLEAR all of it", kClear, 0, 0.0f},
        {".logo_clear", kClear, 0, 0.0f},
        {".logoclear", kClear, 0, 0.0f},
        {".logo out", kOutput, 0, 0.0f},
        {".lg output please", kOutput, 0, 0.0f},
        {".logo_output", kOutput, 0, 0.0f},
        {".LG_OUT", kOutput, 0, 0.0f},
        {".lgout", kOutput, 0, 0.0f},
        {".lgoutput", kOutput, 0, 0.0f},
        {".lg_output", kOutput, 0, 0.0f},
        {".logoout", kOutput, 0, 0.0f},
        {".logo_out", kOutput, 0, 0.0f},
        {".logooutput x+16", kOutput, 0, 0.0f},
        // Not commands: the short form alone, "mark" as a word, other words.
        {".lg", kNone, 0, 0.0f},
        {".logo mark", kNone, 0, 0.0f},
        {".lg mark", kNone, 0, 0.0f},
        {".lg_mark", kNone, 0, 0.0f},
        {".logo_outputs", kNone, 0, 0.0f},
        {".logo_clears", kNone, 0, 0.0f},
        {".menu", kNone, 0, 0.0f},
        {"hello logo", kNone, 0, 0.0f},
        {"", kNone, 0, 0.0f},
        {".", kNone, 0, 0.0f},
    };
    for (const auto& c : cases) {
        const LogoDebugCommand command = ParseLogoDebugLine(c.text);
        EXPECT_EQ(command.action, c.action) << '"' << c.text << '"';
        if (c.action == kNudge) {
            EXPECT_EQ(command.axis, c.axis) << '"' << c.text << '"';
            EXPECT_FLOAT_EQ(command.delta, c.delta) << '"' << c.text << '"';
        }
    }
}

}  // namespace
}  // namespace vorelix::plugin::branding
