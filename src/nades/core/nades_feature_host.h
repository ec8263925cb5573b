#pragma once
// NadesFeatureHost: what a part of the Nades module (a lineup tool or a throw-analysis piece)
// may ask of the module beyond the shared context. The module implements it, answering from its
// own state or forwarding to the part that owns the answer; a part never reaches another part
// directly. Until the parts exist the module answers each call neutrally: nothing bound, nothing
// found, nothing armed, every request refused without a sentence.
//
// Game thread only; nothing throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "players/player_view.h"

namespace vorelix::entities {
struct EntityOutputEvent;
}  // namespace vorelix::entities
namespace vorelix::training {
struct BotReplayPlaybackStopSummary;
struct BotReplayRecording;
}  // namespace vorelix::training

namespace vorelix::nades {

struct ThrownProjectileRecord;
struct NadesLiveThrowWindow;
struct NadesReplaySaveOptions;
struct NadesThrowDebugRecord;

// A running demonstration as the projectile follow sees it: its phase (1 parked .. 5 restoring),
// the viewer and whether it is parked as a spectator, the replay bot while bound, the projectile
// it captured (-1 none) and the observer view it gave the viewer with the viewer's observer pawn
// it recorded then.
struct NadesDemonstrationView {
    std::int32_t phase = 0;
    players::PlayerRef viewer;
    bool viewerParked = false;
    std::optional<players::PlayerIdentity> bot;
    std::int32_t projectileHandle = -1;
    players::ObserverMode observerMode = players::ObserverMode::kInEye;
    std::int32_t observerTarget = -1;
    std::int32_t observerPawn = -1;
    // The owner's controller team as captured before the demonstration (unassigned until then).
    players::PlayerTeam savedTeam = players::PlayerTeam::kUnassigned;
};

// How a demonstration's playback starts: under the professional's name (empty: the service's
// default) and held at the source gate until the demonstration releases it.
struct NadesDemonstrationPlaybackStart {
    std::string botName;
    bool holdAtSourceGate = false;
};

class NadesFeatureHost {
  public:
    NadesFeatureHost() = default;
    NadesFeatureHost(const NadesFeatureHost&) = delete;
    NadesFeatureHost& operator=(const NadesFeatureHost&) = delete;

    // The training player, resolved now; none when nobody usable is bound (`error` says why).
    virtual std::optional<players::PlayerRef> ResolveTrainingPlayer(std::string& error) = 0;
    // Binds `player` as the training player (a bot or a negative slot is refused silently).
    virtual void BindTrainingPlayer(const players::PlayerRef& player) = 0;
    virtual bool BindInputToMovementServices(const players::PlayerRef& player,
                                             std::string& error) = 0;
    virtual void ScheduleInputDrain() = 0;

    // Lineup selection and navigation.
    // The lineup `player` was teleported to in this map and session; empty when none.
    virtual std::string_view GetSelectedLineupId(const players::PlayerRef& player) const = 0;
    virtual bool IsPlayerOnSelectedLineup(const players::PlayerRef& player) = 0;
    // The first lineup whose id equals the trimmed `id` ignoring case, as cluster and item index.
    virtual bool FindLineupById(std::string_view id, std::size_t& cluster_index,
                                std::size_t& item_index) const = 0;
    virtual void ClearLineupSelection(const std::optional<players::PlayerRef>& player) = 0;
    virtual void UpdateProximitySelection(const players::PlayerRef& player,
                                          std::string_view reason) = 0;
    // True when the index was added to the touched clusters.
    virtual bool MarkClusterTouched(std::size_t cluster_index) = 0;
    // Drops every entry of `cluster_index` from the touched clusters and publishes their count.
    virtual void UnmarkClusterTouched(std::size_t cluster_index) = 0;
    virtual void CloseMultiItemMenuOfCluster(const players::PlayerRef& player,
                                             std::size_t cluster_index) = 0;
    virtual void RefreshNavigationHud() = 0;
    virtual bool ApplyModuleEntryLoadout(const players::PlayerRef& player, std::string& error) = 0;
    virtual void ClearActiveInteraction(bool reset_flags) = 0;

    // Cross-part resets.
    // Ends the training player's transient interaction (demonstration, Ctrl run, R hold, follow)
    // and, with `drop_last_projectile`, forgets his last thrown projectile.
    virtual void ResetPlayerTransientState(std::string_view reason, bool drop_last_projectile) = 0;
    virtual void ResetLiveThrowCapture() = 0;
    virtual void ResetCoordinateCapture(bool clear_active) = 0;

    // Throw capture and debugging.
    // One projectile search of the live capture's pending throw (see LiveThrowCapture).
    virtual bool ResolveLiveThrowEvent(std::uint64_t window_generation,
                                       std::uint64_t throw_sequence, int attempt) = 0;
    // The live capture's window; null while none is open.
    virtual const NadesLiveThrowWindow* LiveThrowWindow() const = 0;
    // The live capture was reset: the coordinate capture drops its candidate and unsent save.
    virtual void DropUnsentCoordinateCapture() = 0;
    // Offers a finished live throw to the coordinate capture's candidate.
    virtual void BuildCaptureSaveCandidate(const NadesThrowDebugRecord& record) = 0;
    virtual bool IsDebugModeOn() const = 0;
    // True when the touched trigger is the debug marker's (the touch is consumed).
    virtual bool OnDebugMarkerTouch(const entities::EntityOutputEvent& event, bool touching) = 0;
    // Subscribes the triggers' touch outputs once; `reason` names the caller in the log.
    virtual void EnsureSpawnTriggerHooks(std::string_view reason) = 0;
    // The player behind an entity that touched a trigger; none with `error` set otherwise.
    virtual std::optional<players::PlayerRef> ResolveSpawnTriggerActivator(void* activator,
                                                                           std::string& error) = 0;
    virtual bool IsCaptureArmed() const = 0;
    virtual bool IsCandidateProjectile(std::uint32_t projectile_handle) const = 0;
    // The live throw capture holds a throw it is still sampling or analysing.
    virtual bool IsLiveThrowPending() const = 0;
    // The touch outputs are ready and both trigger touches are subscribed.
    virtual bool TriggerTouchHooksReady() const = 0;

