/*
 * Finds a bot for a replay and hands it to the feature host, with at most one request pending at a
 * time. A request records the bots already present, asks the provisioning service for one more,
 * then scans the bot list every few ticks until a candidate is fixed. That candidate is checked
 * over further ticks, and switched to the wanted team or respawned as needed, before the request
 * is moved out to the host. A wall-clock timeout bounds the whole run. Tasks may outlive their
 * request, so each compares a request id or the candidate with the pending state before acting.
 */
#include "nades/core/throws/replay_bot_acquisition.h"

#include <algorithm>
#include <string>
#include <utility>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_log.h"
#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "training/services/training_bot_provisioning_service.h"

namespace vorelix::nades {
namespace {

// Counted from the moment the request is queued, so any settle wait before the bot is asked for
// uses part of it.
constexpr std::int64_t kReplayBotRequestTimeoutNs = 10'000'000'000;
constexpr std::uint32_t kReplayBotTicksBetweenTries = 2;
// Attempts count from 0, so a last attempt of 24 gives 25 tries; at two ticks apart the last one
// runs 50 ticks after the first was scheduled. The scan and the readiness check each have their
// own count.
constexpr int kReplayBotLastAttempt = 24;

constexpr std::string_view kReplayBotRequestLabel = "nades-replay-bot";
constexpr std::string_view kReplayBotFailedEvent = "nades-replay-bot-request-failed";
constexpr std::string_view kReplayBotRequestFailedText = "Replay bot request failed.";

constexpr NadesReplyText kReplayStartingBotText = {"nades.chat.replayStartingBot",
                                                   "[Nades] Preparing a replay bot..."};
constexpr NadesReplyText kReplayBotAddTimeoutText = {"nades.chat.botAddTimeout",
                                                     "[Nades] Bot add timed out."};

// Slots are reused, so the session must match as well: a newcomer in the candidate's old slot is a
// different player.
bool IsSameReplayBotPlayer(const players::PlayerIdentity& a,
                           const players::PlayerIdentity& b) noexcept {
    return a.slot == b.slot && a.sessionId == b.sessionId;
}

}  // namespace

bool IsReplayBotName(std::string_view name) noexcept {
    return runtime::EqualsIgnoreCase(name, kReplayBotName);
}

ReplayBotAcquisition::ReplayBotAcquisition(NadesModuleContext& ctx, NadesFeatureHost& host,
                                           training::TrainingBotProvisioningService& bots) noexcept
    : ctx_(ctx), host_(host), bots_(bots) {}

// A request made while another is pending is dropped without a message to the owner, and the
// pending one keeps running.
void ReplayBotAcquisition::QueueReplayBotRequest(const players::PlayerRef& owner,
                                                 const training::BotReplayRecording& recording,
                                                 players::PlayerTeam team) {
    if (pending_.has_value() || ctx_.bindings.players == nullptr) {
        return;
    }
    PendingReplayBotRequest request;
    request.requestId = ++requestCounter_;
    request.owner = owner;
    request.team = team;
    request.recording = recording;
    // Taken before the bot is asked for: a bot missing from this list later counts as newly added
    // and skips the reuse test.
    request.botsBeforeAdd = SnapshotReplayBots();
    pending_ = std::move(request);
    const std::uint64_t id = requestCounter_;
    host_.ConfigureManualBot("before-replay-bot-add");
    // The host call may have ended this request or let another take its place; going on would then
    // schedule tasks for a request that is gone.
    if (!pending_.has_value() || pending_->requestId != id) {
        return;
    }

    auto request_task = [this, id, team] { RunRequestTask(id, team); };
    // One of the two task ids gets set: the wall task while bots still have to settle, otherwise
    // the tick task. The other stays 0, which means no task.
    if (const std::int64_t wait = bots_.RemainingSettleTime(); wait > 0) {
        requestWallTask_ = ctx_.scope.WallTasks().ScheduleQueued(wait, std::move(request_task));
    } else {
        requestTickTask_ = ctx_.scope.TickTasks().ScheduleNextTick(std::move(request_task));
    }
    timeoutTask_ = ctx_.scope.WallTasks().ScheduleQueued(kReplayBotRequestTimeoutNs,
                                                         [this, id] { RunTimeoutTask(id); });
    // Without either task the request would block every later replay for good.
    if ((requestWallTask_ == 0 && requestTickTask_ == 0) || timeoutTask_ == 0) {
        // Failing the request also cancels whichever of the tasks did get scheduled.
        FailReplayBotRequest(id, kReplayBotRequestFailedText);
        return;
    }
    // Told after the tasks exist, so an owner whose request failed to schedule hears the failure
    // alone.
    if (players::IsPlayerSlot(owner.slot)) {
        ctx_.messages.SendLocalizedChat(owner.slot, ctx_.status.locale, kReplayStartingBotText);
    }
}

// The ids are zeroed first because this task is already running; ending the request from here must
// not cancel it.
void ReplayBotAcquisition::RunRequestTask(std::uint64_t request_id, players::PlayerTeam team) {
    requestWallTask_ = 0;
    requestTickTask_ = 0;
    if (!pending_.has_value() || pending_->requestId != request_id) {
        return;
    }
    std::string error;
    if (bots_.RequestBot(team, kReplayBotRequestLabel, error).ok) {
        ScheduleReplayBotCandidateScan(0, "request-bot");
        return;
    }
    // The service's own text is preferred, with the general sentence when it left none. The id is
    // checked again inside, so a request that ended during the call is not failed twice.
    FailReplayBotRequest(request_id,
                         error.empty() ? kReplayBotRequestFailedText : std::string_view(error));
}

void ReplayBotAcquisition::RunTimeoutTask(std::uint64_t request_id) {
    timeoutTask_ = 0;
    if (!pending_.has_value() || pending_->requestId != request_id) {
        return;
    }
    // An unset locale falls back to English.
    const std::string_view locale =
        ctx_.status.locale.empty() ? std::string_view("en") : std::string_view(ctx_.status.locale);
    std::string text;
    try {
        text = TranslateOrFallback(ctx_.bindings.localizer, locale, kReplayBotAddTimeoutText.key,
                                   kReplayBotAddTimeoutText.fallback);
    } catch (...) {
        // Out of memory: the request still ends, in English.
    }
    FailReplayBotRequest(request_id,
                         text.empty() ? kReplayBotAddTimeoutText.fallback : std::string_view(text));
}

// One scan is scheduled at a time: a non-zero task id turns further calls away, and
// RunCandidateScan zeroes it before it can ask for the next. The reason is copied because the view
// may not live until the task runs.
void ReplayBotAcquisition::ScheduleReplayBotCandidateScan(int attempt, std::string_view reason) {
    if (!pending_.has_value() || candidateScanTask_ != 0) {
        return;
    }
    candidateScanTask_ = ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
        kReplayBotTicksBetweenTries,
        [this, attempt, captured = std::string(reason)] { RunCandidateScan(attempt, captured); });
}

