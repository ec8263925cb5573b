/*
 * Carries out the practice chat actions: clearing grenade effects, replaying the last grenade and
 * returning to the pose of the last throw. Clearing and replaying first reset the player's
 * transient state and then run server commands, while the return resets the live throw capture and
 * moves the player with client commands. The return depends on RecordLastThrowPose having stored a
 * pose for the same player; one pose is held at a time. Effect removal runs once at once and again
 * in scheduled passes. Failures are kept in error fields for server commands, player actions and
 * entity removal, and do not throw.
 */
#include "nades/core/lineup/grenade_practice_tools.h"

#include <new>
#include <utility>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "entities/entity_lifecycle_service.h"
#include "nades/tools/pose_commands.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr NadesReplyText kClearEffectsRequested = {
    "nades.chat.clearEffectsRequested",
    "[Nades] Requested clearing smoke/grenade effects on the map."};
constexpr NadesReplyText kRethrowRequested = {"nades.chat.rethrowRequested",
                                              "[Nades] Replayed the last projectile."};
constexpr NadesReplyText kReturnedToLastThrow = {
    "nades.chat.returnedToLastThrow", "[Nades] Returned to the previous throw position."};
constexpr NadesReplyText kReturnFailed = {
    "nades.chat.returnToLastThrowFailed",
    "[Nades] Failed to return to the previous throw position. Try again shortly."};
constexpr NadesReplyText kNoLastThrowPosition = {
    "nades.chat.noLastThrowPosition", "[Nades] No previous throw position is available."};
constexpr NadesReplyText kPlayerNotSpawned = {
    "nades.chat.playerNotSpawned",
    "[Nades] Cannot teleport right now; the player has not spawned."};

// The fixed failure texts stand in when a call fails without giving an error of its own, so the
// error fields do not end up empty after a failure.
constexpr std::string_view kClearCommandFailedText = "Nades clear effect command failed.";
constexpr std::string_view kPlayerClearFailedText = "Nades player clear command failed.";
constexpr std::string_view kPoseCommandsUnbuiltText =
    "Nades return pose client commands could not be built.";
constexpr std::string_view kReturnFailedText = "Nades return to last throw failed.";
constexpr std::string_view kRethrowCommand = "sv_rethrow_last_grenade";
constexpr std::string_view kStopSoundCommand = "stopsound";

// One scheduled repeat of the effect removal: its delay in ticks and its task name. A delay of 0
// means the next tick, not the current one.
struct PracticeRemovalPass {
    std::uint32_t ticks;
    std::string_view name;
};
// Together with the immediate removal this gives up to four sweeps: now, next tick, after 2 ticks
// and after 8. An effect entity that appears 5 ticks after the command is missed by the first
// three and taken by the last.
constexpr std::array<PracticeRemovalPass, 3> kPracticeRemovalPasses = {{
    {0, "clear-effects-next-tick"},
    {2, "clear-effects-delay-2"},
    {8, "clear-effects-delay-8"},
}};

// The "%.*s" format takes its length as an int. Passing it is required because a string view need
// not end in a null character.
int PracticeTextLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// "[VORELIX] Nades EVENT: DETAIL".
void LogPracticeToolEvent(std::string_view event, std::string_view detail) noexcept {
    runtime::Log::Printf("[VORELIX] Nades %.*s: %.*s\n", PracticeTextLength(event), event.data(),
                         PracticeTextLength(detail), detail.data());
}

// The handles an entity search visits, up to the capacity reserved.
bool CollectPracticeHandle(entities::EntityHandle handle, void* context) {
    auto* handles = static_cast<std::vector<entities::EntityHandle>*>(context);
    // Stopping at the reserved capacity means push_back does not reallocate, so no allocation
    // failure can be thrown through the entity search that calls this.
    if (handles->size() == handles->capacity()) {
        return false;
    }
    handles->push_back(handle);
    return true;
}

// A human, alive, whose pawn is a live entity.
bool HasLivePracticePawn(players::PlayerService& players,
                         const players::PlayerRef& player) noexcept {
    std::string ignored;
    bool alive = false;
    // The call's result and `alive` are both needed: the first says whether the state could be
    // read, the second what it is. An unreadable state counts as not alive.
    if (!players.IsHuman(player) || !players.IsAlive(player, alive, ignored) || !alive) {
        return false;
    }
    players::PlayerEntities entities;
    // A resolved handle may still be -1 or refer to an entity that is gone, so it is looked up as
    // well.
    return players.ResolvePlayerEntities(players::IdentityOf(player),
                                         players::PlayerEntityMode::kPawn, entities, ignored) &&
           entities.pawnHandle != -1 && players.LookupEntity(entities.pawnHandle);
}

}  // namespace

GrenadePracticeTools::GrenadePracticeTools(NadesModuleContext& context, NadesFeatureHost& host,
                                           ProjectileFlightTracker& flights) noexcept
    : ctx_(context), host_(host), flights_(flights) {}

