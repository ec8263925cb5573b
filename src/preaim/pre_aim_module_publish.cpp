// PreAimModule: what the module reports: its state and progress to the desktop, the cycle HUD
// to the training player, debug and warning lines to the console, and its status line.

#include <string>

#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_cycle_hud.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/drills/status_words.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"

namespace vorelix::preaim {
namespace {

// Carries the module's state outward through the publisher, the HUD, the console and a status
// text. PublishState first copies the live settings into payload_ and sends the whole of it, while
// PublishProgress stores a percentage that the trace and status lines read later.
// EnsureCycleHudRefresh prints at once and keeps one repeating task that calls it again while the
// practice runs. The trace methods do nothing unless diagnostics are on, and bring the player's
// identity up to date before they print. Publishing, HUD and trace calls contain a failed
// allocation themselves, so they can be called from any step of a practice.
constexpr std::int64_t kHudRefreshPeriodNs = 1'000'000'000;
constexpr std::int64_t kDurationLineThresholdNs = 2'000'000;

std::string_view YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

}  // namespace

// The live settings sit in members, but payload_ is what gets published and planned from. Copying
// all of them here means that a published payload cannot carry an older value. Without a selected
// route the target id is left alone.
void PreAimModule::WriteEffectiveSettings() noexcept {
    payload_.trainingMode = trainingMode_;
    payload_.playerRule = playerRule_;
    payload_.botAiDifficulty = botAiDifficulty_;
    payload_.botWeapon = botWeapon_;
    payload_.autoPractice = state_.autoPractice;
    if (selectedPractice_.has_value()) {
        try {
            payload_.targetId = std::to_string(*selectedPractice_ + 1);
        } catch (const std::bad_alloc&) {
            // The route stays as it was.
        }
    }
}

// Outside a session this does nothing, so a setter may call it at any time. A change in the middle
// of a session goes out as the started event again, with the complete payload rather than the one
// value that changed.
void PreAimModule::PublishState() noexcept {
    if (!state_.sessionActive || bindings_.publisher == nullptr) {
        return;
    }
    WriteEffectiveSettings();
    std::string error;
    bool published = false;
    try {
        published = bindings_.publisher->PublishStarted(payload_, error);
    } catch (const std::bad_alloc&) {
        // A throw may have come before any text was written, so the log line below would otherwise
        // have no reason to show.
        runtime::AssignErrorView(error, "Prefire state allocation failed.");
    }
    if (!published) {
        runtime::Log::Printf("[VORELIX] Prefire state publish failed: %s\n", error.c_str());
    }
}

// The percentage is forced into 0 to 100 and stored before anything is sent: 130 becomes 100 and
// -5 becomes 0. It is stored even when there is no publisher, so the status line stays right.
void PreAimModule::PublishProgress(std::int32_t percent, std::string_view message) noexcept {
    // 1.
    state_.progressPercent = std::clamp(percent, 0, 100);
    // Progress belongs to no player, but the trace method takes an identity by reference. An empty
    // one is not complete, so RefreshIdentity leaves it as it is.
    players::PlayerIdentity none;
    // 3.
    if (bindings_.publisher == nullptr) {
        TraceDuration("progress-publish", 0, none, kNoTarget, "no-publisher", false);
        return;
    }
    // 2.
    const std::int64_t started = os::SteadyNowNs();
    std::string error;
    bool published = false;
    try {
        published = bindings_.publisher->PublishProgress(state_.progressPercent, message, error);
    } catch (const std::bad_alloc&) {
        published = false;
    }
    if (!published && !error.empty()) {
        // Only a failure that brings a text replaces lastError; one without a text keeps the
        // earlier error readable.
        runtime::AssignErrorView(state_.lastError, error);
    }
    // A failure is traced however short it was, a success only when it took 2 ms or longer.
    TraceDuration(published ? "progress-publish" : "progress-publish-failed",
                  os::SteadyNowNs() - started, none, kNoTarget, message, !published);
}

// Restart, route switch, completion and the repeating task itself all come through here. Each call
// that gets past the checks prints the current text; only one that finds no task running, and a
// practice still open, starts the repetition.
void PreAimModule::EnsureCycleHudRefresh() noexcept {
    // 1.
    const players::PlayerIdentity& target = state_.hudTarget;
    // A valid slot is not enough: the target must also have a nonzero player session. Without
    // both, nothing is printed and no task starts.
    if (!state_.sessionActive || bindings_.hud == nullptr || !players::IsPlayerSlot(target.slot) ||
        target.sessionId == 0) {
        return;
    }
    // 2.
    std::string error;
    // Leaving here also skips starting the task, so the HUD waits for the next call from outside
    // if none is running yet. A false without a text is passed over in silence.
    if (!bindings_.hud->EnsureTextMsgReady(error)) {
        if (!error.empty()) {
            ReportSurfaceFailure(error);
        }
        return;
    }
    // 3 to 6.
    try {
        const PreAimCycleHudView view{
            .practiceName = state_.practiceName,
            .completed = botCycle_.Completed(),
            .targets = botCycle_.TargetCount(),
            .practiceCompleted = practiceCompleted_,
            .autoPractice = state_.autoPractice,
            .trainingMode = trainingMode_,
            .playerRule = playerRule_,
            .botAiDifficulty = botAiDifficulty_,
            .botWeapon = botWeapon_,
            .locale = payload_.locale.empty() ? std::string_view("en") : payload_.locale,
        };
        const std::string text = FormatPreAimCycleHud(view, bindings_.localizer);
        if (!bindings_.hud->Print(static_cast<std::uint32_t>(target.slot),
                                  ui::HudService::kCentreChannel, text, error)) {
            // There is no return after a failed print: the task below can still start, and its
            // next run tries again.
            ReportSurfaceFailure(error);
        }
    } catch (const std::bad_alloc&) {
        ReportSurfaceFailure("Prefire HUD allocation failed.");
    }
    // 7.
    if (hudRefreshTaskId_ != 0 || !state_.sessionActive || practiceCompleted_ ||
        !selectedPractice_.has_value() || botCycle_.TargetCount() == 0) {
        // A completed practice gets the print above but no repetition, since its text no longer
        // changes. A plan without targets is treated the same way.
        return;
    }
    const std::uint64_t session = state_.sessionId;
    try {
        hudRefreshTaskId_ = scope_.WallTasks().ScheduleEvery(
            kHudRefreshPeriodNs, kHudRefreshPeriodNs, [this, session]() {
                if (state_.sessionActive && state_.sessionId == session && !practiceCompleted_ &&
                    selectedPractice_.has_value() && botCycle_.TargetCount() != 0) {
                    // The nested call prints and then stops at the task id, which is not 0 while
                    // this task runs, so the repetition never stacks a second task on the first.
                    EnsureCycleHudRefresh();
                    return;
                }
                scope_.WallTasks().Cancel(hudRefreshTaskId_);
                hudRefreshTaskId_ = 0;
            });
    } catch (const std::bad_alloc&) {
        hudRefreshTaskId_ = 0;  // the next display tries again
    }
}

// Replaces the identity with the service's current one, in place. If the service is not ready, the
// identity is incomplete or this is not the game thread, it stays unchanged, so a trace line still
// names the player it was about.
void PreAimModule::RefreshIdentity(players::PlayerIdentity& player) noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !player.IsComplete() || !service->IsReady() || !OnGameThread()) {
        return;
    }
    const players::PlayerSession* session = service->GetSession(player.slot);
    // Slots are used again by later players. A different session id means that somebody else sits
    // there now, whose data must not be printed for the earlier player.
    if (session == nullptr || session->sessionId != player.sessionId) {
        return;
    }
    player = service->CurrentIdentity(players::PlayerRef{player.slot, player.sessionId});
}

