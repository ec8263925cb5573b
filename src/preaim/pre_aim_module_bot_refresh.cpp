// PreAimModule: the bot refresh pass that brings the managed bots in line with the practice
// (stale bindings dropped, surplus bots removed, free bots adopted, wrong teams corrected, dead
// bots respawned, bots set up within the pass's budgets, missing bots requested) and the respawn
// of a managed bot 8 ticks after it was asked for. A pass with everything in place asks only
// about the training player and the managed bots and allocates nothing.

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "preaim/preaim_bot_refresh_rules.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kRefreshNsPerMs = 1'000'000;
constexpr std::int64_t kNewBindingWaitNs = 64'000'000;
constexpr std::int64_t kMinSettleWaitMs = 64;
constexpr std::uint32_t kRespawnDelayTicks = 8;

constexpr std::string_view kTargetedAllocationText =
    "Prefire targeted Bot refresh allocation failed.";
constexpr std::string_view kNoUnassignedTargetText = "Prefire Bot cycle has no unassigned target.";
constexpr std::string_view kRefreshTimedOutText = "Prefire Bot provisioning timed out.";
constexpr std::string_view kRefreshFailedText = "Prefire Bot refresh failed unexpectedly.";
constexpr std::string_view kRespawnSchedulingText = "Prefire Bot respawn scheduling failed.";
constexpr std::string_view kRespawnTargetGoneText = "Prefire Bot respawn target disappeared.";

// The team the bots play against a training player on `team` (T or CT).
players::PlayerTeam OpposingTeam(std::uint8_t team) noexcept {
    // Any value other than T yields T, so the caller must rule out other teams first, as step 3
    // does with IsPlayingTeam.
    return team == static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist)
               ? players::PlayerTeam::kCounterTerrorist
               : players::PlayerTeam::kTerrorist;
}

}  // namespace

// Gives up what a binding holds outside itself, above all its target, which goes back to the cycle
// for another bot. The binding stays in the roster, so the caller must erase it right after; a
// second release would return the same target twice.
void PreAimModule::ReleaseManagedBot(ManagedBotBinding& binding) noexcept {
    botCycle_.Return(binding.targetIndex);
    CancelBotRespawn(binding);
    sceneEntities_.RemoveBotDebugLabel(binding.debugLabel);
    RemoveBotGlow(binding);
}

// Makes a bot that stays bound need a new setup. Unlike ReleaseManagedBot it keeps the target and
// a pending respawn. setupParked is cleared because step 10.9 would otherwise go on skipping the
// bot.
void PreAimModule::ForgetBotSetup(ManagedBotBinding& binding) noexcept {
    sceneEntities_.RemoveBotDebugLabel(binding.debugLabel);
    RemoveBotGlow(binding);
    binding.ForgetSetup();
    binding.setupParked = false;
}

// Fills refreshPlayers_ with the service's whole list or, in a targeted pass, with the training
// player and the managed bots resolved from their stored identities. bindings_.players must be
// set. False means the list is unusable and error holds the text.
bool PreAimModule::ListRefreshPlayers(bool full, std::string& error) noexcept {
    players::PlayerService& service = *bindings_.players;
    if (full) {
        return service.ListPlayers(refreshPlayers_, error);
    }
    refreshPlayers_.clear();
    try {
        if (trainingPlayer_.has_value()) {
            const std::optional<players::PlayerRef> player =
                service.ResolvePlayerObject(trainingPlayer_->identity, error);
            void* pawn = nullptr;
            bool valid = false;
            if (player.has_value() &&
                service.CheckPlayerValidity(trainingPlayer_->identity, pawn, valid, error) &&
                valid) {
                refreshPlayers_.push_back(*player);
            }
        }
        for (const ManagedBotBinding& binding : roster_.managedBots) {
            const std::optional<players::PlayerRef> bot =
                service.ResolvePlayerObject(binding.bot, error);
            void* pawn = nullptr;
            bool valid = false;
            // A bot that fails one of these checks is left out without failing the listing; step 5
            // then drops its binding.
            if (bot.has_value() && service.CheckPlayerValidity(binding.bot, pawn, valid, error) &&
                valid && service.IsBot(*bot)) {
                refreshPlayers_.push_back(*bot);
            }
        }
    } catch (const std::bad_alloc&) {
        ReportBotSetupFailure(kTargetedAllocationText);
        error.assign(kTargetedAllocationText);
        return false;
    }
    error.clear();
    return true;
}