void ReplayBotAcquisition::RunCandidateScan(int attempt, std::string_view reason) {
    candidateScanTask_ = 0;
    players::PlayerService* players = ctx_.bindings.players;
    if (!pending_.has_value() || players == nullptr) {
        return;
    }
    std::vector<players::PlayerRef> bots;
    std::string error;
    // A failed listing is treated as an empty one: the scan uses up this attempt and tries again.
    if (!players->ListBots(bots, error)) {
        bots.clear();
    }
    for (const players::PlayerRef& bot : bots) {
        std::string name;
        // The name's text is not used here; a bot whose name cannot be read is skipped for this
        // scan.
        if (!players->GetPlayerName(bot, name, error) || players->IsHuman(bot) ||
            !bot.IsComplete()) {
            continue;
        }
        const players::PlayerIdentity identity = players::IdentityOf(bot);
        bool qualifies = false;
        // Once a candidate is fixed, no other bot qualifies. Before that, a bot from the earlier
        // list must pass the reuse test, while a new one is taken whatever its name, team or
        // health, since CheckBotReady puts team and life right later.
        if (pending_->candidateBot.has_value()) {
            qualifies = IsSameReplayBotPlayer(identity, *pending_->candidateBot);
        } else if (WasPresentBefore(identity)) {
            qualifies = IsReusableReplayBot(bot);
        } else {
            qualifies = true;
        }
        if (qualifies) {
            // The first match in list order wins and ends the scanning; from here the readiness
            // tries carry the request.
            ScheduleReplayBotAvailability(identity, reason);
            return;
        }
    }
    // After attempt 24 no scan follows and nothing is reported here; the request stays pending
    // until its timeout ends it.
    if (attempt < kReplayBotLastAttempt) {
        ScheduleReplayBotCandidateScan(attempt + 1, reason);
    }
}

