/*
 * Moves the player's view to his thrown grenade while a key is held, and gives the view back
 * afterwards. A hold that has lasted long enough starts the follow, either from its own delay task
 * or from the projectile search when the grenade is found later. A watch that runs every tick
 * checks that the follow is still allowed, remembers the last position, and switches to an
 * orbiting point_camera once the projectile ends. The stop routine is the single way out: it
 * undoes camera, view entity, anchor and observer state in a fixed order. During a demonstration
 * the viewer is parked as an observer and the camera hangs on the bot, so most steps have a second
 * form for that case.
 */
#include "nades/core/lineup/projectile_follow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "i18n/text_placeholders.h"
#include "nades/core/lineup/projectile_follow_log.h"
#include "nades/tools/nades_math.h"
#include "nades/tools/nades_text.h"
#include "nades/tools/projectile_orbit.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kHoldScheduleFailedText =
    "Nades projectile follow hold scheduling failed.";
constexpr std::string_view kDependenciesText =
    "Nades projectile follow dependencies are unavailable.";
constexpr std::string_view kWatchScheduleFailedText =
    "Nades projectile follow watch scheduling failed.";
constexpr std::string_view kHudClearScheduleFailedText =
    "Nades projectile follow HUD clear scheduling failed.";
// This text and those for anchor deletion, anchor creation and the view switch are used only when
// the failing call left no error text of its own.
constexpr std::string_view kCameraDisableFailedText =
    "Nades projectile follow camera disable failed.";
constexpr std::string_view kAnchorDeleteFailedText =
    "Nades projectile follow anchor deletion failed.";
constexpr std::string_view kAnchorDependenciesText =
    "Nades projectile follow anchor dependencies are unavailable.";
constexpr std::string_view kAnchorCreateFailedText =
    "Nades projectile follow anchor creation failed.";
constexpr std::string_view kAnchorFieldsText =
    "Projectile follow anchor Schema fields are unavailable.";
constexpr std::string_view kAnchorStaleText =
    "Nades projectile follow anchor became stale after spawn.";
constexpr std::string_view kViewSwitchFailedText =
    "Nades projectile follow post-end view switch failed.";
constexpr std::string_view kOrbitDependenciesText =
    "Nades projectile follow orbit camera dependencies are invalid.";
constexpr std::string_view kOrbitStaleText = "Nades projectile follow orbit camera is stale.";

// Written into the hint when it is shown and compared again before the delayed clear, so that the
// clear does not hide a hint of another kind.
constexpr std::int32_t kFollowHudKind = 2;
// Phases as the host's demonstration view reports them. A follow may start in phases 2 to 4, so 1
// and 5 are refused; a stop in phase 4 also ends the demonstration.
constexpr std::int32_t kDemonstrationPlaying = 2;
constexpr std::int32_t kDemonstrationFollowing = 4;
constexpr std::int32_t kDemonstrationRestoring = 5;
constexpr float kAimPitch = 15.0F;
// Goes into both the current and the target field of view of the anchor camera, so the two agree
// from the start.
constexpr float kAnchorFov = 85.0F;
constexpr float kAnchorZNear = 1.0F;
constexpr float kAnchorZFar = 30000.0F;
// Orbit profiles give their duration in milliseconds, while deadlines are steady-clock
// nanoseconds.
constexpr std::int64_t kNsPerMs = 1'000'000;

using FieldId = ProjectileSchemaFieldId;

// "[VORELIX] Nades projectile follow EVENT: REASON detail=ERROR slot=N".
void LogFollowFailure(std::string_view event, std::string_view reason, std::string_view error,
                      std::int32_t slot) noexcept {
    runtime::Log::Printf("[VORELIX] Nades projectile follow %.*s: %.*s detail=%.*s slot=%d\n",
                         static_cast<int>(event.size()), event.data(),
                         static_cast<int>(reason.size()), reason.data(),
                         static_cast<int>(error.size()), error.data(), slot);
}

// The player service's form of an entity handle (-1 for none).
std::int32_t Signed(entities::EntityHandle handle) noexcept {
    return static_cast<std::int32_t>(handle);
}

// Both identities must be complete, so two empty ones never count as the same player.
bool SameIdentity(const players::PlayerIdentity& a, const players::PlayerIdentity& b) noexcept {
    return a.IsComplete() && b.IsComplete() && a.slot == b.slot && a.sessionId == b.sessionId;
}

// A failed read counts as no: the player must be known to be alive and known to be on a playing
// team.
bool IsPlayingTeamOf(players::PlayerService& players, const players::PlayerRef& player) noexcept {
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    return players.IsAlive(player, alive, error) && alive && players.GetTeam(player, team, error) &&
           players::IsPlayingTeam(team);
}

// The field's entry when it resolved at the width the table expects.
const ProjectileSchemaField* ResolvedField(const ProjectileSchemaFields& fields, FieldId id,
                                           std::size_t width) noexcept {
    // The id's numeric value is the index, so the order of the table has to follow the enum. A
    // width mismatch gives null, so that callers do not copy more bytes than the field holds.
    const ProjectileSchemaField& field = fields.Entries()[static_cast<std::size_t>(id)];
    if (!field.binding.resolved || field.binding.offset < 0 || field.expectedSize != width) {
        return nullptr;
    }
    return &field;
}

// Copies straight from entity memory, so the pointer must have been resolved just before. On
// false, out keeps what it had, and a null entity is allowed.
bool ReadVector(const ProjectileSchemaFields& fields, FieldId id, const void* entity,
                std::array<float, 3>& out) noexcept {
    const ProjectileSchemaField* field = ResolvedField(fields, id, sizeof(out));
    if (field == nullptr || entity == nullptr) {
        return false;
    }
    std::memcpy(out.data(), static_cast<const std::uint8_t*>(entity) + field->binding.offset,
                sizeof(out));
    return true;
}

// A vector of exactly (0, 0, 0) is taken as not set, so a position at the map's origin counts as
// missing.
bool FiniteNonZero(const std::array<float, 3>& v) noexcept {
    return IsFiniteNonZeroVec3(NadesFloatVector3{v[0], v[1], v[2]});
}

template <typename T>
std::span<const std::uint8_t> BytesOf(const T& value) noexcept {
    // The span refers to the argument itself, so pass a named variable that lives as long as the
    // span, not a temporary.
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)};
}

