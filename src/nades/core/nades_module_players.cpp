// The client, player and menu slots of the Nades module, and its four user-command slots. The
// client and player slots keep the training player's availability checks going: a human who joins
// or spawns is looked at two ticks later, the training player's team change on the next tick and
// his death after 64 ms, each after the training player's transient state was reset.

#include <optional>
#include <string>

#include "nades/core/nades_module.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

// This text also covers a missing player or menu service and a request from a slot other than the
// bound training player's, not only an inactive module.
constexpr std::string_view kMenuToggleInactiveText =
    "Nades menu toggle has no active training session.";
constexpr std::string_view kMenuBackInactiveText =
    "Nades menu back has no active training session.";
// Fallback for a failed player lookup: it is filled in only when ResolveMenuPlayer left no text of
// its own.
constexpr std::string_view kMenuToggleNeedsRealPlayerText =
    "Nades menu toggle requires a real player.";
constexpr std::string_view kMenuBackNeedsTrainingPlayerText =
    "Nades menu back requires the training player.";

// The client kind of a bot being put in the server.
constexpr std::int32_t kBotClientKind = 1;
// The training player's death is looked at again once the game has settled it.
constexpr std::uint64_t kDeathRefreshDelayMs = 64;

// Guards every use of the slot as an array index and treats session id 0 as nobody being there.
// Slot -1 fails the first test, and a slot equal to kPlayerSlots fails the second.
bool IsSlotWithSession(const players::PlayerIdentity& player) noexcept {
    return player.slot >= 0 && player.slot < static_cast<std::int32_t>(NadesModule::kPlayerSlots) &&
           player.sessionId != 0;
}

}  // namespace

// Routes a joining client by its kind: a bot goes to the two bot schedulers, and any other kind
// value is handled as a human.
void NadesModule::OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) {
    CheckGameThread();
    if (!ctx_.status.active || ctx_.bindings.players == nullptr || !IsSlotWithSession(player)) {
        return;
    }
    constexpr std::string_view kReason = "client-put-in-server";
    const players::PlayerRef ref{player.slot, player.sessionId};
    if (clientKind == kBotClientKind) {
        // Both bot owners are told, because nothing here shows which of them, if either, the new
        // bot belongs to.
        manualBots_.ScheduleManualNadesBotAvailability(ref, kReason);
        replayBotAcquisition_.ScheduleReplayBotAvailability(player, kReason);
        return;
    }
    SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(kReason, ref);
}

// Unlike the join and spawn handlers, this one does not ask whether the module is active, so
// cleanup also runs for an inactive one. State held per slot goes first, then whatever matches
// both slot and session, and the training player's binding last.
void NadesModule::OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) {
    CheckGameThread();
    static_cast<void>(reason);
    // This has to come before the cast below: a slot of -1 would turn into a huge index into
    // menuSessions_.
    if (!IsSlotWithSession(player)) {
        return;
    }
    const auto slot = static_cast<std::size_t>(player.slot);
    if (ctx_.bindings.menus != nullptr && menuSessions_[slot].IsAlive()) {
        std::string ignored;
        ctx_.bindings.menus->Close(player.slot, ignored);
    }
    // The session is reset whether or not a menu was closed above, and even if Close failed, so
    // the slot's next occupant does not inherit it.
    menuSessions_[slot].Reset();
    lineupHud_.Close(player.slot);
    const players::PlayerRef ref{player.slot, player.sessionId};
    manualBots_.ForgetDisconnectedBot(ref);
    // His recording, replay bot request and desktop requests leave with him.
    if (const std::optional<NadesActiveReplayRecording>& recording =
            replayRecorder_.ActiveRecording();
        recording.has_value() && recording->owner.slot == player.slot &&
        recording->owner.sessionId == player.sessionId) {
        // Slot and session must both match. With a recording owned by slot 3, session 11, a
        // disconnect of slot 3, session 12 leaves it running.
        replayRecorder_.CancelReplayRecording("owner-disconnected", false);
    }
    if (const std::optional<PendingReplayBotRequest>& request = replayBotAcquisition_.Pending();
        request.has_value() && request->owner == ref) {
        replayBotAcquisition_.ClearPendingReplayBot();
    }
    replayExchange_.DropRequestsOf(ref);
    // The replay bot leaving ends its replay.
    if (const std::optional<training::BotReplayPlaybackSession>& session = playback_.Session();
        session.has_value() && session->bot.slot == player.slot &&
        session->bot.sessionId == player.sessionId) {
        // The match is against the replay's bot, not against the player who asked for the replay.
        StopReplay("replay-bot-disconnected", true);
    }
    // The debug mode leaves with its player.
    const std::optional<players::PlayerRef>& debug_player = debugMode_.DebugPlayer();
    if (debug_player.has_value() && *debug_player == ref) {
        ClearActiveInteraction(true);
    }
    // Asked before anything is unbound, since the answer comes from the binding itself. The other
    // cleanup steps above apply to any client; these apply to the training player alone.
    if (IsBoundTrainingPlayer(ref)) {
        boundaryCapture_.EndCaptures();
        ResetCoordinateCapture(true);
        sceneEntities_.RemoveGuides();
        ClearCommandWallEdit("client-disconnected", false);
        OnPlayerSlotReleased(ref, "client-disconnected");
        practiceTools_.DropLastThrowPose();
        // No player is passed because he is leaving; the death handler passes the resolved player
        // instead.
        ClearLineupSelection(std::nullopt);
        // His favourite request leaves with him: nobody can be answered for it any more.
        proFavorites_.DropPendingFavorite();
        triggerTouchRouter_.ClearSpawnMarkerHighlight();
        // Kept last so that the steps above still run with the binding in place.
        UnbindTrainingPlayer();
    }
}

