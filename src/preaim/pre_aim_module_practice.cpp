// PreAimModule: a practice restarted, completed and replaced within a running session. The
// training player's respawn after his death restarts it; a change of the target mode or the Bot
// AI difficulty restarts it with the new setting (the AI change a second later, after the old
// bots are gone); the last kill completes it, and with automatic practice the next practice of
// the order follows half a second later; the menus and the chat switch routes. Every path
// rebuilds the plan (PlanBotCycle). The delayed restart and advance carry the session id and the
// cycle generation and drop themselves when either moved. Failures of the restarts that a
// setting started are published as "training-error" with their codes.

#include <cstdint>
#include <new>
#include <string>

#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::preaim {
namespace {

// Moves the running practice from one plan to the next. RestartPractice plans the selected route
// again and SwitchRoute plans another; setting changes end in the first, the automatic advance in
// the second. Both check the session first, let PlanBotCycle do the planning, and only after its
// success reset the player's health, start time and readiness, publish, and start the countdown
// and the HUD. CompletePracticeCycle closes a cycle by setting practiceCompleted_, which
// AdvanceAutoPractice later requires. Delayed tasks carry plain copies of ids and settings and
// compare them with the members when they run.
constexpr std::string_view kPracticeNoActiveText =
    "Prefire cannot restart without an active practice.";
constexpr std::string_view kPracticeModeRangeText =
    "Prefire target mode is outside the supported range.";
constexpr std::string_view kPracticeModeFailedText = "Prefire target mode restart failed.";
constexpr std::string_view kPracticeModeFailedCode = "PREAIM_TRAINING_MODE_RESTART_FAILED";
constexpr std::string_view kPracticeAiNoPlayerText =
    "Prefire Bot AI restart has no training player.";
constexpr std::string_view kPracticeAiTeamText =
    "Prefire Bot AI restart requires a playable player team.";
constexpr std::string_view kPracticeAiFailedText = "Prefire Bot AI restart failed.";
constexpr std::string_view kPracticeAiFailedCode = "PREAIM_BOT_AI_RESTART_FAILED";
constexpr std::string_view kPracticeAdvanceText = "Prefire auto practice could not select a route.";
constexpr std::string_view kPracticeAdvanceCode = "PREAIM_AUTO_ADVANCE_FAILED";
constexpr std::string_view kPracticeRouteText =
    "Prefire route switch requires an active practice route.";
// The delays for ScheduleQueued are in nanoseconds, while RequestTrainingBotsRefresh takes
// milliseconds, hence the two units in these constants.
constexpr std::int64_t kPracticeAiRestartDelayNs = 1'000'000'000;
constexpr std::int64_t kPracticeAdvanceDelayNs = 500'000'000;
constexpr std::int64_t kPracticeRefreshDelayMs = 64;
constexpr std::int64_t kPracticeNsPerMs = 1'000'000;

// Rules 1 and 5 give the player 500 health at the start of a practice; any other value, known or
// not, gives 100.
std::uint32_t PracticePlayerHealth(std::int64_t rule) noexcept {
    return rule == 1 || rule == 5 ? 500 : 100;
}

}  // namespace

// ---- Restart ------------------------------------------------------------------------------------

bool PreAimModule::RestartPractice(std::string_view message, std::string& error, bool reuse_bots,
                                   bool reuse_selection) noexcept {
    // 1.
    error.clear();
    // The index is held against the list as well as tested for presence: with 3 practices, index 2
    // passes and index 3 is refused.
    if (!state_.sessionActive || !selectedPractice_.has_value() ||
        *selectedPractice_ >= practices_.size()) {
        runtime::AssignErrorView(error, kPracticeNoActiveText);
        return false;
    }
    // 2. A completed preview draws its next batch of targets.
    const bool keep_selection = reuse_selection && !(payload_.editorPreview && practiceCompleted_);
    // 3.
    if (!PlanBotCycle(payload_, state_.sessionId, error, reuse_bots, keep_selection)) {
        // A failed plan leaves before this method has touched the health, the start time or the
        // readiness; error holds what PlanBotCycle wrote.
        return false;
    }
    // 4.
    state_.trainingPlayerHealth = PracticePlayerHealth(playerRule_);
    // CompletePracticeCycle subtracts this to get the duration it reports. It is taken after
    // planning, so planning time does not count, and from the steady clock, so a change of the
    // system time does not distort it.
    practiceStartedAt_ = os::SteadyNowNs();
    ResetPlayerReadiness();
    CleanupGuideLine(true);
    // 5.
    PublishProgress(botCycle_.ProgressPercent(),
                    message.empty() ? std::string_view("Prefire practice restarted.") : message);
    // 6.
    ScheduleModuleEntryCountdown();
    // Completion cancels the repeating HUD task, so a restart has to ask for it again. While a
    // task is still running, the call just prints the HUD once more.
    EnsureCycleHudRefresh();
    return true;
}

