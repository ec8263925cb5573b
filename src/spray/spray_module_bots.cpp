// SprayControlModule: the scenario's bots: one preparation pass at a time (the team walk, the
// team correction, the request cycle), the set-up of one bot (name, model, weapon and place, or
// its recording; collision group; the binding of its commands), the bot quota and the clean-up.
//
// A pass does at most one slow thing (one respawn, one team switch, one bot request cycle or
// the set-up of one bot) and leaves the next pass to the preparation step. The candidates are
// ordered once per pass: each bot's team is read once into its sort key, so a team that changes
// while the pass runs cannot make the order inconsistent. Every queued task carries the session
// generation; a bot request task also carries its request cycle, and a stale one does nothing
// at all, so that it never touches the flags of a newer session or cycle.

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "content/replay/replay_weapon_names.h"
#include "content/scenario/replay_catalogs.h"
#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "spray/spray_bot_setup.h"
#include "spray/spray_control_module.h"
#include "training/drills/bot_quota_sync.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::spray {
namespace {

// Turns the chosen scenario entries into bots that are on the right team, alive, equipped and in
// place, spread over many short passes. PrepareBots drives it: it lists the bots, hands wrong-side
// ones to EnsureBotOnTeam, living ones to SetUpBot and a shortage to RequestMoreBots, then
// publishes what is still pending. Corrections and requests run on as queued tasks that call
// ScheduleTrainingPreparation when they have news, so progress passes between calls through
// members: selectedBotEntries_, preparedBots_, teamCorrections_, the request flag with its
// deadline and cycle number, and status_. The methods are noexcept, which is why allocations that
// may throw are caught where they happen.
constexpr std::int64_t kSprayBotsNsPerMs = 1'000'000;
constexpr std::int64_t kSprayBotsTeamCheckNs = 32'000'000;
// Used for two decisions: how long CheckBotTeamCorrection may go on asking for the switch, and how
// long EnsureBotOnTeam leaves an existing correction alone before it starts a fresh one.
constexpr std::int64_t kSprayBotsTeamWindowNs = 2'000'000'000;
// Counts the first switch made by EnsureBotOnTeam too. With a check about every 32 ms, checks 1 to
// 7 raise the count from 1 to 8 and the eighth, at 256 ms or later, gives up, so this limit is
// normally met long before the 2 s window.
constexpr std::int32_t kSprayBotsTeamAttempts = 8;
// Covers a whole request cycle, including the waits for the bot world to settle and the gaps
// between bots. It is not renewed for each bot.
constexpr std::int64_t kSprayBotsRequestWindowNs = 5'000'000'000;
constexpr std::int64_t kSprayBotsRetryMs = 250;
constexpr std::int64_t kSprayBotsRequestGapMs = 250;
constexpr std::uint8_t kSprayBotsCollisionGroup = 5;
// Upper bound of the count handed to the quota calls; the number of bots the passes prepare is not
// limited by it.
constexpr std::uint64_t kSprayBotsQuotaLimit = 64;
constexpr std::int32_t kSprayBotsHealth = 100;
constexpr std::int32_t kSprayBotsDefaultClip = 30;
constexpr std::int32_t kSprayBotsDefaultReserve = 90;
constexpr std::uint8_t kSprayBotsHoldMoveType = 0;
constexpr std::uint8_t kSprayBotsWalkMoveType = 2;
constexpr std::string_view kSprayBotsStage = "bot";
constexpr std::string_view kSprayBotsPassReason = "prepare-bots";
constexpr std::string_view kSprayBotsApplyReason = "apply-bot";
constexpr std::string_view kSprayBotsRequestReason = "request-bot";
constexpr std::string_view kSprayBotsCorrectionReason = "team-correction";
constexpr std::string_view kSprayBotsKnife = "weapon_knife";

constexpr std::string_view kSprayBotsNoSelectionText =
    "SprayControl has no selected Bot candidates.";
constexpr std::string_view kSprayBotsCorrectionAllocationText =
    "SprayControl bot team correction allocation failed.";
constexpr std::string_view kSprayBotsCorrectionTimedOutText =
    "SprayControl bot team correction timed out.";
constexpr std::string_view kSprayBotsSchedulingFailedText =
    "SprayControl bot provisioning scheduling failed.";
constexpr std::string_view kSprayBotsProvisioningTimedOutText =
    "SprayControl bot provisioning timed out.";
constexpr std::string_view kSprayBotsModelLiveText =
    "SprayControl Bot model setup requires a live Bot.";
constexpr std::string_view kSprayBotsModelPathText = "SprayControl Bot model path is empty.";
constexpr std::string_view kSprayBotsWeaponText = "SprayControl Bot weapon is not resolved.";
constexpr std::string_view kSprayBotsReplayNameText =
    "SprayControl replay Bot is missing replay name.";
constexpr std::string_view kSprayBotsReplayLoadText =
    "SprayControl replay recording could not be loaded.";
constexpr std::string_view kSprayBotsReplayAllocationText =
    "SprayControl replay Bot recording allocation failed.";
constexpr std::string_view kSprayBotsReplayPrepareText =
    "SprayControl replay Bot preparation failed.";
constexpr std::string_view kSprayBotsBindLiveText =
    "SprayControl Bot MovementServices binding requires a live Bot.";
constexpr std::string_view kSprayBotsBindResolveText =
    "SprayControl could not resolve Bot MovementServices.";
constexpr std::string_view kSprayBotsEntryText = "SprayControl Bot scenario entry is missing.";

// One bot of the pass with its sort key, its team read once.
struct SprayBotsCandidate {
    players::PlayerRef bot;
    bool onBotTeam = false;
};

// The team the bots play against a training player on `player_team`: T against CT, CT against
// everything else.
players::PlayerTeam SprayBotsTeamAgainst(std::uint8_t player_team) noexcept {
    return player_team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist)
               ? players::PlayerTeam::kTerrorist
               : players::PlayerTeam::kCounterTerrorist;
}

// Nanoseconds since `start` on the steady clock.
std::int64_t SprayBotsElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

// The settle time left in whole milliseconds (rounded up), never below the request gap.
std::int64_t SprayBotsRequestDelayMs(std::int64_t remaining_ns) noexcept {
    // Adding one less than a millisecond before the division rounds up: 300'000'001 ns gives 301
    // ms. 1 ns gives 1 ms and is then raised to 250, as are zero and negative remainders. The
    // result is therefore never 0, which SchedulePendingBotRequest would take as "next tick".
    return std::max((remaining_ns + kSprayBotsNsPerMs - 1) / kSprayBotsNsPerMs,
                    kSprayBotsRequestGapMs);
}

