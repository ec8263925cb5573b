// SniperModule: the staged path preparation. A preparation is a chain of named stages on the
// path preparation queue (begin, replay, player, player boundary, bot, bot apply, freeze), one
// stage per drain pass, each queued by the one before it and each carrying the ticket it was
// queued with; a stage whose ticket is no longer current does nothing at all. A replay path's
// recording comes from the replay file store's cache or from its worker, whose result comes back
// through the main-thread dispatcher under a 5 s watchdog. The synchronous form does the whole
// preparation of a point path in one call.

#include <array>
#include <new>
#include <string>
#include <utility>

#include "content/scenario/replay_catalogs.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_preparation_failures.h"
#include "training/services/training_boundary_service.h"
#include "training/services/training_stage_timer.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kPreparationDiagnosticModule = "sniper";
constexpr std::string_view kReplayStoreLabel = "Sniper";
// The asynchronous replay load's watchdog, counted from the scheduler's next pass.
constexpr std::int64_t kReplayLoadWatchdogNs = 5'000'000'000;
// Published by the synchronous form when the player is prepared but the managed bot is not ready
// yet.
constexpr std::int32_t kWaitingForBotProgress = 25;

// These two names stand outside the text tables because a start queues both stages itself, in one
// go, without going through EnqueuePreparationStage.
constexpr std::string_view kBeginStageName = "sniper.path-prepare.begin";
constexpr std::string_view kReplayStageName = "sniper.path-prepare.replay";

// The begin and bot stages pass these codes straight to FailPathPreparation and choose the probes
// at the call. The replay, boundary, bot apply and freeze stages take code and probes from a
// failure row instead.
constexpr std::string_view kBeginFailedCode = "path-prepare-begin-failed";
constexpr std::string_view kBotFailedCode = "path-prepare-bot-failed";
constexpr std::string_view kBotApplyScheduleFailedCode = "path-prepare-bot-apply-schedule-failed";
constexpr std::string_view kFreezeScheduleFailedCode = "path-prepare-freeze-schedule-failed";

constexpr std::string_view kNoScenarioForPreparationText = "Sniper has no active scenario.";
constexpr std::string_view kNoUsablePreparationPathText = "Sniper scenario has no usable path.";
constexpr std::string_view kPathSelectionThrewText = "Sniper path random selection failed.";
constexpr std::string_view kActivePathUnavailableText = "Sniper active path is unavailable.";
constexpr std::string_view kPreparationPlayerStaleText = "Sniper training player is stale.";
constexpr std::string_view kBotSetupFailedText = "Sniper bot setup failed.";
// The synchronous form refuses a replay path with this text, since a recording may have to come
// from the worker and one call cannot wait for it.
constexpr std::string_view kReplayNeedsStagedText =
    "Sniper replay path requires staged replay preparation.";
constexpr std::string_view kWaitingForBotText = "[Sniper] Player ready; waiting for bot.";
constexpr std::string_view kNoReplayNameText = "Sniper replay path has no replay recording name.";

// What one stage queuer answers: the stage's name and its four refusal texts.
struct PreparationStageTexts {
    // The views in the tables below point at string literals, so they stay valid for as long as
    // the program runs and can be handed to the queue or an error without a copy.
    std::string_view name;
    // The four refusals are tried in this order: ticket no longer current, queue not bound, queue
    // refuses the stage, out of memory. The first that applies is the one reported.
    std::string_view stale;
    std::string_view queue;
    std::string_view scheduling;
    std::string_view allocation;
};

constexpr PreparationStageTexts kPlayerStageTexts = {
    "sniper.path-prepare.player",
    "Sniper staged path preparation is stale after replay load.",
    "Sniper staged path preparation queue is unavailable.",
    "Sniper staged player preparation scheduling failed.",
    "Sniper staged player preparation allocation failed.",
};
constexpr PreparationStageTexts kBoundaryStageTexts = {
    "sniper.path-prepare.player.boundary",
    "Sniper staged player boundary preparation is stale.",
    "Sniper staged player boundary queue is unavailable.",
    "Sniper staged player boundary scheduling failed.",
    "Sniper staged player boundary allocation failed.",
};
constexpr PreparationStageTexts kBotStageTexts = {
    "sniper.path-prepare.bot",
    "Sniper staged bot preparation is stale.",
    "Sniper staged bot preparation queue is unavailable.",
    "Sniper staged bot preparation scheduling failed.",
    "Sniper staged bot preparation allocation failed.",
};
constexpr PreparationStageTexts kBotApplyStageTexts = {
    "sniper.path-prepare.bot.apply",
    "Sniper staged bot apply is stale.",
    "Sniper staged bot apply queue is unavailable.",
    "Sniper staged bot apply scheduling failed.",
    "Sniper staged bot apply allocation failed.",
};
constexpr PreparationStageTexts kFreezeStageTexts = {
    "sniper.path-prepare.freeze",
    "Sniper staged freeze preparation is stale.",
    "Sniper staged freeze preparation queue is unavailable.",
    "Sniper staged freeze preparation scheduling failed.",
    "Sniper staged freeze preparation allocation failed.",
};

// A stage body of the module, run with the ticket it was queued with.
using PreparationStageBody = void (SniperModule::*)(const PathPreparationTicket&) noexcept;

// One stage appended to the queue for a current ticket: `body` runs on `module` with `ticket`.
bool EnqueuePreparationStage(SniperModule& module, training::TrainingOperationQueue& queue,
                             bool current, const PreparationStageTexts& texts,
                             PathPreparationTicket ticket, PreparationStageBody body,
                             std::string& error) noexcept {
    // The error is emptied first, so after a true result it is empty, and after a false one it
    // holds exactly one of the stage's refusal texts.
    error.clear();
    if (!current) {
        runtime::AssignErrorView(error, texts.stale);
        return false;
    }
    if (!queue.IsBound()) {
        runtime::AssignErrorView(error, texts.queue);
        return false;
    }
    try {
        // The closure refers to the module but owns its ticket. The ticket must be owned because
        // the stage runs in a later drain pass, when the caller's copy is gone. The module must
        // outlive the entry, which holds because the queuers pass the module's own queue.
        if (queue.Enqueue(texts.name,
                          std::function<void()>([&module, body, ticket = std::move(ticket)] {
                              (module.*body)(ticket);
                          }))) {
            return true;
        }
        // A plain refusal by the queue and an allocation failure get different texts, so a log
        // shows which of the two stopped the chain.
        runtime::AssignErrorView(error, texts.scheduling);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, texts.allocation);
    }
    return false;
}

// A start whose stages were not all queued leaves the module idle under a new generation.
void AbandonPreparationStart(training::TrainingOperationQueue& queue, bool& active,
                             std::uint64_t& generation) noexcept {
    // A start can fail with its begin stage already queued, so the queue is emptied as well.
    // Example: the start used generation 8; raising it to 9 makes a ticket that carries 8 stale,
    // even if the active flag is later set again by a new start.
    queue.Clear();
    active = false;
    ++generation;
}

