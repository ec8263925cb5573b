/*
 * Gives tests static doors into a NadesModule: handing out live references to its parts, writing
 * fields straight into them, or calling one of its private steps. The struct keeps no state, so
 * whatever a test stages lives in the module it passes in and is seen by that module's next step.
 * Steps that need a session id get the one in the shared context's status, so the status must
 * already describe the session a test has in mind. Direct writes run none of the work that
 * surrounds the real change, so a test has to set up every other field its check reads. A usual
 * path is to start or bind, stage data with a setter, call a step, and read the result back
 * through a reference.
 */
#pragma once
// The Nades module's private state and steps for the tests: loaded lineup data put in place as
// an applied response leaves it, the data-request flags and session, the training player's
// identity and bound flag, the source switch, the two static-surface passes, a queued manual bot
// request and the manual bots, the shared context and the navigation state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/core/nades_module.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/clock.h"
#include "players/player_identity.h"

namespace vorelix::testing {

// C++ friendship does not pass from a class to its members. A helper that touches a private field
// of a part, such as the capture's candidate or the follow's hold flag, therefore needs that
// part's own friend grant besides the module's. Renaming or moving this struct breaks those
// grants.
struct NadesModuleAccess {
    // Replaces the whole list, so references and iterators from an earlier Clusters call no longer
    // hold. The loaded flag is set even for an empty list, which lets a test tell "loaded but
    // empty" from "not loaded". The session's data generation and pending target are left as they
    // were.
    static void LoadClusters(nades::NadesModule& module,
                             std::vector<nades::NadesCluster> clusters) {
        module.ctx_.clusters = std::move(clusters);
        module.ctx_.status.dataLoaded = true;
    }
    // A mutable reference, so a test can raise a flag before a step and read the same flag after
    // it.
    static nades::NadesDataRequestFlags& Flags(nades::NadesModule& module) {
        return module.dataRequestFlags_;
    }
    // Changing sessionId through this reference also changes the id that RunInputDrainPass and
    // CompleteStaticSurfacesForReadyPlayer hand to the module, because both read it at the moment
    // of the call.
    static nades::NadesModuleStatus& MutableStatus(nades::NadesModule& module) {
        return module.ctx_.status;
    }
    static nades::NadesSession& MutableSession(nades::NadesModule& module) {
        return module.ctx_.session;
    }
    // Writes just these two fields; the rest of the binding keeps its earlier values, and nothing
    // here checks that the identity belongs to a connected player. Use BindFirstHumanPlayer to run
    // the module's own choice instead.
    static void BindTrainingPlayer(nades::NadesModule& module,
                                   const players::PlayerIdentity& identity) {
        module.ctx_.trainingPlayer.identity = identity;
        module.ctx_.trainingPlayer.bound = true;
    }
    static const std::vector<nades::NadesCluster>& Clusters(const nades::NadesModule& module) {
        return module.ctx_.clusters;
    }
    static bool RefreshDataSource(nades::NadesModule& module, std::string_view reason,
                                  std::string& error) {
        return module.RefreshDataSource(reason, error);
    }
    static void ScheduleStaticSurfacesBeforeDataRequest(nades::NadesModule& module) {
        module.ScheduleStaticSurfacesBeforeDataRequest();
    }
    // The step takes a session id. Passing the current one makes the call count as made for the
    // running session, so a test of an outdated id has to change the status between scheduling and
    // running, not here.
    static void CompleteStaticSurfacesForReadyPlayer(nades::NadesModule& module) {
        module.CompleteStaticSurfacesForReadyPlayer(module.ctx_.status.sessionId);
    }
    static void QueueManualBotRequest(nades::NadesModule& module) {
        // emplace_back returns the new request, so it is stamped in the same statement and its age
        // counts from now on the steady clock. Its other fields keep their defaults. Calling this
        // twice queues two requests.
        module.manualBots_.requests_.emplace_back().createdAt = os::SteadyNowNs();
    }
    static nades::ManualNadesBots& ManualBots(nades::NadesModule& module) {
        return module.manualBots_;
    }
    // The shared context, the navigation and the availability checks, as they are.
    static nades::NadesModuleContext& Context(nades::NadesModule& module) { return module.ctx_; }
    static nades::NadesNavigationState& Navigation(nades::NadesModule& module) {
        return module.navigation_;
    }

