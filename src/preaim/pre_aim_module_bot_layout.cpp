// PreAimModule: managed bots taken on and laid out. A bot that spawns, changes team or is put in
// the server gets an availability check on the next tick: a bot on the team opposite the
// training player takes a free target (or is removed as surplus), one on his side has its team
// corrected first. The training player's entry lays the managed bots out in a batch, one bot a
// tick, or asks for the missing ones. Laying a bot out places it on its target pose and arms it
// with the bot weapon through the bot provisioning, unless both are still current; a bot that
// just spawned is laid out 4 ticks later, once its pawn has settled.

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "content/scenario/training_boundary_shape.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "preaim/preaim_bot_weapon_table.h"
#include "runtime/assign_error.h"
#include "training/drills/seeded_draws.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::preaim {
namespace {

// Two routes end in LayoutManagedBot: a check for a single bot, deferred one tick, and a batch
// that spreads the managed bots over successive ticks. Deferred work carries the session id and
// cycle generation it was scheduled under and does nothing once either has moved on. The placement
// and equipment stamps in a ManagedBotBinding record the pawn and settings of the last success,
// which lets a repeat layout skip what still holds. Equipping leads on to placing, while placing
// can run alone. A failed layout marks its binding pending, sets a retry time and asks for a
// refresh.
constexpr std::int64_t kLayoutRetryNs = 64'000'000;
constexpr std::uint32_t kSpawnSettleTicks = 4;
// Remembered in the binding's appliedMoveType once set, so a later placement on the same pawn can
// leave the move type alone.
constexpr std::uint8_t kWalkMoveType = 2;
// This text steers control as well as traces: LayoutManagedBot compares the reason with it and
// defers the layout on a match. The deferred run passes kSpawnSettledReason, which differs, so it
// goes through instead of deferring again.
constexpr std::string_view kPlayerSpawnReason = "player-spawn";
constexpr std::string_view kSpawnSettledReason = "player-spawn:settled";
constexpr std::string_view kAvailabilityScheduleFailedText =
    "Prefire Bot availability scheduling failed.";
constexpr std::string_view kNoUnassignedTargetText = "Prefire Bot cycle has no unassigned target.";
constexpr std::string_view kLayoutScheduleFailedText = "Prefire Bot layout scheduling failed.";
constexpr std::string_view kBatchScheduleFailedText = "Prefire Bot layout batch scheduling failed.";
constexpr std::string_view kBatchAllocationFailedText =
    "Prefire Bot layout batch allocation failed.";
constexpr std::string_view kLayoutAllocationFailedText = "Prefire Bot layout allocation failed.";
constexpr std::string_view kPlacementNoTargetText =
    "Prefire Bot placement has no current Bot or target.";
constexpr std::string_view kSetupNoPawnText = "Prefire Bot setup has no live Bot Pawn.";
constexpr std::string_view kWeaponNotInCatalogText =
    "Prefire Bot weapon is missing from the ammo catalog.";

// The team managed bots play on: CT against a training player on T, T against one on CT.
players::PlayerTeam BotTeamAgainst(std::uint8_t player_team) noexcept {
    // Any value other than T yields T, a spectator's included, so the callers test IsPlayingTeam
    // before they come here.
    return player_team == static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist)
               ? players::PlayerTeam::kCounterTerrorist
               : players::PlayerTeam::kTerrorist;
}