// The identity comes by reference because it may be refreshed here; a caller that must keep its
// own value passes a copy, as ScheduleKillReward does.
void PreAimModule::TraceMarker(std::string_view operation, players::PlayerIdentity& player,
                               std::uint64_t target_index, std::string_view reason) noexcept {
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled) {
        return;
    }
    RefreshIdentity(player);
    try {
        const std::string safe_reason = runtime::ConsoleSafeText(reason);
        // The operation is a view that need not end in a zero byte, so it is printed with its
        // length. Targets are shown counting from 1: index 0 appears as 1.
        runtime::Log::Printf(
            "[VORELIX] debug Prefire marker operation=%.*s slot=%d userId=%d playerSession=%llu "
            "target=%llu progress=%d session=%llu reason=%s\n",
            static_cast<int>(operation.size()), operation.data(), player.slot, player.userId,
            static_cast<unsigned long long>(player.sessionId),
            static_cast<unsigned long long>(target_index + 1), state_.progressPercent,
            static_cast<unsigned long long>(state_.sessionId), safe_reason.c_str());
    } catch (const std::bad_alloc&) {
    }
}

// Without force, only durations of 2 ms or more are printed, which keeps quick steps from flooding
// the console: 1'900'000 ns is dropped, and 2'000'000 ns appears as durationUs=2000. Callers set
// force for failures and for totals they want to see in any case.
void PreAimModule::TraceDuration(std::string_view operation, std::int64_t duration_ns,
                                 players::PlayerIdentity& player, std::uint64_t target_index,
                                 std::string_view reason, bool force) noexcept {
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled ||
        (!force && duration_ns < kDurationLineThresholdNs)) {
        return;
    }
    RefreshIdentity(player);
    try {
        const std::string safe_reason = runtime::ConsoleSafeText(reason);
        runtime::Log::Printf(
            "[VORELIX] debug Prefire duration operation=%.*s durationUs=%lld slot=%d userId=%d "
            "playerSession=%llu target=%llu progress=%d session=%llu reason=%s\n",
            static_cast<int>(operation.size()), operation.data(),
            static_cast<long long>(duration_ns / 1000), player.slot, player.userId,
            static_cast<unsigned long long>(player.sessionId),
            static_cast<unsigned long long>(target_index + 1), state_.progressPercent,
            static_cast<unsigned long long>(state_.sessionId), safe_reason.c_str());
    } catch (const std::bad_alloc&) {
    }
}