// The player check's first step: the slot's registered session is still the ticket's
// (PlayerService::ResolvePlayerObject, with its texts).
bool PreparationPlayerSessionCurrent(players::PlayerService* players,
                                     const players::PlayerIdentity& player,
                                     std::string& error) noexcept {
    // A missing service has to be caught before the call below. It is reported with the service's
    // lookup text, so callers see one kind of message for both cases.
    if (players == nullptr) {
        runtime::AssignErrorView(
            error,
            "PlayerObject lookup requires a ready game-thread PlayerService and a valid slot.");
        return false;
    }
    // The resolved object itself is dropped; what counts is that the slot still belongs to the
    // same session. A player who left and was replaced in the slot therefore does not pass for the
    // old one.
    return players->ResolvePlayerObject(player, error).has_value();
}

// The player check's second step: a valid controller, a living human on T or CT. A failing
// query leaves its own text; a player who is simply dead, a bot or on no side leaves none.
bool PreparationPlayerLive(players::PlayerService& players, const players::PlayerIdentity& player,
                           std::string& error) noexcept {
    // The validity check hands back a pawn, but the questions below go through the player
    // reference, so it stays unused here.
    void* pawn = nullptr;
    bool valid = false;
    // Two different noes end here: the query failed, or it worked and the player is not valid.
    if (!players.CheckPlayerValidity(player, pawn, valid, error) || !valid) {
        return false;
    }
    const players::PlayerRef ref = players::RefOf(player);
    bool alive = false;
    std::uint8_t team = 0;
    if (!players.IsAlive(ref, alive, error) || !players.GetTeam(ref, team, error)) {
        return false;
    }
    // The queries have succeeded by now, so a false result from the next line carries no text.
    // Callers rely on this and fill in their own default for an empty error.
    error.clear();
    return alive && !players.IsBot(ref) && players::IsPlayingTeam(team);
}

// A bot that is a current bot session of the player service, valid and alive.
bool PreparationBotLive(players::PlayerService& players, const players::PlayerIdentity& bot,
                        std::string& error) noexcept {
    const players::PlayerRef ref = players::RefOf(bot);
    // The reference must be complete before the bot question is asked. A bot that fails here
    // leaves the error as the caller passed it.
    if (!ref.IsComplete() || !players.IsBot(ref)) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    if (!players.CheckPlayerValidity(bot, pawn, valid, error) || !valid) {
        return false;
    }
    bool alive = false;
    // False with an empty error can mean a bot that is simply dead, so the freeze stage tests the
    // text before it copies it anywhere.
    return players.IsAlive(ref, alive, error) && alive;
}

// The same replay path as a load was queued for: path id and replay name, ASCII case ignored.
bool IsSameReplayPath(const content::SniperPath* path, const ReplayLoadContext& load) noexcept {
    // The load carries its own copies of the path id and replay name, so this still works when
    // another path has been selected while the recording was loading. A null path, meaning no
    // active one, counts as different.
    return path != nullptr && path->movement == content::SniperPathMovement::kReplay &&
           runtime::EqualsIgnoreCase(path->id, load.pathId) &&
           runtime::EqualsIgnoreCase(path->replay, load.replayName);
}

}  // namespace

// ---- Starting and ending a preparation --------------------------------------------------------

bool SniperModule::QueueActivePathPreparation(const players::PlayerIdentity& player,
                                              std::string_view reason,
                                              std::optional<std::uint64_t> path_index,
                                              std::string& error) noexcept {
    // 1.
    error.clear();
    // 2.
    if (!state_.active || bindings_.players == nullptr) {
        runtime::AssignErrorView(error,
                                 "Sniper staged path preparation requires an active session.");
        return false;
    }
    // 3.
    std::string check;
    if (!CheckLiveTrainingPlayer(player, check)) {
        // The detailed reason left in the check text is dropped on purpose here: the caller gets
        // one fixed sentence whatever made the player unfit.
        runtime::AssignErrorView(error,
                                 "Sniper staged path preparation requires a live training player.");
        return false;
    }
    // 4.
    if (!pathPreparationQueue_.IsBound()) {
        // This is the last refusal before anything is changed. Up to here a preparation that is
        // already running keeps its queue, generation and pending load.
        runtime::AssignErrorView(error, "Sniper staged path preparation queue is unavailable.");
        return false;
    }
    // 5.
    pathPreparationQueue_.Clear();
    // 6.
    if (replayLoadPending_) {
        // Clearing the queue does not reach a load, because its completion comes through the
        // dispatcher and its watchdog through the scheduler. Raising the load generation makes
        // both of them return at their first comparison.
        replayLoadPending_ = false;
        ++replayLoadGeneration_;
        LogEvent("replay-recording-load-cancelled", reason);
    }
    // 7.
    ++pathPreparationGeneration_;
    // The flag and the new generation must be in place before a ticket is made, since a ticket
    // counts as current only when both agree with it.
    pathPreparationActive_ = true;
    // 8 to 11.
    try {
        // The player is kept by slot and session id, with -1 as the middle value. The reason is
        // copied into a string because the stages run after this call has returned and its view
        // may no longer be valid.
        const PathPreparationTicket ticket{
            .player = players::PlayerIdentity{player.slot, -1, player.sessionId},
            .sessionId = state_.sessionId,
            .generation = pathPreparationGeneration_,
            .reason = std::string(reason),
        };
        // Both stages are queued now, begin first. The path index goes to begin alone, which
        // selects the path; the replay stage asks ActivePath() for it one pass later. If begin
        // fails, FailPathPreparation clears the queue, so the waiting replay stage is dropped.
        // When begin is refused, the && skips the second Enqueue.
        const bool queued = pathPreparationQueue_.Enqueue(kBeginStageName, [this, ticket,
                                                                            path_index] {
            RunPathPreparationBegin(ticket, path_index);
        }) && pathPreparationQueue_.Enqueue(kReplayStageName, [this, ticket] {
            RunPathPreparationReplayStage(ticket);
        });
        if (queued) {
            LogEvent("path-prepare-queued", reason);
            return true;
        }
        // Reached when either stage was refused, so a begin stage without its replay stage is
        // never left in the queue.
        AbandonPreparationStart(pathPreparationQueue_, pathPreparationActive_,
                                pathPreparationGeneration_);
        runtime::AssignErrorView(error, "Sniper staged path preparation scheduling failed.");
    } catch (const std::bad_alloc&) {
        // 12.
        AbandonPreparationStart(pathPreparationQueue_, pathPreparationActive_,
                                pathPreparationGeneration_);
        // Copying the reason or building either closure can run out of memory, possibly after
        // begin was queued; the same clean-up covers both moments.
        runtime::AssignErrorView(error, "Sniper staged path preparation allocation failed.");
    }
    return false;
}