// Restores the demonstration's own observer view on the viewer unless disarmed: a follow start
// that fails after switching the viewer to roaming leaves him where the demonstration put him.
class DemonstrationObserverRestoreGuard {
  public:
    DemonstrationObserverRestoreGuard(NadesFeatureHost& host, players::PlayerService& players,
                                      const players::PlayerRef& viewer) noexcept
        : host_(host), players_(players), viewer_(viewer) {}
    // A copy would restore the view a second time, so copying is ruled out.
    DemonstrationObserverRestoreGuard(const DemonstrationObserverRestoreGuard&) = delete;
    DemonstrationObserverRestoreGuard& operator=(const DemonstrationObserverRestoreGuard&) = delete;
    ~DemonstrationObserverRestoreGuard() {
        if (!armed_) {
            return;
        }
        // The view is read when the guard fires and not when it was made, so the viewer returns to
        // the demonstration's present target. Nothing is done once the demonstration is gone or is
        // restoring by itself.
        const std::optional<NadesDemonstrationView> view = host_.DemonstrationView();
        if (!view.has_value() || view->phase == kDemonstrationRestoring) {
            return;
        }
        // The error is dropped: this runs in a destructor on a path that is already failing.
        std::string error;
        players_.SetObserverView(viewer_, view->observerMode, view->observerTarget, error);
    }
    void Disarm() noexcept { armed_ = false; }

  private:
    NadesFeatureHost& host_;
    players::PlayerService& players_;
    players::PlayerRef viewer_;
    bool armed_ = true;
};

}  // namespace

ProjectileFollow::ProjectileFollow(NadesModuleContext& context, NadesFeatureHost& host,
                                   ProjectileSchemaFields& fields, NadesScheduledHandles& handles,
                                   ProjectileFlightTracker& flights) noexcept
    : ctx_(context), host_(host), fields_(fields), handles_(handles), flights_(flights) {}

// True only while the viewer is parked and the demonstration is not yet restoring. Callers use it
// to waive the demand for a living player on a playing team, which a parked observer cannot meet.
bool ProjectileFollow::InDemonstrationFor(const players::PlayerRef& player) const noexcept {
    const std::optional<NadesDemonstrationView> view = host_.DemonstrationView();
    return view.has_value() && view->viewerParked && view->phase != kDemonstrationRestoring &&
           view->viewer.IsComplete() && view->viewer == player;
}

bool ProjectileFollow::DependenciesReady() const noexcept {
    const NadesBindings& b = ctx_.bindings;
    return ctx_.status.active && ctx_.trainingPlayer.bound && b.players != nullptr &&
           b.entityLifecycle != nullptr && b.entitySystem != nullptr && b.entityTeleport != nullptr;
}

// With no player service the result is empty and error stays untouched, so an empty text does not
// mean success.
std::optional<players::PlayerRef> ProjectileFollow::ResolveOwner(
    const players::PlayerIdentity& identity, std::string& error) const noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return std::nullopt;
    }
    return players->ResolvePlayerObject(identity, error);
}

// Counts the failure as well as storing its text. Paths that call AssignErrorView on toolError
// directly change the text but not the counter.
void ProjectileFollow::RecordToolFailure(std::string_view text) noexcept {
    ++ctx_.status.toolFailures;
    runtime::AssignErrorView(ctx_.status.toolError, text);
}

// ---- The hold ---------------------------------------------------------------------------------

void ProjectileFollow::BeginProjectileFollowHold(const players::PlayerRef& player,
                                                 bool pressed) noexcept {
    // The hold is cleared before the follow is stopped, so nothing that runs during the stop can
    // find an elapsed hold and start a new follow.
    if (!pressed) {
        ReleaseProjectileFollowHold();
        StopProjectileFollow("key-release");
        return;
    }
    const bool in_demonstration = InDemonstrationFor(player);
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || !ctx_.trainingPlayer.bound || players == nullptr ||
        players->IsBot(player) || (!in_demonstration && !IsPlayingTeamOf(*players, player))) {
        return;
    }
    // A repeated press during a hold does not restart the clock. If the delay has already passed,
    // it serves as another chance to start the follow.
    if (holdActive_) {
        if (IsProjectileFollowHoldElapsed()) {
            FollowProjectile(players::IdentityOf(player), "held-r-input-resumed");
        }
        return;
    }
    holdActive_ = true;
    ctx_.status.followHoldActive = true;
    holdStartedAt_ = os::SteadyNowNs();
    // Every press and release takes a new number. With press 1, release 2 and press 3, a late task
    // from the first press still carries 1 and returns without doing anything.
    const std::int32_t generation = ++holdGeneration_;
    CancelProjectileFollowHoldDelay();
    const players::PlayerIdentity identity = players::IdentityOf(player);
    try {
        // The task holds the identity by value and resolves nothing here; FollowProjectile checks
        // again that this player is still the bound one.
        handles_.holdToFollow =
            ctx_.scope.WallTasks().ScheduleQueued(kHoldDelayNs, [this, identity, generation] {
                if (holdGeneration_ != generation) {
                    return;
                }
                if (IsProjectileFollowHoldElapsed()) {
                    // This task has fired, so its handle is cleared before the follow starts; a
                    // later cancel must not refer to it.
                    handles_.holdToFollow = 0;
                    FollowProjectile(identity, "hold-delay");
                }
            });
    } catch (...) {
        handles_.holdToFollow = 0;
    }
    // The hold stays active without its timer, so a projectile found after the delay can still
    // start the follow through the flight tracker.
    if (handles_.holdToFollow == 0) {
        RecordToolFailure(kHoldScheduleFailedText);
        LogProjectileFollow("projectile-follow-hold-schedule-failed", "hold-delay");
    }
}

// Ends the hold but not the follow. A running follow is ended by the caller, or by the watch,
// which stops it on the next pass once holdActive_ is false.
void ProjectileFollow::ReleaseProjectileFollowHold() noexcept {
    holdActive_ = false;
    ctx_.status.followHoldActive = false;
    holdStartedAt_ = 0;
    // While this flag is set FollowProjectile refuses to start, so letting go of the key is what
    // permits the next follow.
    ctx_.inputEdges.reloadRearm.store(false);
    ++holdGeneration_;
    CancelProjectileFollowHoldDelay();
}

// Also discards press and release edges that have been noted but not handled yet, so that old
// input cannot open a new hold afterwards.
void ProjectileFollow::ClearProjectileFollowHold() noexcept {
    ctx_.inputEdges.reloadPressed.store(false);
    ctx_.inputEdges.reloadReleased.store(false);
    ReleaseProjectileFollowHold();
}

// A start time of 0 means no hold. The limit itself counts as elapsed.
bool ProjectileFollow::IsProjectileFollowHoldElapsed() const noexcept {
    return holdActive_ && holdStartedAt_ != 0 && os::SteadyNowNs() - holdStartedAt_ >= kHoldDelayNs;
}

