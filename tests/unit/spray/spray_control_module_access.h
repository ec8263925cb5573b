#pragma once
// SprayControlModuleAccess: what the Spray module's tests reach that no entry point leads to
// yet, or not alone: a running session as a start leaves it (its generation, the training
// player bound, the flow state, the scenario collection and the status record's scenario
// texts), the reporting and HUD operations the session's steps call, and the selected bots
// and the scenario switches below the chat command and the menu.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "players/player_identity.h"
#include "spray/spray_control_module.h"
#include "training/drills/training_order.h"
#include "training/session/start_training_payload.h"

namespace vorelix::spray {

struct SprayControlModuleAccess {
    // The session as a start leaves it.
    static void BeginSession(SprayControlModule& m, std::uint64_t generation,
                             training::StartTrainingPayload payload = {}) {
        m.sessionActive_ = true;
        m.sessionGeneration_ = generation;
        m.status_.sessionActive = true;
        m.status_.sessionGeneration = generation;
        m.acceptedPayload_ = std::move(payload);
    }
    static void BindTrainingPlayer(SprayControlModule& m, const players::PlayerIdentity& player) {
        m.trainingPlayer_ = player;
        m.status_.trainingPlayerBound = true;
    }
    static void SetFlowState(SprayControlModule& m, SprayFlowState state) { m.SetFlowState(state); }
    // The collection `scenarios` with `current` selected (none: no selection).
    static void SetScenarios(SprayControlModule& m, std::vector<content::SprayScenario> scenarios,
                             std::optional<std::uint64_t> current) {
        m.scenarios_.scenarios = std::move(scenarios);
        m.currentScenarioIndex_ = current;
    }
    static void SetScenarioTexts(SprayControlModule& m, std::string_view id,
                                 std::string_view name) {
        m.status_.scenarioId = id;
        m.status_.scenarioName = name;
    }
    static SprayModuleStatus& Status(SprayControlModule& m) { return m.status_; }
    static training::TrainingOrder& ScenarioOrder(SprayControlModule& m) {
        return m.scenarioOrder_;
    }
    static void SetAutomaticScenarioOrder(SprayControlModule& m, bool automatic) {
        m.automaticScenarioOrder_ = automatic;
    }
    // The preparation operations queued for the training player (the training player work
    // queues them).
    static training::TrainingOperationQueue& OperationQueue(SprayControlModule& m) {
        return m.operationQueue_;
    }

    // Reports.
    static void TracePreparationStep(SprayControlModule& m, std::string_view operation,
                                     std::int64_t duration_ns,
                                     std::optional<std::string_view> scenario_id,
                                     const players::PlayerRef* player,
                                     const players::PlayerRef* bot) {
        m.TracePreparationStep(operation, "bot", "enumerate", duration_ns, "ready", "request-bot",
                               scenario_id, player, bot);
    }
    static void SendDeveloperBotLine(SprayControlModule& m, const content::SprayScenario& scenario,
                                     const content::SprayBotScenario& entry,
                                     std::uint64_t order_index) {
        m.SendDeveloperBotLine(scenario, entry, order_index);
    }
    static void LogEvent(const SprayControlModule& m, std::string_view code,
                         std::string_view message) {
        m.LogEvent(code, message);
    }
    static void ReportPlayerSetupFailure(SprayControlModule& m, std::string_view message) {
        m.ReportPlayerSetupFailure(message);
    }
    static void ReportBotSetupFailure(SprayControlModule& m, std::string_view message) {
        m.ReportBotSetupFailure(message);
    }
    static void PublishActiveState(SprayControlModule& m) { m.PublishActiveState(); }
    static void PublishProgress(SprayControlModule& m, std::int32_t percent,
                                std::string_view message) {
        m.PublishProgress(percent, message);
    }

    // The HUD line.
    static std::string TrainingTitle(const SprayControlModule& m, std::string_view title) {
        return m.TrainingTitle(title);
    }
    static void ShowHudText(SprayControlModule& m, const players::PlayerRef& player,
                            std::string_view message, std::string_view title) {
        m.ShowHudText(player, message, title);
    }
    static void ShowTrainingPlayerHud(SprayControlModule& m, std::string_view message,
                                      std::string_view title) {
        m.ShowTrainingPlayerHud(message, title);
    }
    static std::uint64_t HudRefreshTaskId(const SprayControlModule& m) {
        return m.hudRefreshTaskId_;
    }

    // Scenario selection and the switches below the chat command and the menu.
    static const std::vector<std::uint64_t>& SelectedBots(const SprayControlModule& m) {
        return m.selectedBotEntries_;
    }
    static bool SwitchScenarioByStep(SprayControlModule& m, const players::PlayerRef& player,
                                     std::int32_t step, std::string& reply) {
        return m.SwitchScenarioByStep(player, step, reply);
    }
    static void AdvanceToNextAutoScenario(SprayControlModule& m, std::string_view text) {
        m.AdvanceToNextAutoScenario(text);
    }

