#pragma once
// The words the ".spray" status and difficulty replies put in their lines: the Bot AI level's
// name and the flow state's label, each a localization key with its English fallback. The rows
// are here; the names are TranslateOrFallback of them (the locale's text, else the fallback).
// Pure; any thread (the Localizer locks itself). Nothing throws: when memory runs out a name is
// empty.

#include <cstdint>
#include <string>
#include <string_view>

#include "spray/spray_keys.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::spray {

// The level's row: 0 "common.botAi.easy" "Easy", 1 "common.botAi.standard" "Standard", 2
// "common.botAi.hard" "Hard", 3 "common.botAi.expert" "Expert"; any other level (a negative one
// included) counts as 1.
SprayLocalizedText SprayBotAiLevelText(std::int64_t level) noexcept;

// The row of a flow state's name (SprayFlowStateName), compared ignoring ASCII case:
// "Preparing", "Ready", "Countdown", "WaveActive", "RestartScheduled" their "spray.flow." rows;
// any other name (such as "Idle") "common.status.idle" "idle".
SprayLocalizedText SprayFlowStateText(std::string_view flowStateName) noexcept;

std::string SprayBotAiLevelName(i18n::Localizer& localizer, std::string_view locale,
                                std::int64_t level) noexcept;
std::string SprayFlowStateLabel(i18n::Localizer& localizer, std::string_view locale,
                                std::string_view flowStateName) noexcept;

}  // namespace vorelix::spray
