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

// Every text above, for the content test.
inline constexpr std::array<SprayLocalizedText, 25> kSprayLocalizedTexts{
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
};

}  // namespace vorelix::spray
