#pragma once
// SniperModuleAccess: what the Sniper module's tests reach that no entry point leads to, or not
// alone: the round state, the input binding and the tree as the round flow sets them, the
// training player as the player entry binds him, the diagnostic operations the round flow and
// the path preparation call (step lines, the developer path line, the shooting gate, the
// round-freeze restore step), the scenario order and path switches below the chat and the menu,
// and what only the menu's own handler or a level outside 0..3 reaches. Tests of every concern
// add what they need here; the staged path preparation has its block.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "players/player_identity.h"
#include "sniper/sniper_module.h"
#include "ui/menu_service.h"

namespace vorelix::sniper {

struct SniperModuleAccess {
    // Round state, input, tree and texts.
    static void SetRoundState(SniperModule& m, SniperRoundState state) { m.SetRoundState(state); }
    static const std::optional<std::string>& FlowState(const SniperModule& m) {
        return m.payload_.flowState;
    }
    // The pawn the user-command slots observe, as the input binding sets it (0 unbinds).
    static void SetInputKey(SniperModule& m, std::uint64_t pawn) {
        m.input_.inputKey.store(pawn);
        m.UpdateMovementArm();
    }
    static bool MovementArmed(const SniperModule& m) { return m.input_.movementArmed.load(); }
    static PointCrouchInputState& CrouchInput(SniperModule& m) { return m.crouchInput_; }
    static void SetBotAiDifficulty(SniperModule& m, std::int64_t level) {
        m.botAiDifficulty_ = level;
    }
    static bool ApplyBotAiProfile(SniperModule& m, std::string& error) {
        return m.ApplyBotAiProfile(error);
    }
    static void SetBotShootingGate(SniperModule& m, bool enabled, std::string_view reason) {
        m.SetBotShootingGate(enabled, reason);
    }
    static void PublishProgress(SniperModule& m, std::int32_t percent, std::string_view text) {
        m.PublishProgress(percent, text);
    }
    static void LogEvent(const SniperModule& m, std::string_view code, std::string_view detail) {
        m.LogEvent(code, detail);
    }
    static void SendChatText(SniperModule& m, std::int32_t slot, std::string_view text) {
        m.SendChatText(slot, text);
    }
    static void SendCenterText(SniperModule& m, std::int32_t slot, std::string_view text) {
        m.SendCenterText(slot, text);
    }
    static std::string ResolveLocale(const SniperModule& m,
                                     const training::StartTrainingPayload& payload) {
        return m.ResolveLocale(payload);
    }

    // The training player and the diagnostics.
    static void BindTrainingPlayer(SniperModule& m, players::PlayerIdentity player) {
        m.trainingPlayer_ = player;
        m.hasTrainingPlayer_ = true;
    }
    static void TraceStep(SniperModule& m, std::int64_t duration_ns,
                          const content::SniperScenario* scenario, const content::SniperPath* path,
                          const players::PlayerRef* player, const players::PlayerRef* bot) {
        m.TraceStep("path-prepare.freeze.restore-player", "freeze", "restore-player", duration_ns,
                    "round-ready", scenario, path, player, bot, "ok");
    }
    static void ShowDevPathLine(SniperModule& m, const content::SniperScenario& scenario,
                                std::uint64_t path_index) {
        m.ShowDevPathLine(scenario, scenario.paths.at(path_index), path_index);
    }
    static void ReportRoundFreezeRestoreStep(SniperModule& m, players::PlayerIdentity player,
                                             std::int64_t duration_ns) {
        m.ReportRoundFreezeRestoreStep(player, "round-reset", "round-freeze.restore.move-type",
                                       "move-type", duration_ns, "ok");
    }

