/*
 * Turns the start and end touches of trigger entities into lineup cluster and spawn marker updates
 * for the training player. EnsureSpawnTriggerHooks subscribes two static callbacks, which pass
 * each event to RouteTouch; the debug markers, the lineup clusters and the spawn markers are then
 * tried in that order until one claims it. The cluster and spawn paths match the calling trigger
 * by its entity index, then turn the activator into a living human player on a playing team.
 * Cluster touches go on to the host. Spawn touches edit the occupied list held in the spawn
 * points, from which RefreshSpawnHighlight picks the nearest marker to colour.
 */
#include "nades/core/lineup/trigger_touch_router.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/entities/entity_handle.h"
#include "engine/entities/entity_system.h"
#include "entities/entity_output_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kHooksFailedText = "Nades spawn trigger output subscription failed.";
constexpr std::string_view kHooksUnavailableText =
    "Nades spawn trigger outputs require ready EntityOutput service.";
// The three activator texts leave ResolveSpawnTriggerActivator through its error argument; the
// touch handlers copy them to the status record's player error.
constexpr std::string_view kActivatorMissingText = "Nades spawn trigger activator is missing.";
constexpr std::string_view kActivatorIdentityText =
    "Nades spawn trigger activator has no valid entity identity.";
constexpr std::string_view kActivatorClassText =
    "Nades spawn trigger activator is not a player Pawn or controller.";
constexpr std::string_view kPawnDesignerName = "player";
constexpr std::string_view kControllerDesignerName = "cs_player_controller";

// Not a bot, alive and on T or CT; `error` holds the failing read's sentence.
bool IsPlayingHuman(players::PlayerService& players, const players::PlayerRef& player,
                    std::string& error) noexcept {
    // A bot is refused without touching the error, so callers that start with an empty error can
    // tell a plain refusal from a failed read.
    if (players.IsBot(player)) {
        return false;
    }
    bool alive = false;
    std::uint8_t team = 0;
    // The team is read only once the player is known to be alive; a dead player ends the chain
    // early with no sentence added here.
    return players.IsAlive(player, alive, error) && alive && players.GetTeam(player, team, error) &&
           players::IsPlayingTeam(team);
}

// Whether `token` names a live entity whose index is `index`.
bool TokenIsEntity(const entities::EntityToken& token, const entities::EntitySystem& entities,
                   std::uint32_t index) noexcept {
    // An equal index is not enough: the token must be active and its own handle must still resolve
    // to an entity, so a marker whose trigger is gone does not match.
    return token.IsActive() && entities::EntityIndexOf(token.Handle()) == index &&
           entities.LookupHandle(token.Handle()) != nullptr;
}

}  // namespace

TriggerTouchRouter::TriggerTouchRouter(NadesModuleContext& context, NadesFeatureHost& host,
                                       NadesMarkerSet& markers, SpawnMarkerSet& spawn_markers,
                                       NadesScheduledHandles& handles,
                                       NadesSpawnPoints& spawns) noexcept
    : ctx_(context),
      host_(host),
      markers_(markers),
      spawnMarkers_(spawn_markers),
      handles_(handles),
      spawns_(spawns) {}

// ---- Subscribing --------------------------------------------------------------------------------

void TriggerTouchRouter::EnsureSpawnTriggerHooks(std::string_view reason) noexcept {
    entities::EntityOutputService* outputs = ctx_.bindings.entityOutput;
    const bool ready = outputs != nullptr && outputs->Installed();
    // Written before the early return, so the status shows the output service's state even when no
    // hooks are wanted.
    ctx_.status.spawnTriggerOutputsReady = ready;
    // The lineup spots' triggers need the outputs too, also on a map without spawn data.
    const bool wanted =
        !spawns_.SpawnPoints().empty() || host_.IsDebugModeOn() || !markers_.Triggers().empty();
    if (!ctx_.status.active || !wanted) {
        return;
    }
    if (ready) {
        hooks::HookGroup& group = ctx_.scope.Hooks();
        // A zero handle means not subscribed. Each output is checked separately, so calling this
        // again adds only what is missing: if start touch succeeded and end touch failed, the next
        // call retries end touch alone. The router is handed over as the callback context and must
        // outlive the subscriptions.
        if (handles_.spawnTriggerStartTouch == 0) {
            handles_.spawnTriggerStartTouch =
                outputs->Subscribe(group, kTriggerDesignerName, kStartTouchOutput,
                                   &TriggerTouchRouter::OnTriggerStartTouchOutput, this);
        }
        if (handles_.spawnTriggerEndTouch == 0) {
            handles_.spawnTriggerEndTouch =
                outputs->Subscribe(group, kTriggerDesignerName, kEndTouchOutput,
                                   &TriggerTouchRouter::OnTriggerEndTouchOutput, this);
        }
        if (handles_.spawnTriggerStartTouch == 0 || handles_.spawnTriggerEndTouch == 0) {
            spawns_.SetSpawnError(kHooksFailedText);
            NadesSpawnPoints::LogSpawnEvent("nades-spawn-trigger-hooks-failed", reason);
        }
    } else {
        spawns_.SetSpawnError(kHooksUnavailableText);
        NadesSpawnPoints::LogSpawnEvent("nades-spawn-trigger-hooks-unavailable", reason);
    }
    PublishSpawnStatus();
}