    // ---- The training player and the keys ----------------------------------------------------
    static nades::LiveThrowCapture& LiveCapture(nades::NadesModule& module) {
        return module.liveThrowCapture_;
    }
    // The capture's candidate, to stage the steps a test skips.
    static std::optional<nades::CoordinateCaptureCandidate>& CaptureCandidate(
        nades::NadesModule& module) {
        // The optional itself is returned, not its content, so a test can fill, edit or empty it.
        // Check that it holds a value before reading through it.
        return module.coordinateCapture_.candidate_;
    }
    // Sets the flag alone, so no player, permission or command argument is looked at;
    // DebugCommandAllowed is the helper for that question.
    static void SetDebugMode(nades::NadesModule& module, bool on) {
        module.debugMode_.enabled_ = on;
    }
    static nades::NadesDebugMode& DebugMode(nades::NadesModule& module) {
        return module.debugMode_;
    }
    static nades::ProFavorites& Favorites(nades::NadesModule& module) {
        return module.proFavorites_;
    }
    // The playback service whose session makes a replay bot active.
    static training::BotReplayPlaybackService& ReplayPlaybackService(nades::NadesModule& module) {
        return module.playback_;
    }
    // A throw the open window is capturing, as a throw event leaves it.
    static void PutPendingThrow(nades::NadesModule& module, nades::NadesPendingThrow pending) {
        // The window is dereferenced without a check, so the live throw capture must have one open
        // before this call; with none the behaviour is undefined. A throw already pending in the
        // window is overwritten.
        module.liveThrowCapture_.window_->pending = std::move(pending);
    }
    static const nades::ProDemonstration& Demonstration(const nades::NadesModule& module) {
        return module.demonstration_;
    }
    static nades::ReplayBotAcquisition& ReplayBotAcquisition(nades::NadesModule& module) {
        return module.replayBotAcquisition_;
    }
    static nades::ReplayRecorder& Recorder(nades::NadesModule& module) {
        return module.replayRecorder_;
    }
    static nades::ReplayExchange& Exchange(nades::NadesModule& module) {
        return module.replayExchange_;
    }
    // Runs one pass at once, inside the call, so a test can set the input state, drain it and
    // check the effect without advancing the scheduler. Further passes need further calls.
    static void RunInputDrainPass(nades::NadesModule& module) {
        module.RunInputDrainPass(module.ctx_.status.sessionId);
    }
    // Takes no player: the module looks for one itself, so the simulated server must have a
    // suitable player connected first. BindTrainingPlayer, by contrast, accepts whatever identity
    // it is given.
    static void BindFirstHumanPlayer(nades::NadesModule& module) { module.BindFirstHumanPlayer(); }
    static void UnbindTrainingPlayer(nades::NadesModule& module) { module.UnbindTrainingPlayer(); }
    static void RefreshPlayerAvailability(nades::NadesModule& module, std::string_view reason) {
        module.RefreshPlayerAvailability(reason);
    }
    // The delay is in milliseconds and passed on unchanged. This asks for a later refresh, while
    // RefreshPlayerAvailability above runs one directly.
    static void SchedulePlayerAvailabilityRefresh(nades::NadesModule& module,
                                                  std::string_view reason,
                                                  const players::PlayerRef& player,
                                                  std::uint64_t delay_ms) {
        module.SchedulePlayerAvailabilityRefresh(reason, player, delay_ms);
    }
    // No delay parameter here: the module picks the timing for a lifecycle event, so a test of
    // that timing must go through this call and not the one with an explicit delay.
    static void SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(
        nades::NadesModule& module, std::string_view reason, const players::PlayerRef& player) {
        module.SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(reason, player);
    }
    // Two answers come back: the return value for success and the shown reference for the state
    // reached. A test should check both, since shown means little after a failure.
    static bool ToggleGrenadePointMarkers(nades::NadesModule& module,
                                          const players::PlayerRef& player, bool& shown,
                                          std::string& error) {
        return module.ToggleGrenadePointMarkers(player, shown, error);
    }
    static nades::NadesEntryLoadout& EntryLoadout(nades::NadesModule& module) {
        return module.ctx_.entryLoadout;
    }
    static const nades::NadesTrainingPlayerBinding& TrainingPlayer(
        const nades::NadesModule& module) {
        return module.ctx_.trainingPlayer;
    }