void ProjectileFollow::CancelProjectileFollowHoldDelay() noexcept {
    if (handles_.holdToFollow != 0) {
        ctx_.scope.WallTasks().Cancel(handles_.holdToFollow);
        handles_.holdToFollow = 0;
    }
}

// The counter goes up even when no task is pending. A clear task compares it with the value it
// captured, so one that can no longer be cancelled still finds itself out of date.
void ProjectileFollow::CancelProjectileFollowHudClear() noexcept {
    ++ctx_.status.hintHideCount;
    if (handles_.projectileFollow != 0) {
        ctx_.scope.WallTasks().Cancel(handles_.projectileFollow);
        handles_.projectileFollow = 0;
    }
}

// ---- Starting a follow ------------------------------------------------------------------------

bool ProjectileFollow::FollowProjectile(const players::PlayerIdentity& player,
                                        std::string_view reason) noexcept {
    // 1.
    if (!IsProjectileFollowHoldElapsed() || ctx_.inputEdges.reloadRearm.load() ||
        ctx_.inputEdges.reloadReleased.load()) {
        // A release that is noted but not yet processed already blocks the start; otherwise the
        // camera would switch on and be taken away again at once.
        return false;
    }
    if (const std::optional<NadesDemonstrationView> view = host_.DemonstrationView();
        view.has_value() &&
        (view->phase < kDemonstrationPlaying || view->phase > kDemonstrationFollowing)) {
        return false;
    }
    // 2.
    if (!DependenciesReady() || !fields_.Ready()) {
        // Missing schema fields carry their own explanation, which says more than the general
        // text.
        RecordToolFailure(!fields_.Ready() ? std::string_view(fields_.ErrorText())
                                           : kDependenciesText);
        LogProjectileFollow("projectile-follow-start-rejected", reason);
        return false;
    }
    players::PlayerService& players = *ctx_.bindings.players;
    // 3.
    std::string player_error;
    const std::optional<players::PlayerRef> training = host_.ResolveTrainingPlayer(player_error);
    // The caller may be a delayed task, so the identity it carries must still be that of the bound
    // training player.
    const players::PlayerRef requested = players::RefOf(player);
    const bool in_demonstration = training.has_value() && InDemonstrationFor(*training);
    if (!training.has_value() || !(*training == requested) || players.IsBot(*training) ||
        (!in_demonstration && !IsPlayingTeamOf(players, *training))) {
        if (!player_error.empty()) {
            runtime::AssignErrorView(ctx_.status.playerError, player_error);
        }
        return false;
    }
    // 4.
    if (follow_.has_value() && SameIdentity(follow_->viewer, player)) {
        // Success without a restart: the hold timer and the projectile search can both ask for the
        // same follow. A newer grenade does not take over a follow that is already running.
        return true;
    }
    // 5.
    const std::optional<ThrownProjectileRecord>& record = flights_.LastThrownProjectile();
    // Holding the key without a recent throw of one's own ends here quietly, with no failure
    // recorded.
    if (!record.has_value() || !SameIdentity(record->thrower, player) ||
        !flights_.IsTrackedProjectileLive(*record)) {
        return false;
    }
    // 6.
    std::optional<NadesDemonstrationView> demonstration;
    // In a demonstration the record must be the very projectile the demonstration is showing, and
    // the viewer must still be in the observer pawn it parked him in.
    if (in_demonstration) {
        demonstration = host_.DemonstrationView();
        players::ObserverState observer;
        std::string error;
        if (!demonstration.has_value() || !demonstration->bot.has_value() ||
            record->handle !=
                static_cast<entities::EntityHandle>(demonstration->projectileHandle) ||
            !players.GetObserverState(*training, observer, error) ||
            observer.pawnHandle != demonstration->observerPawn) {
            return false;
        }
    }
    // 7.
    if (!DependenciesReady() || !flights_.IsTrackedProjectileLive(*record)) {
        return false;
    }
    // 8.
    ThrownProjectileRecord copied;
    // record is a reference into the tracker, and the stop below calls out to the host, so the
    // data is copied first. The strings of this copy are moved into the new follow later.
    try {
        copied = *record;
    } catch (...) {
        return false;
    }
    // Any earlier follow is fully undone before new state is built. From here on a failure leaves
    // no follow at all, not the old one.
    StopProjectileFollow("replace");

    // 9. The flight direction: along the ground the way it flies, else the way the player looks.
    std::array<float, 2> direction{1.0F, 0.0F};
    // May be null by now; the velocity and origin reads below then simply do not apply, and the
    // direction comes from the eyes.
    const void* projectile = ctx_.bindings.entitySystem->Resolve(copied.handle);
    std::array<float, 3> velocity{};
    std::optional<std::array<float, 2>> flying;
    if (ReadVector(fields_, FieldId::kAbsVelocity, projectile, velocity)) {
        flying = FlightDirectionFromVelocity(velocity);
    }
    if (flying.has_value()) {
        direction = *flying;
    } else {
        // If the eye angles cannot be read either, an empty value is passed on and the helper
        // decides the direction.
        players::PlayerVector eyes{};
        std::string error;
        direction = FlightDirectionFromEyes(players.GetEyeAngles(*training, eyes, error)
                                                ? std::optional<std::array<float, 3>>(eyes)
                                                : std::nullopt);
    }
    // 10.
    {
        std::string error;
        // The result is ignored on purpose of the flow: a view that could not be turned does not
        // keep the camera from following.
        players.SetViewAngles(*training, {kAimPitch, FollowYawDegrees(direction), 0.0F}, error);
    }

    // 11, 12.
    std::optional<ProjectileFollowState> started;
    try {
        started.emplace();
    } catch (...) {
        return false;
    }
    ProjectileFollowState& follow = *started;
    // Stores a first position now, so that the view after the end has a target even if the
    // projectile vanishes before the first pass of the watch.
    if (projectile != nullptr) {
        std::array<float, 3> origin{};
        std::string error;
        if (fields_.ReadOrigin(projectile, origin, error) && FiniteNonZero(origin)) {
            follow.lastPosition = origin;
            follow.hasLastPosition = true;
        }
    }
    const players::PlayerIdentity viewer = players::IdentityOf(*training);
    // In normal play viewer, owner and camera pawn are all the thrower. In a demonstration the
    // camera pawn is replaced by the bot below, while viewer and owner stay the human.
    follow.inDemonstration = in_demonstration;
    follow.viewer = viewer;
    follow.cameraPawnPlayer = viewer;
    follow.owner = viewer;
    follow.thrower = copied.thrower;
    follow.weapon = std::move(copied.weapon);
    follow.designerName = std::move(copied.designerName);
    follow.projectile = copied.handle;
    follow.projectileSpawnTime = copied.spawnTime;
    follow.projectileFoundAt = copied.foundAt;
    // The height component is zero because the direction is only a heading along the ground, from
    // which the orbit later takes its base yaw.
    follow.direction = {direction[0], direction[1], 0.0F};

    // 13.
    std::optional<DemonstrationObserverRestoreGuard> guard;
    if (in_demonstration) {
        // Read again because stopping the previous follow can also stop or change the
        // demonstration; the earlier copy may no longer be true.
        demonstration = host_.DemonstrationView();
        if (!demonstration.has_value() || !demonstration->bot.has_value() ||
            !(demonstration->viewer == *training) ||
            static_cast<entities::EntityHandle>(demonstration->projectileHandle) !=
                follow.projectile) {
            return false;
        }
        follow.cameraPawnPlayer = *demonstration->bot;
        std::string error;
        // The viewer is taken off the demonstration's target before the camera is enabled. If this
        // call fails nothing has been changed yet that needs the guard.
        if (!players.SetObserverView(*training, players::ObserverMode::kRoaming, -1, error)) {
            return false;
        }
        // Armed only after the switch has succeeded; from here each early return puts the observer
        // view back through the destructor.
        guard.emplace(host_, players, *training);
    }

    // 14.
    players::CustomCameraFollow camera_follow;
    camera_follow.followHandle = Signed(follow.projectile);
    camera_follow.firstVector = {0.0F, 0.0F, 8.0F};
    camera_follow.secondVector = {-96.0F, 0.0F, 0.0F};
    camera_follow.distance = 0.2F;
    camera_follow.firstFlag = 0;
    camera_follow.secondFlag = 1;
    {
        std::string error;
        std::int32_t camera = -1;
        const players::PlayerRef camera_pawn = players::RefOf(follow.cameraPawnPlayer);
        // The demonstration form also names the observing viewer and fills cameraBinding. In
        // normal play the binding keeps its cameraHandle of -1, which the stop routine uses to
        // choose the matching release.
        const bool enabled =
            in_demonstration
                ? players.EnableCustomCamera(camera_pawn, camera_follow, camera, error, &*training,
                                             &follow.cameraBinding)
                : players.EnableCustomCamera(camera_pawn, camera_follow, camera, error);
        if (!enabled) {
            // The binding is restored even after a failed enable, and that call's own error is
            // kept apart so that the first cause is the one recorded.
            std::string restore_error;
            players.RestoreCustomCameraInput(follow.cameraBinding, restore_error);
            RecordToolFailure(error);
            return false;
        }
        follow.camera = static_cast<entities::EntityHandle>(
            in_demonstration ? follow.cameraBinding.cameraHandle : camera);
    }

    // 15.
    if (in_demonstration) {
        follow.viewEntity = follow.camera;
        std::int32_t previous = -1;
        std::string error;
        // The camera sits on the bot, so the viewer must be pointed at it separately. In normal
        // play this step does not occur.
        if (!players.SetViewEntity(*training, Signed(follow.camera), previous, error)) {
            // Undone in reverse order: the viewer's view first, then the camera input. The guard
            // then restores the observer mode when the function returns.
            std::string restore_error;
            players.RestoreViewEntity(*training, Signed(follow.camera),
                                      follow.cameraBinding.observerViewEntityHandle, restore_error);
            players.RestoreCustomCameraInput(follow.cameraBinding, restore_error);
            runtime::AssignErrorView(ctx_.status.toolError, error);
            return false;
        }
        // The entity to return to comes from the binding filled when the camera was enabled, not
        // from the value SetViewEntity put into previous.
        follow.previousViewEntity =
            static_cast<entities::EntityHandle>(follow.cameraBinding.observerViewEntityHandle);
        follow.viewEntityOverridden = true;
    } else {
        // viewEntityOverridden stays false here, so stopping during the flight only has to release
        // the camera.
        follow.viewEntity = follow.camera;
    }

    // 16.
    if (guard.has_value()) {
        // The start can no longer fail, and from now on StopProjectileFollow is responsible for
        // restoring the observer view.
        guard->Disarm();
    }
    // State is published only now, when camera and view are in place, so the watch and the stop
    // routine never meet a half-built follow.
    follow_ = std::move(started);
    ctx_.status.followActive = true;
    ++ctx_.status.followStarted;
    ctx_.status.toolError.clear();
    EnsureProjectileFollowWatch();

    // 17.
    if (training->slot >= 0) {
        // Has to come after follow_ is set, because the hint takes the grenade type from it.
        ShowProjectileFollowHud(*training, in_demonstration);
    }
    return true;
}