// The catalogue's clip and reserve of `weapon_class` (primary rows first, letter case ignored);
// 30 and 90 when it has none.
void SprayBotsAmmunition(std::string_view weapon_class, std::int32_t& clip,
                         std::int32_t& reserve) noexcept {
    // Set before the search, so both outputs hold usable values even for a class that neither
    // table lists.
    clip = kSprayBotsDefaultClip;
    reserve = kSprayBotsDefaultReserve;
    for (const auto& rows :
         {std::span<const training::WeaponCatalogRow>(training::kPrimaryWeaponRows),
          std::span<const training::WeaponCatalogRow>(training::kSecondaryWeaponRows)}) {
        for (const training::WeaponCatalogRow& row : rows) {
            if (training::WeaponCatalog::NamesEqual(row.className, weapon_class)) {
                clip = row.clip;
                reserve = row.reserve;
                // Leaves both loops at the first match, so a class listed in both tables gets the
                // primary row's numbers.
                return;
            }
        }
    }
}

}  // namespace

// ---- The preparation pass ---------------------------------------------------------------------

void SprayControlModule::PrepareBots(const players::PlayerRef& player,
                                     const content::SprayScenario& scenario) noexcept {
    // 1.
    players::PlayerService* const service = bindings_.players;
    // Without a player service or scenario bots nothing is touched: no trace row, no status change
    // and no further pass queued.
    if (service == nullptr || scenario.bots.empty()) {
        return;
    }
    std::string error;
    // The selection is made once and then kept, because a preparation spans many passes and each
    // place must map to the same scenario entry throughout. A new choice is made here only after
    // something has emptied the list.
    if (selectedBotEntries_.empty() && !SelectScenarioBots(scenario, error)) {
        ReportBotSetupFailure(error);
        return;
    }
    // The pass's scenario and player name its rows until it ends.
    botPassStartedNs_ = os::SteadyNowNs();
    // Borrowed from the caller for the length of this call. SetUpBot and TraceBotPreparationPass
    // read these members instead of taking parameters.
    botPassScenario_ = &scenario;
    botPassPlayer_ = player;
    // Runs on each of the many returns below, so the pointer to the caller's scenario cannot
    // outlive the pass. A new early return needs no clean-up of its own.
    struct PassEnd {
        SprayControlModule* module;
        ~PassEnd() {
            module->botPassScenario_ = nullptr;
            module->botPassPlayer_ = {};
        }
    } const pass_end{this};
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t started,
                           std::string_view result, std::string_view reason,
                           const players::PlayerRef* bot) {
        TracePreparationStep(operation, kSprayBotsStage, step, SprayBotsElapsed(started), result,
                             reason, scenario.id, &player, bot);
    };

    // 2.
    std::vector<players::PlayerRef> listed;
    std::int64_t started = os::SteadyNowNs();
    const bool enumerated = service->ListPlayers(listed, error);
    trace("prepare.bot.enumerate", "enumerate", started, enumerated ? "ok" : "failed",
          kSprayBotsPassReason, nullptr);
    if (!enumerated) {
        ReportBotSetupFailure(error);
        TraceBotPreparationPass("enumerate-failed");
        return;
    }
    std::uint8_t player_team = 0;
    // The side of the bots depends on the player's side, so an unreadable team ends the pass
    // before any bot is moved, kicked or set up.
    if (!service->GetTeam(player, player_team, error)) {
        ReportBotSetupFailure(error);
        TraceBotPreparationPass("player-team-read-failed");
        return;
    }
    const players::PlayerTeam bot_team = SprayBotsTeamAgainst(player_team);

    // 3. Each team is read once into the key; bots on the bot team first, then by slot.
    started = os::SteadyNowNs();
    std::vector<SprayBotsCandidate> candidates;
    try {
        candidates.reserve(listed.size());
        for (const players::PlayerRef& listed_player : listed) {
            if (!service->IsBot(listed_player)) {
                continue;
            }
            std::uint8_t team = 0;
            std::string ignored;
            // A bot whose team cannot be read is sorted with those on the wrong side rather than
            // dropped. EnsureBotOnTeam reads the team again before anything is done with it.
            const bool on_team = service->GetTeam(listed_player, team, ignored) &&
                                 team == static_cast<std::uint8_t>(bot_team);
            candidates.push_back(SprayBotsCandidate{listed_player, on_team});
        }
    } catch (const std::bad_alloc&) {
        // No memory for the candidates: the preparation step runs the pass again.
        TraceBotPreparationPass("pending");
        return;
    }
    // The order decides who keeps a place and who is surplus. With slot 2 on the wrong side and
    // slots 3 and 5 on the right one, the result is 3, 5, 2; if two bots are wanted, slot 2 is the
    // one kicked in step 7 and no team switch is needed.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SprayBotsCandidate& a, const SprayBotsCandidate& b) {
                         if (a.onBotTeam != b.onBotTeam) {
                             return a.onBotTeam;
                         }
                         return a.bot.slot < b.bot.slot;
                     });
    trace("prepare.bot.filter-sort", "filter-sort", started, "ok", kSprayBotsPassReason, nullptr);
    // Drops corrections of an older session and of bots that are no longer listed. A leftover
    // entry would keep teamCorrections_ non-empty, and both the refresh cycle and the completion
    // below wait for it to be empty.
    std::erase_if(teamCorrections_, [&](const SprayBotTeamCorrection& correction) {
        return correction.sessionGeneration != sessionGeneration_ ||
               std::ranges::none_of(candidates, [&](const SprayBotsCandidate& candidate) {
                   return candidate.bot == correction.bot;
               });
    });

    // 4.
    if (selectedBotEntries_.empty()) {
        ReportBotSetupFailure(kSprayBotsNoSelectionText);
        TraceBotPreparationPass("selection-empty");
        return;
    }
    const std::uint64_t desired = selectedBotEntries_.size();
    status_.desiredBots = desired;
    const auto entry_at = [&](std::uint64_t order) {
        return selectedBotEntries_[static_cast<std::size_t>(std::min(order, desired - 1))];
    };
    // Asks for one respawn and queues the pass that will find the bot alive: at once when the
    // request was accepted, after 250 ms when it failed. Callers return right after it, since the
    // bot cannot be set up in the same pass.
    const auto respawn = [&](const players::PlayerRef& bot, std::string_view reason) {
        const std::int64_t from = os::SteadyNowNs();
        const bool respawned = botProvisioning_.Respawn(players::IdentityOf(bot), error).ok;
        trace("prepare.bot.respawn", "respawn", from, respawned ? "pending" : "failed", reason,
              &bot);
        if (!respawned) {
            ReportBotSetupFailure(error);
        }
        status_.botProvisionPending = true;
        ScheduleTrainingPreparation(respawned ? 0 : kSprayBotsRetryMs);
        ReportBotPreparationPending();
        return respawned;
    };

    // 5. The refresh cycle: every accepted bot respawned once, one a pass.
    if (aiRefreshPending_ || roundResetPending_) {
        std::uint64_t accepted = 0;
        std::size_t next = 0;
        // With two bots wanted, pass one respawns the first and returns; pass two counts the first
        // and respawns the second; pass three counts both, leaves the loop and goes on to the
        // set-up.
        while (accepted < desired) {
            if (next == candidates.size()) {
                // The candidates ran out before the places did. The refresh flags are left set, so
                // the cycle goes on once the new bots have joined.
                RequestMoreBots(bot_team, desired - accepted);
                TraceBotPreparationPass("requesting-bots");
                return;
            }
            const players::PlayerRef bot = candidates[next++].bot;
            const bool respawned =
                std::ranges::any_of(refreshRespawnedBots_,
                                    [&bot](const players::PlayerRef& done) { return done == bot; });
            if (!EnsureBotOnTeam(bot, bot_team, entry_at(accepted))) {
                // A bot being switched holds its place and is marked as respawned, because
                // CheckBotTeamCorrection respawns it when it reaches the team; without the mark it
                // would be respawned twice. A bot whose switch failed has no entry and is passed
                // over for the next candidate.
                if (HasCurrentBotTeamCorrection(bot)) {
                    ++accepted;
                    if (!respawned) {
                        try {
                            refreshRespawnedBots_.push_back(bot);
                        } catch (const std::bad_alloc&) {
                            // Not remembered: a later pass respawns it once more.
                        }
                    }
                }
                continue;
            }
            if (respawned) {
                ++accepted;
                continue;
            }
            if (respawn(bot, aiRefreshPending_ ? "bot-ai-refresh" : "round-reset")) {
                try {
                    refreshRespawnedBots_.push_back(bot);
                } catch (const std::bad_alloc&) {
                    // Not remembered: a later pass respawns it once more.
                }
            }
            return;
        }
        // The cycle is not closed while a switch is under way. No pass is queued here, because the
        // correction's own check queues one when it ends, whether the team was reached, the bot
        // left or the attempts ran out.
        if (!teamCorrections_.empty()) {
            ReportBotPreparationPending();
            return;
        }
        aiRefreshPending_ = false;
        roundResetPending_ = false;
        refreshRespawnedBots_.clear();
        // Makes step 6 below discard the existing records, so each respawned bot gets its model,
        // weapon, place and movement binding again.
        botPreparationActive_ = false;
    }

    // 6. The prepared bots belong to one scenario of one session.
    const std::uint64_t scenario_index = currentScenarioIndex_.value_or(0);
    // While the flag is set and scenario and session are unchanged, records from earlier passes
    // are kept; this lets a preparation advance one bot per pass. Otherwise everything starts from
    // zero. The flag is lowered when a set-up fails and when the preparation completes, so the
    // next pass after either starts over.
    if (!botPreparationActive_ || !currentScenarioIndex_.has_value() ||
        preparationScenarioIndex_ != scenario_index ||
        preparationGeneration_ != sessionGeneration_) {
        preparedBots_.clear();
        ClearBotSlotStates();
        status_.managedBots = 0;
        status_.readyBots = 0;
        status_.preparedBots = 0;
        botPreparationActive_ = true;
        preparationScenarioIndex_ = scenario_index;
        preparationGeneration_ = sessionGeneration_;
    }

    // 7.
    std::uint64_t accounted = 0;
    for (const SprayBotsCandidate& candidate : candidates) {
        const players::PlayerRef& bot = candidate.bot;
        // All places are taken, so this and the remaining candidates are surplus. Kicks do not end
        // the pass, and a failed one is reported without stopping the others.
        if (accounted >= desired) {
            started = os::SteadyNowNs();
            const bool kicked = botProvisioning_.KickBot(players::IdentityOf(bot), error).ok;
            trace("prepare.bot.kick-extra", "kick-extra", started, kicked ? "ok" : "failed",
                  kSprayBotsPassReason, &bot);
            if (!kicked) {
                ReportBotSetupFailure(error);
            }
            continue;
        }
        const std::uint64_t order = std::min(accounted, desired - 1);
        // A bot prepared by an earlier pass keeps its place without its team or life being checked
        // again. Equipping and placing it afresh on each pass would disturb bots that are already
        // waiting.
        if (std::ranges::any_of(preparedBots_, [&bot](const SprayBotRuntime& record) {
                return record.prepared && record.bot == bot;
            })) {
            ++accounted;
            continue;
        }
        started = os::SteadyNowNs();
        const bool on_team = EnsureBotOnTeam(bot, bot_team, entry_at(order));
        trace("prepare.bot.team-correction", "team-correction", started,
              on_team ? "ready" : "pending", kSprayBotsPassReason, &bot);
        if (!on_team) {
            status_.botProvisionPending = true;
            // A bot whose switch is being watched will probably fill its place, so no replacement
            // is requested for it. If the switch could not be started there is no entry, the place
            // stays open, and the shortage is requested after the loop.
            if (HasCurrentBotTeamCorrection(bot)) {
                ++accounted;
            }
            continue;
        }
        bool alive = false;
        // An unreadable life state holds the place instead of asking for another bot. The bot has
        // no record yet, so the pass still ends as pending.
        if (!service->IsAlive(bot, alive, error)) {
            status_.botProvisionPending = true;
            ++accounted;
            continue;
        }
        // The model, equipment and movement binding need a living bot, so the set-up is left to
        // the pass that follows the respawn.
        if (!alive) {
            respawn(bot, "dead-bot");
            return;
        }
        // SetUpBot returns nothing; its outcome is read from the list. An unchanged size means no
        // record was stored, and a last record with `prepared` false means one of its steps
        // failed.
        const std::size_t records = preparedBots_.size();
        SetUpBot(bot, scenario, order);
        if (preparedBots_.size() == records || !preparedBots_.back().prepared) {
            // Lowering the flag makes the next pass clear all records, so one failed bot restarts
            // the set-up of the others as well, 250 ms later.
            botPreparationActive_ = false;
            ScheduleTrainingPreparation(kSprayBotsRetryMs);
            ReportBotPreparationPending();
            return;
        }
        // SetUpBot has just raised preparedBots. With three bots wanted, the first two set-ups
        // return here and queue the next pass without delay; the third falls through, so the rest
        // of the loop can still kick surplus bots.
        if (status_.preparedBots < desired) {
            ScheduleTrainingPreparation(0);
            ReportBotPreparationPending();
            return;
        }
        ++accounted;
    }

    // 8.
    RecountBotShootStates();
    status_.managedBots = preparedBots_.size();
    // Surplus bots were not counted, so the difference is exactly the number of open places: four
    // wanted and three accounted for asks for one.
    if (accounted < desired) {
        RequestMoreBots(bot_team, desired - accounted);
        TraceBotPreparationPass("requesting-bots");
        return;
    }
    // Enough bots are present. A request task still in the queue sees the lowered flag and returns
    // without adding another bot.
    botRequestPending_ = false;
    // Places can be accounted for without being ready, for example by a bot in the middle of a
    // team switch. Completion needs all set-ups done and no correction open.
    if (status_.preparedBots < desired || !teamCorrections_.empty()) {
        status_.botProvisionPending = true;
    } else {
        status_.botProvisionPending = false;
        botPreparationActive_ = false;
        constexpr std::string_view kComplete = "bot-setup-complete";
        if (sessionActive_) {
            const std::uint64_t count = std::min(desired, kSprayBotsQuotaLimit);
            // Copied into the callback so that a repeat which runs after the session has changed
            // can tell it is out of date.
            const std::uint64_t generation = sessionGeneration_;
            try {
                training::ScheduleTrainingBotQuotaSync(
                    scope_.TickTasks(), count, kComplete,
                    [this](std::uint64_t synced, std::string_view label) {
                        SyncBotQuota(synced, label);
                    },
                    [this, generation, count]() {
                        // Evaluated when the callback runs, not when it is queued: the same
                        // session must be active, the same count still wanted and no bot changing
                        // sides.
                        return sessionActive_ && sessionGeneration_ == generation &&
                               status_.desiredBots == count && teamCorrections_.empty();
                    });
            } catch (const std::bad_alloc&) {
                // The sync at once ran; a repeat that could not be queued is skipped.
            }
        } else {
            // With no active session the quota is set once and no repeats are queued.
            SyncBotQuota(desired, kComplete);
        }
    }
    PublishActiveState();
    TraceBotPreparationPass(status_.preparedBots >= desired ? "ready" : "pending");
}