    // The desktop link: whether the plug-in installed the sender, and one named message queued
    // (not droppable) through it; false with `error` set otherwise.
    virtual bool HasBridgeMessageSender() const = 0;
    virtual bool SendBridgeMessage(std::string_view name, std::string_view payload,
                                   std::string& error) = 0;

    // Demonstrations, replays and projectiles.
    virtual void StopDemonstration(std::string_view reason) = 0;
    // The player a demonstration parked as a spectator, while one is.
    virtual std::optional<players::PlayerIdentity> DemonstrationOwner() const = 0;
    virtual void StopAllReplayActivity(std::string_view reason, bool discard_recording) = 0;
    // Stops the running replay (`announce`: its viewer is told).
    virtual void StopReplay(std::string_view reason, bool announce) = 0;
    // Plays the last recording for `player` (`reason` labels a reused bot's playback).
    virtual bool StartReplayPlayback(const players::PlayerIdentity& player,
                                     std::string_view reason) = 0;
    // ".record save": the last recording sent to the desktop to be saved.
    virtual void SaveReplayRecording(const players::PlayerRef& player,
                                     const NadesReplaySaveOptions& options) = 0;
    // A bot replay plays, or a replay bot is being acquired.
    virtual bool IsReplayBotActive() const = 0;
    // The acquired bot hands over to the playback (`owner` none: nobody watches).
    virtual void PrepareReplayViewer(const std::optional<players::PlayerRef>& owner,
                                     const players::PlayerIdentity& bot,
                                     const training::BotReplayRecording& recording,
                                     players::PlayerTeam team,
                                     std::vector<players::PlayerRef>&& existing_bots,
                                     std::string_view reason) = 0;
    // A playback start for `player` while a demonstration waits for its recording: captures his
    // state for the restore. False when the start ends here (he is not on the demonstration's
    // lineup, or the capture failed and the demonstration stopped); true otherwise, also when no
    // demonstration waits.
    virtual bool CaptureDemonstrationOwner(const players::PlayerRef& player) = 0;
    // The ready replay bot, offered to a demonstration of `owner` that waits for its bot: true
    // when the demonstration takes it (it then starts the playback itself).
    virtual bool OfferDemonstrationBot(const std::optional<players::PlayerRef>& owner,
                                       const players::PlayerIdentity& bot,
                                       const training::BotReplayRecording& recording,
                                       players::PlayerTeam team,
                                       std::vector<players::PlayerRef>& existing_bots) = 0;
    // For a playback of `owner`'s demonstration in its bot-ready phase, how it starts; none
    // for any other playback.
    virtual std::optional<NadesDemonstrationPlaybackStart> DemonstrationPlaybackStart(
        const players::PlayerRef& owner) const = 0;
    // The demonstration's held playback started with `generation`.
    virtual void NoteDemonstrationPlayback(std::uint64_t generation) = 0;
    // A playback completed: a playing demonstration takes its completion step first. True when
    // the completion ends there.
    virtual bool CompleteDemonstrationPlayback(
        const training::BotReplayPlaybackStopSummary& summary) = 0;
    virtual bool FollowProjectile(const players::PlayerIdentity& player,
                                  std::string_view reason) = 0;
    virtual void StopProjectileFollow(std::string_view reason) = 0;
    virtual bool IsProjectileFollowHoldElapsed() const = 0;
    // The running demonstration; none while none runs.
    virtual std::optional<NadesDemonstrationView> DemonstrationView() const = 0;
    // The recording a demonstration asked the desktop for, loaded for `owner`.
    virtual void TakeDemonstrationRecording(const players::PlayerIdentity& owner,
                                            training::BotReplayRecording&& recording,
                                            std::string_view source) = 0;
    // The Ctrl presses counted towards a demonstration start are forgotten.
    virtual void ResetCtrlPressSequence() = 0;
    // The R hold of the projectile follow cleared and its delay cancelled.
    virtual void ResetProjectileFollowHold() = 0;
    virtual bool IsProjectileFollowRunning() const = 0;
    virtual bool IsProjectileFollowHoldArmed() const = 0;
    // The newest live projectile of `weapon` thrown by `thrower`; false when there is none.
    virtual bool FindThrownProjectile(const players::PlayerIdentity& thrower,
                                      std::string_view weapon,
                                      ThrownProjectileRecord& record) const = 0;
    // `record` becomes the last thrown projectile, the one the follow camera follows.
    virtual void SetLastThrownProjectileRecord(const ThrownProjectileRecord& record) = 0;

    // Manual bots.
    // The server's bot settings for practice bots (they stand still and hold fire) and the
    // Nades bot behaviour tree; `reason` names the caller.
    virtual void ConfigureManualBot(std::string_view reason) = 0;
    virtual void ApplyManualBotQuota(std::size_t count) = 0;

    // Command walls: ends an active edit (its preview gone, the map's walls back), telling the
    // editor only with `notify`.
    virtual void ClearCommandWallEdit(std::string_view reason, bool notify) = 0;

  protected:
    ~NadesFeatureHost() = default;
};

}  // namespace vorelix::nades