// Does nothing if a watch is already running. It runs every tick, not every second one like the
// flight statistics, because it also moves the orbit camera.
void ProjectileFollow::EnsureProjectileFollowWatch() noexcept {
    if (handles_.followWatch != 0) {
        return;
    }
    const std::uint64_t session = ctx_.status.sessionId;
    try {
        handles_.followWatch = ctx_.scope.TickTasks().ScheduleEveryTicks(
            1, [this, session] { RunProjectileFollowWatch(session); });
    } catch (...) {
        handles_.followWatch = 0;
    }
    if (handles_.followWatch == 0) {
        RecordToolFailure(kWatchScheduleFailedText);
        LogProjectileFollow("projectile-follow-watch-schedule-failed", "schedule");
    }
}

void ProjectileFollow::CancelProjectileFollowWatch() noexcept {
    if (handles_.followWatch != 0) {
        ctx_.scope.TickTasks().Cancel(handles_.followWatch);
        handles_.followWatch = 0;
    }
}

void ProjectileFollow::ShowProjectileFollowHud(const players::PlayerRef& player,
                                               bool in_demonstration) noexcept {
    // Building the texts can fail on allocation; then no hint appears and the follow goes on
    // without it.
    NadesHintContent content;
    try {
        const std::string locale(PayloadLocaleOrDefault(ctx_.session.payload));
        i18n::Localizer* localizer = ctx_.bindings.localizer;
        content.kind = kFollowHudKind;
        content.title = i18n::TranslateOrFallback(
            localizer, locale, "nades.hud.projectileFollowTitle", "Following grenade");
        content.followText = i18n::TranslateOrFallback(
            localizer, locale, "nades.hud.releaseToReturn", "Release to return");
        content.grenadeType = follow_->weapon;
        if (in_demonstration) {
            content.useText = i18n::TranslateOrFallback(
                localizer, locale, "nades.hud.exitReplayAction", "Exit Replay");
        }
    } catch (...) {
        return;
    }
    if (!ctx_.hintHud.RenderHintHud(player, content)) {
        return;
    }
    ++ctx_.status.followHudShown;
    // Must come before hide_count is captured below, since it raises that counter. In the other
    // order the new clear task would hold an old value and never hide the hint.
    CancelProjectileFollowHudClear();
    const NadesHintHudState& hud = ctx_.hintHud.State();
    if (!hud.visible) {
        return;
    }
    // Serial, counter and session together identify this one showing of the hint, so that the
    // delayed task can tell it from a later one.
    const std::uint64_t shown_serial = hud.shownSerial;
    const std::uint64_t hide_count = ctx_.status.hintHideCount;
    const std::uint64_t session = ctx_.status.sessionId;
    try {
        handles_.projectileFollow = ctx_.scope.WallTasks().ScheduleQueued(
            kHudClearDelayNs, [this, player, shown_serial, hide_count, session] {
                RunProjectileFollowHudClear(player, shown_serial, hide_count, session);
            });
    } catch (...) {
        handles_.projectileFollow = 0;
    }
    if (handles_.projectileFollow == 0) {
        RecordToolFailure(kHudClearScheduleFailedText);
        LogProjectileFollow("projectile-follow-hud-clear-schedule-failed", "show-hud");
    }
}