    // ---- The navigation, the entry HUD and the interaction points ----------------------------
    static void RefreshProximity(nades::NadesModule& module, std::string_view reason) {
        module.RefreshProximity(reason);
    }
    static bool TeleportToLineup(nades::NadesModule& module, const players::PlayerRef& player,
                                 std::size_t cluster, std::size_t item, std::string& error) {
        // The fourth argument is fixed to "test", so a check on text that carries it must expect
        // that word. The cluster and item positions go through unchecked, which lets a test try
        // ones outside the loaded data.
        return module.TeleportToLineup(player, cluster, item, "test", error);
    }
    static bool LocateTargetLineup(nades::NadesModule& module) {
        return module.LocateTargetLineup("test");
    }
    static bool SelectClusterItemByIndex(nades::NadesModule& module,
                                         const players::PlayerRef& player, std::int64_t number,
                                         std::string& error) {
        // The "chat-select" text makes the call look like a selection typed in chat. The number is
        // signed and not checked here, so zero, negatives and numbers past the end reach the
        // module as a player could type them.
        return module.SelectClusterItemByIndex(player, number, "chat-select", error);
    }
    static void ScheduleMultiItemMenuSelection(nades::NadesModule& module,
                                               const players::PlayerRef& player,
                                               std::size_t cluster, std::size_t item) {
        module.ScheduleMultiItemMenuSelection(player, cluster, item);
    }
    static bool PrepareLoadedInteractionPoints(nades::NadesModule& module, std::string& error) {
        return module.PrepareLoadedInteractionPoints(error);
    }

    // ---- The loadout -------------------------------------------------------------------------
    static bool SelectLoadoutFromMenu(nades::NadesModule& module, std::string_view id, int& slot,
                                      std::string& slot_label, std::string& weapon_name,
                                      std::string& error) {
        return module.SelectLoadoutFromMenu(id, slot, slot_label, weapon_name, error);
    }

    // ---- Help, status and the data source ----------------------------------------------------
    static void PrintHelp(nades::NadesModule& module, const players::PlayerRef& player,
                          std::string_view locale) {
        module.PrintHelp(player, locale);
    }
    static void PrintStatus(nades::NadesModule& module, const players::PlayerRef& player,
                            std::string_view locale) {
        module.PrintStatus(player, locale);
    }
    // Nothing is returned, so the error text is the one direct report of a failure. Pass in an
    // empty string, or an old message could be taken for a new one.
    static void ToggleDataSource(nades::NadesModule& module, const players::PlayerRef& player,
                                 std::string_view locale, std::string& error) {
        module.ToggleDataSource(player, locale, error);
    }

    // ---- Chat commands -----------------------------------------------------------------------
    // The chat handler itself, also while no session has registered it.
    static commands::ChatDecision HandleChatCommand(nades::NadesModule& module,
                                                    const commands::ChatMessage& message) {
        return module.HandleChatCommand(message);
    }
    static bool DebugCommandAllowed(const nades::NadesModule& module,
                                    const players::PlayerRef& player,
                                    std::span<const std::string_view> arguments) {
        return module.DebugCommandAllowed(player, arguments);
    }
    static ui::MenuBackStack& BackStack(nades::NadesModule& module) {
        return module.menuBackStack_;
    }

