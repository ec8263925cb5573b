// Any bytes as a chat line through the three parsers of the lineup tools' nudges and wall words:
// the whole line as a coordinate nudge, the line and each of its tokens as a wall nudge, and its
// tokens as a wall sub-command. No crash, and what is accepted keeps its promises: an axis of
// its set, a finite delta whose size lies in (0, 4096] with the sign the text gave it, a point
// index of 1..256, a wall index of 1..64 given only to a mark, and nothing ok that was not
// recognised.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/chat_command_tokens.h"
#include "nades/core/nades_chat_syntax.h"
#include "runtime/text_trim.h"

namespace {

namespace n = vorelix::nades;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckNudgeDelta(float delta) {
    const float size = std::fabs(delta);
    Check(std::isfinite(delta) && size > 0.0F && size <= n::kMaxNudgeDelta);
}

// The delta's sign is the text's: the first '+' or '-' after the axis.
void CheckNudgeSign(std::string_view text, float delta) {
    const std::size_t sign = text.find_first_of("+-");
    Check(sign != std::string_view::npos);
    Check((text[sign] == '-') == (delta < 0.0F));
}

void CheckNudgeCommand(std::string_view text) {
    const n::NudgeCommand nudge = n::ParseNudgeCommand(text);
    if (!nudge.valid) {
        return;
    }
    Check(nudge.axis == 'x' || nudge.axis == 'y' || nudge.axis == 'z');
    CheckNudgeDelta(nudge.delta);
    CheckNudgeSign(text, nudge.delta);
    Check(nudge.hasIndex == (nudge.index != 0));
    Check(nudge.index <= n::kMaxChatLineupNumber);
    // The axis is the line's first letter, after white space and one '.'.
    std::string_view line = vorelix::runtime::TrimWhitespace(text);
    if (line.front() == '.') {
        line.remove_prefix(1);
    }
    Check(vorelix::runtime::AsciiLower(line.front()) == nudge.axis);
}

void CheckWallNudge(std::string_view token) {
    const n::WallNudge nudge = n::ParseWallNudge(token);
    if (!nudge.valid) {
        return;
    }
    Check(nudge.axis == 'x' || nudge.axis == 'y' || nudge.axis == 'z' || nudge.axis == 'a');
    CheckNudgeDelta(nudge.delta);
    CheckNudgeSign(token, nudge.delta);
}

void CheckWallSubcommand(const vorelix::commands::ChatCommandTokens& tokens) {
    const n::CommandWallSubcommand wall = n::ParseWallSubcommand(tokens);
    Check(!wall.ok || wall.recognized);
    Check(!wall.hasIndex || (wall.index >= 1 && wall.index <= n::kMaxCommandWallIndex));
    if (wall.ok && wall.hasIndex) {
        Check(wall.kind == n::CommandWallSubcommand::Kind::kMark);
    }
    if (!wall.recognized) {
        Check(!wall.hasIndex);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckNudgeCommand(text);
    CheckWallNudge(text);
    const vorelix::commands::ChatCommandTokens tokens =
        vorelix::commands::ParseChatCommandTokens(text);
    for (std::size_t i = 0; i < tokens.count; ++i) {
        CheckWallNudge(tokens.tokens[i]);
        CheckNudgeCommand(tokens.tokens[i]);
    }
    CheckWallSubcommand(tokens);
    return 0;
}