// Enters the chain at the bot stage for the path that is already active. Path selection, round
// reset, replay lookup and player stages are skipped, so whatever an earlier preparation stored
// stays in use, including the scenarioChanged_ flag that the freeze stage reads.
bool SniperModule::QueueBotPathPreparation(const players::PlayerIdentity& player,
                                           std::string_view reason, std::string& error) noexcept {
    error.clear();
    if (!state_.active || bindings_.players == nullptr) {
        runtime::AssignErrorView(error,
                                 "Sniper staged bot preparation requires an active session.");
        return false;
    }
    std::string check;
    if (!CheckLiveTrainingPlayer(player, check)) {
        runtime::AssignErrorView(error,
                                 "Sniper staged bot preparation requires a live training player.");
        return false;
    }
    // This form selects no path of its own, so without an active one there is nothing to set a bot
    // up for.
    if (ActivePath() == nullptr) {
        runtime::AssignErrorView(error, kActivePathUnavailableText);
        return false;
    }
    if (!pathPreparationQueue_.IsBound()) {
        runtime::AssignErrorView(error, "Sniper staged bot preparation queue is unavailable.");
        return false;
    }
    // A pending replay load is left alone: the bot stages do not wait for it.
    pathPreparationQueue_.Clear();
    // Tickets of the earlier chain go stale here. A replay load still pending for one of them
    // finds its ticket stale when it completes, clears its pending flag and queues nothing.
    ++pathPreparationGeneration_;
    // Must be set before the queuer below is called, because the queuer checks the ticket with
    // IsPathPreparationCurrent and would refuse it as stale.
    pathPreparationActive_ = true;
    try {
        PathPreparationTicket ticket{
            .player = players::PlayerIdentity{player.slot, -1, player.sessionId},
            .sessionId = state_.sessionId,
            .generation = pathPreparationGeneration_,
            .reason = std::string(reason),
        };
        if (QueueQueuedPathPreparationBotStage(std::move(ticket), error)) {
            LogEvent("path-prepare-queued", reason);
            return true;
        }
        AbandonPreparationStart(pathPreparationQueue_, pathPreparationActive_,
                                pathPreparationGeneration_);
        // The queuer normally leaves its own text, which says more; this one fills in only when
        // there is none.
        runtime::AssignErrorIfEmpty(error, "Sniper staged bot preparation scheduling failed.");
    } catch (const std::bad_alloc&) {
        AbandonPreparationStart(pathPreparationQueue_, pathPreparationActive_,
                                pathPreparationGeneration_);
        runtime::AssignErrorView(error, "Sniper staged bot preparation allocation failed.");
    }
    return false;
}

// Ends the queue, the replay load and the active preparation, each on its own terms. It can be
// called when nothing is running: the queue is then cleared, and neither a generation is raised
// nor movement restored.
void SniperModule::CancelPathPreparation(std::string_view reason) noexcept {
    // 1.
    pathPreparationQueue_.Clear();
    // 2.
    if (replayLoadPending_) {
        // The load is dealt with before the active check below because it can be pending with no
        // active preparation, for example after a bot preparation took over and finished first.
        ++replayLoadGeneration_;
        replayLoadPending_ = false;
        if (state_.active) {
            LogEvent("replay-recording-load-cancelled", reason);
        }
    }
    // 3.
    if (!pathPreparationActive_) {
        return;
    }
    // Flag and generation together retire the tickets in use, and the recording stored for the
    // abandoned path goes with them. Movement is restored only past the return above, so
    // cancelling an idle module does not touch the player.
    pathPreparationActive_ = false;
    preparedReplay_.reset();
    ++pathPreparationGeneration_;
    RestorePlayerMovement("path-prepare-cancelled");
    if (state_.active) {
        LogEvent("path-prepare-cancelled", reason);
    }
}

// A ticket is current while the same session is active, a preparation is running, and its
// generation is the latest. Example: with the generation at 8, a ticket carrying 7 is stale. The
// active flag matters too, since a completed preparation keeps its generation: without the flag
// its ticket would still look current.
bool SniperModule::IsPathPreparationCurrent(const PathPreparationTicket& ticket) const noexcept {
    return state_.active && ticket.sessionId == state_.sessionId && pathPreparationActive_ &&
           ticket.generation == pathPreparationGeneration_ && ticket.player.IsComplete();
}

bool SniperModule::CheckLiveTrainingPlayer(const players::PlayerIdentity& player,
                                           std::string& error) noexcept {
    // This step also proves that the service pointer is not null, which the dereference below
    // depends on. The two steps must stay in this order.
    if (!PreparationPlayerSessionCurrent(bindings_.players, player, error)) {
        return false;
    }
    return PreparationPlayerLive(*bindings_.players, player, error);
}

// Does the same two checks as CheckLiveTrainingPlayer, with a trace line written between them.
bool SniperModule::RefreshPreparationPlayer(const PathPreparationTicket& ticket,
                                            std::string_view operation, std::string_view stage,
                                            const training::TrainingStageTimer& timer,
                                            const content::SniperScenario* scenario,
                                            const content::SniperPath* path,
                                            std::string& error) noexcept {
    const bool session_current =
        PreparationPlayerSessionCurrent(bindings_.players, ticket.player, error);
    const players::PlayerRef player = players::RefOf(ticket.player);
    // The trace tells the result of the session step alone. A player whose session is current but
    // who is dead is traced as ok, and the function still returns false, with an empty error.
    TraceStep(operation, stage, "refresh-player", timer.Elapsed(), ticket.reason, scenario, path,
              &player, nullptr, session_current ? "ok" : "failed");
    return session_current && PreparationPlayerLive(*bindings_.players, ticket.player, error);
}

void SniperModule::CompletePathPreparation(std::uint64_t generation) noexcept {
    // A stage can hold a ticket from a preparation that has since been replaced; without this test
    // it would end the new one.
    if (generation != pathPreparationGeneration_) {
        return;
    }
    // The generation is left as it is. Clearing the flag is enough to make the ticket stale, and
    // the next start raises the number anyway.
    pathPreparationActive_ = false;
    LogEvent("path-prepare-complete", state_.pathId);
}

// The ending for a chain that has done all it can while the bot is not ready. It counts as a
// completed preparation, not as a failure, and no round is started. The freeze stage writes the
// same event itself when it does start the round.
void SniperModule::FinishPathPreparation(const PathPreparationTicket& ticket) noexcept {
    LogEvent("path-ready", ticket.reason);
    CompletePathPreparation(ticket.generation);
}

void SniperModule::FailPreparationStage(const PathPreparationTicket& ticket,
                                        SniperPreparationFailure id,
                                        std::string_view given) noexcept {
    // The row decides the code and which ready probes follow, so a stage names just its failure
    // and the text it has. The message is worked out from the row and that text.
    const SniperPreparationFailureRow& row = SniperPreparationFailureRowOf(id);
    FailPathPreparation(ticket.generation, row.code, SniperPreparationFailureDetail(row, given),
                        row.playerProbe, row.botProbe);
}