// Asked after EnsureBotOnTeam has returned false, to tell a switch in progress from one that could
// not be started. Entries of an older session do not count.
bool SprayControlModule::HasCurrentBotTeamCorrection(const players::PlayerRef& bot) const noexcept {
    return std::ranges::any_of(teamCorrections_, [&](const SprayBotTeamCorrection& correction) {
        return correction.sessionGeneration == sessionGeneration_ && correction.bot == bot;
    });
}

// The counters are brought up to date before PublishActiveState, so the published state matches
// the records of this pass.
void SprayControlModule::ReportBotPreparationPending() noexcept {
    RecountBotShootStates();
    status_.managedBots = preparedBots_.size();
    status_.botProvisionPending = true;
    PublishActiveState();
    TraceBotPreparationPass("pending");
}

void SprayControlModule::TraceBotPreparationPass(std::string_view result) noexcept {
    // Takes the scenario and player from the pass members; when no pass is running the pointer is
    // null and the row names neither.
    const std::optional<std::string_view> scenario_id =
        botPassScenario_ != nullptr ? std::optional<std::string_view>(botPassScenario_->id)
                                    : std::nullopt;
    const players::PlayerRef player = botPassPlayer_;
    TracePreparationStep("prepare.bot.prepare-bots", kSprayBotsStage, "prepare-bots",
                         SprayBotsElapsed(botPassStartedNs_), result, kSprayBotsPassReason,
                         scenario_id, botPassScenario_ != nullptr ? &player : nullptr, nullptr);
}

