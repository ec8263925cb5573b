/*
 * Loads the current map's spawn points, has the marker set show them, and moves a player to the
 * highlighted one by running two console commands on his client. Points go from the store into
 * spawnPoints_ and from there into the markers; a teleport takes its target back from the active
 * marker, not from spawnPoints_. LoadSpawnPoints has to come before CreateSpawnMarkers, which does
 * nothing while the list is empty. Failures are kept in spawnError_, and PublishSpawnStatus copies
 * that and the counters into the module status, so a change made without it stays invisible there.
 */
#include "nades/core/lineup/nades_spawn_points.h"

#include <array>
#include <new>

#include "entities/entity_output_service.h"
#include "i18n/text_placeholders.h"
#include "nades/tools/nades_text.h"
#include "nades/tools/pose_commands.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kPlayerNotSpawnedKey = "nades.chat.playerNotSpawned";
constexpr std::string_view kPlayerNotSpawnedText =
    "[Nades] Cannot teleport right now; the player has not spawned.";
constexpr std::string_view kTeleportMissingKey = "nades.chat.spawnTeleportMissing";
constexpr std::string_view kTeleportMissingText =
    "[Nades] Spawn point has no executable teleport command.";
constexpr std::string_view kTeleportFailedKey = "nades.chat.spawnTeleportFailed";
constexpr std::string_view kTeleportFailedText =
    "[Nades] Failed to teleport to spawn point. Try again later.";
constexpr std::string_view kTeleportedKey = "nades.chat.spawnTeleported";
constexpr std::string_view kTeleportedText = "[Nades] Teleported to spawn point {0}.";

}  // namespace

NadesSpawnPoints::NadesSpawnPoints(NadesModuleContext& context, NadesFeatureHost& host,
                                   SpawnMarkerSet& markers, NadesSpawnStore& store,
                                   const NadesScheduledHandles& handles) noexcept
    : ctx_(context), host_(host), markers_(markers), store_(store), handles_(handles) {}

// The views carry no guaranteed terminating zero, so each one is printed with an explicit length
// through %.*s.
void NadesSpawnPoints::LogSpawnEvent(std::string_view event, std::string_view reason) noexcept {
    runtime::Log::Printf("[VORELIX] Nades spawn %.*s: %.*s\n", PrintfLength(event), event.data(),
                         PrintfLength(reason), reason.data());
}

void NadesSpawnPoints::SetSpawnError(std::string_view text) noexcept {
    runtime::AssignErrorView(spawnError_, text);
}

// Leaves spawnError_ as it is and does not publish: the status keeps its old counts until the next
// PublishSpawnStatus.
void NadesSpawnPoints::Clear() noexcept {
    spawnPoints_.clear();
    highlightedSpawn_ = HighlightedSpawn{};
    occupiedSpawns_.clear();
    markers_.DestroyEntities();
}

void NadesSpawnPoints::Reset() noexcept {
    Clear();
    spawnError_.clear();
}

// Clear runs before the session check, so a call outside a session, or with an empty map name,
// still empties the list. In that case the previous error text stays, because only a successful
// load clears it.
void NadesSpawnPoints::LoadSpawnPoints(std::string_view reason) noexcept {
    Clear();
    const NadesModuleStatus& status = ctx_.status;
    if (status.active && !status.mapName.empty()) {
        std::string error;
        if (LoadNadesSpawnData(store_, status.mapName, spawnPoints_, error)) {
            spawnError_.clear();
        } else {
            // A loader that fails without a text still leaves a non-empty error, so the failure
            // shows in the status.
            SetSpawnError(error.empty() ? kLoadFailedText : std::string_view(error));
            LogSpawnEvent("nades-spawn-load-failed", reason);
        }
    }
    PublishSpawnStatus(ctx_.status);
}