    // The entry and input: the binding the player stages make, the bot probe the round flow
    // schedules, and the flows that hold the bot probe off.
    static bool BindTrainingPlayerInput(SniperModule& m, const players::PlayerRef& player,
                                        std::string& error) {
        return m.BindTrainingPlayerInput(player, error);
    }
    static void ScheduleTrainingBotReadyProbe(SniperModule& m) {
        m.ScheduleTrainingBotReadyProbe();
    }
    static bool BotReadyProbePending(const SniperModule& m) { return m.botReadyProbePending_; }
    static void SetEntryGates(SniperModule& m, bool pending_countdown, bool transition_pending,
                              bool preparation_active) {
        m.pendingEntryCountdown_ = pending_countdown;
        m.roundTransitionPending_ = transition_pending;
        m.pathPreparationActive_ = preparation_active;
    }

    // The scenario order and path switches.
    static bool SwitchScenario(SniperModule& module, const players::PlayerRef& player,
                               training::TrainingOrderStep step, std::string& message) {
        return module.SwitchScenario(player, step, "manual-next-scenario", message);
    }
    static bool ApplyPathSwitch(SniperModule& module, const players::PlayerRef& player,
                                const PathSwitchRequest& request, std::string& message) {
        return module.ApplyPathSwitch(player, request, "auto-next-history", message);
    }
    static training::TrainingOrder& Order(SniperModule& module) { return module.trainingOrder_; }
    static const SniperPathOrder& PathOrder(const SniperModule& module) {
        return module.pathOrder_;
    }

    // ---- Staged path preparation -----------------------------------------------------------
    // The starts, the cancellation and the synchronous form the probes and controls will call;
    // the stages the player stage hands over to (the queuers) and their bodies run directly
    // with a chosen ticket; the queue, the replay file store and the records the stages leave.
    enum class PreparationStage { kBegin, kReplay, kBoundary, kBot, kBotApply, kFreeze };
    static bool QueueActivePathPreparation(SniperModule& m, const players::PlayerIdentity& player,
                                           std::string_view reason,
                                           std::optional<std::uint64_t> path_index,
                                           std::string& error) {
        return m.QueueActivePathPreparation(player, reason, path_index, error);
    }
    static bool QueueBotPathPreparation(SniperModule& m, const players::PlayerIdentity& player,
                                        std::string_view reason, std::string& error) {
        return m.QueueBotPathPreparation(player, reason, error);
    }
    static void CancelPathPreparation(SniperModule& m, std::string_view reason) {
        m.CancelPathPreparation(reason);
    }
    static bool PrepareActivePathSync(SniperModule& m, const players::PlayerIdentity& player,
                                      std::string_view reason,
                                      std::optional<std::uint64_t> path_index) {
        return m.PrepareActivePathSync(player, reason, path_index);
    }
    // The ticket a stage of the running preparation carries.
    static PathPreparationTicket CurrentTicket(const SniperModule& m,
                                               const players::PlayerIdentity& player,
                                               std::string reason) {
        return PathPreparationTicket{players::PlayerIdentity{player.slot, -1, player.sessionId},
                                     m.state_.sessionId, m.pathPreparationGeneration_,
                                     std::move(reason)};
    }
    static bool QueueStage(SniperModule& m, PreparationStage stage, PathPreparationTicket ticket,
                           std::string& error) {
        switch (stage) {
            case PreparationStage::kBoundary:
                return m.QueueQueuedPathPreparationPlayerBoundaryStage(std::move(ticket), error);
            case PreparationStage::kBot:
                return m.QueueQueuedPathPreparationBotStage(std::move(ticket), error);
            case PreparationStage::kBotApply:
                return m.QueueQueuedPathPreparationBotApplyStage(std::move(ticket), error);
            case PreparationStage::kFreeze:
                return m.QueueQueuedPathPreparationFreezeStage(std::move(ticket), error);
            case PreparationStage::kBegin:
            case PreparationStage::kReplay:
                break;
        }
        return m.QueueQueuedPathPreparationAfterReplay(std::move(ticket), error);
    }
    static void RunStage(SniperModule& m, PreparationStage stage,
                         const PathPreparationTicket& ticket) {
        switch (stage) {
            case PreparationStage::kBegin:
                return m.RunPathPreparationBegin(ticket, std::nullopt);
            case PreparationStage::kReplay:
                return m.RunPathPreparationReplayStage(ticket);
            case PreparationStage::kBoundary:
                return m.RunPathPreparationPlayerBoundaryStage(ticket);
            case PreparationStage::kBot:
                return m.RunPathPreparationBotStage(ticket);
            case PreparationStage::kBotApply:
                return m.RunPathPreparationBotApplyStage(ticket);
            case PreparationStage::kFreeze:
                return m.RunPathPreparationFreezeStage(ticket);
        }
    }
    static training::TrainingOperationQueue& PreparationQueue(SniperModule& m) {
        return m.pathPreparationQueue_;
    }
    static std::uint64_t PreparationGeneration(const SniperModule& m) {
        return m.pathPreparationGeneration_;
    }
    static training::BotReplayFileStore& ReplayFiles(SniperModule& m) { return m.replayFiles_; }
    static const training::BotReplayRecording* PreparedReplay(const SniperModule& m) {
        return m.preparedReplay_.has_value() ? m.preparedReplay_->recording.get() : nullptr;
    }
    static const training::BotReplayRecording* FindPreparedReplay(const SniperModule& m) {
        const content::SniperPath* path = m.ActivePath();
        return path != nullptr ? m.FindPreparedReplayRecording(*path) : nullptr;
    }
    // What the bot work and the path switches will change under a running preparation.
    static void SetManagedBotReady(SniperModule& m, bool ready) {
        m.state_.managedBotReady = ready;
    }
    static void DropActivePath(SniperModule& m) { m.hasActivePath_ = false; }
    // The ready probes armed (player, bot); forgetting them lets a test see which ones a
    // failure arms (a task already scheduled still runs and clears its flag).
    static std::pair<bool, bool> ReadyProbesPending(const SniperModule& m) {
        return {m.playerReadyProbePending_, m.botReadyProbePending_};
    }
    static void ForgetReadyProbes(SniperModule& m) {
        m.playerReadyProbePending_ = false;
        m.botReadyProbePending_ = false;
    }
    static bool SelectPath(SniperModule& m, std::uint64_t index, std::string& error) {
        return m.SelectPath(index, error);
    }