void ProjectileFollow::RunProjectileFollowHudClear(const players::PlayerRef& player,
                                                   std::uint64_t shown_serial,
                                                   std::uint64_t hide_count,
                                                   std::uint64_t session) noexcept {
    // A changed counter means that this clear was cancelled or replaced. It returns before
    // touching the handle, which may by now belong to a newer task.
    if (ctx_.status.hintHideCount != hide_count) {
        return;
    }
    handles_.projectileFollow = 0;
    const NadesHintHudState& hud = ctx_.hintHud.State();
    // Hides the hint only if it is the same showing, of the same kind, for the same player and in
    // the same session; anything newer stays on screen.
    if (ctx_.status.active && ctx_.status.sessionId == session && hud.visible &&
        hud.shownSerial == shown_serial && hud.lastKind == kFollowHudKind && hud.player == player) {
        ctx_.hintHud.HideHintHud(player.slot, false);
    }
}

// ---- The watch --------------------------------------------------------------------------------

void ProjectileFollow::RunProjectileFollowWatch(std::uint64_t session) noexcept {
    // 1.
    if (!ctx_.status.active || ctx_.status.sessionId != session) {
        // An outdated pass only cancels the watch; it does not touch the follow state.
        CancelProjectileFollowWatch();
        return;
    }
    if (!follow_.has_value()) {
        CancelProjectileFollowWatch();
        ctx_.status.followActive = false;
        return;
    }
    ProjectileFollowState& follow = *follow_;
    // 2, 3.
    std::string error;
    const std::optional<players::PlayerRef> owner = ResolveOwner(follow.owner, error);
    players::PlayerService* players = ctx_.bindings.players;
    // Starts as false, so an owner who cannot be resolved or a failed read ends the follow in the
    // check below.
    bool qualifies = false;
    if (owner.has_value() && players != nullptr) {
        // In a demonstration the viewer is not a living player, so the test is that the same bot
        // still carries the camera and the viewer still sits in the demonstration's observer pawn.
        if (follow.inDemonstration) {
            const std::optional<NadesDemonstrationView> view = host_.DemonstrationView();
            players::ObserverState observer;
            qualifies = view.has_value() && view->phase != kDemonstrationRestoring &&
                        view->bot.has_value() &&
                        SameIdentity(*view->bot, follow.cameraPawnPlayer) &&
                        players->GetObserverState(*owner, observer, error) &&
                        observer.pawnHandle == view->observerPawn;
        } else {
            qualifies = IsPlayingTeamOf(*players, *owner);
        }
    }
    // 4.
    if (!ctx_.status.active || !ctx_.trainingPlayer.bound || !holdActive_ || !owner.has_value() ||
        players == nullptr || players->IsBot(*owner) || !qualifies) {
        // Also the path taken when the hold was released without an explicit stop. The stop
        // empties follow_, so the local reference follow is dead after this call and the pass must
        // return.
        StopProjectileFollow("watch-invalid");
        return;
    }
    // 5. After the projectile's end: the orbit until the deadline.
    if (follow.postEndDeadline != 0) {
        // The orbit is moved each tick from the viewer's present view angles, so he can look
        // around the target. Without an anchor only the deadline below applies.
        if (follow.orbitInitialised) {
            std::array<float, 3> direction{};
            std::string orbit_error;
            if (UpdateProjectileFollowOrbit(follow.viewEntity, follow.orbitTarget, follow,
                                            ReadPlayerViewAngles(players::RefOf(follow.viewer)),
                                            direction, orbit_error)) {
                follow.direction = direction;
            } else {
                // A failed move is noted but does not end the view; the next tick tries again
                // until the deadline.
                runtime::AssignErrorView(ctx_.status.toolError, orbit_error);
            }
        }
        if (os::SteadyNowNs() >= follow.postEndDeadline) {
            StopProjectileFollow("post-end-expired");
        }
        return;
    }
    // 6. In flight.
    entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    if (entity_system == nullptr || !entity_system->IsLive(follow.projectile)) {
        // With no entity left to read, null is passed and the target falls back to the last
        // position stored by an earlier pass.
        BeginProjectilePostEndView(follow, nullptr, "handle-invalid");
        return;
    }
    const void* projectile = entity_system->Resolve(follow.projectile);
    if (projectile == nullptr) {
        BeginProjectilePostEndView(follow, nullptr, "entity-invalid");
        return;
    }
    std::array<float, 3> origin{};
    std::string origin_error;
    // Updated before the live check, so the final position is known even if the entity is gone on
    // the next pass. A failed or zero read keeps the older value.
    if (fields_.ReadOrigin(projectile, origin, origin_error) && FiniteNonZero(origin)) {
        follow.lastPosition = origin;
        follow.hasLastPosition = true;
    }
    std::string live_error;
    if (!flights_.IsProjectileLive(follow.projectile, follow.designerName, live_error)) {
        // A text means that the state could not be read, which stops the follow. No text means
        // that the projectile has ended, and since its entity is still there its own end position
        // can be read.
        if (!live_error.empty()) {
            RecordToolFailure(live_error);
            StopProjectileFollow("watch-live-read-failed");
        } else {
            BeginProjectilePostEndView(follow, projectile, "projectile-ended");
        }
    }
}

// ---- Stopping ---------------------------------------------------------------------------------