void NadesSpawnPoints::CreateSpawnMarkers(std::string_view reason) noexcept {
    if (!ctx_.status.active || spawnPoints_.empty()) {
        return;
    }
    // Both hold marker indices, which lose their meaning once the markers are rebuilt, so they go
    // before the new batch is made.
    highlightedSpawn_ = HighlightedSpawn{};
    occupiedSpawns_.clear();
    host_.EnsureSpawnTriggerHooks(reason);
    // handles_ refers to ids kept elsewhere, so it is read only after the host had its chance to
    // subscribe. Zero counts as not subscribed, and both the start and the end output are needed.
    const bool hooked = handles_.spawnTriggerStartTouch != 0 && handles_.spawnTriggerEndTouch != 0;
    std::string error;
    if (markers_.CreateMarkers(spawnPoints_, ctx_.status.mapName, ctx_.status.sessionId, error)) {
        // With markers made but a touch subscription missing, an earlier error stays visible
        // instead of being wiped by the partial success.
        if (hooked) {
            spawnError_.clear();
        }
    } else {
        SetSpawnError(error.empty() ? kMarkersFailedText : std::string_view(error));
        LogSpawnEvent("nades-spawn-markers-failed", reason);
    }
    PublishSpawnStatus(ctx_.status);
}

std::string NadesSpawnPoints::Translate(std::string_view key,
                                        std::string_view fallback) const noexcept {
    // An empty locale falls back to English.
    const std::string_view locale =
        ctx_.status.locale.empty() ? std::string_view("en") : std::string_view(ctx_.status.locale);
    return i18n::TranslateOrFallback(ctx_.bindings.localizer, locale, key, fallback);
}

// The caller's `error` and spawnError_ get the same translated sentence, while the log gets the
// untranslated event name. The constant false lets a caller reject and leave in one return
// statement.
bool NadesSpawnPoints::RejectTeleport(std::string_view key, std::string_view fallback,
                                      std::string_view event, std::string_view reason,
                                      std::string& error) noexcept {
    error = Translate(key, fallback);
    SetSpawnError(error);
    LogSpawnEvent(event, reason);
    PublishSpawnStatus(ctx_.status);
    return false;
}

// A failed query counts as a no. The && chain keeps the order: `alive`, `team` and `pawn` are
// looked at only after the call that fills them succeeded. The null check on the player service is
// also what allows TeleportToSpawnPoint to dereference that pointer later without testing it
// again.
bool NadesSpawnPoints::PlayerCanTeleport(const players::PlayerRef& player) const noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr || players->IsBot(player)) {
        return false;
    }
    std::string ignored;
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn = 0;
    return players->IsAlive(player, alive, ignored) && alive &&
           players->GetTeam(player, team, ignored) && players::IsPlayingTeam(team) &&
           players->GetPawnHandle(player, pawn, ignored) && players->LookupEntity(pawn);
}