// ---- Routing ------------------------------------------------------------------------------------

void TriggerTouchRouter::OnTriggerStartTouchOutput(const entities::EntityOutputEvent& event,
                                                   void* context) noexcept {
    if (context != nullptr) {
        static_cast<TriggerTouchRouter*>(context)->RouteTouch(event, true);
    }
}

void TriggerTouchRouter::OnTriggerEndTouchOutput(const entities::EntityOutputEvent& event,
                                                 void* context) noexcept {
    if (context != nullptr) {
        static_cast<TriggerTouchRouter*>(context)->RouteTouch(event, false);
    }
}

void TriggerTouchRouter::RouteTouch(const entities::EntityOutputEvent& event, bool start) noexcept {
    // The order matters: a touch claimed by a debug marker or a cluster never reaches the spawn
    // markers, because the first true result ends the routing.
    if (host_.OnDebugMarkerTouch(event, start) || OnClusterTriggerTouch(event, start)) {
        return;
    }
    OnSpawnTriggerTouch(event, start);
}

std::optional<std::uint32_t> TriggerTouchRouter::CallerHandle(const void* caller) const noexcept {
    const entities::EntitySystem* entities = ctx_.bindings.entitySystem;
    // A returned handle also proves that the entity system binding is not null; both touch
    // handlers rely on this when they dereference it right after the call.
    if (caller == nullptr || entities == nullptr || !entities->IsReady()) {
        return std::nullopt;
    }
    const std::optional<entities::EntityHandle> handle = entities->HandleOf(caller);
    if (!handle.has_value() || entities->LookupHandle(*handle) == nullptr) {
        return std::nullopt;
    }
    return *handle;
}

std::optional<players::PlayerRef> TriggerTouchRouter::QualifyActivator(
    void* activator, std::string& error) noexcept {
    // Resolving comes first because it clears the error and succeeds only with a player service
    // present, which the dereference below needs. An empty result with an empty error can mean a
    // bot, a dead player or one outside the playing teams.
    std::optional<players::PlayerRef> player = ResolveSpawnTriggerActivator(activator, error);
    if (!player.has_value()) {
        return std::nullopt;
    }
    if (!IsPlayingHuman(*ctx_.bindings.players, *player, error)) {
        return std::nullopt;
    }
    return player;
}

bool TriggerTouchRouter::AcceptTrainingPlayer(const players::PlayerRef& player) noexcept {
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    // Slot and session must both match: with slot 3, session 10 bound, a touch by slot 3, session
    // 11 is refused. With nobody bound, the toucher is handed to the host for binding and accepted
    // at once.
    if (binding.bound && binding.identity.has_value()) {
        return players::PlayerRef{binding.identity->slot, binding.identity->sessionId} == player;
    }
    host_.BindTrainingPlayer(player);
    return true;
}

// ---- Lineup cluster triggers --------------------------------------------------------------------

