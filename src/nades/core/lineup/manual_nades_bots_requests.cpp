// The manual bot requests: the add, the issue to the provisioning service once the bot world has
// settled, the candidates seen while the front request is issued, their claim and the expiry.

#include <algorithm>
#include <new>
#include <utility>

#include "engine/entities/entity_system.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/tools/manual_bot_names.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/services/training_bot_provisioning_service.h"

namespace vorelix::nades {
namespace {

// Serves requests for manual bots one at a time, in the order they were made. An add stores the
// requester's pose and queues it, and the front request is issued once the bot world has settled.
// From then on scans and lifecycle notifications offer bots, and one that was not present before
// the issue becomes a candidate. Its claim takes the front request once the bot is alive on the
// wanted team, hands it to the placement and starts the next. Much of this runs in later tasks
// over the shared requests_ and candidates_, so each step checks activity, expiry and the front
// request again.
constexpr std::string_view kCannotReadPositionKey = "nades.chat.cannotReadPlayerPosition";
constexpr std::string_view kCannotReadPositionText =
    "[Nades] Cannot read your current position, so no bot can be added.";
constexpr std::string_view kBotAddTimeoutKey = "nades.chat.botAddTimeout";
constexpr std::string_view kBotAddTimeoutText = "[Nades] Bot add timed out.";
constexpr std::string_view kBotNotReadyKey = "nades.chat.botNotReady";
constexpr std::string_view kBotNotReadyText = "[Nades] Bot did not spawn in time.";

constexpr std::string_view kOwnerRefreshFailedText = "Nades manual bot owner refresh failed.";
constexpr std::string_view kBotRequestFailedText = "Nades manual bot request failed.";
constexpr std::string_view kRequestAllocationFailedText =
    "Nades manual bot request allocation failed.";

// The bots listed now with a slot 0..63; false (and `out` untouched) when the listing fails.
bool ListCurrentBots(players::PlayerService& players, std::vector<players::PlayerRef>& out,
                     std::string& error) {
    // Listed into a local vector first, so that a failed listing leaves the caller's earlier
    // snapshot in place.
    std::vector<players::PlayerRef> listed;
    if (!players.ListBots(listed, error)) {
        return false;
    }
    std::erase_if(listed,
                  [](const players::PlayerRef& bot) { return !players::IsPlayerSlot(bot.slot); });
    out = std::move(listed);
    return true;
}

}  // namespace

void ManualNadesBots::AddManualNadesBot(const players::PlayerRef& requester,
                                        std::uint8_t team) noexcept {
    // Requests that have run out are dropped first, so they neither hold a number nor stand in
    // front of the new one.
    ExpireManualNadesBotRequests();
    players::PlayerService* players = ctx_.bindings.players;
    players::PlayerRef fresh;
    std::array<float, 3> position{};
    std::array<float, 3> angles{};
    // The service must be tested before ReadRequesterPose, which uses the pointer without a check
    // of its own.
    if (!ctx_.status.active || players == nullptr || players->IsBot(requester) ||
        !ReadRequesterPose(requester, fresh, position, angles)) {
        Reply(requester, Text(kCannotReadPositionKey, kCannotReadPositionText));
        return;
    }
    try {
        ManualNadesBotRequest request;
        std::string ignored;
        // A failed listing is tolerated, because the snapshot is taken again right before the
        // request is issued.
        static_cast<void>(ListCurrentBots(*players, request.existingBots, ignored));
        request.requester = players::IdentityOf(fresh);
        request.team = team;
        request.position = position;
        // The body gets only the yaw, while the view keeps the pitch as well. View angles of (12,
        // 90, 0) give (0, 90, 0) for the body and (12, 90, 0) for the view.
        request.placementAngles = {0.0F, angles[1], 0.0F};
        request.viewAngles = {angles[0], angles[1], 0.0F};
        // Picked before the request joins the queue, so its own empty number plays no part, while
        // requests still waiting count as taken.
        request.number = PickRequestNumber();
        request.name = FormatManualBotName(request.number);
        request.createdAt = os::SteadyNowNs();
        requests_.push_back(std::move(request));
        // Without this timer a request could outlive its time when nothing else happens to run the
        // expiry.
        ctx_.scope.WallTasks().ScheduleQueued(kRequestLifetimeNs,
                                              [this] { ExpireManualNadesBotRequests(); });
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(ctx_.status.playerError, kRequestAllocationFailedText);
        return;
    }
    // Does nothing if an issue is already scheduled; that one will work through the queue.
    SchedulePendingManualNadesBotIssue(bots_.RemainingSettleTime(), "chat-command");
}

// The output arguments are written only after all the reads have succeeded, so a false result
// leaves them unchanged. The caller has to make sure that the player service exists.
bool ManualNadesBots::ReadRequesterPose(const players::PlayerRef& requester,
                                        players::PlayerRef& fresh, std::array<float, 3>& position,
                                        std::array<float, 3>& angles) noexcept {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string error;
    const auto refused = [&] {
        runtime::AssignErrorView(ctx_.status.playerError,
                                 error.empty() ? kOwnerRefreshFailedText : std::string_view(error));
        return false;
    };
    const std::optional<players::PlayerRef> resolved =
        players.ResolvePlayerObject(players::IdentityOf(requester), error);
    if (!resolved.has_value()) {
        return refused();
    }
    // Slot and session must both match the requester, so a different player who has taken over the
    // slot does not get his bot.
    if (players.IsBot(*resolved) || resolved->slot != requester.slot ||
        resolved->sessionId != requester.sessionId) {
        error.clear();
        return refused();
    }
    bool alive = false;
    if (!players.IsAlive(*resolved, alive, error) || !alive) {
        return refused();
    }
    std::int32_t pawn = -1;
    if (!players.GetPawnHandle(*resolved, pawn, error)) {
        return refused();
    }
    const entities::EntitySystem* entities = ctx_.bindings.entitySystem;
    // A handle can still be read after its pawn has gone, so the entity itself is looked up too.
    if (entities == nullptr ||
        entities->LookupHandle(static_cast<entities::EntityHandle>(pawn)) == nullptr) {
        error.clear();
        return refused();
    }
    players::PlayerVector origin{};
    players::PlayerVector view{};
    if (!players.GetPosition(*resolved, origin, error) ||
        !players.GetViewAngles(*resolved, view, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        return false;
    }
    fresh = *resolved;
    position = origin;
    angles = view;
    return true;
}

// Collects the numbers in use from three places and lets PickManualBotNumber choose. With a
// binding 1, a queued request 2 and a connected bot whose name parses to 4, the list is 1, 2, 4.
std::int32_t ManualNadesBots::PickRequestNumber() noexcept {
    std::vector<std::int32_t> used;
    try {
        const auto use = [&used](std::int32_t number) {
            // Drops duplicates as well as numbers that are zero or negative.
            if (number > 0 && std::find(used.begin(), used.end(), number) == used.end()) {
                used.push_back(number);
            }
        };
        for (const ManualNadesBotBinding& binding : bindings_) {
            use(binding.number);
        }
        for (const ManualNadesBotRequest& request : requests_) {
            use(request.number);
        }
        players::PlayerService& players = *ctx_.bindings.players;
        std::vector<players::PlayerRef> bots;
        std::string error;
        // Names are read too, so a bot still connected after its binding was dropped keeps its
        // number taken. If the listing fails, the first two sources decide.
        if (players.ListBots(bots, error)) {
            for (const players::PlayerRef& bot : bots) {
                std::string name;
                if (players.GetPlayerName(bot, name, error)) {
                    use(ParseManualBotNumber(name));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The numbers gathered so far decide.
    }
    return PickManualBotNumber(used);
}

void ManualNadesBots::SchedulePendingManualNadesBotIssue(std::int64_t delay_ns,
                                                         std::string_view reason) noexcept {
    // At most one issue is pending at a time. Further calls are dropped, since the pending one
    // looks at whichever request is in front when it runs.
    if (!ctx_.status.active || requests_.empty() || issueScheduled_) {
        return;
    }
    issueScheduled_ = true;
    std::uint64_t id = 0;
    try {
        auto issue = [this, captured = std::string(reason)] {
            IssuePendingManualNadesBotRequest(captured);
        };
        // A delay below 1 ns, such as a settle time that has already passed, means the next tick.
        // Anything longer goes to the wall clock tasks.
        id = delay_ns >= 1 ? ctx_.scope.WallTasks().ScheduleQueued(delay_ns, std::move(issue))
                           : ctx_.scope.TickTasks().ScheduleNextTick(std::move(issue));
    } catch (...) {
        id = 0;
    }
    // An id of 0 means nothing was scheduled. The flag has to go back, or later calls would wait
    // for a task that does not exist.
    if (id == 0) {
        issueScheduled_ = false;
    }
}

void ManualNadesBots::IssuePendingManualNadesBotRequest(std::string_view reason) noexcept {
    // Cleared before anything else, because the calls below that schedule a retry would be refused
    // while it is set.
    issueScheduled_ = false;
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr) {
        return;
    }
    ExpireManualNadesBotRequests();
    // A front request already issued is still waiting for its bot. Only one is out at a time, so
    // that a new bot can be matched to it; a claim or the expiry moves the queue on.
    if (requests_.empty() || requests_.front().issuedAt.has_value()) {
        return;
    }
    // The world may have become unsettled again since this was scheduled, so the request keeps its
    // place and waits for the remaining time.
    if (!bots_.IsBotWorldSettled()) {
        SchedulePendingManualNadesBotIssue(bots_.RemainingSettleTime(), reason);
        return;
    }
    // Bots that joined while the request was waiting must count as already present. If A and B
    // were there at the add and C came later, the new snapshot holds all three, and only a fourth
    // bot can become a candidate.
    RefreshRequestBotSnapshot(requests_.front());
    ConfigureManualBot("before-manual-bot-add");
    std::string error;
    const training::TrainingBotOperationResult result = bots_.RequestBot(
        static_cast<players::PlayerTeam>(requests_.front().team), "manual-nades-bot", error);
    // The queue is checked again because the calls above may have led to it being emptied, and
    // front() needs an element.
    if (requests_.empty()) {
        return;
    }
    if (result.ok) {
        // This mark opens the request to candidates: the scan, the lifecycle handler and the claim
        // all turn away while the front request lacks it.
        requests_.front().issuedAt = os::SteadyNowNs();
        try {
            ctx_.scope.WallTasks().ScheduleQueued(kRequestLifetimeNs,
                                                  [this] { ExpireManualNadesBotRequests(); });
        } catch (...) {
            // The next pass of any kind expires it.
        }
        ScheduleManualNadesBotCandidateScan(0, reason);
        return;
    }
    // A refusal while the world is unsettled is only temporary, so the request stays in front and
    // is tried again. Any other refusal drops it below.
    if (!bots_.IsBotWorldSettled()) {
        SchedulePendingManualNadesBotIssue(bots_.RemainingSettleTime(), reason);
        return;
    }
    try {
        // Taken out of the queue before the requester is told, so the queue already shows the next
        // request while the message goes out.
        const ManualNadesBotRequest refused = std::move(requests_.front());
        requests_.pop_front();
        runtime::AssignErrorView(ctx_.status.playerError,
                                 error.empty() ? kBotRequestFailedText : std::string_view(error));
        NotifyManualBotRequestFailed(refused, Text(kBotNotReadyKey, kBotNotReadyText));
    } catch (const std::bad_alloc&) {
        // The request is gone either way.
    }
    LogBotEvent("nades-manual-bot-request-failed", ctx_.status.playerError, -1, -1);
    // The dropped request was holding up the queue, so the next one is started. With an empty
    // queue the call does nothing.
    SchedulePendingManualNadesBotIssue(0, "after-request-failed");
}

void ManualNadesBots::RefreshRequestBotSnapshot(ManualNadesBotRequest& request) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return;
    }
    try {
        std::string ignored;
        static_cast<void>(ListCurrentBots(*players, request.existingBots, ignored));
    } catch (const std::bad_alloc&) {
        // The snapshot stays as it was.
    }
}

// Requests join at the back in order of creation, so the loop can stop at the first one still
// within its time. It may remove the front request or all of them, so callers must look at
// requests_ again afterwards.
void ManualNadesBots::ExpireManualNadesBotRequests() noexcept {
    const std::int64_t now = os::SteadyNowNs();
    bool expired = false;
    while (!requests_.empty()) {
        const ManualNadesBotRequest& front = requests_.front();
        // Age counts from the add, so time spent waiting for the world to settle is included. The
        // issue time is used only when no creation time was set.
        const std::int64_t since =
            front.createdAt == 0 ? front.issuedAt.value_or(0) : front.createdAt;
        // A request exactly as old as the limit stays for now.
        if (now - since <= kRequestLifetimeNs) {
            break;
        }
        expired = true;
        // Moved out before the pop, since the reference to the front element ends with it and the
        // messages below still need the data.
        const ManualNadesBotRequest request = std::move(requests_.front());
        requests_.pop_front();
        // Candidates collected for this request go with it, so they do not linger in the list and
        // block the same bots from being offered again.
        std::erase_if(candidates_, [&](const ManualNadesBotCandidate& candidate) {
            return candidate.number == request.number;
        });
        NotifyManualBotRequestFailed(request, Text(kBotAddTimeoutKey, kBotAddTimeoutText));
        const bool issued = request.issuedAt.has_value();
        LogBotEvent("nades-manual-bot-request-timeout", issued ? "issued" : "unissued", -1, -1);
        runtime::Log::Printf("[VORELIX] nades-manual-bot-request-timeout assigned=%d issued=%s\n",
                             request.number, issued ? "true" : "false");
    }
    // With no request left there is nothing to claim. Otherwise the expired front had been holding
    // up the one behind it, which is now started unless it was already issued.
    if (requests_.empty()) {
        candidates_.clear();
    } else if (expired && !requests_.front().issuedAt.has_value()) {
        SchedulePendingManualNadesBotIssue(0, "after-timeout");
    }
}

void ManualNadesBots::ScheduleManualNadesBotCandidateScan(int scan,
                                                          std::string_view reason) noexcept {
    if (!ctx_.status.active || requests_.empty()) {
        return;
    }
    try {
        ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
            kPassTicks,
            [this, scan, captured = std::string(reason)] { RunCandidateScan(scan, captured); });
    } catch (...) {
        // The put-in-server and spawn notifications still offer the bot.
    }
}

// Offers each listed bot to the lifecycle handler and then schedules the next scan while the front
// request is still open. Repeated offers do no harm, because the handler skips bots that are
// already candidates.
void ManualNadesBots::RunCandidateScan(int scan, std::string_view reason) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr) {
        return;
    }
    ExpireManualNadesBotRequests();
    // A lambda, so that the state is read anew at each use; handling one bot can expire the front
    // request before the next bot's turn.
    const auto front_issued = [this] {
        return ctx_.status.active && !requests_.empty() && requests_.front().issuedAt.has_value();
    };
    if (!front_issued()) {
        return;
    }
    std::vector<players::PlayerRef> bots;
    std::string error;
    try {
        if (!players->ListBots(bots, error)) {
            runtime::AssignErrorView(ctx_.status.playerError, error);
            // A failed listing ends this series of scans, and no further one is scheduled from
            // here.
            return;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const players::PlayerRef& bot : bots) {
        if (!front_issued()) {
            break;
        }
        if (bot.slot > players::kPlayerSlotCount - 1) {
            continue;
        }
        HandleManualBotLifecycleEvent(bot, reason);
    }
    // Scans count from 0, so up to kLastAttempt + 1 of them run, each kPassTicks after the one
    // before.
    if (front_issued() && scan < kLastAttempt) {
        ScheduleManualNadesBotCandidateScan(scan + 1, reason);
    }
}