void ProjectileFollow::StopProjectileFollow(std::string_view reason) noexcept {
    // 1, 2.
    CancelProjectileFollowHudClear();
    // Stopping without a follow is allowed and just makes sure that the watch and the status flag
    // are off, so callers need not check first.
    if (!follow_.has_value()) {
        CancelProjectileFollowWatch();
        ctx_.status.followActive = false;
        return;
    }
    // 3.
    ProjectileFollowState follow = std::move(*follow_);
    // Emptied before any call to the host or the player service. If one of them leads back here,
    // it finds nothing to stop and no step is undone twice.
    follow_.reset();
    ctx_.status.followActive = false;
    ++ctx_.status.followStopped;
    CancelProjectileFollowWatch();
    // 4.
    std::string owner_error;
    // May be empty when the owner has left. His view is then not restored, but camera and anchor
    // are still released.
    const std::optional<players::PlayerRef> owner = ResolveOwner(follow.owner, owner_error);
    players::PlayerService* players = ctx_.bindings.players;
    // 5, 6. A demonstration's viewer gets his view back before the bot's camera is let go;
    // otherwise the camera goes first.
    const auto camera_step = [&] {
        if (players == nullptr) {
            return;
        }
        std::string error;
        // A binding handle of -1 marks a camera enabled in normal play, released by its handle.
        // Otherwise the binding is handed back, which the demonstration's start had filled.
        const bool released = follow.cameraBinding.cameraHandle == -1
                                  ? players->DisableCustomCamera(Signed(follow.camera), error)
                                  : players->RestoreCustomCameraInput(follow.cameraBinding, error);
        if (!released) {
            runtime::AssignErrorView(ctx_.status.toolError,
                                     error.empty() ? kCameraDisableFailedText : error);
            LogFollowFailure("projectile-follow-camera-disable-failed", reason,
                             ctx_.status.toolError, follow.viewer.slot);
        }
    };
    if (follow.inDemonstration) {
        RestoreProjectileFollowView(follow, owner, reason);
        camera_step();
    } else {
        camera_step();
        RestoreProjectileFollowView(follow, owner, reason);
    }
    // 7.
    if (ctx_.bindings.entityLifecycle != nullptr && follow.anchor.IsActive()) {
        // The anchor goes only after the view has been restored, so that the player is not left
        // looking through an entity that is being removed.
        std::string error;
        if (!ctx_.bindings.entityLifecycle->RemoveOwned(follow.anchor, error)) {
            runtime::AssignErrorView(ctx_.status.toolError,
                                     error.empty() ? kAnchorDeleteFailedText : error);
            LogFollowFailure("projectile-follow-anchor-delete-failed", reason,
                             ctx_.status.toolError, follow.viewer.slot);
        }
    }
    // 8.
    if (follow.inDemonstration) {
        const std::optional<NadesDemonstrationView> view = host_.DemonstrationView();
        if (view.has_value() && view->phase != kDemonstrationRestoring) {
            // In phase 4 the end of the follow ends the whole demonstration. In an earlier phase
            // the viewer only returns to its observer target, and the demonstration is stopped if
            // even that fails.
            if (view->phase == kDemonstrationFollowing) {
                host_.StopDemonstration(reason);
            } else if (owner.has_value() && players != nullptr) {
                std::string error;
                if (!players->SetObserverView(*owner, view->observerMode, view->observerTarget,
                                              error)) {
                    host_.StopDemonstration("observer-target-failed");
                }
            }
        }
    }
    // 9. The moved-out follow releases whatever anchor it still holds as it goes.
    host_.RefreshNavigationHud();
}

void ProjectileFollow::RestoreProjectileFollowView(ProjectileFollowState& follow,
                                                   const std::optional<players::PlayerRef>& owner,
                                                   std::string_view reason) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!owner.has_value() || players == nullptr) {
        return;
    }
    void* pawn = nullptr;
    bool valid = false;
    std::string error;
    // A player who is no longer valid and human is left alone: neither his view entity nor his
    // hint is touched.
    if (!players->CheckPlayerValidity(follow.owner, pawn, valid, error) || !valid ||
        !players->IsHuman(*owner)) {
        return;
    }
    // Without an override or an anchor the view entity was never changed by this class, and
    // releasing the camera was enough. A failed restore is logged and does not stop the rest.
    if (follow.viewEntityOverridden || follow.anchor.IsActive()) {
        if (!players->RestoreViewEntity(*owner, Signed(follow.viewEntity),
                                        Signed(follow.previousViewEntity), error)) {
            runtime::AssignErrorView(ctx_.status.toolError, error);
            LogFollowFailure("projectile-follow-view-restore-failed", reason, error,
                             follow.viewer.slot);
        }
    }
    ctx_.hintHud.HideHintHud(owner->slot, false);
}

// ---- After the projectile's end ---------------------------------------------------------------

void ProjectileFollow::OnSmokeGrenadeDetonated(std::int32_t player_slot,
                                               const std::array<float, 3>& position) noexcept {
    // The detonation matters only if the viewer in that slot has a follow running; the weapon
    // check below then limits it to smoke grenades.
    if (!follow_.has_value() || follow_->viewer.slot != player_slot ||
        !players::IsPlayerSlot(player_slot)) {
        return;
    }
    try {
        if (TrimAndLowerAscii(follow_->weapon) != "smokegrenade") {
            return;
        }
    } catch (...) {
        return;
    }
    // The event and the watch can both notice the end, in either order. This call serves both
    // cases, as it reuses an existing anchor and moves its target to the reported position.
    EnsureProjectileFollowAnchor(*follow_, position, kSmokeOrbitProfile, "smoke-detonate");
}