// ---- Settings that restart ----------------------------------------------------------------------

bool PreAimModule::SetTargetMode(std::uint64_t mode, std::string& error) noexcept {
    // 1.
    error.clear();
    // Only 0 and 1 pass. The test is made on the unsigned value before the cast, so a negative
    // number converted by a caller arrives as a huge one and is refused.
    if (mode >= 2) {
        runtime::AssignErrorView(error, kPracticeModeRangeText);
        return false;
    }
    // 2.
    const bool changed = trainingMode_ != static_cast<std::int64_t>(mode);
    // The comparison has to come before this write, or changed would be false every time. The
    // payload gets the mode too, because RestartPractice plans from payload_ and not from the
    // member.
    trainingMode_ = static_cast<std::int64_t>(mode);
    payload_.trainingMode = trainingMode_;
    PublishState();
    // 3.
    if (!state_.sessionActive || !changed) {
        // Without a session the mode is just kept for the next start; choosing the mode already
        // set succeeds without disturbing the practice.
        return true;
    }
    // 4, 5.
    PublishProgress(botCycle_.ProgressPercent(), "Prefire target mode updated; restarting.");
    // The flags allow the bots to be reused but not the selection, so the targets are chosen anew
    // under the new mode. The guard comes first: if it fails, the restart is not tried and its
    // error is the one reported.
    if (InstallBotQuotaGuard(error, std::nullopt) &&
        RestartPractice("Prefire target mode updated.", error, true, false)) {
        PublishState();
        return true;
    }
    // 6.
    ReportPracticeError(error, kPracticeModeFailedText, kPracticeModeFailedCode);
    // False means that the restart failed, not that the mode was refused: the new mode stays in
    // the member and the payload.
    return false;
}

bool PreAimModule::ApplyBotAiDifficultyChange(std::uint64_t difficulty,
                                              std::string& error) noexcept {
    // 1.
    error.clear();
    const std::int64_t wanted = static_cast<std::int64_t>(difficulty);
    const bool changed = botAiDifficulty_ != wanted;
    // The new value is kept even if ApplyBotAiProfile fails below; that path returns before the
    // state is published or a restart is prepared.
    botAiDifficulty_ = wanted;
    payload_.botAiDifficulty = wanted;
    // 2.
    if (!ApplyBotAiProfile(error)) {
        return false;
    }
    // 3.
    PublishState();
    if (!state_.sessionActive || !changed) {
        return true;
    }
    // 4.
    players::PlayerIdentity player;
    if (!BindTrainingPlayer(player, error)) {
        // The binding can fail without a text of its own; the fallback gives the caller a reason
        // in that case and leaves a more exact text alone.
        if (error.empty()) {
            runtime::AssignErrorView(error, kPracticeAiNoPlayerText);
        }
        return false;
    }
    // 5.
    std::uint8_t team = 0;
    if (!bindings_.players->GetTeam(players::PlayerRef{player.slot, player.sessionId}, team,
                                    error) ||
        !players::IsPlayingTeam(team)) {
        // The error is still empty when GetTeam succeeded but the player is on a side that does
        // not play, so that case needs its own text.
        if (error.empty()) {
            runtime::AssignErrorView(error, kPracticeAiTeamText);
        }
        return false;
    }
    // The bots take the side opposite the player: a Terrorist gets Counter-Terrorist bots and the
    // other way round. The check above has already turned away players on no playing side, so two
    // branches are enough.
    const players::PlayerTeam bot_team =
        team == static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist)
            ? players::PlayerTeam::kCounterTerrorist
            : players::PlayerTeam::kTerrorist;
    // 6.
    CleanupAllBots(true);
    PublishProgress(botCycle_.ProgressPercent(), "Prefire Bot AI updated; restarting.");
    // 7. The old bots leave first; the new plan a second later.
    const std::uint64_t session = state_.sessionId;
    // Read after CleanupAllBots, so that any change the cleanup makes to the generation is already
    // in the value. Taken earlier, such a change would make the task drop itself.
    const std::uint64_t generation = cycleGeneration_;
    const std::optional<std::uint64_t> practice = selectedPractice_;
    try {
        static_cast<void>(scope_.WallTasks().ScheduleQueued(
            kPracticeAiRestartDelayNs, [this, session, generation, practice, wanted, bot_team]() {
                RestartAfterBotAiChange(session, generation, practice, wanted, bot_team);
            }));
    } catch (const std::bad_alloc&) {
        // The change stands; the next restart applies it.
    }
    return true;
}