void NadesModule::OnPlayerSpawn(const events::PlayerSpawnEvent& event) {
    CheckGameThread();
    // A value here also proves that the module is active and the player service is set, which is
    // why the service is used below without a null check.
    const std::optional<players::PlayerRef> player = ResolveSlotEventPlayer(event.playerSlot);
    if (!player.has_value()) {
        return;
    }
    constexpr std::string_view kReason = "player-spawn";
    // A demonstration that holds the owner's state brings him back itself.
    if (demonstration_.HoldsSavedOwner(*player)) {
        return;
    }
    if (ctx_.bindings.players->IsBot(*player)) {
        manualBots_.ScheduleManualNadesBotAvailability(*player, kReason);
        replayBotAcquisition_.ScheduleReplayBotAvailability(players::IdentityOf(*player), kReason);
        return;
    }
    // Lineups still waiting for their ground may find it now that someone stands on the map.
    if (ctx_.status.interactionPointsPending != 0) {
        // This only raises a flag; no ground is searched for during the spawn event itself.
        dataRequestFlags_.clusterMarkersPending = true;
    }
    // While a training player is bound, another human's spawn changes nothing. With nobody bound,
    // any human who spawns skips the reset and goes straight to the refresh.
    if (ctx_.trainingPlayer.bound) {
        if (!IsBoundTrainingPlayer(*player)) {
            return;
        }
        OnPlayerSlotReleased(*player, kReason);
        ResetTrainingPlayerForLifecycleEvent();
        // Spawn and death both take readiness away at once, ahead of the scheduled refresh; a team
        // change leaves the flag as it was.
        ctx_.status.trainingPlayerReady = false;
    }
    SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(kReason, *player);
}

// The training player spawned or changed team: what he was doing is dropped.
void NadesModule::ResetTrainingPlayerForLifecycleEvent() noexcept {
    ResetTrainingPlayerState();
    ResetCoordinateCapture(false);
    proFavorites_.DropPendingFavorite();
    ClearLineupSelection(std::nullopt);
    triggerTouchRouter_.ClearSpawnMarkerHighlight();
}

void NadesModule::OnPlayerTeam(const events::PlayerTeamEvent& event) {
    CheckGameThread();
    const std::optional<players::PlayerRef> player = ResolveSlotEventPlayer(event.playerSlot);
    // Either source is enough to rule out a bot, the event's own flag or the player service. Bots
    // are not rescheduled here as they are on spawn.
    if (!player.has_value() || event.isBot || ctx_.bindings.players->IsBot(*player)) {
        return;
    }
    if (ctx_.trainingPlayer.bound) {
        if (!IsBoundTrainingPlayer(*player)) {
            return;
        }
        OnPlayerSlotReleased(*player, "player-team");
        ResetTrainingPlayerForLifecycleEvent();
    }
    // The last argument is a delay in milliseconds: 0 here, 64 after a death.
    SchedulePlayerAvailabilityRefresh("player-team", *player, 0);
}

// Acts only on the bound training player's death. It does not share the spawn and team reset,
// because it also ends captures, removes guides and hands the resolved player to the lineup
// cleanup.
void NadesModule::OnPlayerDeath(const events::PlayerDeathEvent& event) {
    CheckGameThread();
    const std::optional<players::PlayerRef> player = ResolveSlotEventPlayer(event.playerSlot);
    if (!player.has_value() || manualBots_.FindManualBot(*player) != nullptr ||
        !IsBoundTrainingPlayer(*player)) {
        return;
    }
    players::PlayerService& players = *ctx_.bindings.players;
    std::string ignored;
    // This may come back empty. The cleanup still runs in that case, and the later steps fall back
    // to the reference taken from the event.
    const std::optional<players::PlayerRef> resolved =
        players.ResolvePlayerObject(players::IdentityOf(*player), ignored);
    ResetTrainingPlayerState();
    boundaryCapture_.EndCaptures();
    ResetCoordinateCapture(false);
    proFavorites_.DropPendingFavorite();
    sceneEntities_.RemoveGuides();
    ClearCommandWallEdit("player-death", false);
    OnPlayerSlotReleased(*player, "player-death");
    ClearLineupSelection(resolved);
    triggerTouchRouter_.ClearSpawnMarkerHighlight();
    ctx_.status.trainingPlayerReady = false;
    // Starts false and is read only after IsAlive has succeeded, so a failed query counts as not
    // alive.
    bool alive = false;
    if (resolved.has_value() && players.IsAlive(*resolved, alive, ignored) && alive &&
        !players.IsBot(*resolved)) {
        HideHintHud(resolved->slot, 0);
    } else {
        HideHintHud(player->slot, 0);
    }
    // Uses the event's player rather than the resolved one, so the refresh is scheduled even when
    // resolving failed.
    SchedulePlayerAvailabilityRefresh("player-death", *player, kDeathRefreshDelayMs);
}