// Chooses the point to circle, from most to least exact: the smoke's detonation position or the
// explosion's origin, then the entity's origin, then the last position seen in flight. With a null
// projectile only the last one remains.
void ProjectileFollow::BeginProjectilePostEndView(ProjectileFollowState& follow,
                                                  const void* projectile,
                                                  std::string_view reason) noexcept {
    std::array<float, 3> target{};
    bool has_target = false;
    std::string error;
    if (IsSmokeProjectileClass(follow.designerName)) {
        if (projectile != nullptr) {
            has_target = ReadVector(fields_, FieldId::kSmokeDetonationPos, projectile, target) &&
                         FiniteNonZero(target);
            if (!has_target) {
                has_target = fields_.ReadOrigin(projectile, target, error) && FiniteNonZero(target);
            }
        }
        // has_target is not updated here because the smoke branch passes target on in any case. If
        // nothing was found, the unusable vector makes the anchor routine set the deadline and
        // nothing more.
        if (!has_target && follow.hasLastPosition) {
            target = follow.lastPosition;
        }
        EnsureProjectileFollowAnchor(follow, target, kSmokeOrbitProfile, reason);
        return;
    }
    // For other grenades the first end decides; a later call would only extend the view.
    if (follow.postEndDeadline != 0) {
        return;
    }
    if (projectile != nullptr) {
        has_target = ReadVector(fields_, FieldId::kExplodeEffectOrigin, projectile, target) &&
                     FiniteNonZero(target);
        if (!has_target) {
            has_target = fields_.ReadOrigin(projectile, target, error) && FiniteNonZero(target);
        }
    }
    if (!has_target && follow.hasLastPosition) {
        target = follow.lastPosition;
        has_target = true;
    }
    const ProjectileOrbitProfile& p = kProjectileOrbitProfile;
    // Without any point to circle the camera is left as it is, and the deadline alone makes the
    // watch end the follow in time.
    if (!has_target) {
        follow.postEndDeadline = os::SteadyNowNs() + p.orbitMilliseconds * kNsPerMs;
        return;
    }
    EnsureProjectileFollowAnchor(follow, target, p, reason);
}

// Sets the deadline before any check that can fail, so the view ends by itself even when no anchor
// can be made. The deadline only ever moves later: if it stands at 10 s and this call works out 9
// s, it stays at 10 s. A second call retargets the anchor that already exists.
void ProjectileFollow::EnsureProjectileFollowAnchor(ProjectileFollowState& follow,
                                                    const std::array<float, 3>& target,
                                                    const ProjectileOrbitProfile& profile,
                                                    std::string_view reason) noexcept {
    // 1, 2.
    follow.postEndDeadline =
        std::max(follow.postEndDeadline, os::SteadyNowNs() + profile.orbitMilliseconds * kNsPerMs);
    if (!FiniteNonZero(target)) {
        return;
    }
    // 3.
    const NadesBindings& b = ctx_.bindings;
    if (b.entityLifecycle == nullptr || !b.entityLifecycle->IsReady() ||
        b.entitySystem == nullptr || b.entityTeleport == nullptr || b.players == nullptr) {
        runtime::AssignErrorView(ctx_.status.toolError, kAnchorDependenciesText);
        return;
    }
    // 4.
    follow.orbit.radius = profile.radius;
    follow.orbit.minimumHeight = profile.minimumHeight;
    follow.orbit.maximumHeight = profile.maximumHeight;
    follow.orbit.lookAtHeight = profile.lookAtHeight;
    follow.orbit.minimumPitch = profile.minimumPitch;
    follow.orbit.maximumPitch = profile.maximumPitch;
    // Taken on the first call only. Orbit updates overwrite follow.direction, so taking the base
    // yaw or the starting angles again would make the camera jump when a second end signal
    // arrives.
    if (!follow.orbitInitialised) {
        follow.orbit.startViewAngles = ReadPlayerViewAngles(players::RefOf(follow.viewer));
        follow.orbit.baseYaw = YawDegreesFromVector(
            NadesFloatVector3{follow.direction[0], follow.direction[1], follow.direction[2]});
        follow.orbit.basePitch = profile.basePitch;
    }
    // 5.
    if (!follow.anchor.IsActive() && !CreateProjectileFollowAnchor(follow, reason)) {
        // orbitInitialised stays false, so the watch skips the orbit and just waits for the
        // deadline set above.
        return;
    }
    // 6, 7.
    follow.orbitTarget = target;
    // Set before the first placement, so that the watch goes on trying even if that placement
    // fails.
    follow.orbitInitialised = true;
    std::array<float, 3> direction{};
    std::string error;
    if (UpdateProjectileFollowOrbit(follow.viewEntity, target, follow,
                                    ReadPlayerViewAngles(players::RefOf(follow.viewer)), direction,
                                    error)) {
        follow.direction = direction;
    } else {
        runtime::AssignErrorView(ctx_.status.toolError, error);
    }
}

