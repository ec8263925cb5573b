#pragma once
// The player-facing texts of the Spray module: each a localization key with the English text
// shown when no bundle holds the key. The module names its texts through these rows, and the
// content test holds the four locale bundles to the same list (kSprayLocalizedTexts), so a key
// the module uses cannot be missing from a bundle.
//
// A fallback keeps its numbered placeholders ({0}, {1}, {2}) as written; Translate gives a text
// without arguments, FormatText fills them, in the fallback too.

#include <array>
#include <string_view>

#include "spray/shared/spray_mode_table.h"

namespace vorelix::spray {

struct SprayLocalizedText {
    std::string_view key;
    std::string_view fallback;
};

// The title of the HUD line when no scenario names one.
inline constexpr SprayLocalizedText kTrainingTitleText{"training.module.spray", "Recoil training"};
// The preparation notice, also the start's first progress message through kProgressResultText.
inline constexpr SprayLocalizedText kTrainingPreparingText{"spray.hud.trainingPreparing",
                                                           "Getting training ready"};
// A progress message to the desk: {0} the message.
inline constexpr SprayLocalizedText kProgressResultText{"spray.progress.result", "[Spray] {0}"};
// The scenario switches of the chat and the menu: the refusals, the HUD notice ({0} the
// scenario's name) and the replies ({0} its number, {1} the number of scenarios, {2} its name).
inline constexpr SprayLocalizedText kOnlyActivePlayerText{
    "spray.command.onlyActivePlayer",
    "[Spray] Only the current training player can switch scenarios."};
inline constexpr SprayLocalizedText kNoSwitchableScenarioText{
    "spray.command.noSwitchableScenario", "[Spray] There are no switchable scenarios."};
inline constexpr SprayLocalizedText kSwitchingScenarioText{"spray.hud.switchingScenario",
                                                           "Switching scenario: {0}"};
inline constexpr SprayLocalizedText kSwitchedScenarioText{
    "spray.command.switchedScenario", "[Spray] Switched to scenario {0}/{1}: {2}"};
inline constexpr SprayLocalizedText kSwitchAfterReadyText{
    "spray.command.switchAfterReady",
    "[Spray] Player is not ready; scenario {0}/{1}: {2} will be applied after team selection or "
    "respawn."};

// The preparation step's progress while it waits ({0} the player's name), and once the
// scenario is ready; the HUD's start prompt is the drills' shared text.
inline constexpr SprayLocalizedText kWaitingHumanPlayerText{
    "spray.progress.waitingHumanPlayer",
    "[Spray] Scenario loaded; waiting for a real player to join the server..."};
inline constexpr SprayLocalizedText kWaitingTeamText{
    "spray.progress.waitingTeam",
    "[Spray] Bound to player {0}; waiting for team selection before applying start..."};
inline constexpr SprayLocalizedText kPressMoveToStartProgressText{
    "spray.progress.pressMoveToStart", "[Spray] Press any movement key to start"};
inline constexpr SprayLocalizedText kPressMoveToStartHudText{"common.hud.pressMoveToStart",
                                                             "Press any movement key to start"};
// The module entry countdown's centre text: {0} the seconds left, {1} the mode's label.
inline constexpr SprayLocalizedText kModeCountdownText{"spray.hud.modeCountdown",
                                                       "Starting {1}\u2029{0}"};
// The modes' labels, "spray.mode." and the mode's name; where no bundle holds one, the module
// shows the mode's own name ("normal").
inline constexpr SprayLocalizedText kModeNoviceText{"spray.mode.novice", "Novice"};
inline constexpr SprayLocalizedText kModeBeginnerText{"spray.mode.beginner", "Beginner"};
inline constexpr SprayLocalizedText kModeNormalText{"spray.mode.normal", "Normal"};
inline constexpr SprayLocalizedText kModeAdvancedText{"spray.mode.advanced", "Advanced"};
inline constexpr SprayLocalizedText kModeExpertText{"spray.mode.expert", "Expert"};
inline constexpr SprayLocalizedText kModeTransferText{"spray.mode.transfer", "Transfer"};
// The label row of `mode`; transfer's for a value outside the table.
constexpr const SprayLocalizedText& SprayModeLabelText(SprayMode mode) noexcept {
    switch (mode) {
        case SprayMode::kNovice:
            return kModeNoviceText;
        case SprayMode::kBeginner:
            return kModeBeginnerText;
        case SprayMode::kNormal:
            return kModeNormalText;
        case SprayMode::kAdvanced:
            return kModeAdvancedText;
        case SprayMode::kExpert:
            return kModeExpertText;
        case SprayMode::kTransfer:
            break;
    }
    return kModeTransferText;
}

// The wave: the countdown after the movement key (the desk's progress and the HUD line), the
// wave start's prompt, and the results the wave raises itself.
inline constexpr SprayLocalizedText kWaveCountdownProgressText{
    "spray.progress.waveCountdown", "[Spray] Shooting unlocks in 1 second."};
inline constexpr SprayLocalizedText kWaveCountdownHudText{"spray.hud.waveCountdown",
                                                          "Shooting unlocks in 1 second"};
inline constexpr SprayLocalizedText kKeepFiringHudText{"spray.hud.keepFiring",
                                                       "Keep firing and do not release Mouse1"};
inline constexpr SprayLocalizedText kKeepFiringProgressText{"spray.progress.keepFiring",
                                                            "[Spray] Keep firing."};
inline constexpr SprayLocalizedText kAttackReleasedText{"spray.result.attackReleased",
                                                        "Failure: fire interrupted"};
inline constexpr SprayLocalizedText kTargetStateInvalidText{"spray.result.targetStateInvalid",
                                                            "Failure: target state invalid"};

// The round's results: the kills ({0} kills, {1} targets), the results, the HUD while a restart
// or the automatic advance waits ({0} the result), and the advance's own text.
inline constexpr SprayLocalizedText kKilledProgressText{"spray.progress.killed",
                                                        "[Spray] Killed {0}/{1}"};
inline constexpr SprayLocalizedText kKilledHudText{"spray.hud.killed", "Killed {0}/{1}"};
inline constexpr SprayLocalizedText kRoundCompletedText{"spray.result.roundCompleted",
                                                        "Success: round completed"};
inline constexpr SprayLocalizedText kPlayerDiedText{"spray.result.playerDied",
                                                    "Failure: player died"};
inline constexpr SprayLocalizedText kRestartSoonText{"spray.hud.restartSoon",
                                                     "{0}\u2029Restarting soon"};
inline constexpr SprayLocalizedText kSwitchRandomSoonText{
    "spray.hud.switchRandomSoon", "{0}\u2029Next random scenario starts soon"};
inline constexpr SprayLocalizedText kSwitchRandomScenarioText{"spray.hud.switchRandomScenario",
                                                              "Loading random scenario"};

// The change requests: a mode without scenes ({0} the mode's label, {1} the map), a refused
// switch, the difficulty's restart notices.
inline constexpr SprayLocalizedText kModeUnavailableText{
    "spray.mode.unavailable",
    "Unable to load scenes for {0} on {1}. Current training has been kept."};
inline constexpr SprayLocalizedText kModeSwitchFailedText{
    "spray.mode.switchFailed", "Could not switch training mode. Check the training log and retry."};
inline constexpr SprayLocalizedText kDifficultyRestartHudText{
    "spray.hud.difficultyRestart", "Difficulty updated, restarting current scenario in 1 second"};
inline constexpr SprayLocalizedText kDifficultyRestartProgressText{
    "spray.progress.difficultyRestart",
    "[Spray] Difficulty updated; restarting current scenario in 1 second."};

// The menus: the titles of the main, modes, maps and difficulty pages and the modes item.
inline constexpr SprayLocalizedText kMenuMainTitleText{"spray.menu.mainTitle", "Recoil training"};
inline constexpr SprayLocalizedText kMenuChooseModeText{"spray.menu.chooseMode", "Choose mode"};
inline constexpr SprayLocalizedText kMenuModesTitleText{"spray.menu.modesTitle", "Training mode"};
inline constexpr SprayLocalizedText kMenuMapsTitleText{"spray.menu.mapsTitle", "Switch map"};
inline constexpr SprayLocalizedText kMenuBotAiTitleText{"spray.menu.botAiTitle", "Bot difficulty"};

// The ".spray" chat command: the replies ({0}, {1} as each says), the usage and help lines.
inline constexpr SprayLocalizedText kStartRequestedText{
    "spray.start.requested", "[Spray] Requested spray control training on {0}."};
inline constexpr SprayLocalizedText kPlayerOnlyText{
    "spray.command.playerOnly", "[Spray] This command can only be used by a real player in-game."};
inline constexpr SprayLocalizedText kCurrentBotAiText{"spray.command.currentBotAi",
                                                      "[Spray] Current difficulty: {0}"};
inline constexpr SprayLocalizedText kBotAiUpdatedText{"spray.command.botAiUpdated",
                                                      "[Spray] Difficulty updated to {0}."};
inline constexpr SprayLocalizedText kStopRequestedText{
    "spray.command.stopRequested", "[Spray] Stop requested for the current training."};
inline constexpr SprayLocalizedText kUnknownSubcommandText{"spray.command.unknownSubcommand",
                                                           "[Spray] Unknown subcommand: {0}"};
inline constexpr SprayLocalizedText kUsageModeText{
    "spray.command.usageMode",
    "[Spray] .spray mode <novice|beginner|normal|advanced|expert|transfer>"};
inline constexpr SprayLocalizedText kUsageBotAiText{"spray.command.usageBotAi",
                                                    "[Spray] Usage: .spray ai <0-3>"};
inline constexpr SprayLocalizedText kModeUpdatedText{"spray.command.modeUpdated",
                                                     "[Spray] Mode changed to {0}."};
inline constexpr SprayLocalizedText kModeUnavailableReplyText{
    "spray.command.modeUnavailable",
    "[Spray] Cannot start {0}. Check the dataset and Native logs."};
inline constexpr SprayLocalizedText kCurrentModeText{"spray.command.currentMode",
                                                     "[Spray] Mode: {0} ({1})"};
inline constexpr SprayLocalizedText kHelpLine1Text{
    "spray.help.line1",
    "[Spray] .spray opens the menu; .spray map <map> switches map; .spray ai <0-3> sets "
    "difficulty."};
inline constexpr SprayLocalizedText kHelpLine2Text{
    "spray.help.line2",
    "[Spray] .spray next / prev switches scenario; .spray stop stops training."};
inline constexpr SprayLocalizedText kStatusLineText{
    "spray.status.line", "[Spray] Status: {0} | Map={1} | Difficulty={2}"};
inline constexpr SprayLocalizedText kStatusScenarioLineText{
    "spray.status.scenarioLine", "[Spray] Current scenario: {0}/{1} - {2}"};
inline constexpr SprayLocalizedText kStatusPlayerLineText{"spray.status.playerLine",
                                                          "[Spray] Current training player: {0}"};
inline constexpr SprayLocalizedText kStatusNoActiveText{
    "spray.status.noActive", "[Spray] There is no active training. Difficulty preference={0}"};
// The flow states' labels in the status line.
inline constexpr SprayLocalizedText kFlowPreparingText{"spray.flow.preparing", "preparing"};
inline constexpr SprayLocalizedText kFlowReadyText{"spray.flow.ready", "ready"};
inline constexpr SprayLocalizedText kFlowCountdownText{"spray.flow.countdown", "countdown"};
inline constexpr SprayLocalizedText kFlowWaveActiveText{"spray.flow.waveActive", "wave active"};
inline constexpr SprayLocalizedText kFlowRestartScheduledText{"spray.flow.restartScheduled",
                                                              "restart scheduled"};
inline constexpr SprayLocalizedText kFlowIdleText{"common.status.idle", "idle"};

// Every text above, for the content test.
inline constexpr std::array<SprayLocalizedText, 64> kSprayLocalizedTexts{
    kTrainingTitleText,
    kTrainingPreparingText,
    kProgressResultText,
    kOnlyActivePlayerText,
    kNoSwitchableScenarioText,
    kSwitchingScenarioText,
    kSwitchedScenarioText,
    kSwitchAfterReadyText,
    kWaitingHumanPlayerText,
    kWaitingTeamText,
    kPressMoveToStartProgressText,
    kPressMoveToStartHudText,
    kModeCountdownText,
    kModeNoviceText,
    kModeBeginnerText,
    kModeNormalText,
    kModeAdvancedText,
    kModeExpertText,
    kModeTransferText,
    kWaveCountdownProgressText,
    kWaveCountdownHudText,
    kKeepFiringHudText,
    kKeepFiringProgressText,
    kAttackReleasedText,
    kTargetStateInvalidText,
    kKilledProgressText,
    kKilledHudText,
    kRoundCompletedText,
    kPlayerDiedText,
    kRestartSoonText,
    kSwitchRandomSoonText,
    kSwitchRandomScenarioText,
    kModeUnavailableText,
    kModeSwitchFailedText,
    kDifficultyRestartHudText,
    kDifficultyRestartProgressText,
    kMenuMainTitleText,
    kMenuChooseModeText,
    kMenuModesTitleText,
    kMenuMapsTitleText,
    kMenuBotAiTitleText,
    kStartRequestedText,
    kPlayerOnlyText,
    kCurrentBotAiText,
    kBotAiUpdatedText,
    kStopRequestedText,
    kUnknownSubcommandText,
    kUsageModeText,
    kUsageBotAiText,
    kModeUpdatedText,
    kModeUnavailableReplyText,
    kCurrentModeText,
    kHelpLine1Text,
    kHelpLine2Text,
    kStatusLineText,
    kStatusScenarioLineText,
    kStatusPlayerLineText,
    kStatusNoActiveText,
    kFlowPreparingText,
    kFlowReadyText,
    kFlowCountdownText,
    kFlowWaveActiveText,
    kFlowRestartScheduledText,
    kFlowIdleText,
};

}  // namespace vorelix::spray