    // The training player's input: the identity his commands come with (the gates recomputed,
    // as binding his input does), the record of atomics, the attack lock and the movement
    // freeze, the wave's tally they depend on, and the flow's and the drain's uses of them.
    static void SetTrainingIdentity(SprayControlModule& m, std::uint64_t identity) {
        m.playerInput_.trainingIdentity.store(identity);
        m.UpdateInputGates();
    }
    static SprayPlayerInput& PlayerInput(SprayControlModule& m) { return m.playerInput_; }
    static TrainingAttackLock& AttackLock(SprayControlModule& m) { return m.attackLock_; }
    static TrainingMovementFreeze& MovementFreeze(SprayControlModule& m) {
        return m.movementFreeze_;
    }
    // `desired` selected bot entries, `killed` of them killed in this wave.
    static void SetWaveTally(SprayControlModule& m, std::uint64_t desired, std::uint64_t killed) {
        m.selectedBotEntries_.assign(desired, 0);
        m.status_.killedBots = killed;
    }
    static bool SyncPlayerAttackLock(SprayControlModule& m, std::string& error) {
        return m.SyncPlayerAttackLock(error);
    }
    static bool RestorePlayerControls(SprayControlModule& m) { return m.RestorePlayerControls(); }
    static void RunInputDrain(SprayControlModule& m) { m.RunInputDrain(m.sessionGeneration_); }

    // The training player: his real binding, the stages of his preparation, and the spawn
    // flags the restart and the preparation step set.
    static bool BindFirstHuman(SprayControlModule& m, players::PlayerRef& player,
                               std::string& error) {
        return m.BindTrainingPlayer(player, error);
    }
    static const content::SprayScenario* CurrentScenario(const SprayControlModule& m) {
        return m.CurrentScenario();
    }
    static bool PrepareTrainingPlayer(SprayControlModule& m, const players::PlayerRef& player,
                                      std::string& error) {
        return m.PrepareTrainingPlayer(player, *m.CurrentScenario(), error);
    }
    static bool ApplyTrainingPlayerVitals(SprayControlModule& m, const players::PlayerRef& player,
                                          std::string& error) {
        return m.ApplyTrainingPlayerVitals(player, *m.CurrentScenario(), error);
    }
    static bool ApplyTrainingPlayerLoadout(SprayControlModule& m, const players::PlayerRef& player,
                                           std::string& error) {
        training::TrainingPlayerLoadout loadout;
        bool reused = false;
        return m.ApplyTrainingPlayerLoadout(player, *m.CurrentScenario(), loadout, reused, error);
    }
    static bool PlaceTrainingPlayer(SprayControlModule& m, const players::PlayerRef& player,
                                    std::string& error) {
        return m.PlaceTrainingPlayer(player, *m.CurrentScenario(), error);
    }
    static void MarkTrainingPlayerReady(SprayControlModule& m, const players::PlayerRef& player) {
        m.MarkTrainingPlayerReady(player, training::TrainingPlayerLoadout{});
    }
    static void UnbindEngine(SprayControlModule& m) { m.bindings_.engine = nullptr; }
    static void SetRestartOnNextPlayerSpawn(SprayControlModule& m, bool restart) {
        m.restartOnNextPlayerSpawn_ = restart;
    }
    static bool RestartOnNextPlayerSpawn(const SprayControlModule& m) {
        return m.restartOnNextPlayerSpawn_;
    }
    static void SetPlayerPrepared(SprayControlModule& m, bool prepared) {
        m.playerPrepared_ = prepared;
        m.status_.playerPawnPrepared = prepared;
    }
    static bool PlayerPrepared(const SprayControlModule& m) { return m.playerPrepared_; }
    static bool SpawnPreparationPending(const SprayControlModule& m) {
        return m.spawnPreparationPending_;
    }
    static std::uint64_t SpawnPreparationSequence(const SprayControlModule& m) {
        return m.spawnPreparationSequence_;
    }
    static void SetSpawnPreparationPending(SprayControlModule& m, bool pending) {
        m.spawnPreparationPending_ = pending;
    }
    static std::optional<players::PlayerRef> ValidateQueuedSpawnPreparation(
        SprayControlModule& m, std::uint64_t sequence, const players::PlayerRef& player,
        std::uint64_t scenario_index, std::string& error) {
        return m.ValidateQueuedSpawnPreparation(m.sessionGeneration_, sequence, player,
                                                scenario_index, error);
    }
    // `bot` as a prepared bot of the wave.
    static void AddPreparedBot(SprayControlModule& m, const players::PlayerRef& bot) {
        SprayBotRuntime record;
        record.bot = bot;
        m.preparedBots_.push_back(record);
    }

