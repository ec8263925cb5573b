/*
 * Tries on each spawn event to turn a controller into a pair of usable entity handles, and keeps
 * the last pair that worked. Observe counts the event, decides whether a new attempt is needed and
 * records the result; Resolve runs the chain of look-ups and names the step that stopped it. The
 * reset methods decide how long the handles, counters and printed flags live.
 */
#include "plugin/players/player_spawn_probe.h"

#include <optional>

#include "players/player_entities.h"

namespace vorelix::plugin {

PlayerSpawnProbe::Outcome PlayerSpawnProbe::Observe(const void* controller, bool hook_settled) {
    ++counters_.events;
    if (!observedLinePrinted_) {
        observedLinePrinted_ = true;
        print_("[VORELIX] game-event probe observed the first player_spawn.\n");
    }
    // Both conditions are needed: an unsettled hook keeps probing even with a Pawn known, and a
    // forgotten Pawn (-1) restarts probing even when the hook is settled. Skipped events raise
    // only the event count, so 5 events with 2 skipped give 3 attempts, split between successes
    // and deferrals.
    if (lastPawn_ != -1 && hook_settled) {
        return Outcome::kSkipped;
    }
    ++counters_.attempts;
    std::int32_t controllerHandle = -1;
    std::int32_t pawnHandle = -1;
    players::PlayerRef player;
    std::string error;
    // Resolve writes into locals because it can fail after filling the controller handle; the
    // members then keep the pair of the last success.
    if (!Resolve(controller, controllerHandle, pawnHandle, player, error)) {
        ++counters_.deferrals;
        lastDeferral_ = error;
        if (!deferredLinePrinted_) {
            deferredLinePrinted_ = true;
            print_(
                "[VORELIX] player read-only probe deferred: %s (transient player_spawn "
                "state).\n",
                error.c_str());
        }
        return Outcome::kDeferred;
    }
    lastController_ = controllerHandle;
    lastPawn_ = pawnHandle;
    ++counters_.successes;
    capabilities_.SetState(capability::kEntitySchema, CapabilityState::kAvailable, 0);
    if (!passedLinePrinted_) {
        passedLinePrinted_ = true;
        PrintPassed(player, controllerHandle, pawnHandle);
    }
    return Outcome::kPassed;
}

// Each step feeds the next: controller, player reference, identity, validity, then the two
// handles. On false the output arguments may be partly written, so only the error is meaningful.
bool PlayerSpawnProbe::Resolve(const void* controller, std::int32_t& controller_handle,
                               std::int32_t& pawn_handle, players::PlayerRef& player,
                               std::string& error) {
    const std::optional<players::PlayerRef> found =
        players_.FindPlayerByController(controller, error);
    if (!found) {
        return false;
    }
    player = *found;
    const players::PlayerIdentity identity = players_.CurrentIdentity(player);
    if (!identity.IsComplete()) {
        error = kStalePlayerText;
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    // A false return is a failed query that brings its own sentence; a true return with `valid`
    // false is an answer, which needs the sentence set below.
    if (!players_.CheckPlayerValidity(identity, pawn, valid, error)) {
        return false;
    }
    if (!valid) {
        error = kInvalidPlayerText;
        return false;
    }
    void* resolvedController = nullptr;
    if (!players_.ResolveController(identity, controller_handle, resolvedController, error)) {
        return false;
    }
    // The look-up can succeed and still yield -1, which the members use for "none", so it must not
    // pass as a success.
    if (controller_handle == -1) {
        error = kNoControllerHandleText;
        return false;
    }
    players::PlayerEntities entities;
    if (!players_.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPawn, entities,
                                        error)) {
        return false;
    }
    if (entities.pawnHandle == -1) {
        error = kNoPawnHandleText;
        return false;
    }
    pawn_handle = entities.pawnHandle;
    return true;
}

void PlayerSpawnProbe::PrintPassed(const players::PlayerRef& player, std::int32_t controller_handle,
                                   std::int32_t pawn_handle) {
    // The line reports what could be read: a failed query shows team 0 and not alive.
    std::string error;
    std::uint8_t team = 0;
    if (!players_.GetTeam(player, team, error)) {
        team = 0;
    }
    bool alive = false;
    if (!players_.IsAlive(player, alive, error)) {
        alive = false;
    }
    // Handles are stored signed but printed unsigned, so one with its top bit set, such as
    // -2147483647, shows as 2147483649.
    print_("[VORELIX] player read-only probe passed: controller=%u pawn=%u team=%u alive=%s.\n",
           static_cast<unsigned>(controller_handle), static_cast<unsigned>(pawn_handle),
           static_cast<unsigned>(team), alive ? "yes" : "no");
}

void PlayerSpawnProbe::ResetPerLoad() noexcept {
    ResetPerMap();
    lastDeferral_.clear();
    observedLinePrinted_ = false;
    passedLinePrinted_ = false;
    deferredLinePrinted_ = false;
}

// The last deferral sentence and the printed flags survive this, so LastDeferral() can still
// return an earlier map's sentence while the deferral count is 0.
void PlayerSpawnProbe::ResetPerMap() noexcept {
    ForgetSpawnedEntities();
    counters_ = {};
}

void PlayerSpawnProbe::ForgetSpawnedEntities() noexcept {
    lastController_ = -1;
    lastPawn_ = -1;
}

}  // namespace vorelix::plugin
