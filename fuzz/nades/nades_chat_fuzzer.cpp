// Any bytes as a Nades chat line, classified as the module's chat handler does, and as a menu item
// id selected on any page of a spot of any lineup count. No crash, and every number keeps its
// range: a lineup number is 1..256 and the line's digits, a nudge moves by a finite size in
// (0, 4096] with an index of 1..256, a wall nudge likewise, a wall index is 1..64 and only a
// mark's; a line routes to a step exactly when it is a command; the text after tokens lies inside
// the line and shrinks as more tokens are skipped. A menu id names a lineup only below the spot's
// count, and a page step stays within the pages.
//
// The first two bytes choose whether ".save" counts, the page shown and the lineup count; the
// rest is the line and the id.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "commands/chat_command_tokens.h"
#include "nades/core/nades_chat_syntax.h"
#include "nades/core/nades_menu_route.h"
#include "runtime/text_trim.h"

namespace {

namespace n = vorelix::nades;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

bool NudgeSize(float delta) {
    const float size = std::fabs(delta);
    return std::isfinite(delta) && size > 0.0F && size <= n::kMaxNudgeDelta;
}

void CheckChatLine(std::string_view text, bool save_allowed) {
    const n::NadesChatLine line = n::ClassifyNadesChatLine(text, save_allowed);
    if (line.lineupNumber) {
        Check(*line.lineupNumber >= 1 && *line.lineupNumber <= n::kMaxChatLineupNumber);
        for (const char c : vorelix::runtime::TrimWhitespace(text)) {
            Check(c >= '0' && c <= '9');
        }
    }
    if (line.nudge.valid) {
        Check(line.nudge.axis == 'x' || line.nudge.axis == 'y' || line.nudge.axis == 'z');
        Check(NudgeSize(line.nudge.delta));
        Check(!line.nudge.hasIndex ||
              (line.nudge.index >= 1 && line.nudge.index <= n::kMaxChatLineupNumber));
    }
    if (line.wallNudge.valid) {
        const char axis = line.wallNudge.axis;
        Check(axis == 'x' || axis == 'y' || axis == 'z' || axis == 'a');
        Check(NudgeSize(line.wallNudge.delta));
    }
    if (line.wall.ok) {
        Check(line.wall.recognized);
        Check(!line.wall.hasIndex ||
              (line.wall.kind == n::CommandWallSubcommand::Kind::kMark && line.wall.index >= 1 &&
               line.wall.index <= n::kMaxCommandWallIndex));
    }
    Check(line.dot != n::NadesDotCommand::kSave || save_allowed);
    Check(line.moduleWord <= 1 && line.moduleWord <= line.tokens.count);
    Check(Inside(line.subcommand, text));
    const n::NadesChatRoute route = n::RouteNadesChatLine(line);
    Check((route != n::NadesChatRoute::kNone) == line.IsCommand());
    if (route == n::NadesChatRoute::kModuleWord) {
        static_cast<void>(n::ClassifyNadesSubcommand(line.subcommand));
    }
    const std::span<const std::string_view> words(line.tokens.tokens.data(), line.tokens.count);
    static_cast<void>(n::IsDebugStateChange(words));
    std::size_t previous = text.size();
    for (std::size_t skip = 0; skip <= vorelix::commands::kMaxChatCommandTokens + 1; ++skip) {
        const std::string_view rest = n::ChatRestAfterTokens(text, skip);
        Check(Inside(rest, text));
        Check(rest.size() <= previous);
        previous = rest.size();
    }
}

void CheckMenuId(std::string_view id, n::NadesMenuPage shown, std::uint64_t item_count) {
    const n::NadesMenuRoute route = n::ParseNadesMenuRoute(id, shown, item_count);
    Check(Inside(route.argument, id));
    if (route.kind == n::NadesMenuRouteKind::kItem) {
        Check(route.item < item_count);
    }
    for (const std::uint64_t page : {std::uint64_t{0}, item_count, item_count / 2}) {
        const std::uint64_t lowered = n::ClampLineupPage(page, item_count);
        Check(lowered <= page);
        for (const bool forward : {false, true}) {
            if (const std::optional<std::uint64_t> next =
                    n::StepLineupPage(lowered, item_count, forward)) {
                Check(n::ClampLineupPage(*next, item_count) == *next);
                Check(forward ? *next == lowered + 1 : *next + 1 == lowered);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool save_allowed = (data[0] & 0x80U) != 0;
    const auto shown = static_cast<n::NadesMenuPage>(data[0] % 8U);
    // Lineup counts around the page sizes and the chat's numbers: 0..255, and 64 more than that.
    const std::uint64_t item_count = data[1] + ((data[0] & 0x40U) != 0 ? 64U : 0U);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    CheckChatLine(text, save_allowed);
    CheckMenuId(text, shown, item_count);
    return 0;
}