    // The wave: the mode, prepared bot records as the bots' preparation leaves them, the peek
    // order, the wave's start and reset, a bot's arrival and its row of the command override.
    static void SetMode(SprayControlModule& m, SprayMode mode) { m.mode_ = mode; }
    static void AddWaveBot(SprayControlModule& m, const players::PlayerRef& bot,
                           std::uint64_t scenario_index, const void* movement_services = nullptr) {
        SprayBotRuntime record;
        record.bot = bot;
        record.scenarioBotIndex = scenario_index;
        record.name = "bot_" + std::to_string(scenario_index);
        record.movementServices = movement_services;
        record.prepared = true;
        m.preparedBots_.push_back(record);
    }
    static const std::vector<SprayPeekOrderEntry>& PeekOrder(const SprayControlModule& m) {
        return m.peekOrder_;
    }
    static void StartWave(SprayControlModule& m) {
        m.StartWave(m.sessionGeneration_, m.waveGeneration_);
    }
    static void ResetWave(SprayControlModule& m) { m.ResetWave(); }
    static void OnBotReachedPeek(SprayControlModule& m, const players::PlayerRef& bot,
                                 std::uint64_t scenario_index) {
        m.OnBotReachedPeek(bot, scenario_index);
    }
    static std::uint8_t BotInputCode(const SprayControlModule& m, std::int32_t slot) {
        return m.botInputCodes_[static_cast<std::size_t>(slot)];
    }
    static std::uint64_t BotInputPawn(const SprayControlModule& m, std::int32_t slot) {
        return m.botInputPawns_[static_cast<std::size_t>(slot)];
    }

    // The bots' peek movement and their commands: the wave's generation a start holds, the
    // readiness check and the start as the wave's peek calls them, the records, the counters,
    // the slot movers and the command override's rows.
    static void SetWaveGeneration(SprayControlModule& m, std::uint64_t generation) {
        m.waveGeneration_ = generation;
    }
    static bool PrepareBotForPeek(SprayControlModule& m, const players::PlayerRef& bot,
                                  const content::SprayScenario& scenario,
                                  const content::SprayBotScenario& entry, SprayBotRuntime& record,
                                  std::string& error) {
        return m.PrepareBotForPeek(bot, scenario, entry, record, error);
    }
    static bool StartBotMovement(SprayControlModule& m, const players::PlayerRef& bot,
                                 const content::SprayBotScenario& entry, std::string_view weapon,
                                 std::uint64_t index) {
        return m.StartBotMovement(bot, entry, weapon, index, m.sessionGeneration_,
                                  m.waveGeneration_);
    }
    // The same start held by the peek of wave `wave`.
    static bool StartBotMovement(SprayControlModule& m, const players::PlayerRef& bot,
                                 const content::SprayBotScenario& entry, std::string_view weapon,
                                 std::uint64_t index, std::uint64_t wave) {
        return m.StartBotMovement(bot, entry, weapon, index, m.sessionGeneration_, wave);
    }
    static void StopAllBotMovement(SprayControlModule& m) { m.StopAllBotMovement(); }
    static const std::vector<SprayBotMovement>& MovingBots(const SprayControlModule& m) {
        return m.movingBots_;
    }
    static bool MovementTickActive(const SprayControlModule& m) { return m.botMovementTickActive_; }
    // A period the tick group refuses: the movement tick cannot be scheduled.
    static void RefuseMovementTick(SprayControlModule& m) { m.botMovementTickPeriod_ = 0; }
    static std::uint64_t MovementsStarted(const SprayControlModule& m) {
        return m.botMovementsStarted_;
    }
    static std::uint64_t MovementsCompleted(const SprayControlModule& m) {
        return m.botMovementsCompleted_;
    }
    static std::uint64_t MovementFailures(const SprayControlModule& m) {
        return m.botMovementFailures_;
    }
    static training::BotPathMovementService& PathMover(SprayControlModule& m, std::int32_t slot) {
        return m.pathMovers_.at(static_cast<std::size_t>(slot));
    }
    static void SetBotInputRow(SprayControlModule& m, std::int32_t slot, std::uint64_t pawn,
                               std::uint8_t code, bool crouch) {
        const auto row = static_cast<std::size_t>(slot);
        m.botInputPawns_.at(row) = pawn;
        m.botInputCodes_.at(row) = code;
        m.botInputCrouch_.at(row) = crouch;
        m.botInputIndex_.Rebuild(m.botInputPawns_);
    }
    static bool BotInputCrouch(const SprayControlModule& m, std::int32_t slot) {
        return m.botInputCrouch_.at(static_cast<std::size_t>(slot));
    }
    static std::uint64_t SuppressedBotAttacks(const SprayControlModule& m) {
        return m.suppressedBotAttacks_;
    }