// Matches the class name exactly and returns a pointer to the table's own row, so nothing has to
// be freed. Null means no such row, which EquipManagedBot turns into a setup failure.
const training::WeaponCatalogRow* FindPrimaryRow(std::string_view weapon_class) noexcept {
    for (const training::WeaponCatalogRow& row : training::kPrimaryWeaponRows) {
        if (row.className == weapon_class) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Adoption ---------------------------------------------------------------------------------

void PreAimModule::ScheduleBotAvailability(players::PlayerIdentity bot,
                                           std::string_view reason) noexcept {
    // 1, 2.
    if (!state_.sessionActive || bindings_.players == nullptr || !IsUsableBotIdentity(bot)) {
        return;
    }
    // A bot already waiting is not queued twice. If it spawns and changes team within one tick, a
    // single check runs, under the reason that came first.
    for (const players::PlayerIdentity& pending : roster_.availabilityPending) {
        if (IsSameBot(pending, bot)) {
            return;
        }
    }
    // 3, 4.
    std::uint64_t id = 0;
    try {
        // The entry goes in before the task exists. From here on either RunBotAvailabilityCheck or
        // the failure branch below has to take it out again.
        roster_.availabilityPending.push_back(bot);
        // Session and generation are captured by value so the task can tell that it is stale. The
        // reason is copied into a string because the view may not outlive this call.
        id = scope_.TickTasks().ScheduleNextTick([this, bot, session = state_.sessionId,
                                                  generation = cycleGeneration_,
                                                  text = std::string(reason)] {
            RunBotAvailabilityCheck(bot, session, generation, text);
        });
    } catch (const std::bad_alloc&) {
        // An exception and a scheduler that returns 0 share one failure path from here.
        id = 0;
    }
    if (id == 0) {
        // Without this the leftover entry would make the duplicate test above drop later requests
        // for the same bot. If push_back itself threw, there is nothing to erase and the call does
        // no harm.
        std::erase_if(roster_.availabilityPending, [&bot](const players::PlayerIdentity& pending) {
            return pending.slot == bot.slot && pending.userId == bot.userId &&
                   pending.sessionId == bot.sessionId;
        });
        ReportBotSetupFailure(kAvailabilityScheduleFailedText);
    }
}

// Takes the pending entry out first and tests for staleness second. A task left over from an
// earlier session or cycle therefore still frees its entry, and a new request for the bot can be
// queued.
void PreAimModule::RunBotAvailabilityCheck(players::PlayerIdentity bot, std::uint64_t session_id,
                                           std::uint64_t cycle_generation,
                                           const std::string& reason) noexcept {
    const auto found =
        std::find_if(roster_.availabilityPending.begin(), roster_.availabilityPending.end(),
                     [&bot](const players::PlayerIdentity& pending) {
                         return pending.slot == bot.slot && pending.userId == bot.userId &&
                                pending.sessionId == bot.sessionId;
                     });
    if (found != roster_.availabilityPending.end()) {
        roster_.availabilityPending.erase(found);
    }
    // Both numbers must match: the session id catches a restarted session, and the generation
    // catches a new cycle within the same session.
    if (state_.sessionActive && state_.sessionId == session_id &&
        cycleGeneration_ == cycle_generation && !practiceCompleted_) {
        AdoptAvailableBot(bot, reason);
    }
}

// Proves in turn that the bot is a valid non-human player, that the training player is valid and
// on a playing team, and that the bot is on the opposite side. TakeAvailableBot is reached only
// when all of this holds, so it repeats none of these checks.
void PreAimModule::AdoptAvailableBot(players::PlayerIdentity bot,
                                     std::string_view reason) noexcept {
    // 1.
    players::PlayerService* players = bindings_.players;
    if (!state_.sessionActive || players == nullptr || !IsUsableBotIdentity(bot) ||
        SelectedPractice() == nullptr || targetSelection_.activeBotCount == 0 ||
        practiceCompleted_) {
        return;
    }
    // 2, 3.
    const std::int64_t started_at = os::SteadyNowNs();
    std::string error;
    const std::optional<players::PlayerRef> ref = players->ResolvePlayerObject(bot, error);
    TraceDuration("bot-availability-step", os::SteadyNowNs() - started_at, bot, kNoTarget,
                  "bot-lookup", false);
    void* pawn = nullptr;
    bool valid = false;
    // The human test matters because the steps that follow can change this player's team or remove
    // it from the server.
    if (!ref.has_value() ||
        !players->CheckPlayerValidity(players::IdentityOf(*ref), pawn, valid, error) || !valid ||
        players->IsHuman(*ref) || !trainingPlayer_.has_value()) {
        return;
    }
    // 4.
    players::PlayerIdentity stored = players::IdentityOf(*ref);
    const ManagedBotBinding* existing = FindManagedBot(stored);
    // A bot without a binding gets 0, which is also the index of the first target. The value here
    // serves the team correction and the traces; a new bot's real target is drawn later, in
    // TakeAvailableBot.
    const std::uint64_t target = existing != nullptr ? existing->targetIndex : 0;
    // 5.
    players::PlayerIdentity player = trainingPlayer_->identity;
    std::int64_t step_from = os::SteadyNowNs();
    const std::optional<players::PlayerRef> player_ref =
        players->ResolvePlayerObject(player, error);
    TraceDuration("bot-availability-step", os::SteadyNowNs() - step_from, player, target,
                  "player-lookup", false);
    std::uint8_t player_team = 0;
    // pawn and valid are reused from the bot's check and now describe the training player. The
    // playing-team test has to come before BotTeamAgainst, which would answer T for a spectator.
    if (!player_ref.has_value() ||
        !players->CheckPlayerValidity(players::IdentityOf(*player_ref), pawn, valid, error) ||
        !valid || !IsTrainingPlayer(*player_ref) ||
        !players->GetTeam(*player_ref, player_team, error) ||
        !players::IsPlayingTeam(player_team)) {
        return;
    }
    // 6.
    step_from = os::SteadyNowNs();
    // With the training player on T the bot is wanted on CT, and the other way round. A false
    // result ends this pass before the bot gets a binding or a target.
    const bool on_team = StartBotTeamCorrection(stored, BotTeamAgainst(player_team), target);
    TraceDuration("bot-availability-step", os::SteadyNowNs() - step_from, stored, target,
                  "ensure-team", false);
    if (!on_team) {
        return;
    }
    // 7 to 9.
    TakeAvailableBot(*ref, reason, started_at);
}

// Has three outcomes: a bot with a binding keeps its target, a new one gets a binding while the
// roster is below activeBotCount, and any further bot is removed. started_at comes from
// AdoptAvailableBot, so the closing trace covers the whole adoption.
void PreAimModule::TakeAvailableBot(const players::PlayerRef& bot, std::string_view reason,
                                    std::int64_t started_at) noexcept {
    // 7.
    players::PlayerIdentity stored = players::IdentityOf(bot);
    ManagedBotBinding* binding = FindManagedBot(stored);
    const bool created = binding == nullptr;
    if (binding != nullptr) {
        binding->bot = StoredBotIdentity(binding->bot);
    } else if (roster_.managedBots.size() < targetSelection_.activeBotCount) {
        // The target is drawn before the binding exists, so a failure between the two has to give
        // it back.
        const std::optional<std::uint64_t> target = botCycle_.Next();
        if (!target.has_value()) {
            ReportBotSetupFailure(kNoUnassignedTargetText);
            return;
        }
        try {
            // Growing the vector may move its elements, so pointers or references to other
            // bindings taken before this call must not be used after it.
            binding = &roster_.managedBots.emplace_back();
        } catch (const std::bad_alloc&) {
            // Returns the drawn target to the cycle; otherwise no bot would hold it and it could
            // not be handed out either.
            botCycle_.Return(*target);
            ReportBotSetupFailure({});
            return;
        }
        binding->bot = stored;
        binding->targetIndex = *target;
        TraceBotEvent("bot-managed", stored, *target, {}, reason);
    } else {
        RemoveExcessBot(stored, reason);
        RequestTrainingBotsRefresh(100);
        return;
    }
    // Copies are taken because the quota and layout calls below work by identity. LayoutManagedBot
    // looks the binding up again rather than relying on this pointer.
    players::PlayerIdentity laid = binding->bot;
    const std::uint64_t target = binding->targetIndex;
    // 8.
    const std::uint64_t wanted = targetSelection_.activeBotCount;
    // With 5 wanted, the bot that raises the roster from 4 to 5 ends provisioning and has the
    // quota sync scheduled. A bot that was already managed syncs the quota directly.
    if (roster_.managedBots.size() >= wanted) {
        roster_.provisioningPending = false;
        if (created) {
            ScheduleTrainingBotQuotaSync(wanted, "availability-complete");
        } else {
            SyncBotQuota(wanted, "availability-complete");
        }
    }
    // 9.
    const std::int64_t layout_from = os::SteadyNowNs();
    // A reason of "player-spawn" only schedules the layout here, so the step duration traced below
    // then covers the scheduling and not the setup.
    LayoutManagedBot(laid, reason);
    const std::int64_t done = os::SteadyNowNs();
    TraceDuration("bot-availability-step", done - layout_from, laid, target, "layout", false);
    // The last argument is true for the total of an operation and false for the single steps
    // within it.
    TraceDuration("bot-availability", done - started_at, laid, target, reason, true);
}

// ---- Layout -----------------------------------------------------------------------------------

void PreAimModule::EnsureTrainingBotsReady(std::string_view reason) noexcept {
    // 1.
    players::PlayerService* players = bindings_.players;
    const std::uint64_t wanted = targetSelection_.activeBotCount;
    if (!state_.sessionActive || players == nullptr || practiceCompleted_ || wanted == 0) {
        return;
    }
    // 2.
    if (roster_.managedBots.size() == wanted) {
        LayoutManagedBots(reason);
        return;
    }
    // 3. More bindings than wanted make the count wrap: the request then finds it reached.
    if (!trainingPlayer_.has_value()) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(trainingPlayer_->identity, error);
    std::uint8_t team = 0;
    if (!player.has_value() || !players->GetTeam(*player, team, error)) {
        return;
    }
    // For a player on T or CT this agrees with BotTeamAgainst. No playing-team test comes before
    // it, and any value other than CT gives CT.
    const players::PlayerTeam bot_team =
        team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist)
            ? players::PlayerTeam::kTerrorist
            : players::PlayerTeam::kCounterTerrorist;
    // With 5 wanted and 3 managed, 2 are requested.
    RequestMissingTrainingBots(bot_team, wanted - roster_.managedBots.size(), reason);
}

// Copies the bots' identities, works out the team they belong on once for the whole batch, and
// queues one RunLayoutBatchStep per bot. Nothing is laid out within this call.
void PreAimModule::LayoutManagedBots(std::string_view reason) noexcept {
    // 1.
    players::PlayerService* players = bindings_.players;
    if (!state_.sessionActive || players == nullptr || practiceCompleted_ ||
        targetSelection_.activeBotCount == 0 || roster_.managedBots.empty()) {
        return;
    }
    // 2.
    std::vector<players::PlayerIdentity> bots;
    try {
        // Caps the batch at the wanted number, so with 5 wanted and 6 bound only the first 5
        // bindings are laid out.
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(targetSelection_.activeBotCount, roster_.managedBots.size()));
        bots.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Identities are kept instead of pointers because the steps run on later ticks, when
            // managedBots may have grown or shrunk. Each step finds its binding again by identity.
            bots.push_back(roster_.managedBots[i].bot);
        }
    } catch (const std::bad_alloc&) {
        ReportBotSetupFailure(kLayoutAllocationFailedText);
        return;
    }
    // 3.
    if (!trainingPlayer_.has_value()) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(trainingPlayer_->identity, error);
    std::uint8_t team = 0;
    if (!player.has_value() || !players->GetTeam(*player, team, error) ||
        !players::IsPlayingTeam(team)) {
        return;
    }
    // 4.
    const std::uint64_t batch = ++layoutGeneration_;
    // 5, 6.
    for (std::size_t k = 0; k < bots.size(); ++k) {
        std::uint64_t id = 0;
        // Assumes that the scheduler refused; the catch below swaps in the allocation text, so the
        // report tells the two causes apart.
        std::string_view failure = kBatchScheduleFailedText;
        try {
            PreAimLayoutBatchStep step{
                .bot = bots[k],
                .team = BotTeamAgainst(team),
                .player = trainingPlayer_->identity,
                .sessionId = state_.sessionId,
                .cycleGeneration = cycleGeneration_,
                .batch = batch,
                .reason = std::string(reason),
                .last = k + 1 == bots.size(),
            };
            id = scope_.TickTasks().ScheduleAfterTicksQueued(
                static_cast<std::uint32_t>(k + 1),
                [this, step = std::move(step)] { RunLayoutBatchStep(step); });
        } catch (const std::bad_alloc&) {
            failure = kBatchAllocationFailedText;
        }
        if (id == 0) {
            // Raising the generation again makes the steps already queued for this batch drop out
            // when they run. The refresh then starts over with a whole batch instead of finishing
            // half of one.
            ++layoutGeneration_;
            ReportBotSetupFailure(failure);
            RequestTrainingBotsRefresh(64);
            return;
        }
    }
}