// ---- Team correction --------------------------------------------------------------------------

bool SprayControlModule::EnsureBotOnTeam(const players::PlayerRef& bot, players::PlayerTeam team,
                                         std::uint64_t scenarioBotIndex) noexcept {
    players::PlayerService* const service = bindings_.players;
    std::string error;
    std::uint8_t current = 0;
    if (service == nullptr || service->IsHuman(bot) || !players::IsPlayerSlot(bot.slot) ||
        !service->GetTeam(bot, current, error)) {
        return false;
    }
    if (current == static_cast<std::uint8_t>(team)) {
        return true;
    }
    // A switch asked less than 2 s ago is still being watched.
    const std::int64_t now = os::SteadyNowNs();
    const auto watched =
        std::ranges::find_if(teamCorrections_, [&](const SprayBotTeamCorrection& correction) {
            return correction.bot == bot && correction.sessionGeneration == sessionGeneration_;
        });
    // Passes can come much faster than a switch takes effect. Leaving the entry alone keeps one
    // chain of checks per bot and lets its attempt count and start time go on running. After the
    // window the entry is replaced by a new one that starts again at one attempt.
    if (watched != teamCorrections_.end()) {
        if (now - watched->firstAttemptNs <= kSprayBotsTeamWindowNs) {
            return false;
        }
        teamCorrections_.erase(watched);
    }
    // The entry is stored only after the switch was accepted, so a refused switch leaves none and
    // HasCurrentBotTeamCorrection reports false to the pass.
    if (!botProvisioning_.SwitchTeam(players::IdentityOf(bot), team, error).ok) {
        ReportBotSetupFailure(error);
        return false;
    }
    try {
        teamCorrections_.push_back(SprayBotTeamCorrection{
            .bot = bot,
            .team = team,
            .scenarioBotIndex = scenarioBotIndex,
            .sessionGeneration = sessionGeneration_,
            .attempts = 1,
            .firstAttemptNs = now,
        });
    } catch (const std::bad_alloc&) {
        ReportBotSetupFailure(kSprayBotsCorrectionAllocationText);
        return false;
    }
    status_.botProvisionPending = true;
    ScheduleBotTeamCorrectionCheck(bot);
    return false;
}

// Queues a single check. CheckBotTeamCorrection queues the next one itself while the bot is still
// on the wrong side, so the chain ends as soon as the entry is gone. The bot is captured by value
// because the caller's reference may not live until the task runs.
void SprayControlModule::ScheduleBotTeamCorrectionCheck(const players::PlayerRef& bot) noexcept {
    const std::uint64_t generation = sessionGeneration_;
    try {
        // A refused check leaves the entry to the next pass's pruning or its 2 s window.
        static_cast<void>(
            scope_.WallTasks().ScheduleQueued(kSprayBotsTeamCheckNs, [this, bot, generation]() {
                if (sessionActive_ && sessionGeneration_ == generation) {
                    CheckBotTeamCorrection(bot);
                }
            }));
    } catch (const std::bad_alloc&) {
    }
}

