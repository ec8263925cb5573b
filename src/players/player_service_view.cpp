// PlayerService: where a player stands and looks, turning the view, pointing a player's camera
// at an entity, a spectator's observer mode and target, and the game's custom player camera.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"
#include "sdk/player_camera.h"

namespace vorelix::players {
namespace {

using detail::BytesOf;
using detail::IsFiniteVector;

namespace field {
// These numbers are entries of the player schema's table, not byte offsets. The last number in
// each remark is the value's size in bytes, which the type passed to the read or write has to
// match.
inline constexpr std::uint8_t kBodyComponent = 1;       // CBaseEntity::m_CBodyComponent, 8
inline constexpr std::uint8_t kSceneNode = 2;           // CBodyComponent::m_pSceneNode, 8
inline constexpr std::uint8_t kAbsOrigin = 5;           // CGameSceneNode::m_vecAbsOrigin, 12
inline constexpr std::uint8_t kCameraServices = 33;     // CBasePlayerPawn::m_pCameraServices, 8
inline constexpr std::uint8_t kViewAngle = 34;          // CBasePlayerPawn::v_angle, 12
inline constexpr std::uint8_t kViewEntity = 35;         // CPlayer_CameraServices::m_hViewEntity, 4
inline constexpr std::uint8_t kEyeAngles = 36;          // CCSPlayerPawn::m_angEyeAngles, 12
inline constexpr std::uint8_t kViewAnglePrevious = 56;  // CBasePlayerPawn::v_anglePrevious, 12
// Listed without a size because its value is not read: GetEyePosition takes its address as the
// base for the z entry.
inline constexpr std::uint8_t kViewOffset = 58;         // CBaseModelEntity::m_vecViewOffset
inline constexpr std::uint8_t kViewOffsetZ = 59;        // its z entry, 8 (the float first)
using player_field::kDesiredObserverMode;
using player_field::kDesiredObserverTarget;
using player_field::kForcedObserverMode;
using player_field::kObserverLastMode;
using player_field::kObserverMode;
using player_field::kObserverPawn;
using player_field::kObserverServices;
using player_field::kObserverTarget;
// The 18 bytes include the terminating zero, so a name has at most 17 characters.
inline constexpr std::uint8_t kLastPlaceName = 68;    // CCSPlayerPawn::m_szLastPlaceName, 18
inline constexpr std::uint8_t kCameraInputPawn = 89;  // CCSCustomPlayerCamera::m_hPawn, 4
}  // namespace field

// Ten full turns, so angles beyond 360 degrees are accepted and passed on without wrapping.
constexpr float kViewAngleLimit = 3600.0F;
// Converted once to the byte type that GetControllerTeam delivers, so the observer methods can
// compare directly.
constexpr std::uint8_t kSpectatorTeam = static_cast<std::uint8_t>(PlayerTeam::kSpectator);

// Finite and at most 3600 degrees in magnitude; a NaN fails the comparison.
bool AreViewAnglesAccepted(const PlayerVector& angles) noexcept {
    for (const float angle : angles) {
        // The bound itself is allowed: 3600 and -3600 pass, 3601 does not. One bad component
        // rejects the whole vector.
        if (!(std::fabs(angle) <= kViewAngleLimit)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Reads ---------------------------------------------------------------------------------

bool PlayerService::GetViewAngles(const PlayerRef& player, PlayerVector& angles,
                                  std::string& error) noexcept {
    // Cleared first, so a caller that overlooks a failure finds zeros and not the angles of an
    // earlier call.
    angles = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player view-angle read requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    // In this mode the result can be an observer pawn as well as a player pawn. That suits
    // v_angle, which belongs to their common base class.
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error) ||
        entities.pawn == nullptr) {
        // Fills in a message only if the resolver left none, which keeps its more precise reason.
        runtime::AssignErrorIfEmpty(error,
                                    "Player view-angle read rejected a stale PlayerPawn handle.");
        return false;
    }
    if (!ReadField(field::kViewAngle, entities.pawn, angles)) {
        angles = {};
        runtime::AssignErrorView(error, "Player Pawn v_angle Schema field is unavailable.");
        return false;
    }
    return true;
}

// Needs the player pawn, not just the pawn in use, because the eye angles are a CCSPlayerPawn
// field. GetViewAngles has no such limit.
bool PlayerService::GetEyeAngles(const PlayerRef& player, PlayerVector& angles,
                                 std::string& error) noexcept {
    angles = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player eye-angle read requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Player eye-angle read rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    if (!ReadField(field::kEyeAngles, entities.playerPawn, angles)) {
        angles = {};
        runtime::AssignErrorView(error, "Player Pawn eye-angle Schema field is unavailable.");
        return false;
    }
    return true;
}

// Follows two pointers, from the pawn to its body component and from there to the scene node,
// which holds the origin. The coordinates are handed back as read; the callers check that they are
// finite.
bool PlayerService::ReadPawnOrigin(const void* pawn, PlayerVector& origin,
                                   std::string& error) noexcept {
    void* body = nullptr;
    if (!ReadField(field::kBodyComponent, pawn, body)) {
        runtime::AssignErrorView(error, "Player Pawn body component is unavailable.");
        return false;
    }
    // A null link here or at the scene node returns false without a message, while an unreadable
    // field sets one. Callers must therefore go by the return value and not by an empty error.
    if (body == nullptr) {
        return false;
    }
    void* node = nullptr;
    if (!ReadField(field::kSceneNode, body, node)) {
        runtime::AssignErrorView(error, "Player Pawn scene node is unavailable.");
        return false;
    }
    if (node == nullptr) {
        return false;
    }
    if (!ReadField(field::kAbsOrigin, node, origin)) {
        runtime::AssignErrorView(error, "Player Pawn origin is unavailable.");
        return false;
    }
    return true;
}

// Resolves the pawn and leaves the reading to the overload that takes entities.
bool PlayerService::GetPosition(const PlayerRef& player, PlayerVector& position,
                                std::string& error) noexcept {
    position = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player position read requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error) ||
        entities.pawn == nullptr) {
        runtime::AssignErrorIfEmpty(error, "Player position read rejected a stale Pawn handle.");
        return false;
    }
    return GetPosition(entities, position, error);
}

// For callers that have already resolved the player. It repeats the readiness and pawn checks
// because it can be entered directly.
bool PlayerService::GetPosition(const PlayerEntities& entities, PlayerVector& position,
                                std::string& error) noexcept {
    position = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player position read requires a ready game-thread player.");
        return false;
    }
    if (entities.pawn == nullptr) {
        runtime::AssignErrorView(error, "Player position read rejected a stale Pawn handle.");
        return false;
    }
    // Read into a local first, so the output stays zero if the read fails or a coordinate isn't
    // finite.
    PlayerVector origin{};
    if (!ReadPawnOrigin(entities.pawn, origin, error)) {
        return false;
    }
    if (!IsFiniteVector(origin)) {
        runtime::AssignErrorView(error, "Player position read returned invalid coordinates.");
        return false;
    }
    position = origin;
    return true;
}