// Runs one bot's share of a batch. A step whose session, cycle, batch or training player has
// changed since it was queued returns silently, as does one that meets a pending restart after the
// player's death.
void PreAimModule::RunLayoutBatchStep(const PreAimLayoutBatchStep& step) noexcept {
    // 1.
    if (!state_.sessionActive || state_.sessionId != step.sessionId ||
        cycleGeneration_ != step.cycleGeneration || practiceCompleted_ ||
        playerDeathRestartPending_ || layoutGeneration_ != step.batch ||
        !trainingPlayer_.has_value() || trainingPlayer_->identity.slot != step.player.slot ||
        trainingPlayer_->identity.sessionId != step.player.sessionId) {
        return;
    }
    // 2, 3.
    const ManagedBotBinding* binding = FindManagedBot(step.bot);
    std::string error;
    if (binding == nullptr || bindings_.players == nullptr ||
        !bindings_.players->ResolvePlayerObject(step.bot, error).has_value()) {
        // A bot that has gone costs only its own step: the remaining steps of the batch still run,
        // and the refresh deals with the gap.
        RequestTrainingBotsRefresh(64);
    } else if (StartBotTeamCorrection(step.bot, step.team, binding->targetIndex)) {
        // Reached only when the team correction returns true. After false the bot is not laid out
        // by this step.
        LayoutManagedBot(step.bot, step.reason);
    }
    // 4.
    if (step.last && layoutGeneration_ == step.batch) {
        // The HUD is refreshed once per batch, whether or not the last bot could be laid out. The
        // generation is compared again because the calls above may have started a newer batch,
        // whose own last step then does this.
        EnsureCycleHudRefresh();
    }
}