void SniperModule::FailPathPreparation(std::uint64_t generation, std::string_view code,
                                       std::string_view message, bool schedule_player_probe,
                                       bool schedule_bot_probe) noexcept {
    // 1.
    if (generation != pathPreparationGeneration_) {
        return;
    }
    // 2, 3.
    pathPreparationActive_ = false;
    // Raised before the outside calls below, so the failed ticket is already stale when movement
    // is restored, state is published and probes are scheduled.
    ++pathPreparationGeneration_;
    pathPreparationQueue_.Clear();
    // 4.
    RestorePlayerMovement("path-prepare-failed");
    // 5.
    if (!message.empty()) {
        // An empty message leaves the last error as it was, so an earlier explanation is not wiped
        // out.
        runtime::AssignErrorView(state_.lastError, message);
    }
    // 6, 7.
    LogEvent(code, message);
    // Published after the error has been stored, so that listeners get the state with the new text
    // in it.
    PublishActiveState();
    // 8, 9.
    if (schedule_player_probe) {
        // The probes come last, when the failed preparation is fully closed. A player-side failure
        // in the begin and bot stages asks for this one, a bot-side failure for the other.
        ScheduleTrainingPlayerReadyProbe();
    }
    if (schedule_bot_probe) {
        ScheduleTrainingBotReadyProbe();
    }
}

void SniperModule::ReportPreparationStage(std::string_view operation, std::string_view stage,
                                          std::string_view reason,
                                          std::int64_t duration_ns) noexcept {
    // The usual case ends here before any string is built, so a stage that was fast enough costs
    // one comparison. Without diagnostics nothing is reported.
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->IsSlow(duration_ns)) {
        return;
    }
    try {
        // The reason and path id are free text and are made fit for the console; the stage word
        // comes from literals in this module and is used as it is. Both cleaned strings live until
        // the report has been made.
        const std::string safe_reason = runtime::ConsoleSafeText(reason);
        const std::string training_path = runtime::ConsoleSafeText(state_.pathId);
        const std::array<training::DiagnosticField, 3> fields = {{
            {"stage", stage},
            {"reason", safe_reason},
            {"trainingPath", training_path},
        }};
        ReportSlowOperation(operation, duration_ns, fields);
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the stage goes unreported.
    }
}

// ---- The stage queuers ------------------------------------------------------------------------

bool SniperModule::QueueQueuedPathPreparationAfterReplay(PathPreparationTicket ticket,
                                                         std::string& error) noexcept {
    // Currency is worked out in its own statement because the ticket is moved in the call below,
    // and C++ does not fix the order in which arguments are evaluated. Inside the call, the check
    // could read a ticket that had already been moved from. The other queuers do the same.
    const bool current = IsPathPreparationCurrent(ticket);
    return EnqueuePreparationStage(*this, pathPreparationQueue_, current, kPlayerStageTexts,
                                   std::move(ticket), &SniperModule::RunPathPreparationPlayerStage,
                                   error);
}

// The stage runs the currency check again when its turn comes. This one refuses early, so that the
// calling stage learns of it and can fail with a text.
bool SniperModule::QueueQueuedPathPreparationPlayerBoundaryStage(PathPreparationTicket ticket,
                                                                 std::string& error) noexcept {
    const bool current = IsPathPreparationCurrent(ticket);
    return EnqueuePreparationStage(*this, pathPreparationQueue_, current, kBoundaryStageTexts,
                                   std::move(ticket),
                                   &SniperModule::RunPathPreparationPlayerBoundaryStage, error);
}

bool SniperModule::QueueQueuedPathPreparationBotStage(PathPreparationTicket ticket,
                                                      std::string& error) noexcept {
    const bool current = IsPathPreparationCurrent(ticket);
    return EnqueuePreparationStage(*this, pathPreparationQueue_, current, kBotStageTexts,
                                   std::move(ticket), &SniperModule::RunPathPreparationBotStage,
                                   error);
}

// Used when the bot is live but not ready after the bot stage; a bot that is ready goes to the
// freeze stage directly.
bool SniperModule::QueueQueuedPathPreparationBotApplyStage(PathPreparationTicket ticket,
                                                           std::string& error) noexcept {
    const bool current = IsPathPreparationCurrent(ticket);
    return EnqueuePreparationStage(*this, pathPreparationQueue_, current, kBotApplyStageTexts,
                                   std::move(ticket),
                                   &SniperModule::RunPathPreparationBotApplyStage, error);
}

// Reached from two places, the bot stage and the bot apply stage, in both cases only when the
// managed bot was ready at that moment.
bool SniperModule::QueueQueuedPathPreparationFreezeStage(PathPreparationTicket ticket,
                                                         std::string& error) noexcept {
    const bool current = IsPathPreparationCurrent(ticket);
    return EnqueuePreparationStage(*this, pathPreparationQueue_, current, kFreezeStageTexts,
                                   std::move(ticket), &SniperModule::RunPathPreparationFreezeStage,
                                   error);
}

// ---- The stage bodies -------------------------------------------------------------------------

void SniperModule::RunPathPreparationBegin(const PathPreparationTicket& ticket,
                                           std::optional<std::uint64_t> path_index) noexcept {
    // 1.
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    // A failure in begin schedules the player probe and not the bot probe, as no bot work has been
    // started yet.
    const auto fail = [&](std::string_view message) {
        FailPathPreparation(ticket.generation, kBeginFailedCode, message, true, false);
    };
    // 2.
    const content::SniperScenario* scenario = ActiveScenario();
    if (scenario == nullptr) {
        fail(kNoScenarioForPreparationText);
        return;
    }
    try {
        // 3.
        const std::optional<std::uint64_t> index =
            path_index.has_value() ? path_index : NextPathIndex(*scenario);
        // The bound is checked for an index given by the caller as well as for one from
        // NextPathIndex. Example: with 3 paths, 2 is accepted and 3 is refused; a scenario with no
        // paths refuses every index.
        if (!index.has_value() || *index >= scenario->paths.size()) {
            fail(kNoUsablePreparationPathText);
            return;
        }
        // 4.
        std::string error;
        // The later stages are not given the index, so the selection made here is what ties them
        // to this path.
        if (!SelectPath(*index, error)) {
            fail(error);
            return;
        }
        // 5, 6.
        scenarioChanged_ = ScenarioDiffersFromFrozen(*scenario);
        // The flag set just above outlives this stage: the freeze stage reads it several passes
        // later to choose between a freeze and a round made ready without one.
        ShowDevPathLine(*scenario, scenario->paths[*index], *index);
        // 7.
        if (scenarioChanged_ && bindings_.boundary != nullptr) {
            // With an unchanged scenario the boundary in force is left standing; the boundary
            // stage activates the one for the new path later in the chain.
            bindings_.boundary->ClearOwner(kName);
        }
        // 8 to 11.
        ResetRoundRuntime(ticket.reason);
        // Comes after the round reset, so what is published is the newly selected path with a
        // fresh round.
        PublishActiveState();
        LogEvent("path-prepare-stage", "begin");
        ReportPreparationStage("path-prepare.begin", "begin", ticket.reason, timer.Elapsed());
    } catch (...) {
        // The function is noexcept, so an exception that got past this point would end the
        // process. It is turned into an ordinary failed preparation instead.
        fail(kPathSelectionThrewText);
    }
}

