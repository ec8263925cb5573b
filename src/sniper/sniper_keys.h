#pragma once
// The player-facing texts of the Sniper module: each a localization key with the English text
// shown when no bundle holds the key. The module names its texts through these rows, and the
// content test holds the four locale bundles to the same list (kSniperLocalizedTexts), so a key
// the module uses cannot be missing from a bundle.
//
// A fallback keeps its numbered placeholders ({0}, {1}) as written; whoever formats the text
// decides whether they are filled (FormatLocalizedTemplate) or shown as they stand
// (FormatLocalizedText).

#include <array>
#include <string_view>

namespace vorelix::sniper {

struct SniperLocalizedText {
    std::string_view key;
    std::string_view fallback;
};

// The names of the Bot AI difficulty levels, shared with the other training modules (the
// bundles' common wording is theirs; the fallbacks are this module's).
inline constexpr SniperLocalizedText kBotAiEasyText{"common.botAi.easy", "easy"};
inline constexpr SniperLocalizedText kBotAiStandardText{"common.botAi.standard", "standard"};
inline constexpr SniperLocalizedText kBotAiHardText{"common.botAi.hard", "hard"};
inline constexpr SniperLocalizedText kBotAiExpertText{"common.botAi.expert", "expert"};

// The entry countdown in the centre: {0} the seconds left; the paragraph separator becomes the
// centre display's line break.
inline constexpr SniperLocalizedText kModuleCountdownText{"sniper.hud.moduleCountdown",
                                                          "Starting Sniper training\u2029{0}"};
// The title of a ready round: {0} the mode name, {1} the scenario label.
inline constexpr SniperLocalizedText kReadyTitleText{"sniper.hud.readyTitle", "{0} - {1}"};
// The mode names of a path (mode byte 1 duel, anything else cross).
inline constexpr SniperLocalizedText kDuelModeText{"sniper.mode.duel", "Duel"};
inline constexpr SniperLocalizedText kCrossModeText{"sniper.mode.cross", "Cross"};
// The duel's start: the second centre line under the round's title, and the desk's progress with
// {0} the scenario label and {1} the target's (path's) name.
inline constexpr SniperLocalizedText kDuelStartedHudText{"sniper.hud.duelStarted",
                                                         "Defeat the target"};
inline constexpr SniperLocalizedText kDuelStartedText{
    "sniper.progress.duelStarted", "[Sniper] Target reached the duel point: {0} / {1}."};
// The chat answer to a difficulty change: {0} the new level.
inline constexpr SniperLocalizedText kBotAiUpdatedText{"sniper.command.botAiUpdated",
                                                       "[Sniper] Difficulty updated to {0}."};
// The results of a round the target got through or outlasted (the detail a failed round
// transition carries).
inline constexpr SniperLocalizedText kTargetPassedText{"sniper.result.targetPassed",
                                                       "The target got through."};
inline constexpr SniperLocalizedText kTargetTimeoutText{"sniper.result.targetTimeout",
                                                        "The target's movement timed out."};
// The chat line of a cross kill: {0} the hit group's name, in red.
inline constexpr SniperLocalizedText kCrossHitGroupText{"sniper.chat.crossHitGroup",
                                                        "[Sniper] Cross kill hit: [red]{0}[/]."};
// The hit groups of a kill, 0 to 8 as the game numbers them, then any other value.
inline constexpr std::array<SniperLocalizedText, 10> kHitGroupTexts{{
    {"sniper.hitGroup.generic", "generic"},
    {"sniper.hitGroup.head", "head"},
    {"sniper.hitGroup.chest", "chest"},
    {"sniper.hitGroup.stomach", "stomach"},
    {"sniper.hitGroup.leftArm", "left arm"},
    {"sniper.hitGroup.rightArm", "right arm"},
    {"sniper.hitGroup.leftLeg", "left leg"},
    {"sniper.hitGroup.rightLeg", "right leg"},
    {"sniper.hitGroup.neck", "neck"},
    {"sniper.hitGroup.unknown", "unknown"},
}};

// The result of a round whose target or state could no longer go on (the detail a failed round
// transition carries).
inline constexpr SniperLocalizedText kTargetStateInvalidText{
    "sniper.result.targetStateInvalid",
    "The round could not go on: the target's state is invalid."};

// The round's start. The module's title labels a round without a scenario name.
inline constexpr SniperLocalizedText kModuleTitleText{"training.module.sniper", "Sniper training"};
// The ready round's second centre line while it waits for the player's first movement key.
inline constexpr SniperLocalizedText kPressMoveToStartText{"common.hud.pressMoveToStart",
                                                           "Press any movement key to start"};
// The desk's progress of a ready round: {0} the scenario label, {1} the path label.
inline constexpr SniperLocalizedText kTargetReadyText{
    "sniper.progress.targetReady",
    "[Sniper] Target ready: {0} / {1}. Press any movement key to start."};
inline constexpr SniperLocalizedText kTargetReadyAutoStartText{
    "sniper.progress.targetReadyAutoStart",
    "[Sniper] Target ready: {0} / {1}. Starting automatically."};
// The movement countdown: the second centre line and the desk's progress.
inline constexpr SniperLocalizedText kTrainingStartedHudText{"sniper.hud.trainingStarted",
                                                             "Enemy incoming"};
inline constexpr SniperLocalizedText kTrainingStartedText{
    "sniper.progress.trainingStarted", "[Sniper] Training started, enemy incoming."};
// The results of a round whose target got through or ran out of time (the details a failed
// round transition carries).

// Difficulty 0..3 to its level name.
inline constexpr std::array<SniperLocalizedText, 4> kBotAiLevelTexts{
    kBotAiEasyText, kBotAiStandardText, kBotAiHardText, kBotAiExpertText};

// Every text above, the list the bundles are held to.
inline constexpr std::array<SniperLocalizedText, 31> kSniperLocalizedTexts{
    kBotAiEasyText,
    kBotAiStandardText,
    kBotAiHardText,
    kBotAiExpertText,
    kModuleCountdownText,
    kReadyTitleText,
    kDuelModeText,
    kCrossModeText,
    kDuelStartedHudText,
    kDuelStartedText,
    kBotAiUpdatedText,
    kTargetPassedText,
    kTargetTimeoutText,
    kCrossHitGroupText,
    kHitGroupTexts[0],
    kHitGroupTexts[1],
    kHitGroupTexts[2],
    kHitGroupTexts[3],
    kHitGroupTexts[4],
    kHitGroupTexts[5],
    kHitGroupTexts[6],
    kHitGroupTexts[7],
    kHitGroupTexts[8],
    kHitGroupTexts[9],
    kTargetStateInvalidText,
    kModuleTitleText,
    kPressMoveToStartText,
    kTargetReadyText,
    kTargetReadyAutoStartText,
    kTrainingStartedHudText,
    kTrainingStartedText};

}  // namespace vorelix::sniper