// Brings one managed bot to its target, armed. It defers a fresh spawn, postpones a bot that is
// not alive and valid, leaves a bot alone whose stamps are both current, and otherwise resets it
// and sets it up. A bot without a binding is ignored.
void PreAimModule::LayoutManagedBot(players::PlayerIdentity bot, std::string_view reason) noexcept {
    // 1.
    players::PlayerService* players = bindings_.players;
    if (!state_.sessionActive || players == nullptr || !IsUsableBotIdentity(bot)) {
        return;
    }
    ManagedBotBinding* binding = FindManagedBot(bot);
    if (binding == nullptr) {
        return;
    }
    // The event line reads the user id afresh into a copy: the binding keeps -1.
    const auto trace = [this, binding, reason](std::string_view event, std::string_view error) {
        players::PlayerIdentity traced = binding->bot;
        TraceBotEvent(event, traced, binding->targetIndex, error, reason);
    };
    // 2. A pawn that just spawned settles first.
    if (reason == kPlayerSpawnReason) {
        std::uint64_t id = 0;
        try {
            // The spawn count is captured along with session and generation. If it was 3 here and
            // is 4 when the task runs, the bot has spawned again in the meantime and this task
            // leaves the layout to the newer spawn.
            id = scope_.TickTasks().ScheduleAfterTicksQueued(
                kSpawnSettleTicks, [this, settled = binding->bot, session = state_.sessionId,
                                    generation = cycleGeneration_, spawns = binding->spawnCount] {
                    const ManagedBotBinding* now = FindManagedBot(settled);
                    if (IsCycleTaskCurrent(session, generation) && now != nullptr &&
                        now->spawnCount == spawns) {
                        LayoutManagedBot(settled, kSpawnSettledReason);
                    }
                });
        } catch (const std::bad_alloc&) {
            id = 0;
        }
        if (id != 0) {
            trace("bot-layout-scheduled", {});
        } else {
            ReportBotSetupFailure(kLayoutScheduleFailedText);
            RequestTrainingBotsRefresh(64);
        }
        return;
    }
    // 3.
    std::string error;
    const std::optional<players::PlayerRef> ref = players->ResolvePlayerObject(binding->bot, error);
    bool ready = false;
    if (ref.has_value() && !players->IsHuman(*ref)) {
        void* pawn = nullptr;
        bool valid = false;
        bool alive = false;
        // All three must hold: the check itself succeeds, it reports the player valid, and the
        // pawn is alive. A failed call counts as not ready.
        ready = players->CheckPlayerValidity(players::IdentityOf(*ref), pawn, valid, error) &&
                valid && players->IsAlive(*ref, alive, error) && alive;
    }
    if (!ready) {
        // 6.
        binding->layoutPending = true;
        // The hold is 64 ms on the steady clock. Marks and stamps are not touched on this branch;
        // only the pending flag and the retry time change.
        binding->notBefore = os::SteadyNowNs() + kLayoutRetryNs;
        trace("bot-layout-recovery", error);
        RequestTrainingBotsRefresh(64);
        return;
    }
    // 4.
    const bool equipment_current = IsEquipmentCurrent(*binding, *ref);
    // Equipment was tested on its own line because its result is needed again below, to choose
    // between placing alone and equipping first.
    if (equipment_current && IsPlacementCurrent(*binding, *ref)) {
        binding->layoutPending = false;
        trace("bot-layout-current", {});
        return;
    }
    // 5.
    ResetManagedBot(*binding);
    binding->layoutPending = false;
    // Replaces the hold that ResetManagedBot has just set, so a setup that goes through leaves no
    // waiting time behind.
    binding->notBefore = 0;
    // EquipManagedBot ends by calling PlaceManagedBot, so both branches finish with a placed bot.
    // Placing alone keeps the weapon the bot already has.
    const bool set_up = equipment_current ? PlaceManagedBot(*ref, *binding, error)
                                          : EquipManagedBot(*ref, *binding, error);
    binding->setupParked = false;
    if (set_up) {
        binding->notBefore = 0;
        // Read before and after the recount, so the publisher hears of a change in the engaged
        // state and not of every bot laid out.
        const bool engaged = GetTrainingPlayerStatus().engaged;
        RecountBotsInPlace();
        if (GetTrainingPlayerStatus().engaged != engaged) {
            NotifyPublisherActivity();
        }
        trace("bot-setup-applied", {});
        return;
    }
    // The binding stays in the roster with its target, so the retry works on the same pair of bot
    // and target.
    binding->layoutPending = true;
    binding->notBefore = os::SteadyNowNs() + kLayoutRetryNs;
    ReportBotSetupFailure(error);
    trace("bot-setup-failed", error);
    RequestTrainingBotsRefresh(64);
}