void SniperModule::RunPathPreparationReplayStage(const PathPreparationTicket& ticket) noexcept {
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    const content::SniperScenario* scenario = ActiveScenario();
    const content::SniperPath* path = ActivePath();
    if (scenario == nullptr || path == nullptr) {
        FailPreparationStage(ticket, SniperPreparationFailure::kReplayPathUnavailable, {});
        return;
    }
    std::string error;
    std::string_view result;
    bool pending = false;
    bool failed = false;
    if (path->movement == content::SniperPathMovement::kReplay) {
        // The lookup has three answers: true means the recording is stored, false with a text
        // means the lookup went wrong, and false with an empty text means a plain miss. Only the
        // plain miss goes on to a load by the worker.
        if (TryUseCachedActiveReplayRecording(*path, error)) {
            result = "cache-hit";
        } else if (!error.empty()) {
            // Despite the word, this is a lookup that ended with an error. A plain miss is traced
            // as async-pending or async-queue-failed.
            result = "cache-miss";
            failed = true;
        } else if (QueueAsyncActiveReplayRecordingLoad(ticket, *path, error)) {
            result = "async-pending";
            pending = true;
        } else {
            result = "async-queue-failed";
            failed = true;
        }
    } else {
        // A path that needs no recording must not keep the one of the path before it.
        preparedReplay_.reset();
        result = "skipped";
    }
    const players::PlayerRef player = players::RefOf(ticket.player);
    // Traced before the failure is handled, so that successes and failures both leave a line with
    // their result word.
    TraceStep("path-prepare.replay.recording", "replay", "recording", timer.Elapsed(),
              ticket.reason, scenario, path, &player, nullptr, result);
    if (failed) {
        FailPreparationStage(ticket, SniperPreparationFailure::kReplayRecordingUnavailable, error);
        return;
    }
    LogEvent("path-prepare-stage", pending ? "replay-pending" : "replay");
    ReportPreparationStage("path-prepare.replay", "replay", ticket.reason, timer.Elapsed());
    if (pending) {
        // The load's completion queues the player stage.
        return;
    }
    // Reached with the recording already stored or with a path that needs none. For a pending load
    // HandleReplayLoadCompleted makes this same call later.
    if (!QueueQueuedPathPreparationAfterReplay(ticket, error)) {
        FailPreparationStage(ticket, SniperPreparationFailure::kReplayResumeRefused, error);
    }
}

void SniperModule::RunPathPreparationPlayerBoundaryStage(
    const PathPreparationTicket& ticket) noexcept {
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    // A failure of the player's side drops what was prepared for him.
    const auto fail = [&](SniperPreparationFailure id, std::string_view given) {
        // The refused bot stage is the exception because it comes after the player has been
        // checked and the boundary activated. His preparation is sound then, so it is kept.
        if (id != SniperPreparationFailure::kBoundaryBotStageRefused) {
            // The final text is worked out before it is recorded, so the recorded setup failure
            // and the failure event start from the same words even when no text was given.
            given = SniperPreparationFailureDetail(SniperPreparationFailureRowOf(id), given);
            preparedPlayer_.reset();
            state_.playerReady = false;
            RecordPlayerSetupFailure(given);
        }
        FailPreparationStage(ticket, id, given);
    };
    const content::SniperScenario* scenario = ActiveScenario();
    const content::SniperPath* path = ActivePath();
    if (scenario == nullptr || path == nullptr || bindings_.players == nullptr) {
        fail(SniperPreparationFailure::kBoundaryPathUnavailable, {});
        return;
    }
    std::string error;
    // At least one drain pass lies between the player's own stage and this one, and he may have
    // died or left meanwhile. He is checked again before a boundary is tied to him.
    if (!RefreshPreparationPlayer(ticket, "path-prepare.player.boundary.refresh-player",
                                  "player-boundary", timer, scenario, path, error)) {
        fail(SniperPreparationFailure::kBoundaryPlayerStale, error);
        return;
    }
    ActivatePathBoundary(ticket.player, *scenario, *path, ticket.reason);
    LogEvent("path-prepare-stage", "player-boundary");
    ReportPreparationStage("path-prepare.player.boundary-stage", "player-boundary", ticket.reason,
                           timer.Elapsed());
    // A refusal here fails the preparation with the ticket's generation, so the chain does not
    // simply stop with the active flag still set.
    if (!QueueQueuedPathPreparationBotStage(ticket, error)) {
        fail(SniperPreparationFailure::kBoundaryBotStageRefused, error);
    }
}

void SniperModule::RunPathPreparationBotStage(const PathPreparationTicket& ticket) noexcept {
    // 1.
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    // 2.
    const content::SniperScenario* scenario = ActiveScenario();
    const content::SniperPath* path = ActivePath();
    // The scenario is not tested, because this stage passes it on only for the trace line.
    if (path == nullptr || bindings_.players == nullptr) {
        FailPathPreparation(ticket.generation, kBotFailedCode, kActivePathUnavailableText, false,
                            true);
        return;
    }
    players::PlayerService& service = *bindings_.players;
    // 3.
    std::string error;
    // 4.
    if (!RefreshPreparationPlayer(ticket, "path-prepare.bot.refresh-player", "bot", timer, scenario,
                                  path, error)) {
        // A player who is dead or on no side fails the check without a text, so the stale text
        // stands in for it.
        runtime::AssignErrorIfEmpty(error, kPreparationPlayerStaleText);
        // The trouble lies with the player, so the player probe is asked for. The bot failures
        // below ask for the bot probe instead.
        FailPathPreparation(ticket.generation, kBotFailedCode, error, true, false);
        return;
    }
    // 5.
    players::PlayerIdentity bot;
    // The last argument is false here, while the bot apply stage and the synchronous form pass
    // true. A bot that is live but not ready after this call gets the second call in a pass of its
    // own.
    if (!EnsureTrainingBot(ticket.player, *path, ticket.reason, &bot, false)) {
        // The call answers with a bool and its reason is read from the last bot error, which may
        // be empty.
        runtime::AssignErrorView(error, state_.lastBotError);
        runtime::AssignErrorIfEmpty(error, kBotSetupFailedText);
        RecordBotSetupFailure(error);
        FailPathPreparation(ticket.generation, kBotFailedCode, error, false, true);
        return;
    }
    // 6.
    std::string ignored;
    // Readiness is tested first, so a ready bot skips the apply stage. A bot that is valid and
    // alive but not ready goes to apply, and one that is absent or dead counts as pending. The
    // liveness error is ignored, because here it only decides the label.
    const std::string_view label = state_.managedBotReady ? std::string_view("bot-ready")
                                   : PreparationBotLive(service, bot, ignored)
                                       ? std::string_view("bot-apply-pending")
                                       : std::string_view("bot-pending");
    LogEvent("path-prepare-stage", label);
    ReportPreparationStage("path-prepare.bot", label, ticket.reason, timer.Elapsed());
    // 7.
    if (label == "bot-ready") {
        // The ticket is passed by copy, since it is still needed for its generation if the queuer
        // refuses.
        if (!QueueQueuedPathPreparationFreezeStage(ticket, error)) {
            FailPathPreparation(ticket.generation, kFreezeScheduleFailedCode, error, false, true);
        }
        return;
    }
    if (label == "bot-apply-pending") {
        if (!QueueQueuedPathPreparationBotApplyStage(ticket, error)) {
            FailPathPreparation(ticket.generation, kBotApplyScheduleFailedCode, error, false, true);
        }
        return;
    }
    // The bot arrives later; the bot ready probe then runs the bot stages again.
    FinishPathPreparation(ticket);
}