bool TriggerTouchRouter::OnClusterTriggerTouch(const entities::EntityOutputEvent& event,
                                               bool start) noexcept {
    const NadesModuleStatus& status = ctx_.status;
    // False here means the touch was not claimed, so RouteTouch still offers it to the spawn
    // markers, which do not need the lineup data loaded.
    if (!status.active || !status.dataLoaded) {
        return false;
    }
    const std::optional<std::uint32_t> caller = CallerHandle(event.caller);
    if (!caller.has_value()) {
        return false;
    }
    const std::uint32_t index = entities::EntityIndexOf(*caller);
    const entities::EntitySystem& entities = *ctx_.bindings.entitySystem;
    std::optional<std::uint64_t> cluster;
    for (const NadesMarkerTriggerEntry& entry : markers_.Triggers()) {
        if (TokenIsEntity(entry.token, entities, index)) {
            cluster = entry.clusterIndex;
            break;
        }
    }
    if (!cluster.has_value()) {
        return false;
    }
    // From here on the touch is the cluster's.
    players::PlayerService* players = ctx_.bindings.players;
    // With the markers hidden, a touch from either direction only clears the human activator's
    // lineup selection; being alive or on a team is not required, and a resolving error is
    // dropped. The touch still counts as handled, so the spawn path does not see it.
    if (!ctx_.grenadeMarkersShown) {
        std::string ignored;
        if (event.activator != nullptr) {
            const std::optional<players::PlayerRef> player =
                ResolveSpawnTriggerActivator(event.activator, ignored);
            if (player.has_value() && players->IsHuman(*player)) {
                host_.ClearLineupSelection(player);
            }
        }
        return true;
    }
    if (event.activator == nullptr) {
        return true;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = QualifyActivator(event.activator, error);
    if (!player.has_value()) {
        // An empty error is an ordinary refusal and leaves the last recorded player error in
        // place.
        if (!error.empty()) {
            runtime::AssignErrorView(ctx_.status.playerError, error);
        }
        return true;
    }
    if (!AcceptTrainingPlayer(*player)) {
        return true;
    }
    std::string_view reason;
    // The touched mark is changed before the selection update in both directions; leaving also
    // closes that cluster's item menu for the player.
    if (start) {
        MarkClusterTouched(*cluster);
        reason = "trigger-start-touch";
    } else {
        host_.UnmarkClusterTouched(*cluster);
        host_.CloseMultiItemMenuOfCluster(*player, *cluster);
        reason = "trigger-end-touch";
    }
    host_.UpdateProximitySelection(*player, reason);
    return true;
}

bool TriggerTouchRouter::MarkClusterTouched(std::size_t cluster_index) noexcept {
    // The touch path ignores this result, so the proximity selection is updated whatever the host
    // returns.
    return host_.MarkClusterTouched(cluster_index);
}

// ---- Spawn triggers -----------------------------------------------------------------------------

void TriggerTouchRouter::OnSpawnTriggerTouch(const entities::EntityOutputEvent& event,
                                             bool start) noexcept {
    if (!ctx_.status.active || event.activator == nullptr) {
        return;
    }
    const std::optional<std::uint32_t> caller = CallerHandle(event.caller);
    if (!caller.has_value()) {
        return;
    }
    const std::uint32_t index = entities::EntityIndexOf(*caller);
    const entities::EntitySystem& entities = *ctx_.bindings.entitySystem;
    const std::span<const SpawnMarker> markers = spawnMarkers_.Markers();
    std::optional<std::uint64_t> marker;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (TokenIsEntity(markers[i].trigger, entities, index)) {
            // The marker's position in the current set is what the occupied list stores, so an
            // entry has meaning only while that set stays the same.
            marker = i;
            break;
        }
    }
    if (!marker.has_value()) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = QualifyActivator(event.activator, error);
    if (!player.has_value()) {
        if (!error.empty()) {
            runtime::AssignErrorView(ctx_.status.playerError, error);
        }
        return;
    }
    if (!AcceptTrainingPlayer(*player)) {
        return;
    }
    // Only a real change to the occupied list recomputes the highlight. A repeated start touch, or
    // an end touch for a marker not in the list, just publishes the status.
    bool changed = false;
    if (start) {
        changed = AddOccupiedSpawn(*marker);
    } else {
        changed = std::erase(spawns_.OccupiedSpawns(), *marker) != 0;
    }
    if (!changed) {
        PublishSpawnStatus();
        return;
    }
    RefreshSpawnHighlight(*player);
}

