// PreAimModule: the managed bots' count, the removal of a surplus bot, the refresh request, the
// bot requests of a provisioning run (one at a time, each after the provisioning service's
// settle period, watched by a 3 s deadline) and the team correction of a bot on the player's
// side (a switch every 50 ms check, at most 8 within 2 s, then a kick).

#include <algorithm>
#include <new>
#include <string>

#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kBotRequestNsPerMs = 1'000'000;
constexpr std::int64_t kProvisioningDeadlineNs = 3'000'000'000;
constexpr std::int64_t kMinBotRequestGapMs = 100;
constexpr std::int64_t kTeamCorrectionCheckNs = 50'000'000;
constexpr std::int64_t kTeamCorrectionWindowNs = 2'000'000'000;
constexpr std::int32_t kTeamCorrectionAttempts = 8;

constexpr std::string_view kSchedulingFailedText = "Prefire Bot provisioning scheduling failed.";
constexpr std::string_view kProvisioningTimedOutText = "Prefire Bot provisioning timed out.";
constexpr std::string_view kCorrectionTimedOutText = "Prefire Bot team correction timed out.";
constexpr std::string_view kCorrectionAllocationText =
    "Prefire Bot team correction allocation failed.";

// The settle time left, in whole milliseconds rounded up, at least `floor_ms`.
std::int64_t SettleDelayMs(std::int64_t remaining_ns, std::int64_t floor_ms) noexcept {
    // Rounding up keeps a task from running before the settle time is over. 250,400,000 ns gives
    // 251 ms; 20,000,000 ns gives 20 ms, which a floor of 100 raises to 100.
    return std::max((remaining_ns + kBotRequestNsPerMs - 1) / kBotRequestNsPerMs, floor_ms);
}

}  // namespace

// Returns a pointer into the roster, or null if the bot has no binding. It holds only until
// bindings are added or erased, so tasks keep the identity and search again.
ManagedBotBinding* PreAimModule::FindManagedBot(const players::PlayerIdentity& bot) noexcept {
    for (ManagedBotBinding& binding : roster_.managedBots) {
        if (IsSameBot(binding.bot, bot)) {
            return &binding;
        }
    }
    return nullptr;
}

// Counts the bindings plus this session's bots under correction that have none, so no replacement
// is requested for a bot that is merely changing sides. With 3 bindings and 2 corrections, one of
// them for a bound bot, the result is 4.
std::uint64_t PreAimModule::CountManagedBots() const noexcept {
    std::uint64_t count = roster_.managedBots.size();
    for (const BotTeamCorrection& correction : roster_.teamCorrections) {
        if (correction.sessionId != state_.sessionId) {
            continue;
        }
        const bool bound = std::any_of(
            roster_.managedBots.begin(), roster_.managedBots.end(),
            [&correction](const ManagedBotBinding& b) { return IsSameBot(b.bot, correction.bot); });
        if (!bound) {
            ++count;
        }
    }
    return count;
}

// Keeps a kicked bot once in the list that RemoveExcessBot consults and the refresh prunes.
void PreAimModule::RememberRemovedBot(players::PlayerIdentity bot) noexcept {
    const bool known = std::any_of(
        roster_.removedBots.begin(), roster_.removedBots.end(),
        [&bot](const players::PlayerIdentity& removed) { return IsSameBot(removed, bot); });
    if (known) {
        return;
    }
    try {
        roster_.removedBots.push_back(StoredBotIdentity(bot));
    } catch (const std::bad_alloc&) {
        // Not remembered: a later pass may ask to kick it again, which the game refuses.
    }
}