void ManualNadesBots::ScheduleManualNadesBotAvailability(const players::PlayerRef& player,
                                                         std::string_view reason) noexcept {
    if (!ctx_.status.active || !player.IsComplete()) {
        return;
    }
    try {
        ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
            kPassTicks,
            [this, player, session = ctx_.status.sessionId, captured = std::string(reason)] {
                if (ctx_.status.active && ctx_.status.sessionId == session) {
                    HandleManualBotLifecycleEvent(player, captured);
                }
            });
    } catch (...) {
        // The scan still finds the bot.
    }
}

// Has two uses: it puts a manual bot that respawned back in its place, and it offers any other bot
// to the front request as a candidate.
void ManualNadesBots::HandleManualBotLifecycleEvent(const players::PlayerRef& player,
                                                    std::string_view reason) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || !player.IsComplete() || players == nullptr) {
        return;
    }
    // The reason text decides here, not just in the log, so callers must pass exactly this string
    // for a spawn. The scans hand on the reason of the issue instead.
    if (reason == "player-spawn") {
        if (const ManualNadesBotBinding* binding = FindManualBot(player); binding != nullptr) {
            try {
                // Rebuilds a request from the binding, so the bot returns to its old place under
                // its old number and name. It never enters requests_ and goes straight to the
                // placement, with no message to the owner.
                ManualNadesBotRequest request;
                request.requester = binding->requester;
                request.team = binding->team;
                request.position = binding->position;
                request.placementAngles = binding->placementAngles;
                request.viewAngles = binding->viewAngles;
                request.number = binding->number;
                request.name = binding->name;
                request.createdAt = os::SteadyNowNs();
                request.issuedAt = request.createdAt;
                ScheduleManualNadesBotPlacement(player, std::move(request), 0, reason, false);
            } catch (const std::bad_alloc&) {
                // The bot stays where it respawned.
            }
            // A bot that is already bound must not go on to claim the request of another player.
            return;
        }
    }
    ExpireManualNadesBotRequests();
    if (requests_.empty() || !requests_.front().issuedAt.has_value()) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> resolved = ResolveValidBot(*players, player, error);
    // Bots in the snapshot were there before the request was issued, so they cannot be the one it
    // brought.
    if (!resolved.has_value() || ContainsPlayerRef(requests_.front().existingBots, player)) {
        return;
    }
    // This bot already has a claim under way, and a second one would run beside it.
    if (std::any_of(candidates_.begin(), candidates_.end(),
                    [&](const ManualNadesBotCandidate& c) { return c.bot == player; })) {
        return;
    }
    try {
        // The number ties the candidate to the front request, so that the expiry can remove both
        // together.
        candidates_.push_back({player, requests_.front().number});
    } catch (const std::bad_alloc&) {
        return;
    }
    ScheduleManualNadesBotClaim(player, 0, reason);
}