void SniperModule::RunPathPreparationBotApplyStage(const PathPreparationTicket& ticket) noexcept {
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    const content::SniperPath* path = ActivePath();
    if (path == nullptr || bindings_.players == nullptr) {
        FailPreparationStage(ticket, SniperPreparationFailure::kBotApplyPathUnavailable, {});
        return;
    }
    std::string error;
    // Checked once more because a drain pass has gone by since the bot stage looked at the player.
    if (!RefreshPreparationPlayer(ticket, "path-prepare.bot.apply.refresh-player", "bot-apply",
                                  timer, ActiveScenario(), path, error)) {
        FailPreparationStage(ticket, SniperPreparationFailure::kBotApplyPlayerStale, error);
        return;
    }
    players::PlayerIdentity bot;
    if (!EnsureTrainingBot(ticket.player, *path, ticket.reason, &bot, true)) {
        runtime::AssignErrorView(error, state_.lastBotError);
        // Resolved once and used twice, so the recorded bot failure and the failed preparation
        // tell the same story.
        const std::string_view detail = SniperPreparationFailureDetail(
            SniperPreparationFailureRowOf(SniperPreparationFailure::kBotApplyFailed), error);
        RecordBotSetupFailure(detail);
        FailPreparationStage(ticket, SniperPreparationFailure::kBotApplyFailed, detail);
        return;
    }
    // Success of the call above does not mean that the bot is ready, so the flag is read
    // separately. When it is still false the chain ends as complete and without a round.
    const bool ready = state_.managedBotReady;
    const std::string_view word = ready ? "bot-applied" : "bot-pending";
    LogEvent("path-prepare-stage", word);
    ReportPreparationStage("path-prepare.bot.apply-stage", word, ticket.reason, timer.Elapsed());
    if (ready) {
        if (!QueueQueuedPathPreparationFreezeStage(ticket, error)) {
            FailPreparationStage(ticket, SniperPreparationFailure::kBotApplyFreezeRefused, error);
        }
        return;
    }
    // The round starts from the bot ready probe once the bot is there.
    FinishPathPreparation(ticket);
}

void SniperModule::RunPathPreparationFreezeStage(const PathPreparationTicket& ticket) noexcept {
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    // The bot was ready when this stage was queued, but a pass lies in between. If that is no
    // longer so, the chain ends quietly as complete, the same way as for a pending bot.
    if (!state_.managedBotReady) {
        FinishPathPreparation(ticket);
        return;
    }
    const content::SniperPath* path = ActivePath();
    if (path == nullptr || bindings_.players == nullptr) {
        FailPreparationStage(ticket, SniperPreparationFailure::kFreezePathUnavailable, {});
        return;
    }
    players::PlayerService& service = *bindings_.players;
    std::string error;
    if (!CheckLiveTrainingPlayer(ticket.player, error)) {
        FailPreparationStage(ticket, SniperPreparationFailure::kFreezePlayerStale, error);
        return;
    }
    players::PlayerIdentity bot;
    // The managed bot is looked up afresh instead of being carried in the ticket, and must also be
    // valid and alive now, because the round is about to be started with it.
    if (!ResolveTrainingBot(bot, error) || !PreparationBotLive(service, bot, error)) {
        // A bot that is merely dead gives no text. The earlier bot error is then left alone
        // instead of being blanked.
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastBotError, error);
        }
        FailPreparationStage(ticket, SniperPreparationFailure::kFreezeBotStale, error);
        return;
    }
    const players::PlayerRef player = players::RefOf(ticket.player);
    const players::PlayerRef bot_ref = players::RefOf(bot);
    // A scenario that differs from the frozen one gets a new freeze; otherwise the round is made
    // ready at once. After QueueBotPathPreparation the flag is still the one from the last path
    // selection, as that form does not work it out again.
    const bool ready = scenarioChanged_
                           ? StartRoundFreeze(player, bot_ref, path, ticket.reason)
                           : MakeRoundReadyWithoutFreeze(player, bot_ref, ticket.reason);
    if (!ready) {
        // Both ways of starting the round are read for their reason through the last bot error, as
        // with EnsureTrainingBot.
        runtime::AssignErrorView(error, state_.lastBotError);
        const std::string_view detail = SniperPreparationFailureDetail(
            SniperPreparationFailureRowOf(SniperPreparationFailure::kFreezeRefused), error);
        RecordBotSetupFailure(detail);
        FailPreparationStage(ticket, SniperPreparationFailure::kFreezeRefused, detail);
        return;
    }
    LogEvent("path-ready", ticket.reason);
    ReportPreparationStage("path-prepare.freeze", "freeze", ticket.reason, timer.Elapsed());
    // Last on purpose: until this call the ticket is current and the module still counts as
    // preparing.
    CompletePathPreparation(ticket.generation);
}

// ---- The synchronous form ---------------------------------------------------------------------