    // ---- The training player (sniper_module_player.cpp): the steps the path preparation and
    // the round flow call, reached here until their stages are built.
    static void FreezePlayer(SniperModule& m, const players::PlayerRef& player) {
        m.FreezePlayerMovement(player, "round-freeze");
    }
    static void RestorePlayers(SniperModule& m, std::string_view reason,
                               std::optional<players::PlayerIdentity> keep = std::nullopt) {
        m.RestorePlayerMovement(reason, keep);
    }
    static const std::vector<players::PlayerIdentity>& FrozenPlayers(const SniperModule& m) {
        return m.frozenPlayers_;
    }
    static void UnbindPlayerService(SniperModule& m) { m.bindings_.players = nullptr; }
    static void SetInputBound(SniperModule& m, bool bound) { m.state_.inputBound = bound; }
    static const content::SniperScenario& ActiveScenario(const SniperModule& m) {
        return *m.ActiveScenario();
    }
    static const content::SniperPath& ActivePath(const SniperModule& m) { return *m.ActivePath(); }
    static bool ResolveTrainingPlayer(SniperModule& m, players::PlayerIdentity& out,
                                      std::string& error) {
        return m.ResolveTrainingPlayer(out, error);
    }
    static bool PrepareTrainingPlayer(SniperModule& m, const players::PlayerIdentity& player,
                                      const content::SniperScenario& scenario,
                                      const content::SniperPath& path, bool scenario_changed,
                                      std::string& error) {
        return m.PrepareTrainingPlayerForPath(player, scenario, path, "test", error, false,
                                              scenario_changed);
    }
    static void ActivatePathBoundary(SniperModule& m, const players::PlayerIdentity& player,
                                     const content::SniperScenario& scenario,
                                     const content::SniperPath& path) {
        m.ActivatePathBoundary(player, scenario, path, "test");
    }
    static void RecordPreparedPlayerState(SniperModule& m, const players::PlayerIdentity& player) {
        m.RecordPreparedPlayerState(player, *m.ActiveScenario(), *m.ActivePath());
    }
    static bool CanPreserveTrainingPlayer(SniperModule& m, const players::PlayerIdentity& player,
                                          const content::SniperScenario& scenario) {
        return m.CanPreserveTrainingPlayer(player, scenario);
    }
    static const std::optional<PreparedTrainingPlayerState>& PreparedPlayer(const SniperModule& m) {
        return m.preparedPlayer_;
    }
    static bool ReplaceSlotWeapon(SniperModule& m, const players::PlayerIdentity& player,
                                  training::WeaponSlot slot, std::string& error) {
        return m.ReplaceTrainingPlayerSlotWeapon(player, slot, error);
    }