void GrenadePracticeTools::SendLocalized(const players::PlayerRef& player,
                                         const NadesReplyText& text) noexcept {
    ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, text);
}

// Common start of the clear and rethrow commands. Flight statistics are dropped even if the reset
// throws, so the command does not continue with those of earlier throws.
void GrenadePracticeTools::BeginPracticeCommand(std::string_view reason) noexcept {
    try {
        host_.ResetPlayerTransientState(reason, true);
    } catch (...) {
        // The reset's parts report their own failures; the command goes on.
    }
    flights_.DropFlightStats();
}

// Runs every step regardless of earlier failures, since each one clears something different. The
// reply confirms the request, not its result; failures go to the error fields, and those of server
// commands also to the log.
void GrenadePracticeTools::HandleClearEffectsCommand(const players::PlayerRef& player) noexcept {
    BeginPracticeCommand("clear-effects");
    static_cast<void>(RemoveSmokeEffectEntities());

    const engine::EngineService* engine = ctx_.bindings.engine;
    for (const std::string_view command : kClearServerCommands) {
        std::string error;
        // A missing engine takes the same path as a rejected command, with the fixed text because
        // `error` is empty. If several commands fail, the field keeps the last failure and the log
        // has one entry for each.
        if (engine != nullptr && engine->ExecuteCommand(command, error)) {
            continue;
        }
        runtime::AssignErrorView(serverCommandError_,
                                 error.empty() ? kClearCommandFailedText : std::string_view(error));
        LogPracticeToolEvent("nades-clear-server-command-failed", command);
    }

    std::string player_error;
    players::PlayerService* players = ctx_.bindings.players;
    // Sent to the requesting player's client, so other players' sounds are not affected by it.
    if (players == nullptr || !players->ExecuteClientCommand(players::IdentityOf(player),
                                                             kStopSoundCommand, player_error)) {
        runtime::AssignErrorView(playerToolError_, player_error.empty()
                                                       ? kPlayerClearFailedText
                                                       : std::string_view(player_error));
    }

    // Repeats the removal for effects that were not there yet, or were beyond the per-class limit,
    // when the command ran.
    for (const PracticeRemovalPass& pass : kPracticeRemovalPasses) {
        ClearGrenadeEffects(pass.ticks, pass.name);
    }
    SendLocalized(player, kClearEffectsRequested);
}

void GrenadePracticeTools::RethrowLastGrenade(const players::PlayerRef& player) noexcept {
    BeginPracticeCommand("rethrow-last-grenade");
    std::string error;
    const engine::EngineService* engine = ctx_.bindings.engine;
    // Without an engine the call is skipped and `error` stays empty. The stored server error is
    // then left as it was, and the log line uses its generic reason.
    const bool accepted = engine != nullptr && engine->ExecuteCommand(kRethrowCommand, error);
    if (!accepted && !error.empty()) {
        runtime::AssignErrorView(serverCommandError_, error);
    }
    SendLocalized(player, kRethrowRequested);
    if (!accepted) {
        runtime::Log::Printf("[VORELIX] Nades rethrow failed: %s\n",
                             error.empty() ? "server command rejected" : error.c_str());
    }
}

// Stores where the thrower stands and looks, for ReturnToLastThrow. Each early exit leaves the
// previous pose untouched, so a failed reading does not cost the player the last good one.
void GrenadePracticeTools::RecordLastThrowPose(const players::PlayerRef& thrower,
                                               std::string_view weapon) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr || !HasLivePracticePawn(*players, thrower)) {
        return;
    }
    std::string error;
    players::PlayerVector angles{};
    players::PlayerVector position{};
    // Angles and position are taken together or not at all; a pose with only one of them could not
    // be restored.
    if (!players->GetViewAngles(thrower, angles, error) ||
        !players->GetPosition(thrower, position, error)) {
        runtime::AssignErrorView(playerToolError_, error);
        return;
    }
    try {
        // Built in a local and moved in last. If copying a text runs out of memory, the stored
        // pose has not been touched and is not left half new.
        LastThrowPose pose;
        pose.player = thrower;
        pose.position = position;
        pose.angles = angles;
        // The weapon name and lineup id are copied, because the pose outlives this call and the
        // views may not.
        pose.weaponName = std::string(weapon);
        pose.lineupId = std::string(host_.GetSelectedLineupId(thrower));
        pose.recordedAt = os::SteadyNowNs();
        lastThrowPose_ = std::move(pose);
    } catch (...) {
        // Without memory for the texts the previous pose stays.
    }
}