// Common gate for the spawn, team and death events, which carry only a slot. It turns the slot
// into a slot and session pair, and an empty result makes the caller ignore the event.
std::optional<players::PlayerRef> NadesModule::ResolveSlotEventPlayer(std::int32_t slot) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr || slot < 0 ||
        slot >= static_cast<std::int32_t>(kPlayerSlots)) {
        return std::nullopt;
    }
    // The lookup's text is dropped: an event for an empty slot is simply ignored, not reported.
    std::string ignored;
    const std::optional<players::PlayerRef> player = players->LookupPlayerBySlot(slot, ignored);
    if (!player.has_value() || player->sessionId == 0) {
        return std::nullopt;
    }
    // A demonstration's parked owner is the demonstration's until it gives him back.
    const std::optional<players::PlayerIdentity> owner = DemonstrationOwner();
    if (owner.has_value() && owner->slot == player->slot && owner->sessionId == player->sessionId) {
        return std::nullopt;
    }
    return player;
}

// Compares session as well as slot, so a newcomer in a reused slot is not taken for the training
// player: a binding of slot 4, session 20 does not match slot 4, session 21. Without a bound
// identity the answer is false.
bool NadesModule::IsBoundTrainingPlayer(const players::PlayerRef& player) const noexcept {
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    return binding.bound && binding.identity.has_value() &&
           players::PlayerRef{binding.identity->slot, binding.identity->sessionId} == player;
}

bool NadesModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return liveThrowCapture_.IsTrainingPawn(pawn);
}

// The boundary try state is read anew for each command, so the capture sees it as it stands when
// the command arrives.
void NadesModule::ObserveUserCmdSnapshot(std::uint64_t pawn,
                                         const movement::UserCmdSnapshot& snapshot) {
    liveThrowCapture_.OnTrainingPawnCommand(pawn, snapshot, boundaryCapture_.BoundaryTryActive());
}

bool NadesModule::WantsBotUserCmdOverride(std::uint64_t pawn) {
    return replayPlayback_.IsReplayPawn(pawn);
}

// The snapshot is passed on by mutable reference, so the playback can rewrite the bot's command in
// place; its result is returned unchanged.
bool NadesModule::OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) {
    return replayPlayback_.ApplyReplayBotCommand(pawn, snapshot);
}

// Depends on the binding alone, not on an open menu or on the services being set, so ToggleMenu
// and MenuBack test the services themselves.
bool NadesModule::HandlesMenuInput(std::int32_t playerSlot) {
    CheckGameThread();
    return ctx_.status.active && ctx_.trainingPlayer.bound &&
           ctx_.trainingPlayer.identity.has_value() &&
           IsSlotWithSession(*ctx_.trainingPlayer.identity) &&
           ctx_.trainingPlayer.identity->slot == playerSlot;
}

bool NadesModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    CheckGameThread();
    error.clear();
    ui::MenuService* menus = ctx_.bindings.menus;
    if (!HandlesMenuInput(playerSlot) || ctx_.bindings.players == nullptr || menus == nullptr) {
        runtime::AssignErrorView(error, kMenuToggleInactiveText);
        return false;
    }
    // Closing comes before the player is resolved, so an open menu can be closed even when that
    // lookup would fail.
    if (menus->IsOpen(playerSlot)) {
        // The multi-item menu and the back stack are emptied before Close is asked, so they stay
        // empty even if it fails.
        navigation_.multiItemMenu.Close();
        menuBackStack_.Clear(playerSlot);
        return menus->Close(playerSlot, error);
    }
    const std::optional<players::PlayerRef> player = ResolveMenuPlayer(playerSlot, error);
    if (!player.has_value()) {
        runtime::AssignErrorIfEmpty(error, kMenuToggleNeedsRealPlayerText);
        return false;
    }
    // Main opens with an empty history, so pages from an earlier visit cannot be reached by going
    // back.
    menuBackStack_.Clear(playerSlot);
    return OpenMenuPage(*player, static_cast<std::int32_t>(NadesMenuPage::Main), error);
}

// Has the same preconditions as ToggleMenu but does not check that a menu is open; what to show is
// left to ReopenPreviousMenuPage.
bool NadesModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    CheckGameThread();
    error.clear();
    if (!HandlesMenuInput(playerSlot) || ctx_.bindings.players == nullptr ||
        ctx_.bindings.menus == nullptr) {
        runtime::AssignErrorView(error, kMenuBackInactiveText);
        return false;
    }
    const std::optional<players::PlayerRef> player = ResolveMenuPlayer(playerSlot, error);
    if (!player.has_value()) {
        runtime::AssignErrorIfEmpty(error, kMenuBackNeedsTrainingPlayerText);
        return false;
    }
    return ReopenPreviousMenuPage(*player, error);
}

}  // namespace vorelix::nades