    // ---- The training bot (sniper_module_bot.cpp): the steps the bot stages, the probe and the
    // path start call, one at a time with the path in play or a path of the test's own, and the
    // records they leave.
    static bool EnsureTrainingBot(SniperModule& m, const players::PlayerIdentity& player,
                                  bool apply_mode, players::PlayerIdentity* out) {
        return m.EnsureTrainingBot(player, *m.ActivePath(), "test", out, apply_mode);
    }
    static bool PrepareBotForPath(SniperModule& m, const players::PlayerIdentity& bot,
                                  const players::PlayerIdentity& player,
                                  const content::SniperPath& path, std::int32_t* weapon,
                                  std::string& error) {
        return m.PrepareTrainingBotForPath(bot, player, path, "test", weapon, error);
    }
    static bool SelectPreparedBotWeapon(SniperModule& m, const players::PlayerIdentity& bot,
                                        const content::SniperPath& path, std::string& error) {
        return m.SelectPreparedBotWeapon(bot, path, error);
    }
    static std::optional<PreparedTrainingBotState>& PreparedBot(SniperModule& m) {
        return m.preparedBot_;
    }
    // The selection and flags the reuse compares with, as the path switches leave them.
    static SniperSessionState& MutableState(SniperModule& m) { return m.state_; }
    static void SetScenarioRespawnPending(SniperModule& m) { m.scenarioRespawnPending_ = true; }

    // ---- The round flow (sniper_module_round.cpp): the freeze and the ready round as the bot
    // probe and the preparation's freeze stage call them, the round number and glow ticker they
    // leave, the training bot's binding, and the draw engine seeded so a test knows the delay.
    static bool StartRoundFreeze(SniperModule& m, const players::PlayerRef& player,
                                 const players::PlayerRef& bot) {
        return m.StartRoundFreeze(player, bot, m.ActivePath(), "bot-ready-probe");
    }
    static bool MakeRoundReady(SniperModule& m, const players::PlayerRef& player,
                               const players::PlayerRef& bot) {
        return m.MakeRoundReadyWithoutFreeze(player, bot, "bot-ready-probe");
    }
    static std::uint64_t RoundNumber(const SniperModule& m) { return m.roundNumber_; }
    static std::uint64_t GlowRefreshTask(const SniperModule& m) { return m.glowRefreshTask_; }
    static bool ResolveTrainingBot(SniperModule& m, players::PlayerIdentity& out,
                                   std::string& error) {
        return m.ResolveTrainingBot(out, error);
    }
    static void SeedDrawEngine(SniperModule& m, std::uint64_t seed) {
        m.drawEngine_.seed(seed);
        m.drawEngineSeeded_ = true;
    }

