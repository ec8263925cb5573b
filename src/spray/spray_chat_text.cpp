/*
 * Maps a Bot AI level or a flow state name to a localization key with an English fallback, and
 * turns that row into text for a locale. The two string functions first ask the matching row
 * lookup and then hand its key and fallback to the localizer, so the choice of row does not depend
 * on the language.
 */
#include "spray/spray_chat_text.h"

#include <array>

#include "i18n/text_placeholders.h"
#include "runtime/text_trim.h"

namespace vorelix::spray {
namespace {

// The Bot AI levels' names, shared with the other modules' difficulty words.
constexpr std::array<SprayLocalizedText, 4> kSprayChatBotAiLevels = {{
    {"common.botAi.easy", "Easy"},
    {"common.botAi.standard", "Standard"},
    {"common.botAi.hard", "Hard"},
    {"common.botAi.expert", "Expert"},
}};

struct SprayChatFlowRow {
    std::string_view name;
    SprayLocalizedText text;
};

// A flow state without a row here is shown as idle, because the lookup ends in that text.
constexpr std::array<SprayChatFlowRow, 5> kSprayChatFlowLabels = {{
    {"Preparing", kFlowPreparingText},
    {"Ready", kFlowReadyText},
    {"Countdown", kFlowCountdownText},
    {"WaveActive", kFlowWaveActiveText},
    {"RestartScheduled", kFlowRestartScheduledText},
}};

}  // namespace

SprayLocalizedText SprayBotAiLevelText(std::int64_t level) noexcept {
    // The cast turns a negative level into a huge index, -1 into 2^64 - 1, so one comparison
    // rejects both ends of the range.
    const auto index = static_cast<std::uint64_t>(level);
    return index < kSprayChatBotAiLevels.size() ? kSprayChatBotAiLevels[index]
                                                : kSprayChatBotAiLevels[1];
}

SprayLocalizedText SprayFlowStateText(std::string_view flowStateName) noexcept {
    for (const SprayChatFlowRow& row : kSprayChatFlowLabels) {
        if (runtime::EqualsIgnoreCase(flowStateName, row.name)) {
            return row.text;
        }
    }
    return kFlowIdleText;
}

std::string SprayBotAiLevelName(i18n::Localizer& localizer, std::string_view locale,
                                std::int64_t level) noexcept {
    const SprayLocalizedText text = SprayBotAiLevelText(level);
    return i18n::TranslateOrFallback(&localizer, locale, text.key, text.fallback);
}

std::string SprayFlowStateLabel(i18n::Localizer& localizer, std::string_view locale,
                                std::string_view flowStateName) noexcept {
    const SprayLocalizedText text = SprayFlowStateText(flowStateName);
    return i18n::TranslateOrFallback(&localizer, locale, text.key, text.fallback);
}

}  // namespace vorelix::spray