// Fixes the candidate on the first accepted call; the choice then holds until the request ends,
// and calls for other players are ignored.
void ReplayBotAcquisition::ScheduleReplayBotAvailability(const players::PlayerIdentity& player,
                                                         std::string_view reason) {
    if (!pending_.has_value() || !player.IsComplete()) {
        return;
    }
    if (!pending_->candidateBot.has_value()) {
        if (WasPresentBefore(player) &&
            !IsReusableReplayBot(players::PlayerRef{player.slot, player.sessionId})) {
            return;
        }
        pending_->candidateBot = player;
    }
    if (!IsSameReplayBotPlayer(player, *pending_->candidateBot)) {
        return;
    }
    // This task's id is not kept, so ClearPendingReplayBot cannot cancel it. A late run returns at
    // its opening checks when no request is pending or the candidate is another bot.
    ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
        kReplayBotTicksBetweenTries, [this, player, captured = std::string(reason)] {
            TryStartPendingReplayPlaybackWithBot(player, 0, captured);
        });
}

// Needs a pending request: the list is read without a check.
bool ReplayBotAcquisition::WasPresentBefore(const players::PlayerIdentity& player) const noexcept {
    const players::PlayerRef ref{player.slot, player.sessionId};
    return std::find(pending_->botsBeforeAdd.begin(), pending_->botsBeforeAdd.end(), ref) !=
           pending_->botsBeforeAdd.end();
}

// Stricter than for a new bot: the name, life and team must already fit, and any failed read
// counts as not reusable. A dead bot or one on the other side is left alone rather than repaired.
bool ReplayBotAcquisition::IsReusableReplayBot(const players::PlayerRef& bot) const {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || !pending_.has_value()) {
        return false;
    }
    std::string name;
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    return players->GetPlayerName(bot, name, error) && IsReplayBotName(name) &&
           players->IsAlive(bot, alive, error) && alive && players->GetTeam(bot, team, error) &&
           team == static_cast<std::uint8_t>(pending_->team);
}

// One readiness try. It hands the request over when bot and viewer are both ready, schedules
// itself again two ticks later when not, and after the last attempt fails the request with the
// reason found on that try.
void ReplayBotAcquisition::TryStartPendingReplayPlaybackWithBot(
    const players::PlayerIdentity& bot_identity, int attempt, std::string_view reason) {
    players::PlayerService* players = ctx_.bindings.players;
    if (!pending_.has_value() || players == nullptr || !pending_->candidateBot.has_value() ||
        !IsSameReplayBotPlayer(bot_identity, *pending_->candidateBot)) {
        return;
    }
    // Copies: the hand-over below drops the request these may point into.
    const players::PlayerIdentity bot = bot_identity;
    const std::string why(reason);
    std::optional<NotReady> not_ready = CheckBotReady(bot);
    // A team switch or respawn may end the request through the events it raises.
    if (!pending_.has_value()) {
        return;
    }
    std::optional<players::PlayerRef> owner;
    if (!not_ready.has_value()) {
        std::string error;
        // The owner is looked up afresh, and only for a ready bot. An empty result still goes to
        // the host unless a waiting demonstration belongs to him.
        owner = players->ResolvePlayerObject(players::IdentityOf(pending_->owner), error);
        if (!IsViewerReady(owner)) {
            not_ready = NotReady::kViewerNotSpawned;
        }
    }
    if (!not_ready.has_value()) {
        // The request is moved out and cleared before the host call, which also cancels the
        // timeout. Whatever the host sets off then finds no pending request and may queue a new
        // one.
        PendingReplayBotRequest request = std::move(*pending_);
        ClearPendingReplayBot();
        host_.PrepareReplayViewer(owner, bot, request.recording, request.team,
                                  std::move(request.botsBeforeAdd), why);
        return;
    }
    if (attempt < kReplayBotLastAttempt) {
        ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
            kReplayBotTicksBetweenTries, [this, bot, next = attempt + 1, why] {
                TryStartPendingReplayPlaybackWithBot(bot, next, why);
            });
        return;
    }
    std::string_view text;
    switch (*not_ready) {
        case NotReady::kBotInvalid:
            text = "Replay bot is invalid.";
            break;
        case NotReady::kTeamSwitch:
            text = "Replay bot team switch timed out.";
            break;
        case NotReady::kRespawn:
            text = "Replay bot respawn timed out.";
            break;
        case NotReady::kViewerNotSpawned:
            text = "Replay viewer did not finish spawning.";
            break;
    }
    FailReplayBotRequest(pending_->requestId, text);
}