// Adds the vertical view offset to the pawn's origin. With an origin height of 128 and an offset
// of 64 the eyes are at 192; x and y stay those of the origin.
bool PlayerService::GetEyePosition(const PlayerRef& player, PlayerVector& position,
                                   std::string& error) noexcept {
    position = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player eye-position read requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Player eye-position read rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    void* viewOffset = nullptr;
    // The view offset lies inside the pawn, so its address is taken and the z entry is then read
    // relative to it. This differs from the body component, where a stored pointer is followed.
    if (!ResolveSchemaFieldAddress(field::kViewOffset, entities.playerPawn,
                                   "Player Pawn ViewOffset", viewOffset, error)) {
        return false;
    }
    // The entry is read in its full 8 bytes, then the float is copied out of the first four.
    std::array<std::uint8_t, 8> zEntry{};
    if (!ReadField(field::kViewOffsetZ, viewOffset, zEntry)) {
        runtime::AssignErrorView(error, "Player Pawn ViewOffset.Z Schema field is unavailable.");
        return false;
    }
    float offsetZ = 0.0F;
    std::memcpy(&offsetZ, zEntry.data(), sizeof(offsetZ));
    PlayerVector origin{};
    if (!ReadPawnOrigin(entities.playerPawn, origin, error)) {
        return false;
    }
    origin[2] += offsetZ;
    // Tested after the addition, so one check catches a NaN or an infinity from either the origin
    // or the offset.
    if (!IsFiniteVector(origin)) {
        runtime::AssignErrorView(error, "Player eye-position read returned invalid coordinates.");
        return false;
    }
    position = origin;
    return true;
}