// Strips label, glow, placement and pending respawn before a new setup, so that a setup that then
// fails does not leave marks from the previous one. LayoutManagedBot overwrites the hold set at
// the end.
void PreAimModule::ResetManagedBot(ManagedBotBinding& binding) noexcept {
    sceneEntities_.RemoveBotDebugLabel(binding.debugLabel);
    RemoveBotGlow(binding);
    binding.setupParked = false;
    binding.ClearPlacement();
    CancelBotRespawn(binding);
    binding.notBefore = os::SteadyNowNs() + kLayoutRetryNs;
}

// Counts afresh from the stamps instead of adding one per layout, so laying the same bot out twice
// cannot count it twice. It makes no entity lookups: a pawn that has since gone still counts until
// its stamp is cleared or outdated.
void PreAimModule::RecountBotsInPlace() noexcept {
    std::uint64_t in_place = 0;
    for (const ManagedBotBinding& binding : roster_.managedBots) {
        const BotPlacementStamp& placed = binding.placement;
        const BotEquipmentStamp& equipped = binding.equipment;
        // Both stamps are needed, and the placement must be from this session and cycle. With 5
        // bots of which one is armed but not placed, the result is 4.
        if (placed.pawn != -1 && equipped.pawn != -1 && placed.sessionId == state_.sessionId &&
            placed.cycleGeneration == cycleGeneration_ &&
            placed.targetIndex == binding.targetIndex && equipped.botWeapon == botWeapon_ &&
            equipped.botAiDifficulty == botAiDifficulty_) {
            ++in_place;
        }
    }
    state_.botsInPlace = in_place;
}