// Puts the player back at the stored pose: ownership check, live pawn check, capture reset, motion
// stop, then the two client commands. The pose is kept afterwards, so the command can be repeated.
void GrenadePracticeTools::ReturnToLastThrow(const players::PlayerRef& player) noexcept {
    // One pose is shared by all players. If another player's throw was recorded since, this player
    // is told that none is available and is not sent to the other's position.
    if (!lastThrowPose_.has_value() || !(lastThrowPose_->player == player)) {
        SendLocalized(player, kNoLastThrowPosition);
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || !HasLivePracticePawn(*players, player)) {
        SendLocalized(player, kPlayerNotSpawned);
        return;
    }
    // The throw being captured is not this one any more.
    try {
        host_.ResetLiveThrowCapture();
        if (host_.IsDebugModeOn()) {
            host_.ClearActiveInteraction(false);
        }
    } catch (...) {
        // Resetting the capture is best effort; the return goes on.
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string motion_error;
    // Motion is stopped before the move, so that the player does not slide away from the restored
    // position. These errors go to a separate string, because a failure here does not fail the
    // return.
    static_cast<void>(players->SetVelocity(identity, players::PlayerVector{}, motion_error));
    static_cast<void>(players->ClearBaseVelocity(identity, motion_error));

    const LastThrowPose& pose = *lastThrowPose_;
    std::string setpos;
    std::string setang;
    std::string error;
    bool returned = false;
    // Both commands are formatted before either is sent, so a pose that cannot be written moves
    // nobody.
    if (!FormatPoseClientCommands(pose.position[0], pose.position[1], pose.position[2],
                                  pose.angles[0], pose.angles[1], pose.angles[2], setpos, setang)) {
        runtime::AssignErrorView(error, kPoseCommandsUnbuiltText);
    } else {
        // The angles are sent only after the position command was accepted. If the angle command
        // then fails, the return is reported as failed although the position may already have
        // changed.
        returned = players->ExecuteClientCommand(identity, setpos, error) &&
                   players->ExecuteClientCommand(identity, setang, error);
    }
    if (returned) {
        SendLocalized(player, kReturnedToLastThrow);
        return;
    }
    runtime::AssignErrorView(playerToolError_,
                             error.empty() ? kReturnFailedText : std::string_view(error));
    SendLocalized(player, kReturnFailed);
    LogPracticeToolEvent("nades-return-last-throw-failed", error);
}

// Schedules one removal pass on the scope's tick tasks. The name is copied because the task runs
// after the caller's view may have ended, and the callback holds a plain `this`, so it must not
// run once this object is destroyed.
void GrenadePracticeTools::ClearGrenadeEffects(std::uint32_t delay_ticks,
                                               std::string_view task_name) noexcept {
    try {
        runtime::TaskCallback pass = [this, name = std::string(task_name)] {
            static_cast<void>(name);
            static_cast<void>(RemoveSmokeEffectEntities());
        };
        runtime::ScheduledTickTaskGroup& tasks = ctx_.scope.TickTasks();
        // Zero needs its own call: it selects the next-tick queue, while other delays count ticks.
        static_cast<void>(delay_ticks == 0
                              ? tasks.ScheduleNextTick(std::move(pass))
                              : tasks.ScheduleAfterTicksQueued(delay_ticks, std::move(pass)));
    } catch (...) {
        // A pass that cannot be scheduled is dropped; the others still run.
    }
}

// Removes the listed effect entities class by class and returns how many removals succeeded. It
// returns 0 without touching anything until both the entity system and the lifecycle service are
// ready.
std::size_t GrenadePracticeTools::RemoveSmokeEffectEntities() noexcept {
    const entities::EntitySystem* system = ctx_.bindings.entitySystem;
    entities::EntityLifecycleService* lifecycle = ctx_.bindings.entityLifecycle;
    if (system == nullptr || lifecycle == nullptr || !system->IsReady() || !lifecycle->IsReady()) {
        return 0;
    }
    std::size_t removed = 0;
    std::string last_error;
    try {
        std::vector<entities::EntityHandle> handles;
        // This capacity is also the limit that CollectPracticeHandle stops at, so it must be
        // reserved before the first search. Clearing the vector keeps it, and one allocation
        // serves all classes.
        handles.reserve(kMaxRemovalsPerClass);
        for (const std::string_view designer : kSmokeEffectClasses) {
            // The handles first: removing while the search walks the index would change it.
            handles.clear();
            system->FindByDesignerName(designer, &CollectPracticeHandle, &handles,
                                       kMaxRemovalsPerClass);
            for (const entities::EntityHandle handle : handles) {
                std::string error;
                // A failed removal does not stop the loop. Of several errors in a pass, the last
                // one with a text is kept.
                if (lifecycle->Remove(handle, error)) {
                    ++removed;
                } else if (!error.empty()) {
                    last_error = std::move(error);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The pass ends with what it removed; the next one takes the rest.
    }
    // Written only after a pass with an error, so the stored text survives later passes that had
    // none.
    if (!last_error.empty()) {
        effectRemovalError_ = std::move(last_error);
    }
    return removed;
}

}  // namespace vorelix::nades