bool PlayerService::GetLastPlaceName(const PlayerRef& player, std::string& name,
                                     std::string& error) noexcept {
    name.clear();
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player place-name read requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Player place-name read rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    // Read into a fixed buffer of the field's size, so the search for the end of the name stays
    // within these 18 bytes.
    std::array<char, 18> field{};
    if (!ReadField(field::kLastPlaceName, entities.playerPawn, field)) {
        runtime::AssignErrorView(error, "Player Pawn LastPlaceName Schema field is unavailable.");
        return false;
    }
    // Without a terminator the field is refused, since there is then no telling where the name
    // ends.
    const auto end = std::find(field.cbegin(), field.cend(), '\0');
    if (end == field.cend()) {
        runtime::AssignErrorView(error, "Player Pawn LastPlaceName holds no terminated name.");
        return false;
    }
    // Assigning the string may allocate, and an exception leaving a noexcept method would end the
    // process.
    try {
        name.assign(field.cbegin(), end);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, "Player place-name read ran out of memory.");
        return false;
    }
    return true;
}

// ---- Turning the view and the view entity ---------------------------------------------------

bool PlayerService::SetViewAngles(const PlayerRef& player, const PlayerVector& angles,
                                  std::string& error) noexcept {
    error.clear();
    // Everything is checked before the first write, so rejected angles leave the pawn as it was.
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr ||
        !AreViewAnglesAccepted(angles)) {
        runtime::AssignErrorView(
            error,
            "Player view-angle write requires a ready game-thread player and finite angles.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    // This write alone decides the result. The two that follow may fail without changing it.
    if (!WriteFieldSilently(field::kViewAngle, entities.pawn, angles)) {
        runtime::AssignErrorView(error,
                                 "Player Pawn v_angle Schema field is unavailable or unwritable.");
        return false;
    }
    // The earlier angles follow along where the game has them; nothing depends on it.
    static_cast<void>(WriteFieldSilently(field::kViewAnglePrevious, entities.pawn, angles));
    // An observer pawn has no eye angles of its own to turn.
    std::int32_t playerPawnHandle = -1;
    // Equal handles mean that the pawn in use is the controller's player pawn. Without this test,
    // a CCSPlayerPawn field would be written into a pawn of another class.
    if (ReadField(player_field::kPlayerPawn, entities.controller, playerPawnHandle) &&
        playerPawnHandle == entities.pawnHandle) {
        // The text is dropped because v_angle has already been changed and the call reports
        // success either way.
        std::string ignored;
        static_cast<void>(
            WriteSchemaField(field::kEyeAngles, entities.pawn, BytesOf(angles), {}, ignored));
    }
    return true;
}

// The part that SetViewEntity and RestoreViewEntity share: it yields the object to write to and
// the handle it holds now. A handle of -1 is a proper result, meaning no view entity is set.
bool PlayerService::ReadViewEntity(const PlayerRef& player, void*& camera_services,
                                   std::int32_t& current, std::string& error) noexcept {
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    // A pawn without camera services is a failure here, since there would be nothing to write the
    // view entity to.
    if (!ReadField(field::kCameraServices, entities.pawn, camera_services) ||
        camera_services == nullptr) {
        runtime::AssignErrorView(error, "Player Pawn has no readable CameraServices instance.");
        return false;
    }
    if (!ReadField(field::kViewEntity, camera_services, current)) {
        runtime::AssignErrorView(error, "CameraServices ViewEntity field is unreadable.");
        return false;
    }
    return true;
}

// Points the camera at a live entity and reports what it replaced. The caller keeps both handles:
// the target becomes "expected" and the previous one "restore" in a later RestoreViewEntity.
bool PlayerService::SetViewEntity(const PlayerRef& player, std::int32_t target,
                                  std::int32_t& previous, std::string& error) noexcept {
    previous = -1;
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr ||
        !entitySystem_->IsLive(static_cast<entities::EntityHandle>(target))) {
        runtime::AssignErrorView(error,
                                 "Player ViewEntity update requires a ready player and target.");
        return false;
    }
    void* cameraServices = nullptr;
    std::int32_t current = -1;
    if (!ReadViewEntity(player, cameraServices, current, error)) {
        return false;
    }
    // Filled in before the write, so it can hold a handle even when the call then fails; the
    // return value tells whether the view changed.
    if (current != -1) {
        previous = current;
    }
    return WriteSchemaField(field::kViewEntity, cameraServices, BytesOf(target),
                            "CameraServices ViewEntity field is unavailable or unwritable.", error);
}