// True when the bot's current pawn is the very one that was placed, for this session, this cycle
// and this target. Any lookup that fails counts as not current, which leads to a new setup rather
// than a skipped one.
bool PreAimModule::IsPlacementCurrent(const ManagedBotBinding& binding,
                                      const players::PlayerRef& bot) const noexcept {
    players::PlayerService* players = bindings_.players;
    if (players == nullptr) {
        return false;
    }
    std::string error;
    players::PlayerEntities entities;
    if (!players->ResolvePlayerEntities(players::IdentityOf(bot), players::PlayerEntityMode::kPawn,
                                        entities, error) ||
        !players->LookupEntity(entities.pawnHandle)) {
        return false;
    }
    const BotPlacementStamp& placed = binding.placement;
    // The test against -1 comes first so that an empty stamp cannot match. A bot that respawned
    // with another pawn handle fails the comparison and is placed again.
    return placed.pawn != -1 && players->LookupEntity(placed.pawn) &&
           placed.pawn == entities.pawnHandle && placed.sessionId == state_.sessionId &&
           placed.cycleGeneration == cycleGeneration_ && placed.targetIndex == binding.targetIndex;
}

// Unlike the placement test this ignores session and cycle: a bot that keeps its pawn into a new
// cycle keeps its weapon and only needs placing. The pawn is read from the controller's player
// pawn field, not through the kPawn mode used for placement.
bool PreAimModule::IsEquipmentCurrent(const ManagedBotBinding& binding,
                                      const players::PlayerRef& bot) const noexcept {
    players::PlayerService* players = bindings_.players;
    if (players == nullptr) {
        return false;
    }
    std::string error;
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    std::int32_t player_pawn = -1;
    void* player_pawn_entity = nullptr;
    if (!players->ResolvePlayerObject(players::IdentityOf(bot), error).has_value() ||
        !players->ResolveController(players::IdentityOf(bot), controller_handle, controller,
                                    error) ||
        !players->ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                           "Prefire Bot PlayerPawn", player_pawn,
                                           player_pawn_entity, error) ||
        !players->LookupEntity(player_pawn)) {
        return false;
    }
    const BotEquipmentStamp& equipped = binding.equipment;
    // botWeapon_ is the setting, not the weapon drawn from it. Under a random setting the bot
    // keeps what it drew until its pawn or one of the two settings changes.
    return equipped.pawn != -1 && players->LookupEntity(equipped.pawn) &&
           equipped.pawn == player_pawn && equipped.botWeapon == botWeapon_ &&
           equipped.botAiDifficulty == botAiDifficulty_;
}