// Creates the camera entity, fills and spawns it, then moves the viewer over to it. The caller
// must have checked the service pointers. Until the last step the local token owns the entity, and
// each failure after creation removes it and leaves the follow's view fields unchanged.
bool ProjectileFollow::CreateProjectileFollowAnchor(ProjectileFollowState& follow,
                                                    std::string_view reason) noexcept {
    entities::EntityLifecycleService& lifecycle = *ctx_.bindings.entityLifecycle;
    entities::EntitySystem& entity_system = *ctx_.bindings.entitySystem;
    players::PlayerService& players = *ctx_.bindings.players;
    const std::int32_t slot = follow.viewer.slot;
    // Stores the text first and logs it from toolError, so status and log show the same wording.
    const auto fail = [&](std::string_view event, std::string_view text) {
        runtime::AssignErrorView(ctx_.status.toolError, text);
        LogFollowFailure(event, reason, ctx_.status.toolError, slot);
    };
    // a.
    std::string error;
    std::optional<entities::EntityToken> created =
        lifecycle.CreateOwned(kAnchorOwner, "point_camera", error);
    if (!created.has_value()) {
        fail("projectile-follow-post-end-anchor-create-failed",
             error.empty() ? kAnchorCreateFailedText : std::string_view(error));
        return false;
    }
    entities::EntityToken token = std::move(*created);
    // b, c.
    const auto write_fields = [&](void* entity) {
        // A null entity returns false with error still empty, so the caller falls back to the
        // general creation text.
        if (entity == nullptr) {
            return false;
        }
        // Named locals and not literals, because the spans in the tables below point at them.
        const std::uint8_t on = 1;
        const std::uint8_t off = 0;
        const float fov = kAnchorFov;
        const struct {
            FieldId id;
            std::span<const std::uint8_t> bytes;
        } direct[] = {{FieldId::kCameraActive, BytesOf(on)},
                      {FieldId::kCameraIsOn, BytesOf(on)},
                      {FieldId::kCameraUseScreenAspectRatio, BytesOf(on)},
                      {FieldId::kCameraFov, BytesOf(fov)}};
        for (const auto& field : direct) {
            const ProjectileSchemaField* entry =
                ResolvedField(fields_, field.id, field.bytes.size());
            // The size must match exactly before the raw copy; a wider value would overwrite the
            // neighbouring field.
            if (entry == nullptr || entry->binding.size != field.bytes.size()) {
                error = kAnchorFieldsText;
                return false;
            }
            std::memcpy(static_cast<std::uint8_t*>(entity) + entry->binding.offset,
                        field.bytes.data(), field.bytes.size());
        }
        const float z_near = kAnchorZNear;
        const float z_far = kAnchorZFar;
        const struct {
            FieldId id;
            std::span<const std::uint8_t> bytes;
        } bound[] = {{FieldId::kCameraTargetFov, BytesOf(fov)},
                     {FieldId::kCameraZNear, BytesOf(z_near)},
                     {FieldId::kCameraZFar, BytesOf(z_far)},
                     {FieldId::kCameraAlignWithParent, BytesOf(off)},
                     {FieldId::kCameraDofEnabled, BytesOf(off)}};
        for (const auto& field : bound) {
            const ProjectileSchemaField* entry =
                ResolvedField(fields_, field.id, field.bytes.size());
            // These fields go through the binding's own write, which can report a failure, and not
            // through a raw copy.
            if (entry == nullptr || entry->binding.size != field.bytes.size() ||
                !entry->binding.Write(entity, field.bytes, false).ok) {
                error = kAnchorFieldsText;
                return false;
            }
        }
        return true;
    };
    // d.
    error.clear();
    void* entity = entity_system.IsReady() ? entity_system.Resolve(token.Handle()) : nullptr;
    // The fields are written before the spawn is dispatched, so the entity already has them while
    // it spawns. Either failure removes it again.
    if (!write_fields(entity) || !lifecycle.DispatchSpawn(token, error)) {
        std::string remove_error;
        lifecycle.RemoveOwned(token, remove_error);
        fail("projectile-follow-post-end-anchor-spawn-failed",
             error.empty() ? kAnchorCreateFailedText : std::string_view(error));
        return false;
    }
    // e.
    entity = entity_system.Resolve(token.Handle());
    // Spawning can run game code that removes the entity, so the pointer from before is not
    // reused; the handle is resolved anew.
    if (entity == nullptr) {
        std::string remove_error;
        lifecycle.RemoveOwned(token, remove_error);
        fail("projectile-follow-post-end-anchor-stale", kAnchorStaleText);
        return false;
    }
    // f.
    for (const FieldId id : {FieldId::kCameraActive, FieldId::kCameraUseScreenAspectRatio,
                             FieldId::kCameraFov, FieldId::kCameraZNear, FieldId::kCameraZFar,
                             FieldId::kCameraAlignWithParent, FieldId::kCameraDofEnabled}) {
        // The raw copies above announce nothing by themselves, so the changes are reported now, on
        // the pointer resolved after the spawn.
        fields_.Entries()[static_cast<std::size_t>(id)].binding.NotifyChanged(entity);
    }
    // g.
    std::int32_t previous = -1;
    error.clear();
    // The flight camera is let go before the view moves to the anchor; if that fails the view is
    // not switched at all and the anchor is removed.
    if (!players.DisableCustomCamera(Signed(follow.camera), error) ||
        !players.SetViewEntity(players::RefOf(follow.viewer), Signed(token.Handle()), previous,
                               error)) {
        std::string remove_error;
        lifecycle.RemoveOwned(token, remove_error);
        fail("projectile-follow-post-end-view-switch-failed",
             error.empty() ? kViewSwitchFailedText : std::string_view(error));
        return false;
    }
    // h.
    if (!follow.viewEntityOverridden) {
        // The flight camera has just been disabled, so it must not become the entity to return to;
        // none is stored in its place. When the view was already overridden, the value saved at
        // the start is kept.
        follow.previousViewEntity = static_cast<entities::EntityHandle>(previous) == follow.camera
                                        ? entities::kNoEntityHandle
                                        : static_cast<entities::EntityHandle>(previous);
    }
    follow.viewEntityOverridden = true;
    follow.viewEntity = token.Handle();
    // Moving the token hands ownership to the follow, whose stop routine removes the entity. It
    // comes last because the handle is still read from the token on the line before.
    follow.anchor = std::move(token);
    return true;
}

// Checks the inputs, computes a pose from target, view angles and orbit settings, and teleports
// the entity there. The new heading comes back through direction; follow itself is not changed, so
// callers store the heading after success.
bool ProjectileFollow::UpdateProjectileFollowOrbit(entities::EntityHandle anchor,
                                                   const std::array<float, 3>& target,
                                                   const ProjectileFollowState& follow,
                                                   const std::array<float, 3>& view_angles,
                                                   std::array<float, 3>& direction,
                                                   std::string& error) noexcept {
    // 1, 2.
    direction = follow.direction;
    entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    entities::EntityTeleportService* teleport = ctx_.bindings.entityTeleport;
    // The view angles must be finite, but zero is allowed for them, unlike for the target.
    if (entity_system == nullptr || teleport == nullptr || !teleport->IsReady() ||
        !entity_system->IsLive(anchor) || !FiniteNonZero(target) ||
        !IsFiniteVec3(NadesFloatVector3{view_angles[0], view_angles[1], view_angles[2]})) {
        runtime::AssignErrorView(error, kOrbitDependenciesText);
        return false;
    }
    // 3.
    void* entity = entity_system->IsReady() && anchor != entities::kNoEntityHandle
                       ? entity_system->Resolve(anchor)
                       : nullptr;
    if (entity == nullptr) {
        runtime::AssignErrorView(error, kOrbitStaleText);
        return false;
    }
    // 4 to 10.
    ProjectileOrbitInput input;
    input.target = target;
    input.viewAngles = view_angles;
    input.orbit = follow.orbit;
    const std::optional<ProjectileOrbitPose> pose = ComputeProjectileOrbit(input);
    // The orbit could not be computed from these values; the entity then stays where the last
    // update put it.
    if (!pose.has_value()) {
        runtime::AssignErrorView(error, kOrbitDependenciesText);
        return false;
    }
    direction = pose->direction;
    // 11.
    const std::array<float, 3> still{};
    // The zero velocity keeps the camera from drifting between two updates.
    return teleport->Teleport(entity, pose->position.data(), pose->angles.data(), still.data(),
                              error);
}

// Gives zero angles when the player is gone, not valid, a bot or unreadable. These are finite, so
// the orbit accepts them and the camera keeps working with a level view.
std::array<float, 3> ProjectileFollow::ReadPlayerViewAngles(
    const players::PlayerRef& player) const noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return {0.0F, 0.0F, 0.0F};
    }
    std::string error;
    const std::optional<players::PlayerRef> live =
        players->ResolvePlayerObject(players::IdentityOf(player), error);
    void* pawn = nullptr;
    bool valid = false;
    players::PlayerVector angles{};
    if (!live.has_value() ||
        !players->CheckPlayerValidity(players::IdentityOf(player), pawn, valid, error) || !valid ||
        players->IsBot(*live) || !players->GetViewAngles(*live, angles, error)) {
        return {0.0F, 0.0F, 0.0F};
    }
    return angles;
}

}  // namespace vorelix::nades