// Undoes SetViewEntity only while its target is still in place. Say the view went from 41 to 97:
// called with 97 and 41, it writes 41 if it reads 97. If it reads 55, it changes nothing and still
// returns true.
bool PlayerService::RestoreViewEntity(const PlayerRef& player, std::int32_t expected,
                                      std::int32_t restore, std::string& error) noexcept {
    error.clear();
    // The expected entity must still be live; otherwise the call is refused before the view is
    // read.
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr ||
        !entitySystem_->IsLive(static_cast<entities::EntityHandle>(expected))) {
        runtime::AssignErrorView(error,
                                 "Player ViewEntity restore requires a ready player and target.");
        return false;
    }
    void* cameraServices = nullptr;
    std::int32_t current = -1;
    if (!ReadViewEntity(player, cameraServices, current, error)) {
        return false;
    }
    if (current != expected) {
        return true;  // somebody else changed the view since: theirs stands
    }
    // The earlier entity may have gone in the meantime. Writing -1 then clears the view instead of
    // leaving it on a dead handle.
    const std::int32_t value =
        entitySystem_->IsLive(static_cast<entities::EntityHandle>(restore)) ? restore : -1;
    return WriteSchemaField(field::kViewEntity, cameraServices, BytesOf(value),
                            "CameraServices ViewEntity field is unavailable or unwritable.", error);
}

// ---- Observer ------------------------------------------------------------------------------