// ---- Placement and equipment --------------------------------------------------------------------

namespace {

// The first pair of names reports the whole operation and the second pair its single steps, with
// success before failure in both.
constexpr PreAimModule::BotSetupNames kPlacementNames{
    "bot-placement", "bot-placement-failed", "bot-placement-step", "bot-placement-step-failed"};
constexpr PreAimModule::BotSetupNames kEquipmentNames{
    "bot-equipment", "bot-equipment-failed", "bot-equipment-step", "bot-equipment-step-failed"};

}  // namespace

// Runs one provisioning operation, traces each step as the timer reports it, and then traces the
// total. It returns only success or failure; the error text reaches the caller through the string
// its lambda captures.
template <class Operation>
bool PreAimModule::RunBotSetupOperation(const players::PlayerIdentity& bot, std::uint64_t target,
                                        const BotSetupNames& names,
                                        Operation&& operation) noexcept {
    BotSetupStepTrace trace{this, bot, target, names.step, names.stepFailed};
    // The callback captures nothing and gets its data back through the context pointer. That
    // pointer refers to a local, so the operation must not keep the timer beyond its return.
    const training::TrainingBotStepTimer timer{
        &trace, [](void* context, training::TrainingBotOperationKind kind, std::int64_t duration_ns,
                   bool ok) {
            auto* step = static_cast<BotSetupStepTrace*>(context);
            step->module->TraceDuration(ok ? step->passed : step->failed, duration_ns, step->bot,
                                        step->target, training::TrainingBotOperationKindName(kind),
                                        false);
        }};
    const std::int64_t from = os::SteadyNowNs();
    const training::TrainingBotOperationResult result = operation(timer);
    const std::int64_t duration = os::SteadyNowNs() - from;
    players::PlayerIdentity traced = bot;
    if (!result.ok) {
        // On failure the trace names the kind of step the operation reports as failed; on success
        // it says "complete".
        TraceDuration(names.failed, duration, traced, target,
                      training::TrainingBotOperationKindName(result.kind), true);
        return false;
    }
    TraceDuration(names.done, duration, traced, target, "complete", true);
    return true;
}