// True means the kick was accepted now or earlier, so the caller may drop the binding although the
// bot may still be listed. False means the slot is unusable or human, the service is absent or the
// kick failed, and the binding must stay.
bool PreAimModule::RemoveExcessBot(players::PlayerIdentity bot, std::string_view reason) noexcept {
    // 1.
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !players::IsPlayerSlot(bot.slot) ||
        service->IsHuman(players::PlayerRef{bot.slot, bot.sessionId})) {
        return false;
    }
    // 2.
    for (const players::PlayerIdentity& removed : roster_.removedBots) {
        if (IsSameBot(removed, bot)) {
            return true;
        }
    }
    // 3 to 5.
    std::string error;
    if (!botProvisioning_.KickBot(StoredBotIdentity(bot), error).ok) {
        ReportBotSetupFailure(error);
        TraceBotEvent("bot-excess-remove-failed", bot, 0, error, reason);
        return false;
    }
    // Remembered only after an accepted kick, so a bot whose kick failed can be tried again by a
    // later pass.
    RememberRemovedBot(bot);
    TraceBotEvent("bot-excess-removed", bot, 0, {}, reason);
    ScheduleTrainingBotQuotaSync(targetSelection_.activeBotCount, reason);
    return true;
}

// Keeps at most one refresh queued. Further requests are dropped even if their delay is shorter: a
// request for 0 ms made while one for 100 ms waits is served by the latter. A delay of 0 means the
// next tick, other values a wall-clock task.
void PreAimModule::RequestTrainingBotsRefresh(std::int64_t delay_ms) noexcept {
    // 1, 2.
    if (!state_.sessionActive || bindings_.players == nullptr || roster_.refreshScheduled) {
        return;
    }
    roster_.refreshScheduled = true;
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = cycleGeneration_;
    // 5.
    auto task = [this, session, generation]() {
        // Cleared before the pass, so that the pass can request its successor, and cleared even if
        // session or cycle has changed, since a stale task would otherwise block later requests.
        roster_.refreshScheduled = false;
        if (state_.sessionActive && state_.sessionId == session && cycleGeneration_ == generation) {
            ReconcileTrainingBots();
        }
    };
    // 3, 4.
    std::uint64_t id = 0;
    try {
        id = delay_ms == 0 ? scope_.TickTasks().ScheduleNextTick(std::move(task))
                           : scope_.WallTasks().ScheduleQueued(delay_ms * kBotRequestNsPerMs,
                                                               std::move(task));
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    if (id == 0) {
        roster_.refreshScheduled = false;
    }
}

// Begins a provisioning run: marks it pending, sets its deadline, queues request 0 and adds a
// watchdog. RunPendingBotRequest queues the following requests one by one. A call during a pending
// run does nothing.
void PreAimModule::RequestMissingTrainingBots(players::PlayerTeam team, std::uint64_t count,
                                              std::string_view reason) noexcept {
    // 1, 2.
    if (!state_.sessionActive || bindings_.players == nullptr || count == 0 ||
        roster_.provisioningPending) {
        return;
    }
    roster_.provisioningPending = true;
    roster_.provisioningDeadline = os::SteadyNowNs() + kProvisioningDeadlineNs;
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = cycleGeneration_;
    // 3. A first request the scheduler refuses has been reported there, once; the run is over.
    if (!SchedulePendingBotRequest(team, 0, count, session, generation, reason, 0)) {
        return;
    }
    // 4, 5.
    std::uint64_t id = 0;
    try {
        // Each request checks the deadline itself, but after the last one no request is left to do
        // so. The watchdog ends a run whose bots were asked for and did not appear.
        id = scope_.WallTasks().ScheduleQueued(
            kProvisioningDeadlineNs,
            [this, session, generation]() { RunProvisioningWatchdog(session, generation); });
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    if (id == 0) {
        // A run without a watchdog is ended at once; the request already queued does nothing if it
        // still finds the flag cleared.
        roster_.provisioningPending = false;
        ReportBotSetupFailure(kSchedulingFailedText);
    }
}

// Queues one request of a run, on the next tick or after delay_ms. A failure ends the run and is
// reported here, so RunPendingBotRequest can ignore the result.
bool PreAimModule::SchedulePendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                             std::uint64_t count, std::uint64_t session_id,
                                             std::uint64_t generation, std::string_view reason,
                                             std::int64_t delay_ms) noexcept {
    std::uint64_t id = 0;
    try {
        auto task = [this, team, index, count, session_id, generation,
                     run_reason = std::string(reason)]() {
            RunPendingBotRequest(team, index, count, session_id, generation, run_reason);
        };
        id = delay_ms > 0
                 ? scope_.WallTasks().ScheduleQueued(delay_ms * kBotRequestNsPerMs, std::move(task))
                 : scope_.TickTasks().ScheduleNextTick(std::move(task));
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    if (id != 0) {
        return true;
    }
    roster_.provisioningPending = false;
    ReportBotSetupFailure(kSchedulingFailedText);
    return false;
}

// Carries out request index of count after checking that the run is still wanted. An accepted
// request does not mean the bot has appeared, so after the last one provisioningPending stays set
// until a refresh, the deadline or the watchdog clears it.
void PreAimModule::RunPendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                        std::uint64_t count, std::uint64_t session_id,
                                        std::uint64_t generation,
                                        const std::string& reason) noexcept {
    const std::uint64_t wanted = targetSelection_.activeBotCount;
    // 1, 2.
    if (!state_.sessionActive || state_.sessionId != session_id || cycleGeneration_ != generation ||
        practiceCompleted_ || bindings_.players == nullptr || wanted == 0) {
        roster_.provisioningPending = false;
        return;
    }
    if (!roster_.provisioningPending) {
        return;
    }
    // 3.
    if (os::SteadyNowNs() >= roster_.provisioningDeadline) {
        roster_.provisioningPending = false;
        ReportBotSetupFailure(kProvisioningTimedOutText);
        RequestTrainingBotsRefresh(0);
        return;
    }
    // 4.
    if (CountManagedBots() >= wanted) {
        roster_.provisioningPending = false;
        SyncBotQuota(wanted, "request-complete-before-add");
        return;
    }
    players::PlayerIdentity none;
    // 6.
    if (!botProvisioning_.IsBotWorldSettled()) {
        TraceBotEvent("bot-add-deferred", none, index, {}, reason);
        // The same index is queued again, so a request made too early is postponed and not
        // skipped.
        SchedulePendingBotRequest(
            team, index, count, session_id, generation, reason,
            SettleDelayMs(botProvisioning_.RemainingSettleTime(), kMinBotRequestGapMs));
        return;
    }
    // 5.
    const std::int64_t started = os::SteadyNowNs();
    std::string error;
    const bool added = botProvisioning_.RequestBot(team, "request-bot", error).ok;
    TraceDuration(added ? "bot-add" : "bot-add-failed", os::SteadyNowNs() - started, none, index,
                  reason, true);
    if (added) {
        TraceBotEvent("bot-add-requested", none, index, {}, reason);
        // index starts at 0: with count 3, requests 0 and 1 queue a successor and request 2 does
        // not, as 2 + 1 < 3 is false. The chain also stops once enough bots are counted.
        if (index + 1 < count && CountManagedBots() < wanted) {
            SchedulePendingBotRequest(
                team, index + 1, count, session_id, generation, reason,
                SettleDelayMs(botProvisioning_.RemainingSettleTime(), kMinBotRequestGapMs));
        }
    } else {
        ReportBotSetupFailure(error);
        // A refused add ends the whole run, so the refresh requested below can start a new one for
        // the bots still missing.
        roster_.provisioningPending = false;
    }
    RequestTrainingBotsRefresh(100);
}

// Ends a run still pending when its time is up. If enough bots are counted the quota is synced;
// otherwise the timeout is reported and a refresh on the next tick can start another run.
void PreAimModule::RunProvisioningWatchdog(std::uint64_t session_id,
                                           std::uint64_t generation) noexcept {
    // 1, 2.
    if (!state_.sessionActive || state_.sessionId != session_id || cycleGeneration_ != generation ||
        practiceCompleted_ || bindings_.players == nullptr || !roster_.provisioningPending) {
        return;
    }
    roster_.provisioningPending = false;
    // 3.
    if (CountManagedBots() < targetSelection_.activeBotCount) {
        ReportBotSetupFailure(kProvisioningTimedOutText);
        RequestTrainingBotsRefresh(0);
    } else {
        SyncBotQuota(targetSelection_.activeBotCount, "request-watchdog-complete");
    }
}

// Returns true only if the bot is already on the expected team; a switch just begun, one still
// running and a failure all give false. CheckBotTeamCorrection follows the switch up, so the
// caller must not rely on the new team yet.
bool PreAimModule::StartBotTeamCorrection(players::PlayerIdentity bot, players::PlayerTeam expected,
                                          std::uint64_t target_index) noexcept {
    // 1, 2.
    players::PlayerService* service = bindings_.players;
    const players::PlayerRef ref{bot.slot, bot.sessionId};
    if (service == nullptr || !players::IsPlayerSlot(bot.slot) || service->IsHuman(ref)) {
        return false;
    }
    std::string error;
    std::uint8_t team = 0;
    if (!service->GetTeam(ref, team, error)) {
        return false;
    }
    // 3.
    if (team == static_cast<std::uint8_t>(expected)) {
        return true;
    }
    // 4.
    const std::int64_t now = os::SteadyNowNs();
    for (auto it = roster_.teamCorrections.begin(); it != roster_.teamCorrections.end(); ++it) {
        if (!IsSameBot(it->bot, bot) || it->sessionId != state_.sessionId) {
            continue;
        }
        // A correction begun 1.2 s ago is left to its own checks, without a second switch. One
        // begun 2.5 s ago is replaced by a new start. The loop must end after the erase, which
        // invalidates its iterator.
        if (now - it->startedAt <= kTeamCorrectionWindowNs) {
            return false;
        }
        roster_.teamCorrections.erase(it);
        break;
    }
    // 5, 6.
    if (!botProvisioning_.SwitchTeam(StoredBotIdentity(bot), expected, error).ok) {
        ReportBotSetupFailure(error);
        TraceBotEvent("bot-team-correction-start-failed", bot, target_index, error, {});
        return false;
    }
    // 7.
    try {
        roster_.teamCorrections.push_back(BotTeamCorrection{
            .bot = StoredBotIdentity(bot),
            .expectedTeam = expected,
            .targetIndex = target_index,
            .sessionId = state_.sessionId,
            .attempts = 1,
            .startedAt = now,
        });
    } catch (const std::bad_alloc&) {
        ReportBotSetupFailure(kCorrectionAllocationText);
        return false;
    }
    TraceBotEvent("bot-team-correction-started", bot, target_index, {}, {});
    ScheduleBotTeamCorrectionCheck(bot);
    return false;
}

// Queues a single check; CheckBotTeamCorrection queues the next while the correction goes on. With
// the session captured, a check left over from an earlier session does nothing.
void PreAimModule::ScheduleBotTeamCorrectionCheck(players::PlayerIdentity bot) noexcept {
    const std::uint64_t session = state_.sessionId;
    try {
        // A refused check leaves the entry to a later start or the refresh's pruning.
        static_cast<void>(
            scope_.WallTasks().ScheduleQueued(kTeamCorrectionCheckNs, [this, bot, session]() {
                if (state_.sessionActive && state_.sessionId == session) {
                    CheckBotTeamCorrection(bot);
                }
            }));
    } catch (const std::bad_alloc&) {
    }
}

// Takes a correction one step further: it drops the entry if the bot is gone, finishes if the team
// is right, and otherwise switches again or gives up and kicks the bot.
void PreAimModule::CheckBotTeamCorrection(players::PlayerIdentity bot) noexcept {
    // 1, 2.
    const auto entry =
        std::find_if(roster_.teamCorrections.begin(), roster_.teamCorrections.end(),
                     [&bot](const BotTeamCorrection& c) { return IsSameBot(c.bot, bot); });
    players::PlayerService* service = bindings_.players;
    if (entry == roster_.teamCorrections.end() || entry->sessionId != state_.sessionId ||
        service == nullptr) {
        return;
    }
    // A copy, because the entry is erased below while its values are still needed for the traces
    // and the kick.
    const BotTeamCorrection correction = *entry;
    // The line refreshes the identity it is given; the kick takes the stored one.
    const auto trace = [this, &correction](std::string_view event, std::uint64_t target,
                                           std::string_view event_error, std::string_view reason) {
        players::PlayerIdentity shown = correction.bot;
        TraceBotEvent(event, shown, target, event_error, reason);
    };
    // 3.
    std::string error;
    void* pawn = nullptr;
    bool valid = false;
    const std::optional<players::PlayerRef> ref =
        service->ResolvePlayerObject(correction.bot, error);
    if (!ref.has_value() || !service->CheckPlayerValidity(correction.bot, pawn, valid, error) ||
        !valid || service->IsHuman(*ref)) {
        roster_.teamCorrections.erase(entry);
        roster_.provisioningPending = false;
        RequestTrainingBotsRefresh(64);
        return;
    }
    // 4.
    std::uint8_t team = 0;
    if (!service->GetTeam(*ref, team, error)) {
        // An unreadable team uses up no attempt; the bot is looked at again 50 ms later.
        ScheduleBotTeamCorrectionCheck(bot);
        return;
    }
    // 5.
    if (team == static_cast<std::uint8_t>(correction.expectedTeam)) {
        roster_.teamCorrections.erase(entry);
        ManagedBotBinding* binding = FindManagedBot(correction.bot);
        if (binding != nullptr) {
            // The bot now counts as not set up, and with setupParked false and notBefore 0 no
            // earlier failure or wait holds back its new setup.
            binding->ForgetSetup();
            binding->setupParked = false;
            binding->layoutPending = true;
            binding->notBefore = 0;
            trace("bot-layout-requested", binding->targetIndex, {}, "team-correction");
        }
        roster_.provisioningPending = false;
        if (CountManagedBots() >= targetSelection_.activeBotCount) {
            SyncBotQuota(targetSelection_.activeBotCount, "team-correction-complete");
        }
        if (binding != nullptr) {
            bool alive = false;
            std::int32_t pawn_handle = -1;
            if (service->IsAlive(*ref, alive, error) && alive &&
                service->GetPawnHandle(*ref, pawn_handle, error)) {
                // A living bot is reset at once and needs no further layout. For one not alive
                // layoutPending stays set, and the refresh takes care of its respawn.
                ResetManagedBot(*binding);
                binding->layoutPending = false;
            }
            RequestTrainingBotsRefresh(64);
        }
        trace("bot-team-correction-completed", correction.targetIndex, {}, {});
        return;
    }
    // 6.
    const std::int64_t now = os::SteadyNowNs();
    // The switch that started the correction is attempt 1, so the checks at about 50 to 350 ms
    // retry and raise attempts to 8, and the one at about 400 ms gives up. The 2 s window takes
    // effect when checks run late or the team could not be read.
    if (correction.attempts < kTeamCorrectionAttempts &&
        now - correction.startedAt <= kTeamCorrectionWindowNs) {
        if (botProvisioning_.SwitchTeam(correction.bot, correction.expectedTeam, error).ok) {
            trace("bot-team-correction-retry", correction.targetIndex, {}, {});
        } else {
            ReportBotSetupFailure(error);
            trace("bot-team-correction-retry-failed", correction.targetIndex, error, {});
        }
        // A refused retry counts as well, so a switch that keeps failing still ends at the limit.
        ++entry->attempts;
        ScheduleBotTeamCorrectionCheck(bot);
        return;
    }
    // 7.
    roster_.teamCorrections.erase(entry);
    ReportBotSetupFailure(kCorrectionTimedOutText);
    trace("bot-team-correction-timeout", correction.targetIndex, {}, {});
    // The entry is already erased, so an unbound bot no longer raises CountManagedBots and the
    // refresh below can see that one is missing. The quota sync follows only an accepted kick.
    if (botProvisioning_.KickBot(correction.bot, error).ok) {
        trace("bot-team-correction-timeout-removed", correction.targetIndex, {}, {});
        ScheduleTrainingBotQuotaSync(targetSelection_.activeBotCount, "team-correction-timeout");
    } else {
        trace("bot-team-correction-timeout-remove-failed", correction.targetIndex, error, {});
    }
    roster_.provisioningPending = false;
    RequestTrainingBotsRefresh(64);
}

}  // namespace vorelix::preaim