bool SniperModule::PrepareActivePathSync(const players::PlayerIdentity& player,
                                         std::string_view reason,
                                         std::optional<std::uint64_t> path_index) noexcept {
    // 1.
    if (pathPreparationActive_) {
        // Retires the staged chain and any load pending with it, so no queued stage can later work
        // on the path and round state that this call is about to change.
        CancelPathPreparation(reason);
    }
    const training::TrainingStageTimer timer(bindings_.diagnostics, kPreparationDiagnosticModule);
    // 2.
    const content::SniperScenario* scenario = ActiveScenario();
    if (scenario == nullptr) {
        // Failures of this form go into the state's last error and the return value. There is no
        // ticket to fail, so no generation is raised and no ready probe is scheduled here.
        runtime::AssignErrorView(state_.lastError, kNoScenarioForPreparationText);
        return false;
    }
    // 3.
    const std::optional<std::uint64_t> index =
        path_index.has_value() ? path_index : NextPathIndex(*scenario);
    if (!index.has_value() || *index >= scenario->paths.size()) {
        runtime::AssignErrorView(state_.lastError, kNoUsablePreparationPathText);
        return false;
    }
    // 4.
    std::string error;
    if (!SelectPath(*index, error)) {
        runtime::AssignErrorView(state_.lastError, error);
        return false;
    }
    const content::SniperPath& path = scenario->paths[*index];
    // 5.
    scenarioChanged_ = ScenarioDiffersFromFrozen(*scenario);
    // From the selection to the round reset, the order matches the begin stage; the two should be
    // kept in step when either is changed.
    ShowDevPathLine(*scenario, path, *index);
    if (scenarioChanged_ && bindings_.boundary != nullptr) {
        bindings_.boundary->ClearOwner(kName);
    }
    // 6.
    ResetRoundRuntime(reason);
    // 7.
    const players::PlayerRef player_ref = players::RefOf(player);
    if (path.movement == content::SniperPathMovement::kReplay) {
        // The refusal holds even when the recording is in the cache. It comes after selection and
        // round reset, so the path stays selected although the call returns false.
        preparedReplay_.reset();
        TraceStep("path-prepare.replay.recording", "sync", "replay-recording", timer.Elapsed(),
                  reason, scenario, &path, &player_ref, nullptr, "requires-staged-prepare");
        runtime::AssignErrorView(state_.lastError, kReplayNeedsStagedText);
        return false;
    }
    TraceStep("path-prepare.replay.recording", "sync", "replay-recording", timer.Elapsed(), reason,
              scenario, &path, &player_ref, nullptr, "skipped");
    // 8.
    bool prepared = false;
    // There are three cases. A changed scenario prepares the player with both flags set. An
    // unchanged one keeps him as he is when CanPreserveTrainingPlayer allows it. Otherwise he is
    // prepared again with both flags off.
    if (scenarioChanged_) {
        prepared = PrepareTrainingPlayerForPath(player, *scenario, path, reason, error, true, true);
    } else if (CanPreserveTrainingPlayer(player, *scenario)) {
        prepared = PreserveTrainingPlayerForPath(player, *scenario, path, reason, error);
    } else {
        prepared =
            PrepareTrainingPlayerForPath(player, *scenario, path, reason, error, false, false);
    }
    // Returning here also keeps the path out of the history, which is recorded just below, once
    // the player has been prepared for it.
    if (!prepared) {
        runtime::AssignErrorView(state_.lastError, error);
        return false;
    }
    // 9.
    RecordPathHistory(scenarios_, *scenario, path);
    // 10.
    const auto fail_with_bot_error = [&]() {
        // When the bot code left no text, the last error keeps what it had. The lambda returns
        // false so that each failing branch can end in one statement.
        if (!state_.lastBotError.empty()) {
            runtime::AssignErrorView(state_.lastError, state_.lastBotError);
        }
        return false;
    };
    players::PlayerIdentity bot;
    if (!EnsureTrainingBot(player, path, reason, &bot, true)) {
        // Movement is given back only in the changed case, the one that prepared the player with
        // both flags set and leads to a round freeze.
        if (scenarioChanged_) {
            RestorePlayerMovement("path-prepare-bot-failed");
        }
        return fail_with_bot_error();
    }
    // An accepted bot that is not ready is no failure: the round stays in its preparing state, the
    // waiting text is shown, and the call still returns true.
    if (!state_.managedBotReady) {
        // Set before the publish below, so that the published state already says preparing.
        SetRoundState(SniperRoundState::kPreparing);
        PublishActiveState();
        PublishProgress(kWaitingForBotProgress, kWaitingForBotText);
    } else {
        const players::PlayerRef bot_ref = players::RefOf(bot);
        // The same choice as in the freeze stage, made at once because this form has no later
        // pass.
        const bool ready = scenarioChanged_
                               ? StartRoundFreeze(player_ref, bot_ref, &path, reason)
                               : MakeRoundReadyWithoutFreeze(player_ref, bot_ref, reason);
        if (!ready) {
            if (scenarioChanged_) {
                RestorePlayerMovement("path-prepare-ready-failed");
            }
            return fail_with_bot_error();
        }
    }
    // 11.
    LogEvent("path-ready", reason);
    ReportPreparationStage("path-prepare.sync", "sync", reason, timer.Elapsed());
    return true;
}

// ---- The replay recording ---------------------------------------------------------------------

std::string_view SniperModule::ReplayLookupMap() const noexcept {
    // The scenario catalogue's map name wins, and the current map's name is used when it is empty.
    // The result is a view into one of the two strings, so it must not be kept past a change of
    // either. Queuing a load, the cache lookup and the match in FindPreparedReplayRecording all
    // use this name.
    return scenarios_.map.empty() ? std::string_view(state_.mapName)
                                  : std::string_view(scenarios_.map);
}

bool SniperModule::TryUseCachedActiveReplayRecording(const content::SniperPath& path,
                                                     std::string& error) noexcept {
    // 1.
    error.clear();
    // Dropped before anything can fail, so a miss or an error cannot leave the recording of an
    // earlier path in place.
    preparedReplay_.reset();
    // 2, 3.
    if (path.movement != content::SniperPathMovement::kReplay) {
        // True means here that nothing is missing, not that a recording is stored.
        return true;
    }
    if (path.replay.empty()) {
        runtime::AssignErrorView(error, kNoReplayNameText);
        return false;
    }
    try {
        // 4, 5.
        const std::string_view map = ReplayLookupMap();
        std::shared_ptr<const training::BotReplayRecording> recording;
        // False with an empty error is a plain miss, which the replay stage answers with a load;
        // the error must therefore be passed on untouched.
        if (!replayFiles_.TryGetCachedRecording(content::SniperReplayCatalog(), kReplayStoreLabel,
                                                map, path.replay, recording, error)) {
            return false;
        }
        // 6.
        return StorePreparedReplayRecording(path, map, path.replay, std::move(recording), error);
    } catch (...) {
        // 7.
        preparedReplay_.reset();
        runtime::AssignErrorView(error, "Sniper replay cache lookup failed.");
        return false;
    }
}