void SprayControlModule::CheckBotTeamCorrection(const players::PlayerRef& bot) noexcept {
    players::PlayerService* const service = bindings_.players;
    const auto entry = std::ranges::find_if(
        teamCorrections_, [&bot](const SprayBotTeamCorrection& c) { return c.bot == bot; });
    // The entry may have been pruned, cleared by CleanupBots or finished since this check was
    // queued; the check then has nothing left to do.
    if (entry == teamCorrections_.end() || entry->sessionGeneration != sessionGeneration_ ||
        service == nullptr) {
        return;
    }
    const SprayBotTeamCorrection correction = *entry;
    const auto step = [&](std::string_view operation, std::string_view name, std::int64_t started,
                          std::string_view result, const players::PlayerRef* who) {
        TracePreparationStep(operation, kSprayBotsStage, name, SprayBotsElapsed(started), result,
                             kSprayBotsCorrectionReason, std::nullopt, nullptr, who);
    };
    // Lowering the request flag matters here: while it is set and its deadline has not passed,
    // RequestMoreBots starts no new cycle, and the place lost with this bot could stay open for up
    // to 5 s.
    const auto retry_preparation = [this]() {
        botRequestPending_ = false;
        status_.botProvisionPending = true;
        ScheduleTrainingPreparation(kSprayBotsRetryMs);
    };

    // The bot as a current, connected bot.
    std::string error;
    std::int64_t started = os::SteadyNowNs();
    const std::optional<players::PlayerRef> ref =
        service->ResolvePlayerObject(players::IdentityOf(bot), error);
    void* pawn = nullptr;
    bool valid = false;
    // The slot may have been emptied or taken by someone else since the switch was asked, so the
    // player is resolved again and must be valid and still a bot before it is switched, respawned
    // or kicked.
    const bool found =
        ref.has_value() &&
        service->CheckPlayerValidity(players::IdentityOf(*ref), pawn, valid, error) && valid &&
        service->IsBot(*ref);
    step("prepare.bot.team-correction-find", "team-correction-find", started,
         found ? "ok" : "missing", ref.has_value() ? &*ref : nullptr);
    // The bot has left. Its entry is dropped so that it no longer holds a place, and the queued
    // pass can ask for a replacement.
    if (!found) {
        teamCorrections_.erase(entry);
        retry_preparation();
        return;
    }
    std::uint8_t team = 0;
    // A failed read says nothing about the side, so it costs no attempt; the same check is simply
    // queued again.
    if (!service->GetTeam(*ref, team, error)) {
        ScheduleBotTeamCorrectionCheck(bot);
        return;
    }
    // The team reached: the bot comes back on it.
    if (team == static_cast<std::uint8_t>(correction.team)) {
        // Erased before the pending flag is worked out below, because that expression tests
        // whether any corrections remain.
        teamCorrections_.erase(entry);
        botRequestPending_ = false;
        status_.botProvisionPending =
            status_.preparedBots < status_.desiredBots || !teamCorrections_.empty();
        started = os::SteadyNowNs();
        const bool respawned = botProvisioning_.Respawn(players::IdentityOf(*ref), error).ok;
        step("prepare.bot.respawn", "respawn", started, respawned ? "pending" : "failed", &*ref);
        if (!respawned) {
            ReportBotSetupFailure(error);
        }
        // Queued whether or not the respawn worked: a pass that finds the bot dead asks for the
        // respawn again, and one that finds it alive sets it up.
        ScheduleTrainingPreparation(kSprayBotsRetryMs);
        return;
    }
    // Still on the wrong side: asked again, at most 8 times within 2 s.
    if (correction.attempts < kSprayBotsTeamAttempts &&
        os::SteadyNowNs() - correction.firstAttemptNs <= kSprayBotsTeamWindowNs) {
        started = os::SteadyNowNs();
        const bool switched =
            botProvisioning_.SwitchTeam(players::IdentityOf(*ref), correction.team, error).ok;
        step("prepare.bot.switch-team", "switch-team", started, switched ? "pending" : "failed",
             &*ref);
        if (!switched) {
            ReportBotSetupFailure(error);
        }
        // Counted even when the switch call failed, so a bot that keeps refusing still reaches the
        // limit.
        ++entry->attempts;
        ScheduleBotTeamCorrectionCheck(bot);
        return;
    }
    // Given up: the bot is kicked and a new one asked for by a later pass.
    teamCorrections_.erase(entry);
    ReportBotSetupFailure(kSprayBotsCorrectionTimedOutText);
    // Counted before the kick is tried, so attempts include the failures counted below.
    ++status_.botKickAttempts;
    if (!botProvisioning_.KickBot(players::IdentityOf(*ref), error).ok) {
        ++status_.botKickFailures;
    }
    retry_preparation();
}

// ---- Bot requests -----------------------------------------------------------------------------

void SprayControlModule::RequestMoreBots(players::PlayerTeam team, std::uint64_t missing) noexcept {
    // Nothing to ask for. Starting a cycle anyway would leave the request flag set with no need
    // behind it.
    if (missing == 0) {
        return;
    }
    const std::int64_t now = os::SteadyNowNs();
    // A cycle is already under way and newly requested bots may not have joined yet. Starting
    // another on each pass would ask for the same places several times. Once the deadline has
    // passed, a new cycle may begin even though the flag is still set.
    if (botRequestPending_ && now < botRequestDeadlineNs_) {
        status_.botProvisionPending = true;
    } else {
        botRequestPending_ = true;
        botRequestDeadlineNs_ = now + kSprayBotsRequestWindowNs;
        status_.botProvisionPending = true;
        // Raised before the scheduling call, which copies the number into its task. Tasks of the
        // previous cycle then no longer match and return without doing anything.
        ++botRequestCycle_;
        SchedulePendingBotRequest(team, 0, missing, sessionGeneration_, 0);
    }
    PublishActiveState();
}