// Unlike the trace lines, this one does not depend on the diagnostics switch. An empty error means
// that there is nothing to warn about, so a caller can pass its error text on without testing it.
void PreAimModule::LogSceneWarning(std::string_view event, std::string_view error) noexcept {
    if (error.empty()) {
        return;
    }
    try {
        const std::string safe_event = runtime::ConsoleSafeText(event);
        const std::string safe_map = runtime::ConsoleSafeText(state_.mapName);
        const std::string safe_error = runtime::ConsoleSafeText(error);
        runtime::Log::Printf("[VORELIX] Prefire scene warning event=%s map=%s error=%s\n",
                             safe_event.c_str(), safe_map.c_str(), safe_error.c_str());
    } catch (const std::bad_alloc&) {
    }
}

// This one is not noexcept: building the strings can throw, and the exception reaches the caller.
// Free text goes through AppendStatusTextWord, numbers and flags through AppendStatusWord.
std::string PreAimModule::StatusLine() const {
    const content::PreAimPractice* practice = SelectedPractice();
    std::string line;
    training::AppendStatusWord(line, "active", YesNo(state_.sessionActive));
    training::AppendStatusWord(line, "session", std::to_string(state_.sessionId));
    training::AppendStatusTextWord(line, "map", state_.mapName);
    // The name in state_ can outlast the selection, so it is shown only while a practice is really
    // selected.
    training::AppendStatusTextWord(line, "practice",
                                   practice != nullptr ? state_.practiceName : std::string_view{});
    training::AppendStatusWord(line, "practices", std::to_string(practices_.size()));
    // Ids start at 1, which leaves 0 free to mean no practice. The optional is read only when
    // SelectedPractice found one.
    training::AppendStatusWord(line, "targetId",
                               std::to_string(practice != nullptr ? *selectedPractice_ + 1 : 0));
    training::AppendStatusWord(line, "autoPractice", YesNo(state_.autoPractice));
    training::AppendStatusWord(line, "trainingMode", std::to_string(trainingMode_));
    training::AppendStatusWord(line, "playerRule", std::to_string(playerRule_));
    training::AppendStatusWord(line, "botAi", std::to_string(botAiDifficulty_));
    training::AppendStatusWord(line, "botWeapon", std::to_string(botWeapon_));
    // Completed targets come before the total, as in "3/12".
    training::AppendStatusWord(
        line, "targets",
        std::to_string(botCycle_.Completed()) + "/" + std::to_string(botCycle_.TargetCount()));
    training::AppendStatusWord(line, "activeBots", std::to_string(targetSelection_.activeBotCount));
    training::AppendStatusWord(line, "managedBots", std::to_string(roster_.managedBots.size()));
    training::AppendStatusWord(line, "progress", std::to_string(state_.progressPercent));
    training::AppendStatusTextWord(line, "lastError", state_.lastError);
    // A word instead of a number, so that a missing player cannot be mistaken for one in a slot.
    training::AppendStatusWord(line, "player",
                               trainingPlayer_.has_value()
                                   ? std::to_string(trainingPlayer_->identity.slot)
                                   : std::string("none"));
    training::AppendStatusWord(line, "playerReady", YesNo(state_.playerReady));
    training::AppendStatusWord(line, "guideDots", std::to_string(guide_.createdDots));
    training::AppendStatusWord(line, "laidOut", std::to_string(state_.botsInPlace));
    training::AppendStatusWord(line, "completed", YesNo(practiceCompleted_));
    return line;
}

}  // namespace vorelix::preaim