void ManualNadesBots::ScheduleManualNadesBotClaim(const players::PlayerRef& bot, int attempt,
                                                  std::string_view reason) noexcept {
    std::uint64_t id = 0;
    try {
        id = ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
            kPassTicks, [this, bot, attempt, captured = std::string(reason)] {
                RunClaim(bot, attempt, captured);
            });
    } catch (...) {
        id = 0;
    }
    // If no claim is coming, the candidate has to go, or the duplicate check in
    // HandleManualBotLifecycleEvent would keep turning this bot away.
    if (id == 0) {
        RemoveManualBotCandidates(bot);
    }
}

// Each way out removes the candidate, except the one that schedules another attempt. A new early
// return has to keep to that.
void ManualNadesBots::RunClaim(const players::PlayerRef& bot, int attempt,
                               std::string_view reason) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr) {
        RemoveManualBotCandidates(bot);
        return;
    }
    ExpireManualNadesBotRequests();
    if (requests_.empty()) {
        RemoveManualBotCandidates(bot);
        return;
    }
    // The front may have changed since this was scheduled, for instance because another bot
    // claimed the earlier request. The new one must be issued first, with its own snapshot.
    if (!requests_.front().issuedAt.has_value()) {
        RemoveManualBotCandidates(bot);
        SchedulePendingManualNadesBotIssue(0, "claim-unissued-front");
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> resolved = ResolveValidBot(*players, bot, error);
    if (!resolved.has_value() || ContainsPlayerRef(requests_.front().existingBots, *resolved)) {
        RemoveManualBotCandidates(bot);
        return;
    }
    const std::uint8_t wanted = requests_.front().team;
    std::uint8_t team = 0;
    const bool team_read = players->GetTeam(*resolved, team, error);
    if (team_read && team == wanted) {
        bool alive = false;
        if (players->IsAlive(*resolved, alive, error) && alive) {
            try {
                // The request leaves the queue before the placement starts, so the next one can be
                // issued while this bot is still being placed.
                ManualNadesBotRequest claimed = std::move(requests_.front());
                requests_.pop_front();
                RemoveManualBotCandidates(bot);
                SchedulePendingManualNadesBotIssue(0, "after-claim");
                // The placement counts its own attempts from 0, and the owner is told when it
                // succeeds.
                ScheduleManualNadesBotPlacement(*resolved, std::move(claimed), 0, reason, true);
            } catch (const std::bad_alloc&) {
                RemoveManualBotCandidates(bot);
            }
            return;
        }
    } else {
        // Reached when the team is wrong or could not be read. A bot on the right team but not yet
        // alive skips this and waits for the next attempt.
        static_cast<void>(bots_.SwitchTeam(players::IdentityOf(*resolved),
                                           static_cast<players::PlayerTeam>(wanted), error));
    }
    // Giving up on this bot leaves the request in front, where another bot can still claim it
    // until it expires.
    if (attempt >= kLastAttempt) {
        RemoveManualBotCandidates(bot);
        return;
    }
    ScheduleManualNadesBotClaim(bot, attempt + 1, reason);
}

}  // namespace vorelix::nades