bool PlayerService::GetObserverState(const PlayerRef& player, ObserverState& state,
                                     std::string& error) noexcept {
    // Filled only after every read has succeeded, so a failure leaves the default state and not a
    // partial one.
    state = ObserverState{};
    error.clear();
    std::uint8_t team = 0;
    // A failed team read and a player on another team end in the same branch; the fallback message
    // serves the second case, where no error text has been set.
    if (!GetControllerTeam(IdentityOf(player), team, error) || team != kSpectatorTeam) {
        runtime::AssignErrorIfEmpty(error, "Player is not a spectator.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    std::int32_t observerPawn = -1;
    if (!ReadField(field::kObserverPawn, entities.controller, observerPawn)) {
        runtime::AssignErrorView(error, "Controller ObserverPawn is not ready.");
        return false;
    }
    // The controller's observer pawn has to be the pawn in use. Until the two handles agree the
    // state is refused, and the message marks this as a matter of waiting, so a caller can try
    // again later.
    if (observerPawn != entities.pawnHandle) {
        runtime::AssignErrorIfEmpty(error, "Waiting for the engine to attach ObserverPawn.");
        return false;
    }
    void* observerServices = nullptr;
    if (!ReadField(field::kObserverServices, entities.pawn, observerServices) ||
        observerServices == nullptr) {
        runtime::AssignErrorView(error, "ObserverServices is not ready.");
        return false;
    }
    // Passed on in the state as a raw engine pointer. It must not be used after the pawn is gone,
    // whereas the pawn handle can be checked again.
    void* movementServices = nullptr;
    if (!ReadField(player_field::kMovementServices, entities.pawn, movementServices) ||
        movementServices == nullptr) {
        runtime::AssignErrorView(error, "Observer MovementServices is not ready.");
        return false;
    }
    std::uint8_t mode = 0;
    if (!ReadField(field::kObserverMode, observerServices, mode)) {
        runtime::AssignErrorView(error, "Observer mode is unreadable.");
        return false;
    }
    // A target of -1 is reported as it stands, not treated as an error.
    std::int32_t target = -1;
    if (!ReadField(field::kObserverTarget, observerServices, target)) {
        runtime::AssignErrorView(error, "Observer target is unreadable.");
        return false;
    }
    state = ObserverState{entities.pawnHandle, target, mode, movementServices};
    return true;
}

// Supports in-eye, chase and roaming. The first two follow an entity and so need a live target;
// roaming can be set with -1.
bool PlayerService::SetObserverView(const PlayerRef& player, ObserverMode mode, std::int32_t target,
                                    std::string& error) noexcept {
    error.clear();
    const bool follows = mode == ObserverMode::kInEye || mode == ObserverMode::kChase;
    // The null check on the entity system comes before its use, and roaming passes without
    // consulting it.
    const bool accepted = (follows && target != -1 && entitySystem_ != nullptr &&
                           entitySystem_->IsLive(static_cast<entities::EntityHandle>(target))) ||
                          mode == ObserverMode::kRoaming;
    if (!accepted) {
        runtime::AssignErrorView(
            error, "Observer view requires a supported mode and a live target when following.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    std::uint8_t team = 0;
    if (!GetControllerTeam(IdentityOf(player), team, error) || team != kSpectatorTeam) {
        runtime::AssignErrorIfEmpty(error, "Observer view requires spectator team.");
        return false;
    }
    std::int32_t observerPawn = -1;
    if (!ReadField(field::kObserverPawn, entities.controller, observerPawn)) {
        runtime::AssignErrorView(error, "Controller ObserverPawn is not ready.");
        return false;
    }
    // The writes below go to the observer services of the pawn in use, so that pawn must be the
    // one the controller observes with.
    if (observerPawn != entities.pawnHandle) {
        runtime::AssignErrorView(error, "Observer target requires the current ObserverPawn.");
        return false;
    }
    void* observerServices = nullptr;
    if (!ReadField(field::kObserverServices, entities.pawn, observerServices) ||
        observerServices == nullptr) {
        runtime::AssignErrorView(error, "ObserverServices is not ready.");
        return false;
    }
    constexpr std::string_view kWriteFailed = "Observer view Schema write failed.";
    const auto modeNumber = static_cast<std::uint8_t>(mode);
    // The same mode in two widths: the observer mode field takes one byte, while the desired and
    // last mode fields take four. Passing the wrong width would not match the field's size.
    const std::int32_t wideMode = modeNumber;
    // The chain stops at the first failed write and does not undo the earlier ones. The
    // controller's wishes come first, then the target before the mode, so the new mode finds its
    // target in place. If the mode write fails, the target has already changed but the last and
    // forced modes have not.
    const bool written =
        WriteFieldSilently(field::kDesiredObserverTarget, entities.controller, target) &&
        WriteFieldSilently(field::kDesiredObserverMode, entities.controller, wideMode) &&
        WriteSchemaField(field::kObserverTarget, observerServices, BytesOf(target), kWriteFailed,
                         error) &&
        WriteSchemaField(field::kObserverMode, observerServices, BytesOf(modeNumber), kWriteFailed,
                         error) &&
        WriteFieldSilently(field::kObserverLastMode, observerServices, wideMode) &&
        WriteFieldSilently(field::kForcedObserverMode, observerServices, std::uint8_t{1});
    if (!written) {
        // The silent writes supply no message of their own, so the shared text is set for
        // whichever step failed.
        runtime::AssignErrorView(error, kWriteFailed);
        return false;
    }
    return true;
}

// ---- The custom camera ---------------------------------------------------------------------

bool PlayerService::EnableCustomCamera(const PlayerRef& player, const CustomCameraFollow& follow,
                                       std::int32_t& camera, std::string& error,
                                       const PlayerRef* observer,
                                       CustomCameraBinding* binding) noexcept {
    // Stays -1 until the camera has been fully configured, so a handle here means success and a
    // failed call gives the caller nothing to disable.
    camera = -1;
    error.clear();
    // All three game functions are required up front; otherwise the camera could be fetched and
    // then not configured.
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr ||
        getCustomCamera_ == nullptr || cameraSetMode_ == nullptr ||
        cameraSetFollowConfig_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Custom player camera requires a ready game-thread player service "
                                 "and a compatible GetCustomCamera entry.");
        return false;
    }
    // A distance of 0 is allowed, a negative or non-finite one is not. The vectors are checked
    // too, because they go to the game unchanged.
    if (follow.followHandle == -1 ||
        !entitySystem_->IsLive(static_cast<entities::EntityHandle>(follow.followHandle)) ||
        !IsFiniteVector(follow.firstVector) || !IsFiniteVector(follow.secondVector) ||
        !std::isfinite(follow.distance) || follow.distance < 0.0F) {
        runtime::AssignErrorView(error, "Custom player camera follow configuration is invalid.");
        return false;
    }

    // With an observer given, everything about it is checked before the game is asked for a
    // camera, so a refusal here leaves the camera untouched.
    ObserverState observerState;
    std::int32_t observerViewEntity = -1;
    if (observer != nullptr) {
        constexpr std::string_view kObserverRefused =
            "Custom player camera requires a current observer Pawn and a resolved camera input "
            "field.";
        // Looked up early, so an unresolved input field is noticed before the camera's mode is
        // changed.
        const engine::PlayerSchemaEntry* input = playerSchema_->Entry(field::kCameraInputPawn);
        // An observer without a binding to fill is refused: the caller would have no record from
        // which to give the input back.
        if (!ResolvePlayerObject(IdentityOf(*observer), error) ||
            !GetObserverState(*observer, observerState, error) || binding == nullptr ||
            input == nullptr || !input->resolved) {
            runtime::AssignErrorIfEmpty(error, kObserverRefused);
            return false;
        }
        // The state carries a handle, so the pawn's pointer is fetched again from the entity
        // system.
        void* observerPawn =
            entitySystem_->Resolve(static_cast<entities::EntityHandle>(observerState.pawnHandle));
        if (observerPawn == nullptr) {
            return false;
        }
        void* cameraServices = nullptr;
        if (!ReadField(field::kCameraServices, observerPawn, cameraServices) ||
            cameraServices == nullptr) {
            runtime::AssignErrorView(error,
                                     "Observer Pawn has no readable CameraServices instance.");
            return false;
        }
        // Only recorded in the binding. This method does not change the observer's view entity.
        if (!ReadField(field::kViewEntity, cameraServices, observerViewEntity)) {
            runtime::AssignErrorView(error, "Observer CameraServices ViewEntity is unreadable.");
            return false;
        }
    }

    // The camera is the one belonging to this player's pawn; an observer merely takes over as its
    // input pawn.
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Custom player camera rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    const auto getCustomCamera = reinterpret_cast<sdk::GetCustomCameraFn>(getCustomCamera_);
    const auto setMode = reinterpret_cast<sdk::CustomCameraSetModeFn>(cameraSetMode_);
    const auto setFollowConfig =
        reinterpret_cast<sdk::CustomCameraSetFollowConfigFn>(cameraSetFollowConfig_);

    void* cameraEntity = getCustomCamera(entities.playerPawn);
    // The returned pointer is used only once the entity system has given a live handle for it.
    // That handle is also what callers keep, since it can be checked later and a pointer cannot.
    const std::optional<entities::EntityHandle> cameraHandle =
        entitySystem_->HandleOf(cameraEntity);
    if (!cameraHandle || !entitySystem_->IsLive(*cameraHandle)) {
        runtime::AssignErrorView(error,
                                 "GetCustomCamera did not return a live engine-owned camera.");
        return false;
    }
    // Resolved after the call into the game, so the pointer handed to the follow configuration is
    // a current one and not one from before that call.
    void* followEntity =
        entitySystem_->Resolve(static_cast<entities::EntityHandle>(follow.followHandle));
    if (followEntity == nullptr) {
        runtime::AssignErrorView(error, "Custom player camera rejected a stale follow entity.");
        return false;
    }
    std::int32_t previousInput = -1;
    if (observer != nullptr) {
        if (!ReadField(field::kCameraInputPawn, cameraEntity, previousInput)) {
            runtime::AssignErrorView(error, "Custom player camera input Pawn is unreadable.");
            return false;
        }
        // The camera must still take its input from its own pawn, which limits it to one observer
        // at a time. If pawn 20 owns the camera and observer 31 has bound it, a second observer
        // reads 31 instead of 20 and is refused until the input is restored.
        if (previousInput != entities.playerPawnHandle) {
            runtime::AssignErrorView(error,
                                     "Custom player camera does not belong to the expected Pawn.");
            return false;
        }
    }
    // Mode 0, which DisableCustomCamera also sets, holds while the input pawn and the follow
    // settings change.
    setMode(cameraEntity, 0);
    if (observer != nullptr) {
        // If this write fails, the camera remains in mode 0 and the binding is not filled, so
        // there is nothing to restore. The binding is stored only after the input pawn has
        // changed.
        if (!WriteSchemaField(field::kCameraInputPawn, cameraEntity,
                              BytesOf(observerState.pawnHandle),
                              "Custom player camera input Pawn is unwritable.", error)) {
            return false;
        }
        *binding = CustomCameraBinding{static_cast<std::int32_t>(*cameraHandle), previousInput,
                                       observerState.pawnHandle, observerViewEntity};
    }
    // The flags are stored as numbers, hence the comparison with 0. The vectors are passed as
    // pointers to their first float.
    setFollowConfig(cameraEntity, followEntity, follow.firstFlag != 0, follow.firstVector.data(),
                    follow.secondVector.data(), follow.secondFlag != 0, follow.distance);
    // Set last, so the camera enters this mode with its target, vectors and distance already in
    // place.
    setMode(cameraEntity, 3);
    camera = static_cast<std::int32_t>(*cameraHandle);
    return true;
}

// Gives the camera back the input pawn that EnableCustomCamera recorded. True also covers the
// cases with nothing left to restore, so it does not prove that a write took place.
bool PlayerService::RestoreCustomCameraInput(const CustomCameraBinding& binding,
                                             std::string& error) noexcept {
    error.clear();
    if (binding.cameraHandle == -1 || entitySystem_ == nullptr ||
        !entitySystem_->IsLive(static_cast<entities::EntityHandle>(binding.cameraHandle))) {
        return true;  // the camera went with its pawn: nothing left to give back
    }
    // Checked after the camera's liveness, so a camera that is already gone counts as success even
    // when the service isn't ready.
    if (!IsReady() || playerSchema_ == nullptr || cameraSetMode_ == nullptr ||
        binding.observerPawnHandle == -1) {
        runtime::AssignErrorView(error,
                                 "Custom player camera input restore requires a ready game-thread "
                                 "player service and a valid binding.");
        return false;
    }
    void* cameraEntity =
        entitySystem_->Resolve(static_cast<entities::EntityHandle>(binding.cameraHandle));
    if (cameraEntity == nullptr) {
        return false;
    }
    std::int32_t input = -1;
    if (!ReadField(field::kCameraInputPawn, cameraEntity, input)) {
        runtime::AssignErrorView(error, "Custom player camera input Pawn is unreadable.");
        return false;
    }
    // With 31 in the binding and 44 read from the camera, the input belongs to someone else and
    // must not be overwritten.
    if (input != binding.observerPawnHandle) {
        return true;  // another binding holds the camera now
    }
    // As in EnableCustomCamera, mode 0 comes before the change of input. It is not raised again
    // here, so the camera stays in that mode until it is enabled anew.
    reinterpret_cast<sdk::CustomCameraSetModeFn>(cameraSetMode_)(cameraEntity, 0);
    // A previous pawn that no longer lives is replaced by -1, so the camera isn't left with a dead
    // handle. The view entity in the binding is not touched; RestoreViewEntity is the method that
    // writes that field back.
    const std::int32_t value =
        entitySystem_->IsLive(static_cast<entities::EntityHandle>(binding.previousInputPawnHandle))
            ? binding.previousInputPawnHandle
            : -1;
    return WriteSchemaField(field::kCameraInputPawn, cameraEntity, BytesOf(value),
                            "Custom player camera input Pawn restore failed.", error);
}

// Can be repeated: a handle of -1 or a camera that has gone is a success, even when the service
// isn't ready.
bool PlayerService::DisableCustomCamera(std::int32_t camera, std::string& error) noexcept {
    error.clear();
    if (camera == -1 || entitySystem_ == nullptr ||
        !entitySystem_->IsLive(static_cast<entities::EntityHandle>(camera))) {
        return true;
    }
    if (!IsReady() || cameraSetMode_ == nullptr) {
        runtime::AssignErrorView(
            error, "Custom player camera disable requires a ready game-thread player service.");
        return false;
    }
    // Liveness was checked above, but the mode function needs a pointer, and a null one must not
    // reach the game.
    void* cameraEntity = entitySystem_->Resolve(static_cast<entities::EntityHandle>(camera));
    if (cameraEntity == nullptr) {
        runtime::AssignErrorView(error, "Custom player camera disable rejected a stale camera.");
        return false;
    }
    // Changes the mode and nothing else: the entity, its follow settings and its input pawn
    // remain. A camera bound to an observer also needs RestoreCustomCameraInput.
    reinterpret_cast<sdk::CustomCameraSetModeFn>(cameraSetMode_)(cameraEntity, 0);
    return true;
}

}  // namespace vorelix::players