void PreAimModule::RestartAfterBotAiChange(std::uint64_t session_id, std::uint64_t generation,
                                           std::optional<std::uint64_t> practice,
                                           std::int64_t difficulty,
                                           players::PlayerTeam bot_team) noexcept {
    // The difficulty is compared too, so that the last of several quick changes wins. Going from 1
    // to 2 and then to 3 within a second queues two tasks; the one for 2 finds botAiDifficulty_ at
    // 3 and returns, and the one for 3 may restart.
    if (!state_.sessionActive || state_.sessionId != session_id || cycleGeneration_ != generation ||
        selectedPractice_ != practice || botAiDifficulty_ != difficulty) {
        return;
    }
    std::string error;
    // The reverse of the flags for a mode change: the bots were removed a second ago and cannot be
    // reused, while the selection is kept, so the player meets the same targets with the new AI.
    // The guard gets the bot team worked out before the wait.
    if (InstallBotQuotaGuard(error, bot_team) &&
        RestartPractice("Prefire Bot AI updated.", error, false, true)) {
        PublishState();
        return;
    }
    ReportPracticeError(error, kPracticeAiFailedText, kPracticeAiFailedCode);
    // The caller that changed the setting returned a second ago, so the failure is shown to the
    // player here as well as reported.
    ShowHudText(error.empty() ? kPracticeAiFailedText : std::string_view(error));
}

// ---- Completion and automatic advance -----------------------------------------------------------

void PreAimModule::CompletePracticeCycle() noexcept {
    // 1.
    if (!state_.sessionActive || practiceCompleted_) {
        // The flag lets a cycle complete once: a second call for the same cycle would otherwise
        // publish and schedule the advance again.
        return;
    }
    // 2.
    practiceCompleted_ = true;
    state_.progressPercent = 100;
    // An id of 0 means that no task is running. Cancelling and zeroing belong together, because
    // EnsureCycleHudRefresh starts a new task only when it finds 0.
    if (hudRefreshTaskId_ != 0) {
        scope_.WallTasks().Cancel(hudRefreshTaskId_);
        hudRefreshTaskId_ = 0;
    }
    targetSelection_.activeBotCount = 0;
    roster_.provisioningPending = false;
    // 3.
    ClearBotAiProfile();
    PreserveBotsOnCompletion();
    // 4.
    PublishProgress(100, state_.autoPractice ? "Prefire practice completed; advancing."
                                             : "Prefire practice completed.");
    // With practiceCompleted_ already set, this prints the finished HUD once and starts no
    // repeating task.
    EnsureCycleHudRefresh();
    // 5.
    if (state_.autoPractice) {
        const std::uint64_t session = state_.sessionId;
        const std::uint64_t generation = cycleGeneration_;
        try {
            static_cast<void>(scope_.WallTasks().ScheduleQueued(
                kPracticeAdvanceDelayNs,
                [this, session, generation]() { AdvanceAutoPractice(session, generation); }));
        } catch (const std::bad_alloc&) {
        }
        // A practice that advances by itself sends no completed event; the progress message above
        // is its only notice to the desktop.
        return;
    }
    // 6.
    if (bindings_.publisher == nullptr) {
        return;
    }
    const std::int64_t elapsed = os::SteadyNowNs() - practiceStartedAt_;
    // Whole milliseconds, rounded down: 1'999'999 ns gives 1. Anything shorter than a millisecond
    // gives 0, which also keeps a negative difference from turning into a huge unsigned number.
    const std::uint64_t duration_ms =
        elapsed >= kPracticeNsPerMs ? static_cast<std::uint64_t>(elapsed / kPracticeNsPerMs) : 0;
    std::string error;
    bool published = false;
    try {
        published = bindings_.publisher->PublishCompleted(kName, duration_ms, error);
    } catch (const std::bad_alloc&) {
        published = false;
    }
    if (!published && !error.empty()) {
        const std::string safe = runtime::ConsoleSafeText(error);
        runtime::Log::Printf(
            "[VORELIX] Prefire practice failed event=%s completed=%zu total=%zu error=%s\n",
            "practice-completed-publish-failed", static_cast<std::size_t>(botCycle_.Completed()),
            static_cast<std::size_t>(botCycle_.TargetCount()), safe.c_str());
    }
}

