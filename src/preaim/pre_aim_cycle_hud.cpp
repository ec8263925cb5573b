/*
 * Builds the HUD text from a view in one pass, appending the pieces in the order they are shown.
 * Small helpers turn the view's numbers into localisation keys or fixed texts, and the formatter
 * looks the keys up and joins the results. Numbers outside the known values fall back to a default
 * label and do not fail.
 */
#include "preaim/pre_aim_cycle_hud.h"

#include <array>

#include "i18n/localizer.h"
#include "preaim/preaim_bot_weapon_table.h"

namespace vorelix::preaim {
namespace {

std::string TranslateHudKey(i18n::Localizer* localizer, std::string_view locale,
                            std::string_view key) {
    return localizer != nullptr ? localizer->Translate(locale, key) : std::string(key);
}

// An empty result means the rule has no key, and the formatter then takes FixedPlayerRuleText. A
// new rule must be added to one of the two: rule 7, known to neither, shows as "D2 +25".
std::string_view PlayerRuleKey(std::int64_t rule) noexcept {
    switch (rule) {
        case 0:
            return "preaim.hud.playerRule.d0";
        case 1:
            return "preaim.hud.playerRule.d1";
        case 3:
            return "preaim.hud.playerRule.d3";
        default:
            return {};
    }
}

std::string_view FixedPlayerRuleText(std::int64_t rule) noexcept {
    switch (rule) {
        case 4:
            return "D4 +100";
        case 5:
            return "D5 +500";
        default:
            return "D2 +25";
    }
}

// Clamps before indexing, so the cast never sees a negative number: -1 gives easy, 1 standard and
// 7 expert.
std::string_view BotAiKey(std::int64_t difficulty) noexcept {
    static constexpr std::array<std::string_view, 4> kKeys = {
        "common.botAi.easy", "common.botAi.standard", "common.botAi.hard", "common.botAi.expert"};
    if (difficulty <= 0) {
        return kKeys[0];
    }
    return difficulty >= 3 ? kKeys[3] : kKeys[static_cast<std::size_t>(difficulty)];
}

}  // namespace

std::string FormatPreAimCycleHud(const PreAimCycleHudView& view, i18n::Localizer* localizer) {
    const std::string completed = std::to_string(view.completed);
    const std::string targets = std::to_string(view.targets);
    std::string text;
    // Without a Localizer the plain count line is used even for a completed practice, since the
    // bare key would lose the name and counts.
    if (view.practiceCompleted && localizer != nullptr) {
        // The array holds views, so the two number strings must stay alive as locals until Format
        // returns.
        const std::array<std::string_view, 3> args = {view.practiceName, completed, targets};
        text = localizer->Format(view.locale, "preaim.hud.practiceCompleted", args);
    } else {
        text.append(view.practiceName);
        text.append("  ");
        text.append(completed);
        text.push_back('/');
        text.append(targets);
    }
    text.append(kPreAimHudLineBreak);
    text.append(TranslateHudKey(localizer, view.locale,
                                view.trainingMode == 1 ? "preaim.hud.trainingMode.full"
                                                       : "preaim.hud.trainingMode.random"));
    text.push_back(' ');
    const std::string_view rule_key = PlayerRuleKey(view.playerRule);
    text.append(rule_key.empty() ? std::string(FixedPlayerRuleText(view.playerRule))
                                 : TranslateHudKey(localizer, view.locale, rule_key));
    text.append("  AI");
    text.append(TranslateHudKey(localizer, view.locale, BotAiKey(view.botAiDifficulty)));
    text.append("  Bot");
    // A weapon number without a table row gives null and shows as random.
    if (const PreAimBotWeapon* weapon = PreAimBotWeaponTable::Row(view.botWeapon)) {
        text.append(weapon->name);
    } else {
        text.append(TranslateHudKey(localizer, view.locale, "common.random"));
    }
    if (view.practiceCompleted && view.autoPractice) {
        text.append("  Next 0.5s");
    }
    return text;
}

}  // namespace vorelix::preaim
