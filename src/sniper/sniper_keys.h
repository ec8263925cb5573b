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
// The chat command's replies: {0} as each says.
inline constexpr SniperLocalizedText kPlayerOnlyText{
    "sniper.command.playerOnly",
    "[Sniper] This command can only be used by a real player in-game."};
// {0} the level's name.
inline constexpr SniperLocalizedText kCurrentBotAiText{"sniper.command.currentBotAi",
                                                       "[Sniper] Current difficulty: {0}"};
inline constexpr SniperLocalizedText kUsageBotAiText{"sniper.command.usageBotAi",
                                                     "[Sniper] Usage: .sniper ai <0-3>"};
// {0} the map, lower case.
inline constexpr SniperLocalizedText kStartRequestedText{
    "sniper.start.requested", "[Sniper] Requested sniper training on {0}."};
inline constexpr SniperLocalizedText kStopRequestedText{
    "sniper.command.stopRequested", "[Sniper] Stop requested for the current training."};
// {0} the weapon's display name.
inline constexpr SniperLocalizedText kPrimaryWeaponUpdatedText{
    "sniper.command.primaryWeaponUpdated", "[Sniper] Primary weapon switched to {0}."};
// A primary the catalogue refuses for Sniper.
inline constexpr SniperLocalizedText kPrimaryWeaponInvalidText{
    "sniper.command.primaryWeaponInvalid", "[Sniper] Only AWP and SSG 08 are available."};
// {0} the sub-command as typed.
inline constexpr SniperLocalizedText kUnknownSubcommandText{"sniper.command.unknownSubcommand",
                                                            "[Sniper] Unknown subcommand: {0}"};
inline constexpr SniperLocalizedText kHelpLine1Text{
    "sniper.help.line1",
    "[Sniper] .sniper opens the menu; .ssg / .awp switches primary weapon; .sniper map <map> "
    "switches map; .sniper ai <0-3> sets difficulty."};
inline constexpr SniperLocalizedText kHelpLine2Text{
    "sniper.help.line2",
    "[Sniper] .sniper next / prev switches training scenarios; .next / .prev are shortcuts; "
    ".restart restarts the current item; .sniper stop stops training."};
// {0} the preferred level's name.
inline constexpr SniperLocalizedText kStatusNoActiveText{
    "sniper.status.noActive", "[Sniper] There is no active training. Difficulty preference={0}"};
// {0} the round state's name, {1} the map, {2} the level's name.
inline constexpr SniperLocalizedText kStatusLineText{
    "sniper.status.line", "[Sniper] Status: {0} | Map={1} | Difficulty={2}"};
// {0} the scenario's number, {1} the count, {2} its label, {3} empty.
inline constexpr SniperLocalizedText kStatusScenarioLineText{
    "sniper.status.scenarioLine", "[Sniper] Current scenario: {0}/{1} - {2}{3}"};
// {0} the path's number, {1} the count, {2} its label.
inline constexpr SniperLocalizedText kCurrentPathText{"sniper.command.currentPath",
                                                      "[Sniper] Current path: {0}/{1} - {2}"};

// The menu's titles and main items (a label without a fallback shows its key when no bundle
// holds it).
inline constexpr SniperLocalizedText kMenuMainTitleText{"sniper.menu.mainTitle", "Sniper Training"};
inline constexpr SniperLocalizedText kMenuMapsTitleText{"sniper.menu.mapsTitle", "Sniper Maps"};
inline constexpr SniperLocalizedText kMenuBotAiTitleText{"sniper.menu.botAiTitle", "Sniper Bot AI"};
inline constexpr SniperLocalizedText kMenuNextText{"common.menu.next", "Next"};
inline constexpr SniperLocalizedText kMenuPreviousText{"common.menu.previous", "Previous"};
inline constexpr SniperLocalizedText kMenuRestartText{"common.menu.restartCurrentScenario",
                                                      "Restart current scenario"};
inline constexpr SniperLocalizedText kMenuSwitchMapText{"common.menu.switchMap", "Switch map"};
inline constexpr SniperLocalizedText kMenuSwitchModuleText{"common.menu.switchModule",
                                                           "Switch module"};
inline constexpr SniperLocalizedText kMenuLoadoutText{"common.playerLoadout.title", "Loadout"};
inline constexpr SniperLocalizedText kMenuStopText{"training.menu.stopCurrent", "Stop training"};
inline constexpr SniperLocalizedText kMenuSwitchTitleText{"training.menu.switch.title",
                                                          "Switch training"};
// {0} a label, marked as the current one.
inline constexpr SniperLocalizedText kMenuCurrentSuffixText{"common.menu.currentSuffix",
                                                            "{0} (current)"};
// {0} the level's name.
inline constexpr SniperLocalizedText kMenuBotAiBindingText{"common.menu.botAiBinding",
                                                           "Bot AI: {0}"};
// The centre text of a difficulty chosen in the menu: {0} the level's name; the second with the
// paragraph separator and the restart line.
inline constexpr SniperLocalizedText kDifficultyChangedText{"common.hud.difficultyChanged",
                                                            "Difficulty changed to {0}"};
inline constexpr SniperLocalizedText kDifficultyChangedRestartText{
    "common.hud.difficultyChangedScenarioRestart",
    "Difficulty changed to {0}\u2029Restarting current scenario in 1 second"};
// The desk's progress of a difficulty restart after its delay.
inline constexpr SniperLocalizedText kDifficultyRestartText{
    "sniper.progress.difficultyRestart",
    "[Sniper] Difficulty updated; restarting current scenario in 1 second."};

// Difficulty 0..3 to its level name.
inline constexpr std::array<SniperLocalizedText, 4> kBotAiLevelTexts{
    kBotAiEasyText, kBotAiStandardText, kBotAiHardText, kBotAiExpertText};

// Every text above, the list the bundles are held to.
inline constexpr std::array<SniperLocalizedText, 61> kSniperLocalizedTexts{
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
    kTrainingStartedText,
    kPlayerOnlyText,
    kCurrentBotAiText,
    kUsageBotAiText,
    kStartRequestedText,
    kStopRequestedText,
    kPrimaryWeaponUpdatedText,
    kPrimaryWeaponInvalidText,
    kUnknownSubcommandText,
    kHelpLine1Text,
    kHelpLine2Text,
    kStatusNoActiveText,
    kStatusLineText,
    kStatusScenarioLineText,
    kCurrentPathText,
    kMenuMainTitleText,
    kMenuMapsTitleText,
    kMenuBotAiTitleText,
    kMenuNextText,
    kMenuPreviousText,
    kMenuRestartText,
    kMenuSwitchMapText,
    kMenuSwitchModuleText,
    kMenuLoadoutText,
    kMenuStopText,
    kMenuSwitchTitleText,
    kMenuCurrentSuffixText,
    kMenuBotAiBindingText,
    kDifficultyChangedText,
    kDifficultyChangedRestartText,
    kDifficultyRestartText};

}  // namespace vorelix::sniper
