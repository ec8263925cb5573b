// PreAimModule: the targets of a practice run and the managed bots carried into it, the bot
// clean-ups, the bot event line, the bot quota and the Bot AI tree.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/drills/bot_quota_sync.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::preaim {
namespace {

// Builds the bot side of a practice run: the target selection, the cycle that hands targets out,
// and the roster of managed bots. PlanBotCycle clears the state of the previous plan, settles a
// selection and then gives old bots that are still seated new targets; later steps read what
// earlier ones stored in the shared members. CleanupAllBots drops that state, while
// PreserveBotsOnCompletion keeps the managed bots. cycleGeneration_ marks each plan, so a quota
// sync scheduled under an earlier one can tell that it is out of date. Failures reach the caller's
// error, state_.lastError or the bot event line.
constexpr std::string_view kNoActivePracticeText = "Prefire Bot setup has no active practice.";
constexpr std::string_view kBotSetupFailedText = "Prefire Bot setup failed.";
constexpr std::string_view kQuotaGuardNoEngineText =
    "Prefire Bot quota guard has no EngineService.";
constexpr std::string_view kEnvironmentUnavailableText =
    "Prefire training environment service is unavailable.";
constexpr std::string_view kAiProfileUnavailableText =
    "Prefire Bot AI profile service is unavailable.";
constexpr std::string_view kAiDifficultyRangeText =
    "Prefire Bot AI difficulty is outside the supported range.";
// PlanBotCycle multiplies the cycle generation by this before mixing it into the seed. The
// constant is odd, so different 64-bit generations give different products even when the product
// wraps.
constexpr std::uint64_t kPlanSeedMultiplier = 0x9E3779B97F4A7C15ULL;

// The position in the array is the difficulty: 0 picks the easy tree, 3 the expert one. BotAiTree
// takes its upper limit from the array size, so reordering entries changes what a stored
// difficulty means.
constexpr std::array<std::string_view, 4> kBotAiTrees = {
    "scripts/ai/_v/20/preaim/trees/preaim_easy.kv3",
    "scripts/ai/_v/20/preaim/trees/preaim_normal.kv3",
    "scripts/ai/_v/20/preaim/trees/preaim_hard.kv3",
    "scripts/ai/_v/20/preaim/trees/preaim_expert.kv3",
};

// Event names that print even without an error text.
bool IsWarningEvent(std::string_view event) noexcept {
    // The words match anywhere in the name, so "bot-quota-sync-failed" counts through its ending.
    // A new event name that contains one of them will print even without an error text.
    for (const std::string_view word : {"failed", "timeout", "degraded", "unavailable", "stale"}) {
        if (event.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The range is tested on the signed value before the cast, so -1 cannot turn into a huge index.
// Both -1 and 4 give an empty view, which ApplyBotAiProfile reads as out of range.
std::string_view PreAimModule::BotAiTree(std::int64_t difficulty) noexcept {
    if (difficulty < 0 || difficulty >= static_cast<std::int64_t>(kBotAiTrees.size())) {
        return {};
    }
    return kBotAiTrees[static_cast<std::size_t>(difficulty)];
}

void PreAimModule::ClearBotMarks() noexcept {
    RemoveAllBotDebugLabels();
    ClearAllBotGlows();
}

// A task id of 0 means that nothing is scheduled. The generation moves only while a respawn is
// pending, so calling this twice in a row changes nothing the second time.
void PreAimModule::CancelBotRespawn(ManagedBotBinding& binding) noexcept {
    if (binding.respawnTaskId != 0) {
        scope_.TickTasks().Cancel(binding.respawnTaskId);
        binding.respawnTaskId = 0;
    }
    if (binding.respawnPending) {
        ++binding.respawnGeneration;
    }
    binding.respawnPending = false;
}

// On success roster_.managedBots holds only the bots carried over, possibly none; the caller can
// compare its size with activeBotCount to see how many are still wanted. On failure it returns
// false after the old plan has already been cleared, so the previous state is not restored.
bool PreAimModule::PlanBotCycle(const training::StartTrainingPayload& payload, std::uint64_t seed,
                                std::string& error, bool reuse_bots, bool keep_selection) {
    // 1.
    error.clear();
    // The old selection has to be set aside here, because the reset further down clears
    // targetSelection_ in every case.
    PreAimTargetSelection kept;
    if (keep_selection) {
        kept = std::move(targetSelection_);
        targetSelection_.Clear();
    }
    // 2 to 4.
    ++layoutGeneration_;
    ClearBotMarks();
    // This must run while the roster still holds the bindings. Each one owns the id of its respawn
    // task, and a task left running would outlast the plan it was made for.
    for (ManagedBotBinding& binding : roster_.managedBots) {
        CancelBotRespawn(binding);
    }
    // 5.
    std::vector<ManagedBotBinding> old_bots = std::move(roster_.managedBots);
    roster_.managedBots.clear();
    // 6.
    targetSelection_.Clear();
    botCycle_.Clear();
    roster_.removedBots.clear();
    roster_.availabilityPending.clear();
    roster_.teamCorrections.clear();
    // 7.
    roster_.refreshScheduled = false;
    roster_.provisioningPending = false;
    // A new plan replaces a restart that was waiting after the player's death. If the flag stayed
    // up, UnbindTrainingPlayer would later schedule one more restart.
    playerDeathRestartPending_ = false;
    practiceCompleted_ = false;
    roster_.provisioningDeadline = 0;
    state_.botsInPlace = 0;
    state_.lastError.clear();
    // A payload without a weapon keeps the one chosen earlier. The weapon in force is then written
    // back to payload_, so the stored payload names it even when the request did not.
    if (payload.botWeapon.has_value()) {
        botWeapon_ = *payload.botWeapon;
    }
    payload_.botWeapon = botWeapon_;
    // 8.
    const content::PreAimPractice* practice = SelectedPractice();
    if (practice == nullptr) {
        runtime::AssignErrorView(error, kNoActivePracticeText);
        return false;
    }
    // 9.
    ++cycleGeneration_;
    // Mixing in the generation lets the same seed give a new plan seed for each cycle. With seed
    // 0, generation 1 gives the multiplier itself, and generation 2 gives 0x3C6EF372FE94F82A, the
    // doubled value with its top carry dropped.
    const std::uint64_t plan_seed = seed ^ (cycleGeneration_ * kPlanSeedMultiplier);
    // 10.
    if (keep_selection && !kept.targets.empty()) {
        // A kept selection is used as it was, without a new draw, so plan_seed has no effect on
        // it. A kept selection without targets falls through to the draw below.
        targetSelection_ = std::move(kept);
    } else {
        // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295
        // bots.
        const auto bot_count =
            static_cast<std::uint32_t>(practice->bot_count < 0 ? 0 : practice->bot_count);
        const auto mode = static_cast<std::uint64_t>(payload.trainingMode.value_or(0));
        // Validate fills targetSelection_ from the practice's target count, bot count and spawn
        // ratio. The sampler is handed over only for an editor preview; otherwise that argument is
        // null.
        if (!PreAimBotCycleSettings::Validate(
                practice->targets.size(), bot_count, practice->spawn_ratio, mode, plan_seed,
                targetSelection_, error, payload.editorPreview ? &targetSampler_ : nullptr,
                DrawEngine())) {
            return false;
        }
    }
    // 11.
    if (!botCycle_.Reset(targetSelection_.targets, error)) {
        // Without a working cycle the targets could not be handed out, so the selection is emptied
        // too.
        targetSelection_.Clear();
        return false;
    }
    // 12.
    roster_.managedBots.reserve(static_cast<std::size_t>(targetSelection_.activeBotCount));
    // 13, 14.
    const bool carry = targetSelection_.activeBotCount > 0 && reuse_bots;
    // This is the case of a plan that wants no bots while old ones exist and reuse is asked for:
    // those still seated are removed one by one below. It excludes carry, which needs a count
    // above 0.
    const bool remove_all = targetSelection_.activeBotCount == 0 && reuse_bots && !old_bots.empty();
    // Leaving here also means that the player service is not needed, so a plan without reuse
    // succeeds even when that service is null.
    if (!carry && !remove_all) {
        return true;  // 15: the old list goes here
    }
    std::vector<players::PlayerRef> listed;
    // A null service leaves error empty, because the call is skipped; the general text then stands
    // in for it.
    if (bindings_.players == nullptr || !bindings_.players->ListPlayers(listed, error)) {
        if (error.empty()) {
            runtime::AssignErrorView(error, kBotSetupFailedText);
        }
        targetSelection_.Clear();
        return false;
    }
    const PlayerSlotIndex by_slot = IndexPlayersBySlot(listed);
    std::uint64_t reused = 0;
    for (ManagedBotBinding& binding : old_bots) {
        const players::PlayerIdentity& bot = binding.bot;
        // The slot test has to come before the slot is used as an index into by_slot. A session id
        // of 0 identifies no seated bot.
        if (!players::IsPlayerSlot(bot.slot) || bot.sessionId == 0) {
            continue;
        }
        const std::optional<players::PlayerRef>& seated =
            by_slot[static_cast<std::size_t>(bot.slot)];
        // A slot can have a new occupant since the last plan. A binding for slot 5, session 40 is
        // dropped if slot 5 now holds session 41, and nobody is removed, since the occupant is not
        // the bot the binding meant.
        if (!seated.has_value() || seated->sessionId != bot.sessionId ||
            bindings_.players->IsHuman(*seated)) {
            continue;
        }
        if (remove_all) {
            RemoveExcessBot(binding.bot, "route-zero-desired");
            continue;
        }
        // Old bots are taken in roster order. With five still seated and an activeBotCount of 3,
        // the first three are carried and the last two removed.
        if (reused >= targetSelection_.activeBotCount) {
            RemoveExcessBot(binding.bot, "route-reuse-excess");
            continue;
        }
        // Next moves the cycle on, so it is called only for a bot that has passed the checks
        // above; otherwise a skipped bot would use up a target.
        const std::optional<std::uint64_t> target = botCycle_.Next();
        if (!target.has_value()) {
            RemoveExcessBot(binding.bot, "route-reuse-unassigned");
            continue;
        }
        // The old placement belongs to the old target, so it is cleared along with the parking and
        // layout flags and the wait time. The bot then starts on its new target as if not yet
        // placed.
        binding.targetIndex = *target;
        binding.ClearPlacement();
        binding.setupParked = false;
        binding.layoutPending = false;
        binding.notBefore = 0;
        CancelBotRespawn(binding);
        // The binding is moved out of old_bots, so neither it nor the bot reference may be read
        // after this line.
        roster_.managedBots.push_back(std::move(binding));
        ++reused;
    }
    // 15. Bindings not carried over release their labels as the old list goes.
    return true;
}

// Without kick_all the bots are only forgotten: the roster, selection and cycle are emptied, but
// no kick or quota change is made. The kick also needs a player service and the game thread; if
// either is missing, the rest of the clean-up still runs.
void PreAimModule::CleanupAllBots(bool kick_all) noexcept {
    // 1, 2.
    ++layoutGeneration_;
    ClearBotMarks();
    // 3.
    roster_.refreshScheduled = false;
    roster_.provisioningPending = false;
    roster_.provisioningDeadline = 0;
    // 4.
    if (kick_all && bindings_.players != nullptr && OnGameThread()) {
        std::string error;
        const bool kicked = botProvisioning_.KickAllBots(error).ok;
        if (!kicked) {
            // A failed kick is recorded but does not stop the clean-up, so the roster is emptied
            // either way.
            runtime::AssignErrorView(state_.lastError, error);
        }
        players::PlayerIdentity none;
        TraceBotEvent(kicked ? "bot-cleanup-all-applied" : "bot-cleanup-all-failed", none, 0, error,
                      {});
        // The quota is set to 0 after the kick, whether or not the kick succeeded.
        SyncBotQuota(0, "bot-cleanup-all");
    }
    // 5.
    for (ManagedBotBinding& binding : roster_.managedBots) {
        // The tasks are cancelled before the list is cleared, because the bindings hold the only
        // task ids this method can reach.
        CancelBotRespawn(binding);
    }
    roster_.managedBots.clear();
    // 6.
    roster_.removedBots.clear();
    roster_.availabilityPending.clear();
    roster_.teamCorrections.clear();
    targetSelection_.Clear();
    botCycle_.Clear();
    state_.botsInPlace = 0;
}

// Unlike CleanupAllBots, this leaves roster_.managedBots, the selection and the cycle in place.
// Only per-bot progress is reset, so a later PlanBotCycle with reuse can still carry these bots
// over.
void PreAimModule::PreserveBotsOnCompletion() noexcept {
    // 1.
    ClearAllBotGlows();
    // 2.
    for (ManagedBotBinding& binding : roster_.managedBots) {
        // The remembered pawn, move type and crouch state are forgotten, so nothing applied during
        // the finished run still counts as applied.
        binding.movementPawn = -1;
        binding.appliedMoveType.reset();
        binding.appliedCrouching.reset();
        binding.setupParked = false;
        binding.layoutPending = false;
        binding.notBefore = 0;
        binding.ClearPlacement();
        CancelBotRespawn(binding);
    }
    // 3, 4.
    roster_.removedBots.clear();
    roster_.availabilityPending.clear();
    roster_.teamCorrections.clear();
    state_.botsInPlace = 0;
    // 5.
    players::PlayerIdentity none;
    TraceBotEvent("bot-complete-preserved", none, roster_.managedBots.size(), {},
                  state_.autoPractice ? "auto-practice" : "manual-practice");
}

void PreAimModule::ReportBotSetupFailure(std::string_view text) noexcept {
    ++state_.botSetupFailures;
    // The marker and lastError share one message, so an empty text still leaves a readable reason
    // in both.
    const std::string_view message = text.empty() ? kBotSetupFailedText : text;
    players::PlayerIdentity none;
    TraceMarker("bot-setup-failure", none, kNoTarget, message);
    runtime::AssignErrorView(state_.lastError, message);
}

// An event without an error prints only if its name holds a warning word:
// "bot-cleanup-all-applied" stays silent, "bot-cleanup-all-failed" prints. The identity is passed
// by reference and refreshed in place, so the caller's copy may change when a line is due.
void PreAimModule::TraceBotEvent(std::string_view event, players::PlayerIdentity& bot,
                                 std::uint64_t target_index, std::string_view error,
                                 std::string_view reason) noexcept {
    // 1.
    if (error.empty() && !IsWarningEvent(event)) {
        return;
    }
    // 2.
    RefreshIdentity(bot);
    // 3. The error and the reason may quote outside text.
    try {
        const std::string safe_event = runtime::ConsoleSafeText(event);
        const std::string safe_reason = runtime::ConsoleSafeText(reason);
        const std::string safe_error = runtime::ConsoleSafeText(error);
        // The target is printed counting from 1, so index 0 appears as target=1.
        runtime::Log::Printf(
            "[VORELIX] Prefire Bot warning event=%s slot=%d userId=%d session=%llu target=%llu "
            "reason=%s error=%s\n",
            safe_event.c_str(), bot.slot, bot.userId,
            static_cast<unsigned long long>(bot.sessionId),
            static_cast<unsigned long long>(target_index + 1), safe_reason.c_str(),
            safe_error.c_str());
    } catch (const std::bad_alloc&) {
        // No line when memory runs out.
    }
}

// True comes only from a successful ApplyBotPreset. The engine must be present as well, though it
// is not passed to the preset here.
bool PreAimModule::InstallBotQuotaGuard(std::string& error,
                                        std::optional<players::PlayerTeam> bot_team) noexcept {
    error.clear();
    if (bindings_.engine == nullptr) {
        runtime::AssignErrorView(error, kQuotaGuardNoEngineText);
        return false;
    }
    if (bindings_.environment != nullptr) {
        // A missing team, or one that is neither of the two playing sides, stays kNone.
        training::TrainingBotJoinTeam team = training::TrainingBotJoinTeam::kNone;
        if (bot_team == players::PlayerTeam::kTerrorist) {
            team = training::TrainingBotJoinTeam::kT;
        } else if (bot_team == players::PlayerTeam::kCounterTerrorist) {
            team = training::TrainingBotJoinTeam::kCT;
        }
        if (bindings_.environment->ApplyBotPreset("preaim-bot-quota-guard", kName, error, team)) {
            return true;
        }
    }
    // Reached when the environment service is null, and also when the preset fails; a text left by
    // the preset is kept.
    if (error.empty()) {
        runtime::AssignErrorView(error, kEnvironmentUnavailableText);
    }
    return false;
}

void PreAimModule::SyncBotQuota(std::uint64_t count, std::string_view label) noexcept {
    if (bindings_.engine == nullptr) {
        return;
    }
    // The cap applies on direct calls too, so a larger count never reaches the engine from here.
    const std::uint64_t capped = std::min(count, kMaxQuotaBots);
    std::string error;
    bool ok = false;
    // With a player service the fill variant can take the seated players into account; without one
    // the plain quota is set.
    if (bindings_.players != nullptr) {
        std::uint64_t applied = 0;
        ok = training::ApplyBotQuotaFill(*bindings_.engine, *bindings_.players, capped, applied,
                                         error);
    } else {
        ok = training::ApplyBotQuota(*bindings_.engine, capped, error);
    }
    // The caller gets no result; a failure shows only in the bot event line, with the label as its
    // reason.
    if (!ok) {
        players::PlayerIdentity none;
        TraceBotEvent("bot-quota-sync-failed", none, count, error, label);
    }
}

void PreAimModule::ScheduleTrainingBotQuotaSync(std::uint64_t count,
                                                std::string_view label) noexcept {
    // 1, 2.
    const std::uint64_t capped = std::min(count, kMaxQuotaBots);
    // Outside a session there is no session or plan to check a later sync against, so the quota is
    // applied at once.
    if (!state_.sessionActive) {
        SyncBotQuota(capped, label);
        return;
    }
    // 3.
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = cycleGeneration_;
    // The namespace is spelled out because this method has the same name and would hide the free
    // function. The session and generation are captured by value, so the check compares the state
    // at scheduling with the state at that later moment.
    training::ScheduleTrainingBotQuotaSync(
        scope_.TickTasks(), capped, label,
        [this](std::uint64_t bots, std::string_view sync_label) { SyncBotQuota(bots, sync_label); },
        [this, session, generation, capped]() {
            // The sync is still wanted only if the session, the plan and the bot count are
            // unchanged. The current count is capped as well: with a cap of 10 and 12 planned
            // bots, both sides are 10 and still match.
            return state_.sessionActive && state_.sessionId == session &&
                   cycleGeneration_ == generation &&
                   std::min(targetSelection_.activeBotCount, kMaxQuotaBots) == capped;
        });
}

// Difficulty becomes a tree path through BotAiTree, and the path is applied under kName, the same
// owner name that ClearBotAiProfile uses to take it back.
bool PreAimModule::ApplyBotAiProfile(std::string& error) noexcept {
    error.clear();
    if (bindings_.aiProfile == nullptr) {
        runtime::AssignErrorView(error, kAiProfileUnavailableText);
        return false;
    }
    const std::string_view tree = BotAiTree(botAiDifficulty_);
    if (tree.empty()) {
        runtime::AssignErrorView(error, kAiDifficultyRangeText);
        return false;
    }
    if (bindings_.aiProfile->Apply(kName, tree, "preaim-bot-ai-profile", error)) {
        return true;
    }
    if (!error.empty()) {
        // The tree is a string_view, so its length goes along with the pointer instead of relying
        // on a closing zero.
        runtime::Log::Printf(
            "[VORELIX] Prefire Bot AI profile failed difficulty=%lld tree=%.*s error=%s\n",
            static_cast<long long>(botAiDifficulty_), static_cast<int>(tree.size()), tree.data(),
            error.c_str());
    }
    return false;
}

void PreAimModule::ClearBotAiProfile() noexcept {
    if (bindings_.aiProfile != nullptr) {
        bindings_.aiProfile->Clear(kName, "preaim-clear");
    }
}

}  // namespace vorelix::preaim