// Makes at most one correction per call and reports it as not ready, leaving the next try to see
// whether it worked. A dead bot on the wrong team is switched on try 0, respawned on try 1 if the
// switch took, and can pass on try 2. Needs the player service and a pending request.
std::optional<ReplayBotAcquisition::NotReady> ReplayBotAcquisition::CheckBotReady(
    const players::PlayerIdentity& bot) {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string error;
    const std::optional<players::PlayerRef> resolved = players.ResolvePlayerObject(bot, error);
    void* pawn = nullptr;
    bool valid = false;
    if (!resolved.has_value() || !players.CheckPlayerValidity(bot, pawn, valid, error) || !valid ||
        !players.IsBot(*resolved)) {
        return NotReady::kBotInvalid;
    }
    const players::PlayerTeam wanted = pending_->team;
    std::uint8_t team = 0;
    if (!players.GetTeam(*resolved, team, error) || team != static_cast<std::uint8_t>(wanted)) {
        // The result is ignored because the next try reads the team again; a switch that keeps
        // failing ends as the team switch message.
        static_cast<void>(bots_.SwitchTeam(bot, wanted, error));
        return NotReady::kTeamSwitch;
    }
    bool alive = false;
    if (!players.IsAlive(*resolved, alive, error) || !alive) {
        static_cast<void>(bots_.Respawn(bot, error));
        return NotReady::kRespawn;
    }
    return std::nullopt;
}

// Holds the start back only for the viewer of a demonstration in phase 0, its waiting phase; any
// other replay passes at once, even with no owner resolved.
bool ReplayBotAcquisition::IsViewerReady(const std::optional<players::PlayerRef>& owner) const {
    const std::optional<NadesDemonstrationView> demonstration = host_.DemonstrationView();
    if (!demonstration.has_value() || demonstration->phase != 0 ||
        !(demonstration->viewer == pending_->owner)) {
        return true;
    }
    if (!owner.has_value()) {
        return false;
    }
    players::PlayerService& players = *ctx_.bindings.players;
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn = -1;
    std::int32_t player_pawn = -1;
    // He must be alive, back on his saved team and controlling his own player pawn, which the two
    // equal handles show. A failed read counts as not ready.
    return players.IsAlive(*owner, alive, error) && alive &&
           players.GetControllerTeam(players::IdentityOf(*owner), team, error) &&
           team == static_cast<std::uint8_t>(demonstration->savedTeam) &&
           players.GetPawnHandle(*owner, pawn, error) &&
           players.GetPlayerPawnHandle(*owner, player_pawn, error) && pawn == player_pawn;
}

// Ends the request and cancels its tasks, each through the scheduler that issued its id.
// References into the request dangle afterwards, so callers copy or move out what they need first.
void ReplayBotAcquisition::ClearPendingReplayBot() noexcept {
    pending_.reset();
    for (std::uint64_t* wall : {&requestWallTask_, &timeoutTask_}) {
        if (*wall != 0) {
            ctx_.scope.WallTasks().Cancel(*wall);
            *wall = 0;
        }
    }
    for (std::uint64_t* tick : {&requestTickTask_, &candidateScanTask_}) {
        if (*tick != 0) {
            ctx_.scope.TickTasks().Cancel(*tick);
            *tick = 0;
        }
    }
}

// Ids start again from 1 afterwards. The tasks that carry an id are cancelled first, so an old one
// cannot match a new request.
void ReplayBotAcquisition::ResetRequests() noexcept {
    ClearPendingReplayBot();
    requestCounter_ = 0;
}

// Does nothing for an id that is no longer pending, so a late failure cannot end a newer request.
void ReplayBotAcquisition::FailReplayBotRequest(std::uint64_t request_id,
                                                std::string_view message) {
    if (!pending_.has_value() || pending_->requestId != request_id) {
        return;
    }
    // The request ends first, whatever follows; the message may be the request's own text.
    const std::int32_t slot = pending_->owner.slot;
    std::string text;
    // Running out of memory here must not keep the request alive; the fixed sentence is told
    // instead.
    try {
        text.assign(message);
    } catch (...) {
        text.clear();
    }
    const std::string_view told =
        text.empty() ? kReplayBotRequestFailedText : std::string_view(text);
    // Cleared before anything is sent, so code reached through the message or the log finds no
    // pending request.
    ClearPendingReplayBot();
    if (players::IsPlayerSlot(slot)) {
        ctx_.messages.SendChatMessage(slot, told);
    }
    LogReplayEvent(kReplayBotFailedEvent, told);
}

// A failed listing gives an empty list, even if some entries were already filled in.
std::vector<players::PlayerRef> ReplayBotAcquisition::SnapshotReplayBots() const {
    std::vector<players::PlayerRef> bots;
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    if (players == nullptr || !players->ListBots(bots, error)) {
        return {};
    }
    return bots;
}

}  // namespace vorelix::nades