    // The bots' preparation: one pass over the current scenario, the selection it works from,
    // its records and watched team switches, the request cycle, the flag a restart sets, the
    // placement's crouch row and the clean-up.
    static void SetSelectedBots(SprayControlModule& m, std::vector<std::uint64_t> entries) {
        m.selectedBotEntries_ = std::move(entries);
    }
    static void PrepareBots(SprayControlModule& m, const players::PlayerRef& player) {
        m.PrepareBots(player, *m.CurrentScenario());
    }
    static const std::vector<SprayBotRuntime>& PreparedBots(const SprayControlModule& m) {
        return m.preparedBots_;
    }
    static const std::vector<SprayBotTeamCorrection>& TeamCorrections(const SprayControlModule& m) {
        return m.teamCorrections_;
    }
    static bool BotRequestPending(const SprayControlModule& m) { return m.botRequestPending_; }
    static void RequestMoreBots(SprayControlModule& m, players::PlayerTeam team,
                                std::uint64_t missing) {
        m.RequestMoreBots(team, missing);
    }
    static void SetRoundResetPending(SprayControlModule& m) { m.roundResetPending_ = true; }
    static bool RoundResetPending(const SprayControlModule& m) { return m.roundResetPending_; }
    static bool BotCrouch(const SprayControlModule& m, std::int32_t slot) {
        return m.botInputCrouch_[static_cast<std::size_t>(slot)];
    }
    static void CleanupBots(SprayControlModule& m, bool kickAll) { m.CleanupBots(kickAll); }

    // The menus: a page opened as the chat command opens it or straight, and a selection on
    // `page` made by `player` as the menu service hands it over.
    static void OpenMenuFromChat(SprayControlModule& m, const players::PlayerRef& player,
                                 SprayControlMenuPage page) {
        m.OpenMenuFromChat(player, page);
    }
    static bool OpenMenuPage(SprayControlModule& m, const players::PlayerRef& player,
                             SprayControlMenuPage page, std::string& error) {
        return m.OpenMenuPage(player, page, error);
    }
    static ui::MenuSelectionAction SelectMenuItem(SprayControlModule& m,
                                                  const players::PlayerRef& player,
                                                  SprayControlMenuPage page, std::string item_id) {
        const ui::MenuSelection selection{player.slot, m.Status().mapGeneration, 0,
                                          std::move(item_id)};
        return m.HandleMenuSelection(selection, page,
                                     players::PlayerIdentity{player.slot, -1, player.sessionId});
    }

    // The change requests below the menus and the chat command, and what they leave: the Bot
    // AI refresh mark and the training player's equipment record.
    static bool RequestMapSwitch(SprayControlModule& m, std::string_view map, std::string& error,
                                 std::string_view source) {
        return m.RequestMapSwitch(map, error, source);
    }
    static bool SwitchMode(SprayControlModule& m, SprayMode mode, std::string& error,
                           std::string_view source) {
        return m.SwitchMode(mode, error, source);
    }
    static bool ApplyBotAiDifficultyChange(SprayControlModule& m, std::int64_t level,
                                           std::string& error) {
        return m.ApplyBotAiDifficultyChange(level, error);
    }
    static bool ParseLoadoutSelection(SprayControlModule& m, std::string_view item,
                                      training::WeaponSlot& slot, std::string& slotLabel,
                                      std::string& weaponLabel, std::string& error) {
        return m.ParseLoadoutSelection(item, slot, slotLabel, weaponLabel, error);
    }
    static bool ApplyLoadoutSelection(SprayControlModule& m, const players::PlayerRef& player,
                                      training::WeaponSlot slot, std::string& error) {
        return m.ApplyLoadoutSelection(player, slot, error);
    }
    static bool MayChangeSession(const SprayControlModule& m, const players::PlayerRef& player) {
        return m.MayChangeSession(player);
    }
    static void LogSurfaceFailure(SprayControlModule& m, std::string_view text) {
        m.LogSurfaceFailure(text);
    }
    static bool AiRefreshPending(const SprayControlModule& m) { return m.aiRefreshPending_; }
    // The chat command's status reply, which its handler gives only during a session.
    static void ReplyStatus(SprayControlModule& m, std::int32_t slot) { m.ReplyStatus(slot); }
    static const training::TrainingEquipmentSnapshot& Equipment(const SprayControlModule& m) {
        return m.trainingPlayerEquipment_;
    }
};

}  // namespace vorelix::spray