void SprayControlModule::SchedulePendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                                   std::uint64_t count,
                                                   std::uint64_t sessionGeneration,
                                                   std::int64_t delay_ms) noexcept {
    const std::int64_t started = os::SteadyNowNs();
    std::uint64_t id = 0;
    try {
        // Everything the task needs is copied, including the cycle number as it is now, so
        // RunPendingBotRequest can compare it with the number current when it runs.
        auto task = [this, team, index, count, sessionGeneration, cycle = botRequestCycle_]() {
            RunPendingBotRequest(team, index, count, sessionGeneration, cycle);
        };
        // The first request of a cycle goes to the next tick; deferred and follow-up requests wait
        // on the wall-clock queue, with the delay turned from milliseconds into nanoseconds.
        id = delay_ms == 0
                 ? scope_.TickTasks().ScheduleNextTick(std::move(task))
                 : scope_.WallTasks().ScheduleQueued(delay_ms * kSprayBotsNsPerMs, std::move(task));
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    TracePreparationStep("prepare.bot.request-schedule", kSprayBotsStage, "request-schedule",
                         SprayBotsElapsed(started), id != 0 ? "ok" : "failed",
                         kSprayBotsRequestReason, std::nullopt, nullptr, nullptr);
    // An id of 0 stands for a task that was not queued, through refusal or lack of memory. The
    // flag is lowered because no task is left to do so, and the next pass that finds a shortage
    // may then start a new cycle at once.
    if (id == 0) {
        botRequestPending_ = false;
        status_.botProvisionPending = false;
        ReportBotSetupFailure(kSprayBotsSchedulingFailedText);
    }
}

void SprayControlModule::RunPendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                              std::uint64_t count, std::uint64_t sessionGeneration,
                                              std::uint64_t requestCycle) noexcept {
    // A task of an older session or request cycle leaves the current one's flags alone.
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration ||
        botRequestCycle_ != requestCycle || !botRequestPending_) {
        return;
    }
    // Checked before the settle gate, so a bot world that never settles cannot defer the request
    // for ever. The queued pass counts the bots again and starts a new cycle if places are still
    // open.
    if (os::SteadyNowNs() >= botRequestDeadlineNs_) {
        botRequestPending_ = false;
        status_.botProvisionPending = false;
        ReportBotSetupFailure(kSprayBotsProvisioningTimedOutText);
        ScheduleTrainingPreparation(kSprayBotsRetryMs);
        PublishActiveState();
        return;
    }
    std::int64_t started = os::SteadyNowNs();
    const bool settled = botProvisioning_.IsBotWorldSettled();
    TracePreparationStep("prepare.bot.request-gate", kSprayBotsStage, "request-gate",
                         SprayBotsElapsed(started), settled ? "ready" : "deferred",
                         kSprayBotsRequestReason, std::nullopt, nullptr, nullptr);
    // The same index is queued again, so a deferral uses up none of the requested bots; it uses up
    // time from the cycle's 5 s.
    if (!settled) {
        LogEvent("bot-request-deferred", {});
        SchedulePendingBotRequest(team, index, count, sessionGeneration,
                                  SprayBotsRequestDelayMs(botProvisioning_.RemainingSettleTime()));
        PublishActiveState();
        return;
    }
    std::string error;
    started = os::SteadyNowNs();
    const bool requested = botProvisioning_.RequestBot(team, kSprayBotsRequestReason, error).ok;
    TracePreparationStep("prepare.bot.request-bot", kSprayBotsStage, "request-bot",
                         SprayBotsElapsed(started), requested ? "pending" : "failed",
                         kSprayBotsRequestReason, std::nullopt, nullptr, nullptr);
    if (requested) {
        ++status_.botsRequested;
        LogEvent("bot-requested", {});
        // One bot per task, spaced by the settle time. With a count of 3 the tasks run with index
        // 0, 1 and 2, and the last queues no successor. The request flag stays set after it, so
        // passes wait for the bots to join instead of asking again.
        if (index + 1 < count) {
            SchedulePendingBotRequest(
                team, index + 1, count, sessionGeneration,
                SprayBotsRequestDelayMs(botProvisioning_.RemainingSettleTime()));
        }
    } else {
        // A refused request ends the chain, and the bots not yet asked for are left to a new cycle
        // started by a later pass.
        botRequestPending_ = false;
        status_.botProvisionPending = false;
        ReportBotSetupFailure(error);
    }
    // Queued after success and failure alike: the pass takes in bots that have joined by then and
    // finds any places still open.
    ScheduleTrainingPreparation(kSprayBotsRetryMs);
    PublishActiveState();
}

// ---- One bot ----------------------------------------------------------------------------------

void SprayControlModule::SetUpBot(const players::PlayerRef& bot,
                                  const content::SprayScenario& scenario,
                                  std::uint64_t order) noexcept {
    players::PlayerService* const service = bindings_.players;
    if (service == nullptr || order >= selectedBotEntries_.size()) {
        return;
    }
    // Two numberings meet here. If the selection holds 4, 0, 2, the bot at order 1 uses scenario
    // entry 0, while its name is still made from the 1.
    const std::uint64_t entry_index = selectedBotEntries_[static_cast<std::size_t>(order)];
    const std::optional<std::string_view> scenario_id = scenario.id;
    const players::PlayerRef player = botPassPlayer_;
    // Null when no complete player is known, so the trace rows then name no player.
    const players::PlayerRef* const pass_player = player.IsComplete() ? &player : nullptr;
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t started,
                           bool ok) {
        TracePreparationStep(operation, kSprayBotsStage, step, SprayBotsElapsed(started),
                             ok ? "ok" : "failed", kSprayBotsPassReason, scenario_id, pass_player,
                             &bot);
    };
    SprayBotRuntime record;
    try {
        record.name = MakeSprayBotName(order);
    } catch (const std::bad_alloc&) {
        // An empty name skips the renaming below; the set-up itself goes on.
        record.name.clear();
    }

    // The name, unless the bot already carries it.
    const auto named = std::ranges::find_if(
        botNames_, [&bot](const SprayBotNameAssignment& assigned) { return assigned.bot == bot; });
    if (!record.name.empty() && (named == botNames_.end() || named->name != record.name)) {
        std::string ignored;
        const std::int64_t started = os::SteadyNowNs();
        const bool renamed = service->SetPlayerName(players::IdentityOf(bot), record.name, ignored);
        trace("prepare.bot.set-name", "set-name", started, renamed);
        // Remembered only after the rename worked, so a failed one is tried again at the next
        // set-up. A failure here does not affect `ok`, as a bot without its name can still play
        // its part.
        if (renamed) {
            try {
                if (named != botNames_.end()) {
                    named->name = record.name;
                } else {
                    botNames_.push_back(SprayBotNameAssignment{bot, record.name});
                }
            } catch (const std::bad_alloc&) {
                // Not remembered: the next set-up gives the name again.
            }
        }
    }

    std::string error;
    std::int64_t started = os::SteadyNowNs();
    bool ok = ApplyBotModel(bot, scenario, error);
    trace("prepare.bot.set-model", "set-model", started, ok);
    record.bot = bot;
    record.scenarioBotIndex = entry_index;
    // These two are raised whatever the later steps bring, unlike preparedBots at the end.
    // managedBots is set again from the number of records when the pass reports.
    ++status_.managedBots;
    ++status_.readyBots;

    if (ok) {
        // The selection was made earlier, so its index is checked against this scenario before it
        // is used.
        if (entry_index >= scenario.bots.size()) {
            runtime::AssignErrorView(error, kSprayBotsEntryText);
            ok = false;
        } else {
            const content::SprayBotScenario& entry =
                scenario.bots[static_cast<std::size_t>(entry_index)];
            // A replay bot takes its weapon from the recording and is not placed here; other bots
            // get a weapon resolved from the entry and a pose from the scenario.
            if (entry.movement == content::SprayBotMovement::kReplay) {
                ok = PrepareReplayBot(bot, entry, record, error);
                // The helper merely copies text here; what it fills is the weapon name, not an
                // error.
                runtime::AssignErrorView(record.weapon, record.replayWeapon);
            } else {
                runtime::AssignErrorView(record.weapon,
                                         ResolveSprayBotWeapon(entry.weapon, SelectionEngine()));
                ok = EquipAndPlaceBot(bot, entry, record.weapon, error);
            }
        }
    }
    if (ok) {
        started = os::SteadyNowNs();
        ok = service->SetCollisionGroup(players::IdentityOf(bot), kSprayBotsCollisionGroup, error);
        trace("prepare.bot.collision", "collision", started, ok);
    }
    if (ok) {
        started = os::SteadyNowNs();
        ok = BindBotMovementServices(bot, record, error);
        trace("prepare.bot.bind-movement", "bind-movement", started, ok);
    }
    // The record is stored after a failure too. PrepareBots sees the false value in the last
    // record and starts the preparation over.
    record.prepared = ok;
    if (!ok) {
        ReportBotSetupFailure(error);
    }
    try {
        preparedBots_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // No record: the pass sees no prepared bot and starts over 250 ms later.
        return;
    }
    if (ok) {
        // The local record has been moved from, so the stored one is used from here on.
        UpdateBotSlotState(preparedBots_.back());
        RecountBotShootStates();
        ++status_.preparedBots;
    }
}