    // ---- Engagement and duel (sniper_module_engagement.cpp): the check, the summary and the
    // duel's start as the path start's mover and replay callbacks call them, the summary as a
    // replay start arms it, and the mover a duel start stops.
    static bool CheckBotEngagement(SniperModule& m, const players::PlayerRef& bot,
                                   const players::PlayerRef& player,
                                   const content::SniperPath& path, std::string& reason) {
        return m.CheckBotEngagement(bot, player, path, reason);
    }
    static ReplayTraceSummary& TraceSummary(SniperModule& m) { return m.traceSummary_; }
    static void LogReplayTraceSummary(SniperModule& m, std::string_view reason) {
        m.LogReplayTraceSummary(reason);
    }
    static void StartDuelCombat(SniperModule& m, const players::PlayerRef& owner,
                                const players::PlayerRef& bot, const content::SniperPath& path) {
        m.StartDuelCombat(owner, bot, path);
    }
    static void AnnounceDuelStart(SniperModule& m, const players::PlayerRef& player,
                                  const content::SniperPath& path, std::string_view reason) {
        m.AnnounceDuelStart(player, path, reason);
    }
    static training::BotPathMovementService& PathMover(SniperModule& m) { return m.pathMover_; }
    // ---- Path start (sniper_module_path_start.cpp): a path no scene file can hold (1 or 4
    // points, a point that is not a number), the recording the staged preparation's worker
    // leaves, and the mover's and the playback's callbacks with a completion or summary of the
    // test's own (late, for another bot or round).
    static bool StartPath(SniperModule& m, const players::PlayerRef& player,
                          const players::PlayerRef& bot, const content::SniperPath& path) {
        return m.StartPath(player, bot, path, "movement-countdown");
    }
    static bool StorePreparedReplay(SniperModule& m,
                                    std::shared_ptr<const training::BotReplayRecording> recording,
                                    std::string& error) {
        const content::SniperPath& path = *m.ActivePath();
        return m.StorePreparedReplayRecording(path, m.ReplayLookupMap(), path.replay,
                                              std::move(recording), error);
    }
    static void PointPathCompleted(SniperModule& m,
                                   const training::BotPathMovementCompletion& completion) {
        m.HandlePointPathCompletion(completion);
    }
    static void ReplayStopped(SniperModule& m, const training::BotReplayPlaybackStopSummary& s) {
        m.HandleReplayPlaybackStopped(s);
    }
    static void ReplayCompleted(SniperModule& m, const training::BotReplayPlaybackStopSummary& s) {
        m.HandleReplayPlaybackCompleted(s);
    }
    static void ReplayTrace(SniperModule& m, std::uint8_t severity, std::string_view code,
                            std::string_view message) {
        m.HandleReplayTrace(severity, code, message);
    }
    // ---- Round events and transitions (sniper_module_events.cpp): the damage the player dealt
    // a cross target this round, which only a log line the console never prints tells.
    static std::int32_t CrossDamage(const SniperModule& m) { return m.crossDamage_; }
    // ---- The Bot AI difficulty (sniper_module_controls.cpp): a level outside 0..3 and one set
    // without a session, which neither the chat command nor the menu passes on.
    static bool SetBotAiDifficultyAfter(SniperModule& m, std::int64_t level, std::int64_t delay_ms,
                                        std::string& error) {
        return m.SetBotAiDifficulty(level, delay_ms, error);
    }
    // ---- Menus (sniper_module_menus.cpp): a page opened for a player the chat command and the
    // menu key never name (a bot, a slot above 63, no session), the handler of a menu that
    // outlived its session (every restart closes the menus first), and a selection of an item
    // no page offers.
    static bool OpenMenuPage(SniperModule& m, const players::PlayerRef& player, SniperMenuPage page,
                             std::string& error) {
        return m.OpenMenuPage(player, page, error);
    }
    // The selection handler a page opened now would get.
    static ui::MenuSelectionHandler MenuSelectionHandler(SniperModule& m, SniperMenuPage page,
                                                         const players::PlayerRef& player) {
        return m.MakeMenuSelectionHandler(page, player);
    }
    static void SelectMenuItem(SniperModule& m, const players::PlayerRef& player,
                               SniperMenuPage page, std::string item_id) {
        const ui::MenuSelection selection{player.slot, m.State().mapGeneration, 0,
                                          std::move(item_id)};
        static_cast<void>(m.HandleMenuSelection(selection, page, player));
    }
};

}  // namespace vorelix::sniper