// Sets the model, then moves the bot to its pose, and writes the stamp only after that succeeded.
// A failure on the way therefore leaves no new stamp, and the next layout does not take the bot
// for placed.
bool PreAimModule::PlaceManagedBot(const players::PlayerRef& bot, ManagedBotBinding& binding,
                                   std::string& error) noexcept {
    // 1, 2.
    error.clear();
    players::PlayerService* players = bindings_.players;
    const content::PreAimPractice* practice = SelectedPractice();
    bool alive = false;
    std::int32_t pawn = -1;
    // The index test protects the access to targets below: with 12 targets, 0 to 11 pass. The null
    // tests come before the calls that depend on them.
    if (players == nullptr || players->IsHuman(bot) || practice == nullptr ||
        binding.targetIndex >= practice->targets.size() || !players->IsAlive(bot, alive, error) ||
        !alive || !players->GetPawnHandle(bot, pawn, error)) {
        runtime::AssignErrorView(error, kPlacementNoTargetText);
        return false;
    }
    const content::PrefirePose& pose =
        practice->targets[static_cast<std::size_t>(binding.targetIndex)];
    // 3, 4.
    std::uint8_t team = 0;
    if (!players->GetTeam(bot, team, error)) {
        return false;
    }
    training::TrainingTeam model_team =
        team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist)
            ? training::TrainingTeam::kCT
            : training::TrainingTeam::kT;
    // A model team named by the practice wins over the bot's real team. It changes only the look,
    // not the team the bot plays on.
    if (practice->has_bot_model) {
        model_team = practice->bot_model_team;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    if (!players->SetPlayerModel(identity, training::TrainingBotModelForTeam(model_team), error)) {
        return false;
    }
    // 5.
    const bool move_type_applied =
        binding.movementPawn != -1 && players->LookupEntity(binding.movementPawn) &&
        binding.movementPawn == pawn && binding.appliedMoveType == kWalkMoveType;
    // The move type is left out only if this same live pawn already received it; a new pawn gets
    // it again. Crouch is applied at each placement, so a standing pose is passed on as well as a
    // crouching one.
    training::TrainingBotPlacement placement;
    placement.position = {pose.x, pose.y, pose.z};
    // Only the yaw comes from the pose; the other two angles are set to zero.
    placement.angles = {0.0F, pose.yaw, 0.0F};
    placement.crouching = pose.crouching;
    placement.applyCrouch = true;
    placement.applyMoveType = !move_type_applied;
    placement.moveType = kWalkMoveType;
    placement.teleportWithAngles = true;
    // 6 to 8.
    if (!RunBotSetupOperation(identity, binding.targetIndex, kPlacementNames, [&](auto& timer) {
            return botProvisioning_.PlaceBot(identity, placement, error, timer);
        })) {
        return false;
    }
    // These are the fields IsPlacementCurrent compares, so a field added to one has to be added to
    // the other.
    binding.placement = BotPlacementStamp{
        .pawn = pawn,
        .sessionId = state_.sessionId,
        .cycleGeneration = cycleGeneration_,
        .targetIndex = binding.targetIndex,
    };
    binding.movementPawn = pawn;
    if (placement.applyMoveType) {
        binding.appliedMoveType = kWalkMoveType;
    }
    binding.appliedCrouching = pose.crouching;
    // The results of label and glow are not looked at: a bot without its marks still counts as
    // placed.
    CreateBotDebugLabel(bot, binding, pose);
    ApplyBotGlow(bot, binding, "placement-complete");
    return true;
}

// Arms the bot, stamps the equipment, then places it, and returns the result of the placement. If
// only the placing fails, the stamp can still hold on the retry, which then places the bot without
// arming it again.
bool PreAimModule::EquipManagedBot(const players::PlayerRef& bot, ManagedBotBinding& binding,
                                   std::string& error) noexcept {
    // 1.
    error.clear();
    players::PlayerService* players = bindings_.players;
    players::PlayerEntities entities;
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    if (players == nullptr || players->IsHuman(bot) ||
        !players->ResolvePlayerEntities(identity, players::PlayerEntityMode::kPlayerPawn, entities,
                                        error)) {
        runtime::AssignErrorView(error, kSetupNoPawnText);
        return false;
    }
    // 2. A random row is drawn anew at every equipment.
    const PreAimBotWeapon* weapon = PreAimBotWeaponTable::Row(botWeapon_);
    if (weapon == nullptr) {
        weapon = &PreAimBotWeaponTable::kRows[static_cast<std::size_t>(training::UniformIndex(
            DrawEngine(), static_cast<std::uint64_t>(PreAimBotWeaponTable::kRowCount)))];
    }
    // Clip and reserve come from the catalog row of the same class. A class without a row fails
    // here, before anything on the pawn has been changed.
    const training::WeaponCatalogRow* ammo = FindPrimaryRow(weapon->weaponClass);
    if (ammo == nullptr) {
        runtime::AssignErrorView(error, kWeaponNotInCatalogText);
        return false;
    }
    // 3. Weapons are stripped only from the pawn this module armed before.
    training::TrainingBotEquipment equipment;
    equipment.removeWeapons = binding.equipment.pawn != -1 &&
                              players->LookupEntity(binding.equipment.pawn) &&
                              binding.equipment.pawn == entities.playerPawnHandle;
    equipment.weaponClass = ammo->className;
    equipment.clip = ammo->clip;
    equipment.reserve = ammo->reserve;
    // 4 to 6.
    if (!RunBotSetupOperation(identity, binding.targetIndex, kEquipmentNames, [&](auto& timer) {
            return botProvisioning_.EquipBot(identity, equipment, error, timer);
        })) {
        return false;
    }
    // Written before the placement below so that it records the arming alone. It holds the player
    // pawn handle, the one IsEquipmentCurrent reads back.
    binding.equipment = BotEquipmentStamp{
        .pawn = entities.playerPawnHandle,
        .botWeapon = botWeapon_,
        .botAiDifficulty = botAiDifficulty_,
    };
    return PlaceManagedBot(bot, binding, error);
}

}  // namespace vorelix::preaim