bool SprayControlModule::ApplyBotModel(const players::PlayerRef& bot,
                                       const content::SprayScenario& scenario,
                                       std::string& error) noexcept {
    error.clear();
    players::PlayerService* const service = bindings_.players;
    bool alive = false;
    std::int32_t pawn = -1;
    // Whichever of these checks fails, the caller gets the same fixed text, which replaces any
    // message the service wrote. Later failures in this method keep the service's own message.
    if (service == nullptr || service->IsHuman(bot) || !service->IsAlive(bot, alive, error) ||
        !alive || !service->GetPawnHandle(bot, pawn, error) || !service->LookupEntity(pawn)) {
        runtime::AssignErrorView(error, kSprayBotsModelLiveText);
        return false;
    }
    std::uint8_t team = 0;
    if (!service->GetTeam(bot, team, error)) {
        return false;
    }
    // Chosen by the team the bot is on now, read just above, and not by the team the pass asked
    // for.
    const std::string_view model =
        SprayBotModelPath(scenario, static_cast<players::PlayerTeam>(team));
    if (model.empty()) {
        runtime::AssignErrorView(error, kSprayBotsModelPathText);
        return false;
    }
    return service->SetPlayerModel(players::IdentityOf(bot), model, error);
}

// Equips first and places second, and stops at the first failure. botEquipAttempts is raised once
// a weapon is known, botsEquipped only after both steps succeeded, so the difference between them
// shows the failures.
bool SprayControlModule::EquipAndPlaceBot(const players::PlayerRef& bot,
                                          const content::SprayBotScenario& entry,
                                          std::string_view weaponClass,
                                          std::string& error) noexcept {
    error.clear();
    if (weaponClass.empty()) {
        runtime::AssignErrorView(error, kSprayBotsWeaponText);
        return false;
    }
    ++status_.botEquipAttempts;
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t started,
                           bool ok) {
        TracePreparationStep(operation, kSprayBotsStage, step, SprayBotsElapsed(started),
                             ok ? "ok" : "failed", kSprayBotsApplyReason, std::nullopt, nullptr,
                             &bot);
    };

    training::TrainingBotEquipment equipment;
    equipment.applyVitals = true;
    equipment.health = kSprayBotsHealth;
    equipment.armor = 0;
    equipment.helmet = false;
    equipment.weaponClass = weaponClass;
    equipment.clip = kSprayBotsDefaultClip;
    equipment.reserve = kSprayBotsDefaultReserve;
    // Without a loadout binding the catalogue is not consulted and the 30 and 90 set above stay.
    if (bindings_.loadout != nullptr) {
        SprayBotsAmmunition(weaponClass, equipment.clip, equipment.reserve);
    }
    std::int64_t started = os::SteadyNowNs();
    bool ok = botProvisioning_.EquipBot(identity, equipment, error).ok;
    trace("prepare.bot.equipment", "equipment", started, ok);
    if (!ok) {
        return false;
    }

    // Holding position: at the peek pose, still, crouched as the scenario says; otherwise at
    // the hide pose, standing, walking.
    const bool hold = FindSprayModeById(mode_).holdPosition;
    const training::TrainingPose& pose = hold ? entry.peek_position : entry.hide_position;
    const bool crouching = hold && entry.crouching;
    // The slot indexes an array, so it is checked first. The flag is stored before the placement
    // and stays even if that fails; the next set-up of a bot in this slot overwrites it.
    if (players::IsPlayerSlot(bot.slot)) {
        botInputCrouch_[static_cast<std::size_t>(bot.slot)] = crouching;
    }
    training::TrainingBotPlacement placement;
    placement.position = {pose.position[0], pose.position[1], pose.position[2]};
    // Only the middle angle is taken over: a pose with angles 10, 90, 0 is placed with 0, 90, 0,
    // so the bot is turned but not tilted.
    placement.angles = {0.0F, pose.angles[1], 0.0F};
    placement.velocity = {0.0F, 0.0F, 0.0F};
    placement.crouching = crouching;
    placement.applyCrouch = true;
    placement.applyMoveType = true;
    placement.moveType = hold ? kSprayBotsHoldMoveType : kSprayBotsWalkMoveType;
    placement.teleportWithAngles = true;
    placement.withVelocity = true;
    started = os::SteadyNowNs();
    ok = botProvisioning_.PlaceBot(identity, placement, error).ok;
    trace("prepare.bot.placement", "placement", started, ok);
    if (!ok) {
        return false;
    }
    ++status_.botsEquipped;
    return true;
}

