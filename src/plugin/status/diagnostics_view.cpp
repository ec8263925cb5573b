/*
 * Answers the host's status queries by copying service state into plain structs with fixed
 * buffers. The player queries go through ListedPlayer, which resolves an index against a fresh
 * listing, and then read the values one by one, marking those that succeeded in `known`. Player
 * and training answers are built in a local snapshot and assigned to the caller's struct at the
 * end, so a refused query does not leave it half filled. One failed value does not fail the whole
 * answer.
 */
#include "plugin/status/diagnostics_view.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "runtime/character_boundary.h"

namespace vorelix::plugin {
namespace {

std::int32_t CountOrFailure(bool ok, const std::vector<players::PlayerRef>& players) noexcept {
    // `players` is a reference, so its size is read after the listing call in the other argument
    // has finished. A failed listing gives -1 even if the vector holds entries.
    return ok ? static_cast<std::int32_t>(players.size()) : -1;
}

void CopyVector(const players::PlayerVector& from, float (&to)[3]) noexcept {
    // The destination has room for three floats and the copy does not check the source's length.
    std::copy(from.begin(), from.end(), to);
}

// Copies as much of `text` as fits into `field` from `offset` on, leaving room for the
// terminator it writes; returns how many bytes it copied.
template <std::size_t N>
std::size_t CopyText(std::string_view text, char (&field)[N], std::size_t offset = 0) noexcept {
    if (offset >= N) {
        return 0;
    }
    // One byte is kept for the terminator. With N 16 and offset 14, "abc" copies one byte and the
    // terminator lands in field[15].
    const std::size_t copied = std::min(text.size(), N - 1 - offset);
    std::memcpy(field + offset, text.data(), copied);
    field[offset + copied] = '\0';
    return copied;
}

}  // namespace

std::size_t DiagnosticsView::CapabilityCount() {
    return list_.Records().size();
}

bool DiagnosticsView::GetCapability(std::size_t index, CapabilitySnapshot* out) {
    const auto& records = list_.Records();
    // The index is checked on every call, so a host that counted earlier gets false when the list
    // has become shorter.
    if (out == nullptr || index >= records.size()) {
        return false;
    }
    // The name is borrowed from the record, not copied, so the pointer is good only as long as the
    // record's text stays in place.
    const CapabilityRecord& record = records[index];
    *out = {record.id,
            record.name.data(),
            static_cast<std::uint32_t>(record.name.size()),
            static_cast<std::uint8_t>(record.criticality),
            static_cast<std::uint8_t>(record.state),
            record.errorCode};
    return true;
}

bool DiagnosticsView::GetPlayers(PlayersSnapshot* out) {
    if (out == nullptr) {
        return false;
    }
    if (!players_.IsReady()) {
        // Clears just this flag; the other fields keep what the caller had in them.
        out->ready = false;
        return false;
    }
    PlayersSnapshot snapshot{};
    snapshot.ready = true;
    std::vector<players::PlayerRef> listed;
    std::string error;
    // The three listings succeed or fail separately: one that fails shows -1 while the others keep
    // their counts, and the call still returns true.
    snapshot.listed = CountOrFailure(players_.ListPlayers(listed, error), listed);
    snapshot.bots = CountOrFailure(players_.ListBots(listed, error), listed);
    snapshot.alive = CountOrFailure(players_.ListAlivePlayers(listed, error), listed);
    const std::optional<players::PlayerRef> human = players_.FindFirstHuman(error);
    // An empty result becomes -1 whatever its cause, because slot 0 is an ordinary value.
    snapshot.firstHuman = human ? human->slot : -1;
    *out = snapshot;
    return true;
}

std::optional<players::PlayerRef> DiagnosticsView::ListedPlayer(std::size_t index) {
    if (!players_.IsReady()) {
        return std::nullopt;
    }
    // Listed anew on every call, so an index is a position in the list of this moment. A host
    // stepping through indexes can skip or repeat a player if the list changes between calls;
    // sessionId and slot tell them apart.
    std::vector<players::PlayerRef> listed;
    std::string error;
    if (!players_.ListPlayers(listed, error) || index >= listed.size()) {
        return std::nullopt;
    }
    return listed[index];
}

bool DiagnosticsView::GetPlayer(std::size_t index, PlayerSnapshot* out) {
    // A null `out` is settled before the lookup, so no listing is made for it.
    const std::optional<players::PlayerRef> listed =
        out != nullptr ? ListedPlayer(index) : std::nullopt;
    if (!listed) {
        return false;
    }
    const players::PlayerRef player = *listed;
    std::string error;
    PlayerSnapshot snapshot{};
    snapshot.slot = player.slot;
    snapshot.userId = players_.GetUserId(player);
    snapshot.sessionId = player.sessionId;
    snapshot.bot = players_.IsBot(player);
    // A player without a session is shown as not validated.
    const players::PlayerSession* session = players_.GetSession(player.slot);
    snapshot.authValidated = session != nullptr && session->authValidated;
    if (players_.GetTeam(player, snapshot.team, error)) {
        snapshot.known |= kPlayerTeamKnown;
    } else {
        // Discards anything the failed call may have stored, so that an unknown team reads as
        // zero.
        snapshot.team = 0;
    }
    if (players_.IsAlive(player, snapshot.alive, error)) {
        snapshot.known |= kPlayerAliveKnown;
    } else {
        snapshot.alive = false;
    }
    std::string name;
    if (players_.GetPlayerName(player, name, error)) {
        // A long name is cut and still counts as known: of 200 bytes the first 127 are kept, with
        // the terminator at index 127.
        const std::size_t length = std::min(name.size(), sizeof(snapshot.name) - 1);
        std::memcpy(snapshot.name, name.data(), length);
        snapshot.name[length] = '\0';
        snapshot.known |= kPlayerNameKnown;
    }
    *out = snapshot;
    return true;
}

bool DiagnosticsView::GetPlayerState(std::size_t index, PlayerStateSnapshot* out) {
    const std::optional<players::PlayerRef> listed =
        out != nullptr ? ListedPlayer(index) : std::nullopt;
    if (!listed) {
        return false;
    }
    const players::PlayerRef player = *listed;
    std::string error;
    PlayerStateSnapshot snapshot{};
    snapshot.slot = player.slot;
    // Set beforehand because the zero from initialization would read as a handle rather than as
    // none.
    snapshot.observerTarget = -1;
    // Shared by the three reads below and copied after a success only, so a failed read leaves
    // zeros in the snapshot and not the previous vector.
    players::PlayerVector vector{};
    if (players_.GetPosition(player, vector, error)) {
        CopyVector(vector, snapshot.position);
        snapshot.known |= kStatePositionKnown;
    }
    if (players_.GetViewAngles(player, vector, error)) {
        CopyVector(vector, snapshot.viewAngles);
        snapshot.known |= kStateViewKnown;
    }
    if (players_.GetVelocity(player, vector, error)) {
        CopyVector(vector, snapshot.velocity);
        snapshot.known |= kStateVelocityKnown;
    }
    bool crouched = false;
    if (players_.GetCrouchState(player, crouched, error)) {
        snapshot.crouched = crouched;
        snapshot.known |= kStateCrouchKnown;
    }
    std::string weapon;
    // Unlike a player's name, a weapon name that does not fit is left empty and unknown instead of
    // being cut: 127 bytes fit, 128 do not.
    if (players_.GetActiveWeaponName(player, weapon, error) &&
        weapon.size() < sizeof(snapshot.weapon)) {
        std::memcpy(snapshot.weapon, weapon.data(), weapon.size());
        snapshot.weapon[weapon.size()] = '\0';
        snapshot.known |= kStateWeaponKnown;
    }
    players::ObserverState observer;
    if (players_.GetObserverState(player, observer, error)) {
        snapshot.observerMode = observer.mode;
        snapshot.observerTarget = observer.targetHandle;
        snapshot.known |= kStateObserverKnown;
    }
    *out = snapshot;
    return true;
}

bool DiagnosticsView::GetTraining(TrainingSnapshot* out) {
    if (out == nullptr) {
        return false;
    }
    // No readiness test precedes this: an unbound coordinator still gives true, with `ready`
    // telling the host so.
    TrainingSnapshot snapshot{};
    const training::TrainingCoordinatorStatus& status = training_.coordinator.Status();
    snapshot.ready = status.ready;
    snapshot.state = static_cast<std::uint8_t>(status.state);
    CopyText(training::TrainingCoordinatorStateName(status.state), snapshot.phase);
    CopyText(status.currentModule, snapshot.module);
    CopyText(status.activeMap, snapshot.map);
    snapshot.mapGeneration = status.mapGeneration;
    snapshot.sessionGeneration = status.sessionGeneration;
    snapshot.starts = status.starts;
    snapshot.reconfigures = status.reconfigures;
    snapshot.stops = status.stops;
    snapshot.mapChangeStops = status.mapChangeStops;
    snapshot.failures = status.failures;
    CopyText(status.lastErrorCode, snapshot.lastErrorCode);
    std::size_t used = 0;
    for (const training::TrainingModule* module : training_.modules.Modules()) {
        // `used` is both the write position and the sign that a name came before. "aim" and
        // "route" move it 0, 3, 4, 9 and leave "aim,route". It cannot pass 191, where further
        // copies add no bytes and rewrite the terminator.
        const std::string_view separator = used == 0 ? "" : ",";
        used += CopyText(separator, snapshot.modules, used);
        used += CopyText(module->Name(), snapshot.modules, used);
    }
    const training::TrainingEventPublisherCounters& counts = training_.publisher.Counters();
    snapshot.publisherReady = training_.publisher.IsReady();
    snapshot.started = counts.startedPublished;
    snapshot.progress = counts.progressPublished;
    snapshot.completed = counts.completedPublished;
    snapshot.errors = counts.errorsPublished;
    snapshot.publishFailures = counts.publishFailures;
    *out = snapshot;
    return true;
}

bool DiagnosticsView::GetModuleStatus(const char* name, char* out, std::size_t capacity) {
    // The status callback may be unset, which is answered like an unknown module. Refusing a zero
    // capacity here also keeps `capacity - 1` below from wrapping around.
    if (name == nullptr || out == nullptr || capacity == 0 || !training_.moduleStatus) {
        return false;
    }
    std::string line;
    // The line is collected in a local string, so a module that throws a std::exception yields
    // false with the host's buffer still untouched.
    try {
        if (!training_.moduleStatus(name, line)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // With capacity 64 at most 63 bytes are copied, leaving the last for the terminator; with
    // capacity 1 there is room for the terminator alone.
    const std::string_view shown = runtime::CutAtCharacterBoundary(line, capacity - 1);
    std::memcpy(out, shown.data(), shown.size());
    out[shown.size()] = '\0';
    return true;
}

}  // namespace vorelix::plugin
