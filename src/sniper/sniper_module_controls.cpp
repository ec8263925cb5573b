// SniperModule: the next and previous scenario, the round restarted, and the Bot AI difficulty
// changed with the target bot rebuilt and the path restarted.
//
// Only the bound training player steers (no one while none is bound), and only as a valid human
// on T or CT. A difficulty is kept for the next start when no session runs; during one the tree
// is applied at once, the target bot is kicked (a bot that cannot be kicked is respawned
// instead) and the current path restarts with the bot the next preparation asks for. The chat's
// change restarts at once; the menu's waits a second in restart_scheduled, which holds both ready
// probes off, and its task carries the session, round, difficulty and path selection it was
// scheduled for, so a new session or round, another change or another path makes it do nothing.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_round_state.h"
#include "sniper/sniper_text.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::sniper {
namespace {

// SetBotAiDifficulty clamps into this range instead of refusing a level, so 7 is stored as 3 and
// -2 as 0.
constexpr std::int64_t kControlsMinDifficulty = 0;
constexpr std::int64_t kControlsMaxDifficulty = 3;
// Nanoseconds in one millisecond: both the factor that turns a delay into nanoseconds and the
// divisor that finds the longest delay which still fits.
constexpr std::int64_t kControlsMillisecondNs = 1'000'000;
constexpr std::int32_t kControlsDifficultyRestartProgress = 35;
constexpr std::int32_t kControlsWaitingSpawnProgress = 12;

// Each reason goes with the work it starts, into the preparation, cancel and reset calls, so one
// action carries the same word through all of them.
constexpr std::string_view kControlsNextReason = "manual-next-scenario";
constexpr std::string_view kControlsPreviousReason = "manual-previous-scenario";
constexpr std::string_view kControlsRestartReason = "manual-restart";
constexpr std::string_view kControlsDifficultyReason = "bot-ai-updated";
constexpr std::string_view kControlsBotChangeReason = "bot-ai-difficulty-change";

constexpr std::string_view kControlsNoSessionText = "[Sniper] No active Sniper training session.";
constexpr std::string_view kControlsSwitchOwnerText =
    "[Sniper] Only the active training player can switch items.";
constexpr std::string_view kControlsSwitchPlayerText =
    "[Sniper] Switch requires a real player on T or CT.";
constexpr std::string_view kControlsNoScenariosText =
    "[Sniper] No switchable Sniper scenario is loaded.";
constexpr std::string_view kControlsScenarioNotReadyText =
    "[Sniper] Current scenario is not ready yet.";
constexpr std::string_view kControlsRestartOwnerText =
    "[Sniper] Only the active training player can restart.";
constexpr std::string_view kControlsRestartPlayerText =
    "[Sniper] Restart requires a real player on T or CT.";
constexpr std::string_view kControlsRestartFailedText = "[Sniper] Round restart failed.";
constexpr std::string_view kControlsRestartQueuedText = "[Sniper] Round restart queued.";
constexpr std::string_view kControlsRestartAfterSpawnText =
    "[Sniper] Round will restart after spawn.";
constexpr std::string_view kControlsDifficultyRestartFailedText =
    "[Sniper] Difficulty restart failed.";
// Stands in only when the player lookup fails without leaving a text of its own.
constexpr std::string_view kControlsWaitingPlayerText =
    "Sniper waiting for a playable training player.";
constexpr std::string_view kControlsWaitingSpawnText = "[Sniper] Waiting for player spawn.";

// `text`, or `fallback` when it is empty.
std::string_view ControlsTextOr(std::string_view text, std::string_view fallback) noexcept {
    // The result is a view of one of the two arguments, so the string behind it has to outlive its
    // use. The callers here hand it straight to AssignErrorView or LogEvent.
    return text.empty() ? fallback : text;
}

// A valid human on T or CT; with `alive` given, his life must read too (its answer in `alive`).
bool ControlsIsRealPlayer(players::PlayerService* players, const players::PlayerRef& player,
                          bool* alive) noexcept {
    if (players == nullptr) {
        return false;
    }
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    std::uint8_t team = 0;
    // The order matters: `valid` is read only after the validity call has filled it, and `team`
    // only after GetTeam has succeeded. The first failed question ends the chain, and its text is
    // dropped because the callers have their own wording.
    if (!players->CheckPlayerValidity(players::IdentityOf(player), pawn, valid, ignored) ||
        !valid || players->IsBot(player) || !players->GetTeam(player, team, ignored) ||
        !players::IsPlayingTeam(team)) {
        return false;
    }
    // A dead player passes in both cases. Without `alive` his life is not asked at all; with it,
    // only a question that fails turns him away, and the caller decides what being dead means.
    return alive == nullptr || players->IsAlive(player, *alive, ignored);
}

// "old->new"; empty when the text cannot be built.
std::string ControlsDifficultyDetail(std::int64_t old_level, std::int64_t new_level) noexcept {
    // Building the text can allocate, and an exception leaving a noexcept function would end the
    // process. Levels 1 and 3 give "1->3".
    try {
        return std::to_string(old_level) + "->" + std::to_string(new_level);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// ---- Scenario steps and the round restart -------------------------------------------------------

bool SniperModule::CheckControlsRequester(const players::PlayerRef& player,
                                          std::string_view not_owner, std::string_view not_playing,
                                          bool* alive, std::string& message) noexcept {
    message.clear();
    // The checks run from the session to the owner to the player's state, so the message names the
    // first one that fails. On success the message stays empty for the caller to fill.
    if (!state_.active) {
        runtime::AssignErrorView(message, kControlsNoSessionText);
        return false;
    }
    if (!IsTrainingPlayerRequest(player)) {
        runtime::AssignErrorView(message, not_owner);
        return false;
    }
    if (!ControlsIsRealPlayer(bindings_.players, player, alive)) {
        runtime::AssignErrorView(message, not_playing);
        return false;
    }
    return true;
}

// Only the sign of `step` counts here: a negative value goes back, anything else goes forward.
// Zero would go forward too, but RunScenarioStepRequest takes zero for a restart and does not pass
// it on.
bool SniperModule::SwitchScenarioByStep(const players::PlayerRef& player, std::int32_t step,
                                        std::string& message) noexcept {
    // 1 to 3.
    if (!CheckControlsRequester(player, kControlsSwitchOwnerText, kControlsSwitchPlayerText,
                                nullptr, message)) {
        return false;
    }
    // 4.
    if (scenarios_.scenarios.empty()) {
        runtime::AssignErrorView(message, kControlsNoScenariosText);
        return false;
    }
    if (ActiveScenario() == nullptr) {
        runtime::AssignErrorView(message, kControlsScenarioNotReadyText);
        return false;
    }
    // 5.
    training::TrainingOrderStep target;
    try {
        // The training order gets `message` directly, so when it finds no target its own text is
        // what the player reads. An allocation failure drops the half-made target and goes through
        // the same `ok` check.
        target = step < 0 ? trainingOrder_.Previous(message) : trainingOrder_.PeekNext(message);
    } catch (const std::bad_alloc&) {
        target = {};
    }
    if (!target.ok) {
        return false;
    }
    // 6.
    message.clear();
    return SwitchScenario(player, target, step < 0 ? kControlsPreviousReason : kControlsNextReason,
                          message);
}

// An alive player gets a path preparation straight away, a dead one is respawned and left to the
// ready probe. Both count as a restart and return true; false means a failed check or that neither
// way of preparing worked.
bool SniperModule::RestartCurrentRound(const players::PlayerRef& player,
                                       std::string& message) noexcept {
    // 1 to 3.
    bool alive = false;
    if (!CheckControlsRequester(player, kControlsRestartOwnerText, kControlsRestartPlayerText,
                                &alive, message)) {
        return false;
    }
    // 4.
    if (alive) {
        const players::PlayerIdentity identity = players::IdentityOf(player);
        std::string error;
        // The synchronous preparation runs only when queueing was refused. The queue's error is
        // dropped, because the message comes from state_.lastError or, when that is empty, the
        // fixed text.
        if (!QueueActivePathPreparation(identity, kControlsRestartReason, std::nullopt, error) &&
            !PrepareActivePathSync(identity, kControlsRestartReason, std::nullopt)) {
            runtime::AssignErrorView(message,
                                     ControlsTextOr(state_.lastError, kControlsRestartFailedText));
            return false;
        }
        ++state_.restarts;
        runtime::AssignErrorView(message, kControlsRestartQueuedText);
        return true;
    }
    // 5. The player ready probe prepares the path once he has spawned.
    std::string ignored;
    // The player service cannot be null here, since CheckControlsRequester fails without one. The
    // result of the respawn is not used: the probe scheduled below decides when the round can go
    // on.
    static_cast<void>(bindings_.players->Respawn(player, ignored));
    if (pathPreparationActive_) {
        CancelPathPreparation(kControlsRestartReason);
    }
    // The reset comes before the publication, so what is published is the cleared round and not
    // the one just abandoned.
    ResetRoundRuntime(kControlsRestartReason);
    PublishActiveState();
    ScheduleTrainingPlayerReadyProbe();
    ++state_.restarts;
    runtime::AssignErrorView(message, kControlsRestartAfterSpawnText);
    return true;
}

// Zero restarts the round and any other value steps through the scenarios. The player sees the
// message either way; a failure is reported a second time through ReportSurfaceFailure.
void SniperModule::RunScenarioStepRequest(const players::PlayerRef& player,
                                          std::int32_t step) noexcept {
    std::string message;
    const bool done = step == 0 ? RestartCurrentRound(player, message)
                                : SwitchScenarioByStep(player, step, message);
    SendChatText(player.slot, message);
    if (!done) {
        ReportSurfaceFailure(message);
    }
}

// ---- The Bot AI difficulty ----------------------------------------------------------------------

bool SniperModule::SetBotAiDifficulty(std::int64_t level, std::int64_t delay_ms,
                                      std::string& error) noexcept {
    // 1, 2.
    error.clear();
    const std::int64_t difficulty =
        std::clamp(level, kControlsMinDifficulty, kControlsMaxDifficulty);
    // Read before the overwrite, because the old level decides later whether anything restarts.
    // The comparison uses the clamped value: asking for 5 while at 3 compares 3 with 3, so the
    // tree is applied again but bot and path are left alone.
    const std::int64_t old_difficulty = botAiDifficulty_;
    // The member, the published preference and the payload hold the same level and have to change
    // together. A waiting restart compares its own copy with the member.
    botAiDifficulty_ = difficulty;
    state_.botAiDifficultyPreference = difficulty;
    payload_.botAiDifficulty = difficulty;
    // 3.
    if (!state_.active) {
        return true;
    }
    // 4. The new difficulty stays stored when its tree cannot be applied.
    if (!ApplyBotAiProfile(error)) {
        return false;
    }
    // 5.
    if (difficulty == old_difficulty) {
        PublishActiveState();
        return true;
    }
    // 6.
    RecreateBotForDifficulty(old_difficulty, difficulty);
    // 7.
    if (delay_ms < 1) {
        // The bot has already been dealt with at this point, so the preparation started here sees
        // whether one is still bound. Any delay below 1, negative ones included, takes this
        // immediate way.
        if (!RestartCurrentPathForDifficulty(kControlsDifficultyReason, error)) {
            return false;
        }
        PublishActiveState();
        return true;
    }
    // 8.
    if (state_.active) {
        // The session is asked about once more after the tree and bot calls, so no wait is started
        // for one that is no longer active.
        ScheduleBotAiDifficultyRestart(delay_ms);
    }
    return true;
}

void SniperModule::ScheduleBotAiDifficultyRestart(std::int64_t delay_ms) noexcept {
    if (pathPreparationActive_) {
        CancelPathPreparation(kControlsDifficultyReason);
    }
    ResetRoundRuntime(kControlsDifficultyReason);
    // Set after the reset and before the publication, so the published state is the scheduled
    // restart with an already cleared round.
    SetRoundState(SniperRoundState::kRestartScheduled);
    PublishActiveState();
    // The text names one second whatever the delay.
    std::string text;
    // Resolving the locale and the text may both allocate. A failure leaves the text empty and the
    // built-in fallback is shown, so the restart itself does not depend on it.
    try {
        const std::string locale = ResolveLocale(payload_);
        text = SniperText(bindings_.localizer, locale, kDifficultyRestartText);
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    PublishProgress(kControlsDifficultyRestartProgress,
                    text.empty() ? kDifficultyRestartText.fallback : std::string_view(text));
    // The cap keeps the product from overflowing: at most 9,223,372,036,854 ms are multiplied. A
    // delay of 1000 ms becomes 1,000,000,000 ns. The caller passes at least 1, so there is no
    // lower bound here.
    const std::int64_t delay_ns =
        std::min(delay_ms, std::numeric_limits<std::int64_t>::max() / kControlsMillisecondNs) *
        kControlsMillisecondNs;
    // These values are taken after ResetRoundRuntime, so whatever the reset did to them is already
    // included and cannot make the task look outdated.
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t round = roundNumber_;
    const std::int64_t difficulty = botAiDifficulty_;
    const bool has_path = hasActivePath_;
    // Zero is only a filler when there is no path; has_path tells it apart from the real index 0.
    const std::uint64_t path = hasActivePath_ ? activePathIndex_ : 0;
    std::uint64_t task = 0;
    try {
        task = scope_.WallTasks().ScheduleQueued(
            delay_ns, [this, session, round, difficulty, has_path, path]() {
                RunBotAiDifficultyRestart(session, round, difficulty, has_path, path);
            });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    // Zero means nothing was scheduled. The restart then runs at once, because otherwise the round
    // would stay in restart_scheduled with no task to lead it out.
    if (task == 0) {
        std::string ignored;
        static_cast<void>(RestartCurrentPathForDifficulty(kControlsDifficultyReason, ignored));
    }
}

// Runs when the wait is over and first compares what it carries with the present. After changes
// from 1 to 2 and then 2 to 3, the first task carries 2, finds 3 and leaves the restart to the
// second.
void SniperModule::RunBotAiDifficultyRestart(std::uint64_t session_id, std::uint64_t round,
                                             std::int64_t difficulty, bool has_path,
                                             std::uint64_t path_index) noexcept {
    // 1. Both without a path, or both on the same index.
    const bool same_path =
        hasActivePath_ == has_path && (!has_path || activePathIndex_ == path_index);
    if (!state_.active || state_.sessionId != session_id || roundNumber_ != round ||
        botAiDifficulty_ != difficulty || !same_path) {
        return;
    }
    // 2.
    std::string error;
    if (RestartCurrentPathForDifficulty(kControlsDifficultyReason, error)) {
        return;
    }
    // 3.
    if (!error.empty()) {
        // Reporting is skipped for an empty error, but the recovery below runs in either case.
        runtime::AssignErrorView(state_.lastError, error);
        PublishProgress(0, error);
        LogEvent("bot-ai-difficulty-restart-failed", error);
    }
    // This has to come before the probes are scheduled, since they are held off while the state is
    // restart_scheduled. From here they can bring the round back after the failed restart.
    SetRoundState(SniperRoundState::kPreparing);
    PublishActiveState();
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
}

// Does nothing without a bound bot. Otherwise it ends with the bot forgotten after a kick, or
// still bound after the respawn fallback, even when that respawn fails too. It publishes nothing
// itself.
void SniperModule::RecreateBotForDifficulty(std::int64_t old_level,
                                            std::int64_t new_level) noexcept {
    if (!hasTrainingBot_) {
        return;
    }
    // 1.
    const std::string detail = ControlsDifficultyDetail(old_level, new_level);
    // 2.
    pathMover_.Stop(kControlsBotChangeReason);
    // Path movement and playback are both stopped before the kick, so neither goes on driving a
    // bot that is about to go.
    static_cast<void>(playback_.StopPlayback(kControlsBotChangeReason));
    // 3. The request watchdog of an earlier request finds the counter moved on.
    botRequestOutstanding_ = false;
    ++botGeneration_;
    preparedBot_.reset();
    state_.managedBotReady = false;
    state_.botProvisionPending = true;
    ++state_.botRecreations;
    // 4. The provisioning service prints a failed kick's line.
    std::string kick_error;
    if (botProvisioning_.KickBot(trainingBot_, kick_error).ok) {
        // 5. The next preparation asks for a new bot.
        crouchInput_.armed = false;
        // Everything that names the old bot is cleared together, the flag, the published binding
        // and the identity, and the count of respawn waits starts again for its successor.
        hasTrainingBot_ = false;
        state_.botBound = false;
        preparedBot_.reset();
        trainingBot_ = players::PlayerIdentity{};
        botRespawnWaits_ = 0;
        ResetPublishedBot();
        LogEvent("bot-ai-difficulty-bot-recreated", detail);
        return;
    }
    // 6. The same bot respawned instead; the provisioning service prints a failed respawn's line.
    ++state_.botRespawnFallbacks;
    std::string respawn_error;
    if (botProvisioning_.Respawn(trainingBot_, respawn_error).ok) {
        LogEvent("bot-ai-difficulty-bot-respawned", detail);
        ScheduleTrainingBotReadyProbe();
        return;
    }
    // The kick's error is preferred because that was the first thing to fail; the respawn's is
    // used only when the kick left no text. If both are empty the log line falls back to the
    // change itself, such as "1->3".
    runtime::AssignErrorView(state_.lastBotError, kick_error.empty()
                                                      ? std::string_view(respawn_error)
                                                      : std::string_view(kick_error));
    LogEvent("bot-ai-difficulty-bot-recreate-failed", ControlsTextOr(state_.lastBotError, detail));
}

// True also covers a restart that has to wait for the player. False comes only without a session
// or when neither the queue nor the synchronous preparation took the path, and `error` then has a
// text.
bool SniperModule::RestartCurrentPathForDifficulty(std::string_view reason,
                                                   std::string& error) noexcept {
    // 1.
    error.clear();
    if (!state_.active) {
        runtime::AssignErrorView(error, kControlsNoSessionText);
        return false;
    }
    // 2.
    const std::optional<std::uint64_t> path =
        hasActivePath_ ? std::optional<std::uint64_t>(activePathIndex_) : std::nullopt;
    // 3.
    players::PlayerService* const players = bindings_.players;
    players::PlayerIdentity player;
    std::string lookup;
    bool alive = false;
    bool playable = players != nullptr && ResolveTrainingPlayer(player, lookup);
    if (playable) {
        const players::PlayerRef ref = players::RefOf(player);
        void* pawn = nullptr;
        bool valid = false;
        std::uint8_t team = 0;
        // A dead player on T or CT still counts as playable; his life is only read here and picks
        // the branch further down. The text of a failed question stays in `lookup` for the waiting
        // message.
        playable = players->CheckPlayerValidity(player, pawn, valid, lookup) && valid &&
                   players->IsAlive(ref, alive, lookup) && players->GetTeam(ref, team, lookup) &&
                   players::IsPlayingTeam(team);
    }
    // 4. The ready probes bring the path back once he can play.
    if (!playable) {
        if (pathPreparationActive_) {
            CancelPathPreparation(reason);
        }
        ResetRoundRuntime(reason);
        // Written after the reset and before the publication, so the published state carries the
        // reason for the wait.
        runtime::AssignErrorView(state_.lastError,
                                 ControlsTextOr(lookup, kControlsWaitingPlayerText));
        PublishActiveState();
        ScheduleTrainingPlayerReadyProbe();
        ScheduleTrainingBotReadyProbe();
        return true;
    }
    // 5.
    if (alive) {
        std::string queue_error;
        // The path index read at the start is passed on, so the same path is prepared again. As in
        // the manual restart, the synchronous way is tried only when queueing fails.
        if (!QueueActivePathPreparation(player, reason, path, queue_error) &&
            !PrepareActivePathSync(player, reason, path)) {
            runtime::AssignErrorView(
                error, ControlsTextOr(state_.lastError, kControlsDifficultyRestartFailedText));
            return false;
        }
        ++state_.restarts;
        LogEvent("bot-ai-difficulty-restart-current-path", reason);
        return true;
    }
    // 6. The player ready probe prepares the path once he has spawned.
    std::string respawn_error;
    static_cast<void>(players->Respawn(players::RefOf(player), respawn_error));
    if (pathPreparationActive_) {
        CancelPathPreparation(reason);
    }
    ResetRoundRuntime(reason);
    // A respawn that left an error does not stop the restart. Its text is kept for the published
    // state and the probes are scheduled all the same.
    if (!respawn_error.empty()) {
        runtime::AssignErrorView(state_.lastError, respawn_error);
    }
    PublishActiveState();
    PublishProgress(kControlsWaitingSpawnProgress, kControlsWaitingSpawnText);
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
    ++state_.restarts;
    LogEvent("bot-ai-difficulty-await-player-spawn", reason);
    return true;
}

}  // namespace vorelix::sniper