// Fills record.recording and record.replayWeapon, then checks through a playback service that the
// bot can play the recording. The caller binds the movement services afterwards, as for other
// bots.
bool SprayControlModule::PrepareReplayBot(const players::PlayerRef& bot,
                                          const content::SprayBotScenario& entry,
                                          SprayBotRuntime& record, std::string& error) noexcept {
    error.clear();
    if (entry.replay.empty()) {
        runtime::AssignErrorView(error, kSprayBotsReplayNameText);
        return false;
    }
    ++status_.botEquipAttempts;
    // Synchronous: the Spray store runs no worker and answers from its cache when it can.
    std::shared_ptr<const training::BotReplayRecording> recording;
    bool loaded = false;
    try {
        loaded = replayFiles_.LoadRecording(recording, content::SprayReplayCatalog(), kName,
                                            status_.mapName, entry.replay, error);
    } catch (const std::bad_alloc&) {
        loaded = false;
    }
    // The loader's own message is kept when it left one; the fixed text covers a null recording
    // and an allocation failure that wrote nothing.
    if (!loaded || recording == nullptr) {
        runtime::AssignErrorIfEmpty(error, kSprayBotsReplayLoadText);
        return false;
    }
    try {
        // The record shares ownership, so the recording stays in memory for the later playback
        // even if the file store lets go of its copy.
        record.recording = recording;
        // The first frame's weapon is what the bot must hold when the playback starts. A recording
        // without frames has no such weapon, and an empty name after the normalising is treated
        // the same way: both give the knife.
        record.replayWeapon = recording->frames.empty()
                                  ? std::string(kSprayBotsKnife)
                                  : training::NormalizeKnifeWeaponName(
                                        recording->frames.front().activeWeaponDesignerName);
        if (record.replayWeapon.empty()) {
            record.replayWeapon = kSprayBotsKnife;
        }
    } catch (const std::bad_alloc&) {
        record.recording.reset();
        runtime::AssignErrorView(error, kSprayBotsReplayAllocationText);
        return false;
    }
    // A service of the group only for the preparation; the wave starts the playback.
    bool prepared = false;
    {
        std::unique_ptr<training::BotReplayPlaybackService> playback =
            playbackGroup_.CreateService(error);
        prepared = playback != nullptr && playback->PrepareBot(bot, *recording, error);
    }
    if (!prepared) {
        runtime::AssignErrorIfEmpty(error, kSprayBotsReplayPrepareText);
        return false;
    }
    ++status_.botsEquipped;
    return true;
}

bool SprayControlModule::BindBotMovementServices(const players::PlayerRef& bot,
                                                 SprayBotRuntime& record,
                                                 std::string& error) noexcept {
    error.clear();
    // Cleared first, so that a failed binding cannot leave a pointer from an earlier one in the
    // record.
    record.movementServices = nullptr;
    players::PlayerService* const service = bindings_.players;
    bool alive = false;
    if (service == nullptr || service->IsHuman(bot) || !players::IsPlayerSlot(bot.slot) ||
        !service->IsAlive(bot, alive, error) || !alive) {
        runtime::AssignErrorView(error, kSprayBotsBindLiveText);
        return false;
    }
    void* services = nullptr;
    if (!service->GetMovementServices(bot, services, error) || services == nullptr) {
        runtime::AssignErrorIfEmpty(error, kSprayBotsBindResolveText);
        return false;
    }
    record.bot = bot;
    // A borrowed raw pointer, read from the bot while it is alive. Records are rebuilt after a
    // respawn cycle, which fetches it anew.
    record.movementServices = services;
    // A newly bound bot starts with neither a shot waiting nor permission to shoot, whatever the
    // record held before.
    record.shootPending = false;
    record.shootUnlocked = false;
    return true;
}

// ---- Quota and clean-up -----------------------------------------------------------------------

void SprayControlModule::SyncBotQuota(std::uint64_t desired, std::string_view reason) noexcept {
    engine::EngineService* const engine = bindings_.engine;
    if (engine == nullptr) {
        return;
    }
    // Capped here as well because callers may pass the uncapped number: 80 wanted bots become 64.
    const std::uint64_t count = std::min(desired, kSprayBotsQuotaLimit);
    // Starts as the requested count because the variant without a player service does not report a
    // number; the log line below then prints the same value twice.
    std::uint64_t applied = count;
    std::string error;
    const bool synced =
        bindings_.players != nullptr
            ? training::ApplyBotQuotaFill(*engine, *bindings_.players, count, applied, error)
            : training::ApplyBotQuota(*engine, count, error);
    // A failure is logged and goes no further: the prepared bots stay as they are and no pass is
    // queued. The reason is printed with its length because a string_view need not end in a zero
    // byte.
    if (!synced) {
        runtime::Log::Printf(
            "[VORELIX] Spray bot quota sync failed desired=%zu applied=%zu reason=%.*s error=%s\n",
            static_cast<std::size_t>(count), static_cast<std::size_t>(applied),
            static_cast<int>(reason.size()), reason.data(), error.empty() ? "none" : error.c_str());
    }
}

// Forgets the records and corrections in both cases; `kickAll` also removes the bots from the
// server. Without it they stay, and a later pass finds no record for them and sets them up again.
void SprayControlModule::CleanupBots(bool kickAll) noexcept {
    if (kickAll) {
        // The kick is skipped, and not counted as an attempt, while the player service is not
        // ready. The quota below is set to 0 in any case.
        if (botProvisioning_.IsPlayerServiceReady()) {
            ++status_.botKickAttempts;
            std::string error;
            if (!botProvisioning_.KickAllBots(error).ok) {
                ++status_.botKickFailures;
                runtime::AssignErrorView(status_.lastBotSetupError, error);
            }
        }
        SyncBotQuota(0, "bot-cleanup-all");
    }
    preparedBots_.clear();
    // Checks still in the queue find no entry and return, so they cannot switch or kick a bot
    // after the clean-up.
    teamCorrections_.clear();
}

void SprayControlModule::RunStartupBotCleanup(std::string_view, std::uint64_t sessionId) noexcept {
    // Startup work may arrive after its session has ended or been replaced. Comparing the id keeps
    // a late call from kicking the bots of the session that runs now.
    if (sessionActive_ && sessionGeneration_ == sessionId) {
        CleanupBots(true);
    }
}

}  // namespace vorelix::spray