    // ---- The menu pages ----------------------------------------------------------------------
    static bool OpenMenuPage(nades::NadesModule& module, const players::PlayerRef& player,
                             nades::NadesMenuPage page, std::string& error,
                             ui::MenuOpenOptions options = {}) {
        // The module takes the page as a 32-bit number here but as the enum in
        // HandleMenuSelection. The cast lets tests name pages the same way for both calls.
        return module.OpenMenuPage(player, static_cast<std::int32_t>(page), error,
                                   std::move(options));
    }
    static bool ReopenPreviousMenuPage(nades::NadesModule& module, const players::PlayerRef& player,
                                       std::string& error) {
        return module.ReopenPreviousMenuPage(player, error);
    }
    static bool HandleMenuSelection(nades::NadesModule& module, const ui::MenuSelection& selection,
                                    nades::NadesMenuPage page, const players::PlayerRef& context) {
        return module.HandleMenuSelection(selection, page, context);
    }
    // The projectile follow.
    static nades::ProjectileFollow& ProjectileFollowPart(nades::NadesModule& module) {
        return module.projectileFollow_;
    }
    // A demonstration as its start leaves it running (none: none runs).
    static void SetDemonstration(nades::NadesModule& module,
                                 std::optional<nades::DemonstrationState> state) {
        // Assigning an empty optional drops the running demonstration without any of its stop
        // steps, so bots, timers or displays tied to it are not touched by this call.
        module.demonstration_.state_ = std::move(state);
    }
    // The replay playback start's parts.
    static nades::ReplayInputHud& ReplayInputHud(nades::NadesModule& module) {
        return module.replayInputHud_;
    }
    static nades::ProDemonstration& MutableDemonstration(nades::NadesModule& module) {
        return module.demonstration_;
    }
    static std::optional<nades::DemonstrationState>& DemonstrationRecord(
        nades::NadesModule& module) {
        // Edits the running record in place, where SetDemonstration replaces it whole. The
        // optional may be empty, so a test must check it before use.
        return module.demonstration_.state_;
    }
    static nades::ReplayPlayback& ReplayPlayback(nades::NadesModule& module) {
        return module.replayPlayback_;
    }
    static std::optional<nades::ProjectileFollowState>& MutableProjectileFollowState(
        nades::NadesModule& module) {
        return module.projectileFollow_.follow_;
    }
    // The lineup selector's open panel; null when none.
    static const nades::NadesLineupPanel* LineupPanel(const nades::NadesModule& module) {
        // The pointer does not own the panel. Fetch it again after a step that may open, close or
        // rebuild the panel instead of keeping it.
        return module.lineupHud_.Panel();
    }

    // ---- Command walls -----------------------------------------------------------------------
    static nades::CommandWalls& CommandWalls(nades::NadesModule& module) {
        return module.commandWalls_;
    }
    // Reads the flag in the shared context, not the state inside CommandWalls, so a test can
    // compare the two after showing or hiding the walls.
    static bool CommandWallShown(const nades::NadesModule& module) {
        return module.ctx_.commandWallShown;
    }

    // ---- Boundary and guide-line capture -----------------------------------------------------
    static nades::BoundaryCapture& BoundaryCapture(nades::NadesModule& module) {
        return module.boundaryCapture_;
    }
    // The try limit's flag alone, as a tried boundary leaves it.
    static void SetBoundaryTry(nades::NadesModule& module, bool on) {
        module.boundaryCapture_.boundaryTry_ = on;
    }

    // ---- Thrown projectiles ------------------------------------------------------------------
    static nades::ProjectileFlightTracker& FlightTracker(nades::NadesModule& module) {
        return module.flightTracker_;
    }
    static const nades::ProjectileSchemaFields& ProjectileFields(const nades::NadesModule& module) {
        return module.projectileFields_;
    }