void TriggerTouchRouter::RefreshSpawnHighlight(const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    std::vector<std::uint64_t>& occupied = spawns_.OccupiedSpawns();
    HighlightedSpawn& highlight = spawns_.Highlight();
    std::string error;
    // Without an active module, a playing human or spawn data, the whole highlight state is
    // dropped, but only if some of it is set, so an idle call publishes nothing.
    if (!ctx_.status.active || players == nullptr || !IsPlayingHuman(*players, player, error) ||
        spawns_.SpawnPoints().empty()) {
        if (highlight.active || !occupied.empty() || !spawnMarkers_.ActiveKey().empty()) {
            DropSpawnHighlight();
        }
        return;
    }
    const std::uint64_t count = spawnMarkers_.MarkerCount();
    // Drops indexes beyond the current marker set: with 4 markers, an occupied list of 1 and 5
    // becomes just 1.
    std::erase_if(occupied, [count](std::uint64_t i) { return i >= count; });
    players::PlayerVector position{};
    if (!players->GetPosition(player, position, error)) {
        // An unreadable position also empties the occupied list, so a marker needs a new start
        // touch before it can be highlighted again.
        ClearSpawnMarkerHighlight();
        return;
    }
    HighlightedSpawn chosen;
    float best = std::numeric_limits<float>::max();
    for (const std::uint64_t i : occupied) {
        const SpawnMarker* marker = spawnMarkers_.MarkerAt(i);
        if (marker == nullptr) {
            continue;
        }
        // Squared horizontal distance is enough for ranking, and height is ignored. For a player
        // at (100, 50), a marker at (103, 54) gives 9 + 16 = 25 and one at (90, 50) gives 100, so
        // the first wins.
        const float dx = position[0] - marker->point.visualOrigin[0];
        const float dy = position[1] - marker->point.visualOrigin[1];
        const float distance = dx * dx + dy * dy;
        // The strict comparison keeps the earlier entry on a tie, which is the marker touched
        // first, since new entries go to the end of the list.
        if (distance < best) {
            best = distance;
            chosen = HighlightedSpawn{i, true};
        }
    }
    // An unchanged choice skips the recolouring, including when nothing was highlighted and
    // nothing is now.
    if (chosen == highlight) {
        PublishSpawnStatus();
        return;
    }
    // This is a reference into the spawn points, so the assignment updates the shared highlight
    // that the next call compares against.
    highlight = chosen;
    const SpawnMarker* marker = chosen.active ? spawnMarkers_.MarkerAt(chosen.index) : nullptr;
    static_cast<void>(spawnMarkers_.UpdateActiveColors(
        marker != nullptr ? std::string_view(marker->point.id) : std::string_view()));
    PublishSpawnStatus();
}

bool TriggerTouchRouter::AddOccupiedSpawn(std::uint64_t marker_index) noexcept {
    std::vector<std::uint64_t>& occupied = spawns_.OccupiedSpawns();
    // Keeping entries unique lets a single end touch remove a marker completely, however many
    // start touches arrived.
    if (std::find(occupied.begin(), occupied.end(), marker_index) != occupied.end()) {
        return false;
    }
    // An exception leaving this noexcept method would end the process, so a failed allocation is
    // reported as no change and the marker stays out of the list.
    try {
        occupied.push_back(marker_index);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TriggerTouchRouter::DropSpawnHighlight() noexcept {
    // The highlight, the occupied list and the marker colours are reset together, so none of them
    // is left describing a spawn the others have dropped.
    spawns_.Highlight() = HighlightedSpawn{};
    spawns_.OccupiedSpawns().clear();
    static_cast<void>(spawnMarkers_.UpdateActiveColors({}));
    PublishSpawnStatus();
}

void TriggerTouchRouter::ClearSpawnMarkerHighlight() noexcept {
    // All three parts must already be empty to skip the reset; otherwise a leftover in one, such
    // as an active colour key without a highlight, would remain.
    if (!spawns_.Highlight().active && spawns_.OccupiedSpawns().empty() &&
        spawnMarkers_.ActiveKey().empty()) {
        return;
    }
    DropSpawnHighlight();
}

// ---- The activator ------------------------------------------------------------------------------

std::optional<players::PlayerRef> TriggerTouchRouter::ResolveSpawnTriggerActivator(
    void* activator, std::string& error) noexcept {
    // Clearing first keeps a sentence from an earlier call from being taken for this one's. The
    // activator may be a pawn or a controller, and the entity's designer name decides which player
    // lookup gets the pointer.
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    const entities::EntitySystem* entities = ctx_.bindings.entitySystem;
    if (players == nullptr || entities == nullptr || activator == nullptr) {
        runtime::AssignErrorView(error, kActivatorMissingText);
        return std::nullopt;
    }
    const std::optional<entities::EntityHandle> handle = entities->HandleOf(activator);
    // The pointer must map to a handle that still resolves before its class name is read.
    if (!handle.has_value() || entities->LookupHandle(*handle) == nullptr) {
        runtime::AssignErrorView(error, kActivatorIdentityText);
        return std::nullopt;
    }
    // At most 127 characters; a missing or unreadable name is the empty text.
    const std::optional<std::string> designer = entities->GetDesignerName(*handle);
    // The view points into the local string above, which therefore has to stay alive until the
    // comparisons are done.
    const std::string_view name = designer.has_value() ? std::string_view(*designer) : "";
    if (name == kPawnDesignerName) {
        return players->FindPlayerByPawn(activator, error);
    }
    if (name == kControllerDesignerName) {
        return players->FindPlayerByController(activator, error);
    }
    runtime::AssignErrorView(error, kActivatorClassText);
    return std::nullopt;
}

}  // namespace vorelix::nades