// An exception leaving this noexcept method would end the process. The catch turns one from the
// pass, such as a failed allocation while a binding is added, into a reported failure.
void PreAimModule::ReconcileTrainingBots() noexcept {
    try {
        ReconcileTrainingBotsPass();
    } catch (const std::exception&) {
        // 14.
        ReportBotSetupFailure(kRefreshFailedText);
        // The pass's start time and earlier engagement are out of reach here, so the trace shows
        // almost no duration and the publisher is notified if the player is engaged now.
        FinishBotRefresh("unexpected-failure", os::SteadyNowNs(), false);
    }
}

// Works on one player list taken at the start, in an order later steps rely on: lost bindings go
// first so their targets are free, then surplus ones, then free bots are adopted, and only then is
// each binding checked and set up. Open work is gathered in facts, from which ChooseRefreshFinish
// picks the follow-up.
void PreAimModule::ReconcileTrainingBotsPass() {
    // 1.
    const std::uint64_t wanted = targetSelection_.activeBotCount;
    if (!state_.sessionActive || bindings_.players == nullptr || SelectedPractice() == nullptr ||
        wanted == 0) {
        return;
    }
    players::PlayerService& service = *bindings_.players;
    const std::int64_t started = os::SteadyNowNs();
    const bool engaged_before = GetTrainingPlayerStatus().engaged;
    PreAimRefreshBudget budget{.setupBudget = wanted};
    PreAimRefreshPassFacts facts;
    const bool diagnostics = bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled;
    if (!diagnostics) {
        RemoveAllBotDebugLabels();
    }
    // 2.
    const bool full = roster_.managedBots.size() < wanted || !roster_.removedBots.empty() ||
                      !roster_.teamCorrections.empty() || !roster_.availabilityPending.empty() ||
                      roster_.provisioningPending;
    std::string& error = refreshError_;
    // The full list is needed once unbound bots matter. With 4 wanted and 4 managed, one entry in
    // removedBots is enough: a targeted list would lack that bot, and step 6 would forget it while
    // it is still present.
    if (!ListRefreshPlayers(full, error)) {
        if (full) {
            ReportBotSetupFailure(error);
            FinishBotRefresh("enumerate-failed", started, engaged_before);
        } else {
            FinishBotRefresh("targeted-allocation-failed", started, engaged_before);
        }
        return;
    }
    const PlayerSlotIndex index = IndexPlayersBySlot(refreshPlayers_);
    // 3.
    if (!trainingPlayer_.has_value()) {
        FinishBotRefresh("player-unbound", started, engaged_before);
        return;
    }
    const std::optional<players::PlayerRef> player = ListedBot(index, trainingPlayer_->identity);
    std::uint8_t player_team = 0;
    void* player_pawn = nullptr;
    bool player_valid = false;
    // The player must be listed and confirmed before validity and team are read, and the team must
    // be T or CT before OpposingTeam may use it.
    if (!player.has_value() || !IsTrainingPlayer(*player) ||
        !service.CheckPlayerValidity(trainingPlayer_->identity, player_pawn, player_valid, error) ||
        !player_valid || !service.GetTeam(*player, player_team, error) ||
        !players::IsPlayingTeam(player_team)) {
        FinishBotRefresh("player-not-ready", started, engaged_before);
        return;
    }
    const players::PlayerTeam expected = OpposingTeam(player_team);
    // A slot now held by a human counts as not found, so an old binding cannot lead the later
    // steps to a person.
    const auto listed_bot = [&index, &service](const players::PlayerIdentity& bot) {
        const std::optional<players::PlayerRef> ref = ListedBot(index, bot);
        return ref.has_value() && !service.IsHuman(*ref) ? ref : std::nullopt;
    };
    // 4.
    std::erase_if(roster_.teamCorrections, [&](const BotTeamCorrection& correction) {
        const std::optional<players::PlayerRef> ref = ListedBot(index, correction.bot);
        return correction.sessionId != state_.sessionId || !ref.has_value() || !service.IsBot(*ref);
    });
    facts.correctionsRunning = !roster_.teamCorrections.empty();
    // One time serves the rest of the pass, so the notBefore set in step 8 and the comparison in
    // step 10 refer to the same moment.
    const std::int64_t now = os::SteadyNowNs();
    // 5.
    for (auto it = roster_.managedBots.begin(); it != roster_.managedBots.end();) {
        if (listed_bot(it->bot).has_value()) {
            ++it;
            continue;
        }
        ReleaseManagedBot(*it);
        it = roster_.managedBots.erase(it);
    }
    // 6.
    std::erase_if(roster_.removedBots, [&listed_bot](const players::PlayerIdentity& bot) {
        // A kicked bot stays remembered until it leaves the list; meanwhile RemoveExcessBot
        // answers for it without a second kick.
        return !listed_bot(bot).has_value();
    });
    // 7.
    for (std::size_t i = static_cast<std::size_t>(wanted); i < roster_.managedBots.size();) {
        // Bindings from index wanted onward are surplus: with 3 wanted and 5 bound, only indexes 3
        // and 4 are examined. An erase moves the next binding to the same index, so i advances
        // only when one is kept.
        ManagedBotBinding& binding = roster_.managedBots[i];
        if (!listed_bot(binding.bot).has_value()) {
            ReleaseManagedBot(binding);
            roster_.managedBots.erase(roster_.managedBots.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The budget is asked first, so no kick is tried once it refuses. RemoveExcessBot also
        // returns true for a bot kicked earlier that has not left yet, and its binding can go too.
        if (budget.TakeRemoval() && RemoveExcessBot(binding.bot, "managed-excess")) {
            ReleaseManagedBot(binding);
            roster_.managedBots.erase(roster_.managedBots.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A surplus bot that could not be removed stays bound but parked, so step 10 spends no
        // setup on it.
        binding.setupParked = true;
        facts.waiting = true;
        ++i;
    }
    // 8.
    const auto remove_surplus = [&](const players::PlayerRef& bot) {
        if (budget.TakeRemoval()) {
            static_cast<void>(RemoveExcessBot(players::IdentityOf(bot), "unmanaged-excess"));
        } else {
            facts.waiting = true;
        }
    };
    for (const players::PlayerRef& listed : refreshPlayers_) {
        if (!players::IsPlayerSlot(listed.slot) || service.IsHuman(listed) ||
            FindManagedBot(players::IdentityOf(listed)) != nullptr) {
            continue;
        }
        const players::PlayerIdentity bot = players::IdentityOf(listed);
        PreAimUnmanagedBotFacts bot_facts;
        bot_facts.correctionRunning =
            std::any_of(roster_.teamCorrections.begin(), roster_.teamCorrections.end(),
                        [&bot, this](const BotTeamCorrection& c) {
                            return c.sessionId == state_.sessionId && IsSameBot(c.bot, bot);
                        });
        // Read again for each bot, since an adoption or a started correction earlier in this loop
        // raises the count. With 2 wanted and 1 managed, one adoption makes the next bot see the
        // count as reached.
        bot_facts.managedCountReached = CountManagedBots() >= wanted;
        std::uint8_t team = 0;
        if (service.GetTeam(listed, team, error)) {
            bot_facts.team = team;
        }
        bot_facts.expectedTeam = static_cast<std::uint8_t>(expected);
        // This leaves out unbound bots under correction, which managedCountReached includes. With
        // 2 wanted, 1 binding and 1 such bot, the count is reached but the bindings are not full.
        bot_facts.bindingsFull = roster_.managedBots.size() >= wanted;
        const PreAimUnmanagedBotAction action = ClassifyUnmanagedBot(bot_facts);
        if (action == PreAimUnmanagedBotAction::kCorrectionRunning) {
            facts.correctionsRunning = true;
            continue;
        }
        facts.unmanagedSeen = true;
        switch (action) {
            case PreAimUnmanagedBotAction::kSurplus:
                remove_surplus(listed);
                break;
            case PreAimUnmanagedBotAction::kCorrectTeam:
                // False is not only failure: StartBotTeamCorrection gives true just for a bot
                // already on the expected team, and false also when a switch has begun. An unbound
                // bot has no target, so 0 is passed.
                if (!StartBotTeamCorrection(bot, expected, 0)) {
                    facts.correctionsRunning = true;
                }
                break;
            case PreAimUnmanagedBotAction::kAdopt: {
                const std::optional<std::uint64_t> target = botCycle_.Next();
                if (!target.has_value()) {
                    ReportBotSetupFailure(kNoUnassignedTargetText);
                    break;
                }
                ManagedBotBinding& binding = roster_.managedBots.emplace_back();
                binding.bot = StoredBotIdentity(bot);
                binding.targetIndex = *target;
                binding.notBefore = now + kNewBindingWaitNs;
                facts.pending = true;
                players::PlayerIdentity shown = bot;
                TraceBotEvent("bot-managed", shown, *target, {}, {});
                break;
            }
            default:
                break;
        }
    }
    // 9.
    if (facts.unmanagedSeen) {
        // Adoptions may have filled the roster, so the count is read anew. While corrections run
        // and bots are lacking, provisioningPending stays as it is, and if set it keeps a second
        // run from starting.
        const bool reached = CountManagedBots() >= wanted;
        if (!facts.correctionsRunning || reached) {
            roster_.provisioningPending = false;
        }
        if (reached) {
            SyncBotQuota(wanted, "new-bot-settle-complete");
        }
    }
    // 10.
    state_.botsInPlace = 0;
    for (std::size_t i = 0; i < roster_.managedBots.size();) {
        ManagedBotBinding& binding = roster_.managedBots[i];
        // 10.1.
        const std::optional<players::PlayerRef> bot = listed_bot(binding.bot);
        if (!bot.has_value()) {
            ReleaseManagedBot(binding);
            roster_.managedBots.erase(roster_.managedBots.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        // 10.2, 10.3.
        std::uint8_t team = 0;
        if (!service.GetTeam(*bot, team, error)) {
            continue;
        }
        if (team != static_cast<std::uint8_t>(expected)) {
            ForgetBotSetup(binding);
            // The bot keeps its binding and target meanwhile. Once CheckBotTeamCorrection sees it
            // on the right team, it finds this binding, marks the layout as pending and asks for a
            // refresh.
            StartBotTeamCorrection(binding.bot, expected, binding.targetIndex);
            continue;
        }
        // 10.4.
        bool alive = false;
        std::int32_t pawn = -1;
        // A failed query counts as not alive. layoutPending sends the bot through step 10.6 once
        // it lives again, and respawnPending prevents a second request while one is on its way.
        if (!service.IsAlive(*bot, alive, error) || !alive ||
            !service.GetPawnHandle(*bot, pawn, error)) {
            ForgetBotSetup(binding);
            binding.layoutPending = true;
            if (!binding.respawnPending) {
                ScheduleManagedBotRespawn(binding, "managed-not-alive");
            }
            facts.pending = true;
            facts.nextDelayMs = std::max(facts.nextDelayMs, std::int64_t{64});
            continue;
        }
        // 10.5.
        if (binding.respawnPending) {
            // The bot came alive before its task ran, so the task must no longer respawn it.
            CancelBotRespawn(binding);
            players::PlayerIdentity shown = binding.bot;
            TraceBotEvent("bot-respawn-cancelled", shown, binding.targetIndex, {}, "alive-refresh");
        }
        // 10.6.
        if (binding.layoutPending) {
            ScheduleBotAvailability(binding.bot, "layout-pending-refresh");
            facts.pending = true;
            facts.nextDelayMs = std::max(facts.nextDelayMs, std::int64_t{64});
            continue;
        }
        // 10.7.
        if (now < binding.notBefore) {
            facts.pending = true;
            // Rounded up, because rounding down would wake the next pass just before the bot is
            // due: 1,500,000 ns left gives (1,500,000 + 999,999) / 1,000,000 = 2 ms, not 1.
            facts.nextDelayMs =
                std::max(facts.nextDelayMs,
                         (binding.notBefore - now + kRefreshNsPerMs - 1) / kRefreshNsPerMs);
            continue;
        }
        // 10.8.
        if (IsPlacementCurrent(binding, *bot) && IsEquipmentCurrent(binding, *bot)) {
            // This case comes before the parked and budget checks, so a bot that is already right
            // counts as in place even when parked and takes nothing from the setup budget.
            const content::PreAimPractice* practice = SelectedPractice();
            if (diagnostics && !binding.debugLabel.IsActive() && practice != nullptr &&
                binding.targetIndex < practice->targets.size()) {
                CreateBotDebugLabel(
                    *bot, binding,
                    practice->targets[static_cast<std::size_t>(binding.targetIndex)]);
            }
            if (botGlowEnabled_) {
                std::int32_t current_pawn = -1;
                // A glow counts only while its entity exists and is the bot's present pawn; after
                // a change of pawn the handles differ and it is applied again.
                const bool glowing = binding.glowApplied &&
                                     service.LookupEntity(binding.glowPawn) &&
                                     service.GetPlayerPawnHandle(*bot, current_pawn, error) &&
                                     current_pawn == binding.glowPawn;
                if (!glowing) {
                    ApplyBotGlow(*bot, binding, "placement-current");
                }
            } else if (binding.glowApplied) {
                RemoveBotGlow(binding);
            }
            ++state_.botsInPlace;
            continue;
        }
        // 10.9.
        if (binding.setupParked) {
            // A parked bot is surplus or its last setup failed. It is not tried again until the
            // mark is cleared, as ForgetBotSetup or a completed team correction does, so a lasting
            // failure is not reported by each pass.
            continue;
        }
        // 10.10.
        const std::int64_t settle_ns = botProvisioning_.RemainingSettleTime();
        if (botProvisioning_.IsPlayerServiceReady() && settle_ns == 0) {
            if (!budget.TakeSetup()) {
                facts.pending = true;
                continue;
            }
            const std::int64_t setup_started = os::SteadyNowNs();
            const bool set_up = IsEquipmentCurrent(binding, *bot)
                                    ? PlaceManagedBot(*bot, binding, error)
                                    : EquipManagedBot(*bot, binding, error);
            players::PlayerIdentity shown = binding.bot;
            TraceDuration("bot-setup", os::SteadyNowNs() - setup_started, shown,
                          binding.targetIndex, set_up ? "complete" : "placement-failed", true);
            if (set_up) {
                binding.setupParked = false;
                binding.notBefore = 0;
                ++state_.botsInPlace;
                TraceBotEvent("bot-setup-applied", shown, binding.targetIndex, {}, {});
            } else {
                binding.setupParked = true;
                ReportBotSetupFailure(error);
                TraceBotEvent("bot-setup-failed", shown, binding.targetIndex, error, {});
            }
            continue;
        }
        // 10.11.
        const std::int64_t wait_ms =
            std::max((settle_ns + kRefreshNsPerMs - 1) / kRefreshNsPerMs, kMinSettleWaitMs);
        // The settle time is rounded up: 100,200,000 ns becomes 101 ms, and 0 ns with a player
        // service that is not ready becomes the 64 ms floor. notBefore then holds the bot back in
        // passes that come sooner.
        binding.notBefore = now + wait_ms * kRefreshNsPerMs;
        facts.nextDelayMs = std::max(facts.nextDelayMs, wait_ms);
        facts.pending = true;
    }
    // 11.
    facts.deferred = budget.Deferred();
    // The budget has served its last request, so facts is complete. The order below matters:
    // requesting bots can set provisioningPending, and the quota sync further down is then skipped
    // because a run has begun.
    const PreAimRefreshFinish finish = ChooseRefreshFinish(facts);
    if (!finish.missingBotsReason.empty()) {
        RequestMissingBotsOfPass(expected, now, finish.missingBotsReason);
    }
    if (!finish.waitingEvent.empty()) {
        players::PlayerIdentity none;
        TraceBotEvent("bot-provision-waiting", none, 0, {}, finish.waitingEvent);
    }
    if (finish.refreshDelayMs.has_value()) {
        RequestTrainingBotsRefresh(*finish.refreshDelayMs);
    }
    if (finish.syncWhenComplete && !roster_.provisioningPending && CountManagedBots() >= wanted) {
        SyncBotQuota(wanted, "refresh-complete");
    }
    FinishBotRefresh(finish.reason, started, engaged_before);
}

// Starts a provisioning run for the bots still missing, unless one is pending within its deadline.
void PreAimModule::RequestMissingBotsOfPass(players::PlayerTeam team, std::int64_t now,
                                            std::string_view reason) noexcept {
    // 12.
    if (roster_.provisioningPending && now >= roster_.provisioningDeadline) {
        // Clearing the flag of the overdue run lets the check below start a new one in the same
        // call.
        roster_.provisioningPending = false;
        ReportBotSetupFailure(kRefreshTimedOutText);
    }
    const std::uint64_t managed = CountManagedBots();
    // The comparison also keeps the unsigned subtraction from wrapping: with 5 wanted and 3
    // counted, 2 are requested; with 6 counted, none.
    if (!roster_.provisioningPending && managed < targetSelection_.activeBotCount) {
        RequestMissingTrainingBots(team, targetSelection_.activeBotCount - managed, reason);
    }
}

// Common end of a pass that got beyond step 1 or was stopped by an exception. The publisher hears
// only of a change in engagement, not of each pass.
void PreAimModule::FinishBotRefresh(std::string_view reason, std::int64_t started,
                                    bool engaged_before) noexcept {
    // 13.
    if (bindings_.publisher != nullptr && GetTrainingPlayerStatus().engaged != engaged_before) {
        NotifyPublisherActivity();
    }
    players::PlayerIdentity none;
    TraceDuration("bot-refresh", os::SteadyNowNs() - started, none, kNoTarget, reason, true);
}

// Marks the respawn as pending and queues RunManagedBotRespawn with a snapshot of the binding to
// compare against later. A pending respawn makes it return at once, so repeated passes over one
// dead bot queue a single task.
void PreAimModule::ScheduleManagedBotRespawn(ManagedBotBinding& binding,
                                             std::string_view reason) noexcept {
    // 1.
    if (!state_.sessionActive || bindings_.players == nullptr || practiceCompleted_ ||
        !IsUsableBotIdentity(binding.bot) || binding.respawnPending) {
        return;
    }
    // 2.
    binding.respawnPending = true;
    // The task carries this number and does nothing once the binding holds another. If it was 4,
    // the task gets 5; a completed attempt raises the binding to 6, so a task with 5 no longer
    // counts.
    const std::uint64_t respawn_generation = ++binding.respawnGeneration;
    players::PlayerIdentity shown = binding.bot;
    TraceBotEvent("bot-respawn-requested", shown, binding.targetIndex, {}, reason);
    // 3.
    std::uint64_t id = 0;
    try {
        // The binding may move or be erased before the task runs, so its values are copied and it
        // is found again by identity. The reason becomes a string because a view may not outlive
        // the caller's text.
        id = scope_.TickTasks().ScheduleAfterTicksQueued(
            kRespawnDelayTicks,
            [this, bot = binding.bot, target = binding.targetIndex, spawns = binding.spawnCount,
             session = state_.sessionId, generation = cycleGeneration_, respawn_generation,
             task_reason = std::string(reason)]() {
                RunManagedBotRespawn(bot, target, spawns, session, generation, respawn_generation,
                                     task_reason);
            });
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    binding.respawnTaskId = id;
    // 4.
    if (id == 0) {
        // Without a task nothing would clear respawnPending, and later passes would wait in vain;
        // resetting it lets them try again.
        ++binding.respawnGeneration;
        binding.respawnPending = false;
        ReportBotSetupFailure(kRespawnSchedulingText);
        shown = binding.bot;
        TraceBotEvent("bot-respawn-schedule-failed", shown, binding.targetIndex, "scheduler",
                      reason);
    }
}

// Respawns the bot only if the request is still the binding's current one and target, spawn count,
// session and cycle are unchanged. Since a request does not stay pending after its task, a later
// pass can ask again for a bot still dead.
void PreAimModule::RunManagedBotRespawn(players::PlayerIdentity bot, std::uint64_t target_index,
                                        std::uint64_t spawn_count, std::uint64_t session_id,
                                        std::uint64_t generation, std::uint64_t respawn_generation,
                                        const std::string& reason) noexcept {
    // 1, 2.
    ManagedBotBinding* binding = FindManagedBot(bot);
    if (binding == nullptr || !binding->respawnPending ||
        binding->respawnGeneration != respawn_generation) {
        return;
    }
    binding->respawnTaskId = 0;
    players::PlayerIdentity shown = binding->bot;
    // 3.
    if (binding->targetIndex != target_index || binding->spawnCount != spawn_count) {
        // The binding got another target or spawn count after the request, so this respawn is
        // dropped and a new pass decides afresh.
        ++binding->respawnGeneration;
        binding->respawnPending = false;
        TraceBotEvent("bot-respawn-cancelled", shown, binding->targetIndex, {},
                      "stale-respawn-task");
        RequestTrainingBotsRefresh(64);
        return;
    }
    // 4.
    players::PlayerService* service = bindings_.players;
    if (!IsCycleTaskCurrent(session_id, generation) || service == nullptr) {
        ++binding->respawnGeneration;
        binding->respawnPending = false;
        return;
    }
    // 5.
    std::string error;
    const std::optional<players::PlayerRef> ref = service->ResolvePlayerObject(binding->bot, error);
    void* pawn = nullptr;
    bool valid = false;
    if (ref.has_value() && service->CheckPlayerValidity(binding->bot, pawn, valid, error) &&
        valid && !service->IsHuman(*ref)) {
        binding->bot = StoredBotIdentity(binding->bot);
        // The pending mark is cleared below whether or not the respawn worked. After a failure the
        // pass 64 ms later can schedule another attempt if the bot is still dead.
        const bool respawned = botProvisioning_.Respawn(binding->bot, error).ok;
        ++binding->respawnGeneration;
        binding->respawnPending = false;
        if (!respawned) {
            ReportBotSetupFailure(error);
            TraceBotEvent("bot-respawn-failed", shown, binding->targetIndex, error, reason);
            RequestTrainingBotsRefresh(64);
        }
        return;
    }
    // 6.
    CancelBotRespawn(*binding);
    const std::string_view cause = error.empty() ? kRespawnTargetGoneText : error;
    ReportBotSetupFailure(cause);
    TraceBotEvent("bot-respawn-cancelled", shown, binding->targetIndex, error, "missing-bot");
    RequestTrainingBotsRefresh(64);
}

}  // namespace vorelix::preaim