void PreAimModule::AdvanceAutoPractice(std::uint64_t session_id,
                                       std::uint64_t generation) noexcept {
    // Apart from the ids, the flags are read again, so turning automatic practice off during the
    // half second stops the advance.
    if (!state_.sessionActive || state_.sessionId != session_id || cycleGeneration_ != generation ||
        !practiceCompleted_ || !state_.autoPractice || practices_.empty()) {
        return;
    }
    // 1.
    std::string error;
    training::TrainingOrderStep step;
    try {
        step = order_.PeekNext(error);
    } catch (const std::bad_alloc&) {
        step = {};
    }
    // 2.
    if (step.ok && step.scene < practices_.size()) {
        if (SwitchRoute(step.scene, "Prefire advanced to the next practice.", error)) {
            // PeekNext only proposes a step; the order is committed once the route has really been
            // switched. After a failed switch nothing is committed.
            static_cast<void>(order_.Commit(step.scene, step.position));
        } else {
            ReportPracticeError(error, kPracticeAdvanceText, kPracticeAdvanceCode);
        }
        return;
    }
    // 3.
    ReportPracticeError(error, kPracticeAdvanceText, kPracticeAdvanceCode);
}

// ---- Route switch -------------------------------------------------------------------------------

bool PreAimModule::SwitchRoute(std::uint64_t practice_index, std::string_view message,
                               std::string& error) noexcept {
    // 1.
    error.clear();
    if (!state_.sessionActive || practice_index >= practices_.size()) {
        runtime::AssignErrorView(error, kPracticeRouteText);
        return false;
    }
    // 2. Another route's targets are not this one's.
    CleanupGuideLine(true);
    // This test has to run before selectedPractice_ is overwritten below. Switching to the route
    // already selected keeps what the sampler holds.
    if (!selectedPractice_.has_value() || *selectedPractice_ != practice_index) {
        targetSampler_.Clear();
    }
    // 3.
    selectedPractice_ = practice_index;
    const content::PreAimPractice& practice = practices_[practice_index];
    runtime::AssignErrorView(state_.practiceName,
                             practice.display_name.empty() ? practice.id : practice.display_name);
    try {
        // Target ids count from 1 and indexes from 0, so index 4 becomes "5".
        payload_.targetId = std::to_string(practice_index + 1);
    } catch (const std::bad_alloc&) {
        // Without memory for the new id the payload carries none, rather than the number of the
        // route just left.
        payload_.targetId.reset();
    }
    payload_.autoPractice = state_.autoPractice;
    // 4.
    if (!ApplyBotAiProfile(error) ||
        !PlanBotCycle(payload_, state_.sessionId, error, true, false)) {
        // The selection, the name and the payload already point to the new route here and are not
        // set back. The error is copied to lastError so that the status line shows it too.
        runtime::AssignErrorView(state_.lastError, error);
        return false;
    }
    // 5.
    state_.trainingPlayerHealth = PracticePlayerHealth(playerRule_);
    practiceStartedAt_ = os::SteadyNowNs();
    ResetPlayerReadiness();
    // Cleared before BindPlayerSurface runs below, so that no session id recorded for the previous
    // route is left when the surface is bound for this one.
    surfaceBoundSession_.fill(0);
    PublishState();
    // 6.
    PublishProgress(
        botCycle_.ProgressPercent(),
        message.empty() ? std::string_view("Prefire switched practice route.") : message);
    // 7.
    ScheduleModuleEntryCountdown();
    RequestTrainingBotsRefresh(kPracticeRefreshDelayMs);
    BindPlayerSurface();
    EnsureCycleHudRefresh();
    return true;
}

// ---- Errors -------------------------------------------------------------------------------------

void PreAimModule::ReportPracticeError(std::string_view error, std::string_view fallback,
                                       std::string_view code) noexcept {
    const std::string_view text = error.empty() ? fallback : error;
    // Stored before the publisher is looked at, so the status line shows the error even when
    // nobody can be told about it.
    runtime::AssignErrorView(state_.lastError, text);
    if (bindings_.publisher == nullptr) {
        return;
    }
    std::string ignored;
    // A failure to publish the error ends in ignored: it raises no further report, and lastError
    // still holds the original text.
    try {
        static_cast<void>(bindings_.publisher->PublishError(text, code, ignored));
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace vorelix::preaim