// Every check and both command strings are finished before the player or the host state is
// touched, so a rejected teleport changes nothing but the error, the log and the status.
bool NadesSpawnPoints::TeleportToSpawnPoint(const players::PlayerRef& player,
                                            std::string_view reason, std::string& error) noexcept {
    error.clear();
    const SpawnMarker* target = markers_.FindActiveMarker();
    // Nothing highlighted is not treated as an error: spawnError_, the log and the status stay as
    // they were, and the empty `error` tells the caller there is nothing to show.
    if (target == nullptr) {
        return false;
    }
    if (!PlayerCanTeleport(player)) {
        return RejectTeleport(kPlayerNotSpawnedKey, kPlayerNotSpawnedText,
                              "nades-spawn-teleport-rejected", reason, error);
    }
    // Both commands are built from the parsed numbers, never from the content's text.
    const NadesSpawnPoint& point = target->point;
    std::string setpos;
    std::string setang;
    if (!FormatPoseClientCommands(point.origin[0], point.origin[1], point.origin[2],
                                  point.angles[0], point.angles[1], point.angles[2], setpos,
                                  setang)) {
        return RejectTeleport(kTeleportMissingKey, kTeleportMissingText,
                              "nades-spawn-teleport-command-missing", reason, error);
    }
    std::string label;
    // The label is copied before the host and player calls below, so the closing message does not
    // depend on the marker still being there. Running out of memory costs only the name in that
    // message, not the teleport.
    try {
        label = point.label;
    } catch (const std::bad_alloc&) {
        label.clear();
    }

    host_.ResetLiveThrowCapture();
    if (host_.IsDebugModeOn()) {
        host_.ClearActiveInteraction(false);
    }
    players::PlayerService& players = *ctx_.bindings.players;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string ignored;
    // Own and base velocity are zeroed so that he does not carry his old speed into the spawn
    // point. The results are ignored on purpose: a failure here does not stop the teleport.
    static_cast<void>(
        players.SetVelocity(identity, players::PlayerVector{0.0F, 0.0F, 0.0F}, ignored));
    static_cast<void>(players.ClearBaseVelocity(identity, ignored));

    // Position goes first, then the view angles, and the first failure ends the loop. If only
    // setang fails, the method returns false although setpos has already been issued.
    for (const std::string* command : {&setpos, &setang}) {
        std::string command_error;
        if (!players.ExecuteClientCommand(identity, *command, command_error)) {
            // The detailed command error goes to the status, while the player gets the general
            // translated sentence through `error`.
            SetSpawnError(command_error.empty() ? kTeleportCommandFailedText
                                                : std::string_view(command_error));
            LogSpawnEvent("nades-spawn-teleport-command-failed", reason);
            error = Translate(kTeleportFailedKey, kTeleportFailedText);
            PublishSpawnStatus(ctx_.status);
            return false;
        }
    }
    spawnError_.clear();
    const std::string_view locale =
        ctx_.status.locale.empty() ? std::string_view("en") : std::string_view(ctx_.status.locale);
    // `args` only views `label`, which has to outlive the formatting call. It fills {0}: a label
    // "CT 4" gives "[Nades] Teleported to spawn point CT 4." in the fallback text.
    const std::array<std::string_view, 1> args = {label};
    const std::string text = i18n::TranslateFormatOrFallback(ctx_.bindings.localizer, locale,
                                                             kTeleportedKey, args, kTeleportedText);
    // The message is a courtesy: a negative slot, an empty text or a failed send still leaves the
    // teleport a success.
    if (player.slot >= 0 && !text.empty()) {
        static_cast<void>(ctx_.messages.SendChatMessage(player.slot, text));
    }
    PublishSpawnStatus(ctx_.status);
    return true;
}

// Writes to the status passed in and changes nothing in this object. The values are read afresh
// from the store, the marker set, the output service and the own lists, so repeated calls are
// harmless.
void NadesSpawnPoints::PublishSpawnStatus(NadesModuleStatus& status) const noexcept {
    const entities::EntityOutputService* outputs = ctx_.bindings.entityOutput;
    status.spawnDataReady = store_.ready;
    status.spawnMarkerSchemaReady = markers_.MarkerSchemaReady();
    status.spawnTriggerSchemaReady = markers_.TriggerSchemaReady();
    status.spawnTriggerOutputsReady = outputs != nullptr && outputs->Installed();
    status.spawnPointCount = spawnPoints_.size();
    status.spawnMarkerCount = markers_.MarkerCount();
    status.spawnBeamCount = markers_.BeamCount();
    status.spawnLabelCount = markers_.LiveLabelCount();
    status.spawnTriggerCount = markers_.LiveTriggerCount();
    status.occupiedSpawnCount = occupiedSpawns_.size();
    status.spawnLoadFailures = store_.failures;
    status.spawnMarkerBatches = markers_.BatchCount();
    status.spawnMarkersCreated = markers_.MarkersCreated();
    status.spawnTriggersCreated = markers_.TriggersCreated();
    status.spawnMarkerFailures = markers_.FailureCount();
    status.spawnTriggerFailures = markers_.TriggerFailures();
    status.spawnMarkersDestroyed = markers_.MarkersDestroyed();
    runtime::AssignErrorView(status.activeSpawnKey, markers_.ActiveKey());
    // Without an active marker the label is overwritten with an empty text, so the name of an
    // earlier highlight does not linger.
    const SpawnMarker* active = markers_.FindActiveMarker();
    runtime::AssignErrorView(status.activeSpawnLabel, active != nullptr
                                                          ? std::string_view(active->point.label)
                                                          : std::string_view());
    // The own error wins over the marker set's. Once spawnError_ is cleared, the last marker
    // error, if there is one, shows through.
    runtime::AssignErrorView(status.spawnLastError,
                             !spawnError_.empty() ? spawnError_ : markers_.LastError());
}

}  // namespace vorelix::nades