    // ---- Practice tools and the resets -------------------------------------------------------
    static nades::GrenadePracticeTools& PracticeTools(nades::NadesModule& module) {
        return module.practiceTools_;
    }
    // Overwrites the remembered pose without a throw taking place; the flight tracker's records
    // are not filled by this, for which PutThrownProjectile exists.
    static void SetLastThrowPose(nades::NadesModule& module, nades::LastThrowPose pose) {
        module.practiceTools_.lastThrowPose_ = std::move(pose);
    }
    // A last thrown projectile and flight statistics of `thrower`, as a throw leaves them.
    static void PutThrownProjectile(nades::NadesModule& module,
                                    const players::PlayerIdentity& thrower) {
        nades::ThrownProjectileRecord record;
        record.thrower = thrower;
        record.weapon = "smokegrenade";
        // The record and the statistics are separate fields of the tracker and both name the same
        // thrower and weapon. A step that clears a player's throws can then be checked on each of
        // them, since one may be dropped and the other forgotten. Positions, times and the like
        // keep their defaults.
        module.flightTracker_.lastThrownProjectile_ = record;
        nades::ProjectileFlightStats stats;
        stats.player = thrower;
        stats.weapon = "smokegrenade";
        module.flightTracker_.flightStats_ = std::move(stats);
    }
    // Returns the same member as ProjectileFollowPart above, so changes made through one are seen
    // through the other.
    static nades::ProjectileFollow& Follow(nades::NadesModule& module) {
        return module.projectileFollow_;
    }
    static void HoldProjectileFollow(nades::NadesModule& module) {
        module.projectileFollow_.holdActive_ = true;
        // A value other than zero, so a step that clears the start time leaves a difference a test
        // can see.
        module.projectileFollow_.holdStartedAt_ = 5;
        // The hold is spread over two objects: the follow keeps the flag and start time, the
        // shared context keeps the reload key's edges. A reset that clears just one side leaves a
        // key press behind, which is why both edges are raised here as well.
        module.ctx_.inputEdges.reloadPressed.store(true);
        module.ctx_.inputEdges.reloadRearm.store(true);
    }
    static nades::CoordinateCapture& CoordinateCapture(nades::NadesModule& module) {
        return module.coordinateCapture_;
    }
    // An enabled capture with a target, a candidate, a pending save and a claimed projectile.
    static void FillCoordinateCapture(nades::NadesModule& module) {
        // Each field is filled directly so that a reset has something to clear in every one of
        // them. The target, candidate and pending save are default-built, so they prove presence
        // and carry no useful content.
        nades::CoordinateCapture& capture = module.coordinateCapture_;
        capture.captureEnabled_ = true;
        capture.target_.emplace();
        capture.candidate_.emplace();
        capture.pendingSave_.emplace();
        // Appends, so one fill on an empty list makes ClaimedProjectiles return 1 and a second
        // fill makes it 2. The stored value matters only in that the list is no longer empty.
        capture.claimedProjectiles_.push_back(7);
    }
    static std::size_t ClaimedProjectiles(const nades::NadesModule& module) {
        return module.coordinateCapture_.claimedProjectiles_.size();
    }
    // Reaches the release handler without a disconnect on the simulated server, so the player may
    // still be connected there while the module treats the slot as freed.
    static void OnPlayerSlotReleased(nades::NadesModule& module, const players::PlayerRef& player,
                                     std::string_view reason) {
        module.OnPlayerSlotReleased(player, reason);
    }

    // ---- Spawn points and trigger touches ------------------------------------------------------
    static nades::NadesSpawnPoints& SpawnPoints(nades::NadesModule& module) {
        return module.spawnPoints_;
    }
    static nades::TriggerTouchRouter& TouchRouter(nades::NadesModule& module) {
        return module.triggerTouchRouter_;
    }
    // The marker set belongs to the module and is separate from SpawnPoints, which holds the
    // points; a test of one should not assume the other has changed with it.
    static nades::SpawnMarkerSet& SpawnMarkers(nades::NadesModule& module) {
        return module.spawnMarkers_;
    }

    // ---- Throws
    // ----------------------------------------------------------------------------------
    static nades::NearThrowGroundProbe& GroundProbe(nades::NadesModule& module) {
        // The probe is returned by reference, so what a test stages in it is what the module's
        // next throw uses.
        return module.groundProbe_;
    }
};

}  // namespace vorelix::testing
