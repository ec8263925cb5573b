// SprayControlModule: kills, the round's results and the restarts they schedule.
//
// Every player_death of a session lands here: a bot of the wave counts a kill (once, however
// often it dies), starts a target that waits for a kill and reports the progress; the last kill
// wins the round. A bot dying outside the wave, or the training player dying from Ready to the
// wave, loses it. Every end of a round goes through ScheduleRestart (the current scenario again
// after a delay) or, after a won round in automatic order, ScheduleAutoScenarioAdvance (the next
// scenario a second later); the first end of a round wins, later ones only count. Both tasks
// carry the session generation, so a task of a stopped or older session does nothing. An
// advance that cannot switch restarts the current scenario instead, so a round never stays in
// RestartScheduled.

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "events/game_event_readers.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"
#include "spray/spray_kill_progress.h"

namespace vorelix::spray {
namespace {

constexpr std::int64_t kSprayResultsNsPerMs = 1'000'000;
// A death the round does not know, and the preparation steps after a restart that cannot run.
constexpr std::int64_t kSprayResultsUnknownDeathMs = 750;
constexpr std::int64_t kSprayResultsRetryMs = 250;
constexpr std::int64_t kSprayResultsAdvanceRetryMs = 500;
// A won round's result stays 1 s on screen, a lost one's 2 s.
constexpr std::int64_t kSprayResultsWonRestartMs = 1000;
constexpr std::int64_t kSprayResultsLostRestartMs = 2000;
constexpr std::int64_t kSprayResultsAdvanceNs = 1'000'000'000;
// The preparation after a restart: soon when the player stays prepared, else the next tick.
constexpr std::int64_t kSprayResultsKeptPlayerMs = 32;
constexpr std::uint8_t kSprayResultsTeamT = 2;
constexpr std::uint8_t kSprayResultsTeamCt = 3;

}  // namespace

// ---- Deaths -----------------------------------------------------------------------------------

void SprayControlModule::HandlePlayerDeathEvent(const events::PlayerDeathEvent& event) noexcept {
    if (!sessionActive_) {
        return;
    }
    ++status_.deathsSeen;
    // 1., 2. A death that cannot be matched never fails the round.
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        ScheduleTrainingPreparation(kSprayResultsUnknownDeathMs);
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> victim =
        players->ResolveEventPlayer(event.playerSlot, error);
    if (!victim) {
        ScheduleTrainingPreparation(kSprayResultsUnknownDeathMs);
        return;
    }
    // 3. One of the round's bots.
    const auto record = std::ranges::find_if(
        preparedBots_, [&victim](const SprayBotRuntime& bot) { return bot.bot == *victim; });
    if (record != preparedBots_.end()) {
        if (flowState_ != SprayFlowState::kWaveActive) {
            ScheduleRestart(Translate(kTargetStateInvalidText), kSprayResultsLostRestartMs, false);
            return;
        }
        const std::uint64_t dead_index = record->scenarioBotIndex;
        if (!record->dead) {
            record->reachedPeek = false;
            record->dead = true;
            record->shootPending = false;
            record->shootUnlocked = false;
            if (training::BotReplayPlaybackService* const replay =
                    playbackGroup_.FindActive(record->movementServices);
                replay != nullptr) {
                static_cast<void>(replay->StopPlayback("bot-killed"));
                replay->Reset();
            }
            status_.replayingBots = playbackGroup_.CountActive();
            UpdateBotSlotState(*record);
            ++waveKills_;
        }
        status_.killedBots = static_cast<std::uint64_t>(std::ranges::count_if(
            preparedBots_, [](const SprayBotRuntime& bot) { return bot.dead; }));
        status_.botsAtPeek = static_cast<std::uint64_t>(std::ranges::count_if(
            preparedBots_,
            [](const SprayBotRuntime& bot) { return bot.reachedPeek && !bot.dead; }));
        RecountBotShootStates();
        PublishActiveState();
        // 4. At most one target waiting for a kill starts; in the first-two style only a kill of
        // one of the first two starts the third.
        if (sessionActive_ && flowState_ == SprayFlowState::kWaveActive &&
            (FindSprayModeById(mode_).peekStyle != kSprayPeekFirstTwo || dead_index <= 1)) {
            for (std::uint64_t order = 0; order < peekOrder_.size(); ++order) {
                const SprayPeekOrderEntry& entry = peekOrder_[order];
                if (entry.scheduled && !entry.started && entry.startOnKill &&
                    entry.killStamp < waveKills_) {
                    StartBotPeek(order, sessionGeneration_, waveGeneration_);
                    break;
                }
            }
        }
        // 5.
        const std::uint64_t targets = selectedBotEntries_.size();
        if (targets == 0) {
            return;
        }
        const std::uint64_t kills = status_.killedBots;
        try {
            const std::string k = std::to_string(kills);
            const std::string t = std::to_string(targets);
            const std::array<std::string_view, 2> args{k, t};
            PublishProgress(static_cast<std::int32_t>(SprayKillProgress(kills, targets)),
                            FormatText(kKilledProgressText, args));
            ShowTrainingPlayerHud(FormatText(kKilledHudText, args), {});
        } catch (const std::bad_alloc&) {
            // The counts could not be written: the round goes on without the message.
        }
        // 6. The round is won.
        if (kills >= targets) {
            ++status_.roundsCompleted;
            const std::string result = Translate(kRoundCompletedText);
            if (automaticScenarioOrder_) {
                ScheduleAutoScenarioAdvance(result);
            } else {
                ScheduleRestart(result, kSprayResultsWonRestartMs, true);
            }
        }
        return;
    }
    // 4. The training player.
    if (IsTrainingPlayer(*victim)) {
        static_cast<void>(RestorePlayerControls());
        status_.playerPawnPrepared = false;
        playerPrepared_ = false;
        switch (flowState_) {
            case SprayFlowState::kReady:
            case SprayFlowState::kCountdown:
            case SprayFlowState::kWaveActive:
                ScheduleRestart(Translate(kPlayerDiedText), kSprayResultsLostRestartMs, false);
                return;
            case SprayFlowState::kRestartScheduled:
                // The round already ended: its pending restart (or advance) finds him dead and
                // respawns him.
                return;
            default:
                SetFlowState(SprayFlowState::kPreparing);
                break;
        }
    }
    // 5. Anyone else (or the training player outside a round).
    ScheduleTrainingPreparation(kSprayResultsUnknownDeathMs);
}

// ---- Restart ----------------------------------------------------------------------------------

void SprayControlModule::ScheduleRestart(std::string_view text, std::int64_t delay_ms,
                                         bool reselectBots) noexcept {
    // 1. The first end of a round wins.
    if (!sessionActive_ || flowState_ == SprayFlowState::kRestartScheduled) {
        return;
    }
    // 2.
    std::string copy;
    bool copied = true;
    try {
        copy.assign(text);
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    SetFlowState(SprayFlowState::kRestartScheduled);
    // 3.
    candidatePreviewPending_ = reselectBots && acceptedPayload_.editorPreview;
    restartOnNextPlayerSpawn_ = false;
    ++status_.restartsScheduled;
    // 4.
    StopAllBotMovement();
    playbackGroup_.StopAll("restart-scheduled");
    status_.replayingBots = 0;
    SetBotShootingGate(false, "restart-scheduled");
    PublishActiveState();
    // 5.
    const std::array<std::string_view, 1> args{text};
    ShowTrainingPlayerHud(FormatText(kRestartSoonText, args), {});
    PublishProgress(0, FormatText(kProgressResultText, args));
    // 6. A restart that cannot wait runs at once.
    std::uint64_t task = 0;
    if (copied) {
        const std::uint64_t generation = sessionGeneration_;
        try {
            task = scope_.WallTasks().ScheduleQueued(delay_ms * kSprayResultsNsPerMs,
                                                     [this, generation, copy = std::move(copy)] {
                                                         RunScheduledRestart(generation, copy);
                                                     });
        } catch (const std::bad_alloc&) {
            task = 0;
        }
    }
    if (task == 0) {
        RestartCurrentScenario(text);
    }
}

void SprayControlModule::RunScheduledRestart(std::uint64_t sessionGeneration,
                                             const std::string& text) noexcept {
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration) {
        return;
    }
    const auto prepare_again = [this](bool restartOnSpawn) {
        restartOnNextPlayerSpawn_ = restartOnSpawn;
        status_.playerPawnPrepared = false;
        SetFlowState(SprayFlowState::kPreparing);
        ScheduleTrainingPreparation(kSprayResultsRetryMs);
    };
    // 1.
    players::PlayerRef player{};
    std::string error;
    if (!BindTrainingPlayer(player, error)) {
        prepare_again(false);
        return;
    }
    // 2.
    players::PlayerService* const players = bindings_.players;
    bool alive = false;
    if (players == nullptr || !players->IsAlive(player, alive, error)) {
        prepare_again(true);
        return;
    }
    // 3.
    if (alive) {
        RestartCurrentScenario(text);
        return;
    }
    // 4. His next spawn performs the restart.
    restartOnNextPlayerSpawn_ = true;
    status_.playerPawnPrepared = false;
    if (!players->Respawn(player, error)) {
        prepare_again(false);
    }
    PublishActiveState();
}

void SprayControlModule::RestartCurrentScenario(std::string_view reason) noexcept {
    if (!sessionActive_) {
        return;
    }
    // 1.
    const bool keep_player = playerPrepared_ && status_.playerPawnPrepared;
    // 2.
    operationQueue_.Clear();
    playerPrepared_ = false;
    spawnPreparationPending_ = false;
    ++spawnPreparationSequence_;
    // 3.
    const bool reselect = candidatePreviewPending_;
    candidatePreviewPending_ = false;
    // 4.
    if (const content::SprayScenario* const scenario = CurrentScenario();
        scenario != nullptr && (reselect || selectedBotEntries_.empty() || aiRefreshPending_)) {
        std::string error;
        if (!SelectScenarioBots(*scenario, error)) {
            ReportBotSetupFailure(error);
            runtime::AssignErrorView(status_.lastStartError, error);
            SetFlowState(SprayFlowState::kPreparing);
            ScheduleTrainingPreparation(kSprayResultsRetryMs);
            return;
        }
    }
    // 5. The prepared bots stay; the round reset respawns and places each once more.
    ResetWave();
    roundResetPending_ = true;
    refreshRespawnedBots_.clear();
    botPreparationActive_ = false;
    restartOnNextPlayerSpawn_ = false;
    if (!keep_player) {
        status_.playerPawnPrepared = false;
    }
    status_.preparedBots = 0;
    status_.readyBots = 0;
    status_.botProvisionPending = false;
    // 6.
    SetBotShootingGate(false, "restart-current-scenario");
    SetFlowState(SprayFlowState::kPreparing);
    // 7.
    const std::string preparing = Translate(kTrainingPreparingText);
    const std::array<std::string_view, 1> args{preparing};
    PublishProgress(0, FormatText(kProgressResultText, args));
    // 8., 9.
    LogEvent("scenario-restart", reason);
    ScheduleTrainingPreparation(keep_player ? kSprayResultsKeptPlayerMs : 0);
}

// ---- The automatic order's advance ------------------------------------------------------------

void SprayControlModule::ScheduleAutoScenarioAdvance(std::string_view text) noexcept {
    // 1.
    if (!sessionActive_ || !automaticScenarioOrder_ ||
        flowState_ == SprayFlowState::kRestartScheduled || scenarios_.scenarios.empty()) {
        return;
    }
    // 2.
    SetFlowState(SprayFlowState::kRestartScheduled);
    restartOnNextPlayerSpawn_ = false;
    ++status_.restartsScheduled;
    // 3. The won round's bots are dead and their replays stopped with each kill.
    StopAllBotMovement();
    SetBotShootingGate(false, "schedule-auto-advance");
    PublishActiveState();
    // 4.
    const std::array<std::string_view, 1> args{text};
    ShowTrainingPlayerHud(FormatText(kSwitchRandomSoonText, args), TrainingTitle({}));
    PublishProgress(0, FormatText(kProgressResultText, args));
    // 5. An advance that cannot wait runs at once.
    const std::uint64_t generation = sessionGeneration_;
    std::uint64_t task = 0;
    try {
        task = scope_.WallTasks().ScheduleQueued(
            kSprayResultsAdvanceNs, [this, generation] { RunAutoScenarioAdvance(generation); });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    if (task == 0) {
        const std::string loading = Translate(kSwitchRandomScenarioText);
        if (!AdvanceToNextAutoScenario(loading) &&
            flowState_ == SprayFlowState::kRestartScheduled) {
            RestartCurrentScenario(loading);
        }
    }
    // 6.
    LogEvent("auto-scenario-advance-scheduled", text);
}

void SprayControlModule::RunAutoScenarioAdvance(std::uint64_t sessionGeneration) noexcept {
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration) {
        return;
    }
    // 1.
    players::PlayerService* const players = bindings_.players;
    if (trainingPlayer_.has_value() && players != nullptr) {
        std::string error;
        const std::optional<players::PlayerRef> player =
            players->ResolvePlayerObject(*trainingPlayer_, error);
        void* pawn = nullptr;
        bool valid = false;
        if (player && players->CheckPlayerValidity(*trainingPlayer_, pawn, valid, error) && valid &&
            players->IsHuman(*player)) {
            bool alive = false;
            std::uint8_t team = 0;
            if (players->IsAlive(*player, alive, error) && alive &&
                players->GetTeam(*player, team, error) &&
                (team == kSprayResultsTeamT || team == kSprayResultsTeamCt)) {
                // An advance that cannot switch restarts the current scenario: the round must
                // not stay in RestartScheduled.
                const std::string loading = Translate(kSwitchRandomScenarioText);
                if (!AdvanceToNextAutoScenario(loading) &&
                    flowState_ == SprayFlowState::kRestartScheduled) {
                    RestartCurrentScenario(loading);
                }
                return;
            }
            // Dead or without a team: his next spawn restarts the current scenario.
            restartOnNextPlayerSpawn_ = true;
            status_.playerPawnPrepared = false;
            static_cast<void>(players->Respawn(*player, error));
            PublishActiveState();
            return;
        }
    }
    // 2.
    restartOnNextPlayerSpawn_ = false;
    status_.playerPawnPrepared = false;
    SetFlowState(SprayFlowState::kPreparing);
    ScheduleTrainingPreparation(kSprayResultsAdvanceRetryMs);
}

}  // namespace vorelix::spray