bool SniperModule::QueueAsyncActiveReplayRecordingLoad(const PathPreparationTicket& ticket,
                                                       const content::SniperPath& path,
                                                       std::string& error) noexcept {
    // 1, 2.
    error.clear();
    // True without any load having been queued. The replay stage calls this for replay paths only;
    // with another path it would wait for a completion that never comes.
    if (path.movement != content::SniperPathMovement::kReplay) {
        return true;
    }
    if (path.replay.empty()) {
        runtime::AssignErrorView(error, kNoReplayNameText);
        return false;
    }
    // 3.
    const std::uint64_t load_generation = ++replayLoadGeneration_;
    replayLoadPending_ = true;
    // Example: the counter stood at 3, so this load carries 4. Giving it up makes the counter 5,
    // and a result that arrives with 4 is dropped at the first comparison in
    // HandleReplayLoadCompleted.
    const auto abandon = [this] {
        replayLoadPending_ = false;
        ++replayLoadGeneration_;
    };
    try {
        // 4. The completion and the watchdog each carry the load's context. The completion
        // reaches the module through the dispatcher, which the plug-in clears at unload once
        // the store's worker (stopped by Shutdown) has posted its last result.
        const ReplayLoadContext load{
            .ticket = ticket,
            .loadGeneration = load_generation,
            .pathId = path.id,
            .replayName = path.replay,
        };
        training::BotReplayLoadCallback completion = [this,
                                                      load](training::BotReplayLoadResult result) {
            HandleReplayLoadCompleted(load, std::move(result));
        };
        // Built before the load is queued, so running out of memory for this closure leaves no
        // load started.
        runtime::TaskCallback watchdog = [this, load] { HandleReplayLoadWatchdog(load); };
        // 5, 6.
        if (!replayFiles_.QueueAsyncLoad(content::SniperReplayCatalog(), kReplayStoreLabel,
                                         ReplayLookupMap(), path.replay, std::move(completion),
                                         error)) {
            // The store's own text stays in the error and becomes the text of the failed replay
            // stage.
            abandon();
            return false;
        }
        // 7. A load whose watchdog is missing is given up: its result finds a new generation.
        if (scope_.WallTasks().ScheduleQueued(kReplayLoadWatchdogNs, std::move(watchdog)) == 0) {
            abandon();
            runtime::AssignErrorView(error, "Sniper replay async load watchdog scheduling failed.");
            LogEvent("replay-recording-load-watchdog-failed", path.replay);
            return false;
        }
        // 8.
        LogEvent("replay-recording-load-queued", path.replay);
        return true;
    } catch (...) {
        // 9.
        abandon();
        runtime::AssignErrorView(error, "Sniper replay async load scheduling failed.");
        return false;
    }
}

void SniperModule::HandleReplayLoadCompleted(const ReplayLoadContext& load,
                                             training::BotReplayLoadResult&& result) noexcept {
    // A cancelled, superseded or timed-out load.
    if (load.loadGeneration != replayLoadGeneration_) {
        return;
    }
    // Cleared before the ticket is checked, so a load whose preparation has been replaced does not
    // stay marked as pending. The generation is not raised, and the cleared flag is what tells the
    // watchdog that this load is finished.
    replayLoadPending_ = false;
    if (!IsPathPreparationCurrent(load.ticket)) {
        return;
    }
    const content::SniperPath* path = ActivePath();
    // The match also proves that the path is not null, which the dereference further down depends
    // on.
    if (!IsSameReplayPath(path, load)) {
        FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadStalePath, {});
        return;
    }
    // A result that claims success but brings no recording is treated as a failed load.
    if (!result.ok || result.recording == nullptr) {
        FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadFailed,
                             result.error);
        return;
    }
    std::string error;
    // Stored under the map that the result names, not the current one. If the map has changed
    // since the load was queued, FindPreparedReplayRecording will not match it.
    if (!StorePreparedReplayRecording(*path, result.map, load.replayName,
                                      std::move(result.recording), error)) {
        FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadNotStored, error);
        return;
    }
    LogEvent("replay-recording-prepared-async", load.replayName);
    // Takes up the chain where the replay stage left it, with the ticket the load was queued with.
    if (!QueueQueuedPathPreparationAfterReplay(load.ticket, error)) {
        FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadResumeRefused,
                             error);
    }
}

void SniperModule::HandleReplayLoadWatchdog(const ReplayLoadContext& load) noexcept {
    // Both tests are needed. A cancelled or replaced load has another generation, whereas a load
    // that completed normally keeps its generation and is told apart by the cleared flag.
    if (load.loadGeneration != replayLoadGeneration_ || !replayLoadPending_) {
        return;
    }
    // A result that still arrives finds a new generation and is dropped.
    replayLoadPending_ = false;
    ++replayLoadGeneration_;
    // The load has been given up by now whatever the ticket says; with a stale ticket there is
    // simply no preparation to fail.
    if (!IsPathPreparationCurrent(load.ticket)) {
        return;
    }
    if (!IsSameReplayPath(ActivePath(), load)) {
        FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadTimedOutStale, {});
        return;
    }
    std::string detail;
    try {
        detail = SniperReplayLoadTimeoutDetail(load.replayName, load.ticket.reason);
    } catch (const std::bad_alloc&) {
        // The failure must be reported even when there is no memory for its detail, so it goes on
        // with an empty text.
        detail.clear();
    }
    FailPreparationStage(load.ticket, SniperPreparationFailure::kReplayLoadTimedOut, detail);
}

bool SniperModule::StorePreparedReplayRecording(
    const content::SniperPath& path, std::string_view map, std::string_view replay_name,
    std::shared_ptr<const training::BotReplayRecording> recording, std::string& error) noexcept {
    // 1, 2.
    error.clear();
    if (path.movement != content::SniperPathMovement::kReplay) {
        // For a path without a replay, success means that nothing is held afterwards.
        preparedReplay_.reset();
        recording.reset();
        return true;
    }
    // 3.
    if (recording == nullptr) {
        preparedReplay_.reset();
        runtime::AssignErrorView(error, "Sniper replay recording is empty.");
        return false;
    }
    // 4.
    try {
        // Session, map, path id and replay name are the key under which
        // FindPreparedReplayRecording later accepts the recording. The names are copied, so the
        // entry does not depend on the catalogue's strings or on the load's result.
        preparedReplay_ = PreparedReplayRecording{
            .sessionId = state_.sessionId,
            .mapName = std::string(map),
            .pathId = path.id,
            .replayName = std::string(replay_name),
            .recording = std::move(recording),
        };
    } catch (const std::bad_alloc&) {
        // A recording without its full key must not be found later, so nothing is kept when a copy
        // fails.
        preparedReplay_.reset();
        runtime::AssignErrorView(error, "Sniper replay recording allocation failed.");
        return false;
    }
    // 5.
    LogEvent("replay-recording-prepared",
             path.replay.empty() ? std::string_view("unknown") : std::string_view(path.replay));
    return true;
}

// Gives a plain pointer into the stored entry, which keeps the ownership. The pointer is to be
// used at once and not held across a cancel, a new lookup or a new store, as these reset or
// replace the entry.
const training::BotReplayRecording* SniperModule::FindPreparedReplayRecording(
    const content::SniperPath& path) const noexcept {
    if (!preparedReplay_.has_value() || path.movement != content::SniperPathMovement::kReplay ||
        path.replay.empty()) {
        return nullptr;
    }
    const PreparedReplayRecording& prepared = *preparedReplay_;
    // All four parts of the key must agree. Case is ignored in the names, so "Mid_1" matches
    // "mid_1", while a recording stored in session 4 is not used in session 5. A mismatch returns
    // null and leaves the entry in place.
    if (prepared.sessionId != state_.sessionId ||
        !runtime::EqualsIgnoreCase(prepared.mapName, ReplayLookupMap()) ||
        !runtime::EqualsIgnoreCase(prepared.pathId, path.id) ||
        !runtime::EqualsIgnoreCase(prepared.replayName, path.replay)) {
        return nullptr;
    }
    return prepared.recording.get();
}

}  // namespace vorelix::sniper
