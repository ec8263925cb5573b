#pragma once
// The Prefire cycle HUD: the centre text the training player sees while a practice runs.
//
//   line 1: "<practice>  <completed>/<targets>", or once the practice is completed (and a
//           Localizer is there) "preaim.hud.practiceCompleted" with {0} the practice, {1} and {2}
//           the counts;
//   U+2029 (paragraph separator);
//   line 2: the training mode label, a blank, the player rule label ("D2 +25", "D4 +100",
//           "D5 +500" fixed, D0, D1 and D3 translated), "  AI" and the Bot AI label, "  Bot" and
//           the bot weapon's name (or "common.random"), and "  Next 0.5s" when the completed
//           practice advances by itself.
// Keys are looked up in the locale through the Localizer; without one the key itself shows.
// Pure; lets std::bad_alloc pass.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::preaim {

inline constexpr std::string_view kPreAimHudLineBreak = "\xE2\x80\xA9";

struct PreAimCycleHudView {
    std::string_view practiceName;
    std::uint64_t completed = 0;
    std::uint64_t targets = 0;
    bool practiceCompleted = false;
    bool autoPractice = false;
    std::int64_t trainingMode = 0;
    std::int64_t playerRule = 2;
    std::int64_t botAiDifficulty = 1;
    std::int64_t botWeapon = 0;
    std::string_view locale = "en";
};

std::string FormatPreAimCycleHud(const PreAimCycleHudView& view, i18n::Localizer* localizer);

}  // namespace vorelix::preaim
