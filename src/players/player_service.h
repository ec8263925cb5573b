#pragma once
// PlayerService: the one authority on who is connected. It keeps a session per player slot
// (a fresh 64-bit id for each connection, never reused in the process, so references taken for
// an earlier connection are refused as stale and never repaired), resolves a session to the
// game's entities behind it (the controller at entity index slot + 1 and its two pawns), and
// answers the read-only questions modules ask: who is connected, which are bots or alive, the
// first human, a player's team, life state and name.
//
// Life cycle: constructed (not ready, the session-id counter at 1000) -> Initialize (ready when
// IVEngineServer2 and INetworkServerService are resolved, the server-side clients are ready and
// a game thread is given; the server library's bindings as far as its audit allows) ->
// Shutdown (everything cleared but the session-id counter) -> Initialize ... Initialize starts
// with Shutdown, so a failed binding from an earlier Load never survives into the next.
//
// Game thread only; there is no lock. "Ready" below means: the ready flag is set and the caller
// is the game thread recorded by Initialize. Operations that take an error text clear it first
// and, on failure, write one sentence; nothing here throws. Entity pointers handed out are valid
// only until the game runs again.
//
// The operations are grouped by file: sessions and identities (player_service_sessions.cpp),
// life cycle and audited bindings (player_service_lifecycle.cpp), entity resolution and field
// access (player_service_entities.cpp), queries (player_service_queries.cpp), view, observer
// and camera (player_service_view.cpp), position and motion (player_service_motion.cpp),
// player control (player_service_control.cpp), weapons (player_service_weapons.cpp).

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pe/module_image.h"
#include "os/thread.h"
#include "players/player_auth_callback.h"
#include "players/player_entities.h"
#include "players/player_identity.h"
#include "players/player_motion.h"
#include "players/player_service_status.h"
#include "players/player_view.h"
#include "players/player_weapons.h"

namespace vorelix::entities {
class CollisionRulesService;
class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
class PlayerWeaponService;
}  // namespace vorelix::entities

namespace vorelix::engine {
class EngineInterfaces;
class PlayerSchema;
class ServerSideClientService;
struct CompatibilityDescriptor;
}  // namespace vorelix::engine

namespace vorelix::players {

// The entity services the player operations act through (borrowed; any may be null, and an
// operation that needs a missing one refuses).
struct PlayerEntityServices {
    entities::EntityLifecycleService* lifecycle = nullptr;
    entities::EntityInputService* input = nullptr;
    entities::CollisionRulesService* collisionRules = nullptr;
    entities::EntityTeleportService* teleport = nullptr;
    entities::PlayerWeaponService* weapons = nullptr;
};

class PlayerService {
  public:
    static constexpr std::uint64_t kFirstSessionId = 1000;
    static constexpr std::int32_t kNoUserId = -1;

    PlayerService() noexcept;
    // Shutdown, then the auth callback (none is left by then), the digest and the image.
    ~PlayerService();
    PlayerService(const PlayerService&) = delete;
    PlayerService& operator=(const PlayerService&) = delete;

    // ---- Life cycle and audited bindings -------------------------------------------------

    // Shutdown; keeps the (borrowed) pointers and the thread; creates the auth callback;
    // finds the server library from the server code anchor and binds, by exact byte pattern,
    // CCSPlayerController::SwitchTeam, CBasePlayerController::SetPawn,
    // CCSPlayerPawn::GetCustomCamera, CCSCustomPlayerCamera::SetMode and SetFollowConfig, and,
    // only when the library's digest is the audited one, the view-snap function at its fixed
    // address. Reports nothing: an operation that needs a missing binding refuses later.
    void Initialize(const engine::EngineInterfaces* interfaces,
                    engine::ServerSideClientService* clients, entities::EntitySystem* entity_system,
                    const PlayerEntityServices& entity_services,
                    const engine::PlayerSchema* player_schema,
                    os::ThreadId game_thread_id) noexcept;
    // Releases the auth callback (unregistered from Steam when it was registered), clears the
    // pointers, image, digest, bindings and thread, unregisters every session, empties the
    // active list and zeroes the status. The session-id counter stays.
    void Shutdown() noexcept;

    // The recorded game thread is set and is the caller's.
    bool IsOnGameThread() const noexcept;
    // The ready flag and IsOnGameThread.
    bool IsReady() const noexcept;
    PlayerServiceStatus GetStatus() const noexcept;

    // The function in the descriptor's virtual slot of the live entity `entity_handle`, only
    // when the server library's digest is the descriptor's and the slot holds exactly the
    // audited address, in executable code. On failure `function` is null and `error` is
    // `label` followed by a sentence that begins with a blank.
    bool ResolveAuditedVtableSlot(std::int32_t entity_handle,
                                  const engine::CompatibilityDescriptor& descriptor,
                                  std::string_view label, void*& function,
                                  std::string& error) noexcept;

    // Swaps in `replacement` (null allowed) and releases the previous object as Shutdown does.
    void ResetAuthCallback(std::unique_ptr<PlayerAuthCallback> replacement) noexcept;
    // Releases the held object, if any.
    void ReleaseAuthCallback() noexcept;
    // The object the plug-in registers with Steam; null when none.
    PlayerAuthCallback* AuthCallback() noexcept { return authCallback_.get(); }

    // The bound functions of the server library; null when not bound.
    void* ViewSnapFunction() const noexcept { return viewSnap_; }
    void* SwitchTeamFunction() const noexcept { return switchTeam_; }
    void* SetPawnFunction() const noexcept { return setPawn_; }
    void* GetCustomCameraFunction() const noexcept { return getCustomCamera_; }
    void* CameraSetModeFunction() const noexcept { return cameraSetMode_; }
    void* CameraSetFollowConfigFunction() const noexcept { return cameraSetFollowConfig_; }
    // The server library's compatibility digest as computed at Initialize.
    const std::optional<std::string>& ServerDigest() const noexcept { return serverDigest_; }

    // ---- Sessions and identities ---------------------------------------------------------

    // Opens a new session in `slot` (the old one, if any, becomes stale; the slot keeps its
    // place in the active list) and returns its id; 0, changing nothing, for a slot outside
    // 0..63. The server-side client service forgets the slot's client (it is found again at
    // its next use). No ready or thread check.
    std::uint64_t BeginSession(std::int32_t slot, std::uint64_t steam_id, bool is_bot) noexcept;
    // Binds the engine's user id to the slot's session (a different user id than the one
    // stored means another connection: a new session id is issued) and marks the session
    // authenticated when the engine says so.
    std::optional<PlayerIdentity> RegisterLifecyclePlayer(std::int32_t slot,
                                                          std::string& error) noexcept;
    // Marks a human's session authenticated when the engine reports the client authenticated;
    // silently nothing when a precondition fails.
    void RefreshAuthValidation(std::int32_t slot) noexcept;
    // Closes the slot's session: the last listed slot moves into its place in the active list;
    // the server-side client service forgets the slot's client.
    void EndSession(std::int32_t slot) noexcept;
    // Steam's callback 143: the 20-byte response (Steam id at 0, code at 8, 0 = OK) sets or
    // clears authValidated of the first listed session with that Steam id. Null is ignored.
    void OnValidateAuthTicketResponse(const void* payload) noexcept;

    // The slot's current identity with the engine's user id, read afresh.
    std::optional<PlayerIdentity> ResolvePlayerIdentity(std::int32_t slot,
                                                        std::string& error) noexcept;
    std::optional<PlayerRef> LookupPlayerBySlot(std::int32_t slot, std::string& error) noexcept;
    std::optional<PlayerRef> FindPlayer(std::int32_t slot, std::string& error) noexcept;
    // The reference only while the identity's session is still the slot's current one.
    std::optional<PlayerRef> ResolvePlayerObject(const PlayerIdentity& identity,
                                                 std::string& error) noexcept;
    // The reference while the identity's session is current, the player passes
    // CheckPlayerValidity and is no bot: the one a menu selection or a chat line may act for.
    // The lookups' texts are dropped.
    std::optional<PlayerRef> ResolveValidHuman(const PlayerIdentity& identity) noexcept;
    // A game event's player id (the slot) as a reference.
    std::optional<PlayerRef> ResolveEventPlayer(std::int32_t player_id,
                                                std::string& error) noexcept;
    // The reference's identity while its session is current; else {-1, -1, 0}.
    PlayerIdentity CurrentIdentity(const PlayerRef& player) noexcept;
    // The engine's user id of a current reference; -1 otherwise or when it has none.
    std::int32_t GetUserId(const PlayerRef& player) noexcept;
    // Both false for a reference whose session is not current.
    bool IsBot(const PlayerRef& player) const noexcept;
    bool IsHuman(const PlayerRef& player) const noexcept;
    // The slot's record when the slot is 0..63 and registered; else null.
    const PlayerSession* GetSession(std::int32_t slot) const noexcept;
    // The active-slot list: the slots in the order their sessions were first opened, then -1
    // in every free entry; `ActiveCount` of them are listed.
    const std::array<std::int32_t, kPlayerSlotCount>& ActiveSlots() const noexcept {
        return activeSlots_;
    }
    std::int32_t ActiveCount() const noexcept { return activeCount_; }

    // ---- Entity resolution and field access ----------------------------------------------

    bool ResolveController(const PlayerIdentity& identity, std::int32_t& controller_handle,
                           void*& controller, std::string& error) noexcept;
    // Reads the 4-byte handle field `field_id` of `entity` and looks the handle up; failures
    // are `label` followed by a sentence.
    bool ResolveEntityHandleField(void* entity, std::uint8_t field_id, std::string_view label,
                                  std::int32_t& handle, void*& target, std::string& error) noexcept;
    bool ResolvePlayerEntities(const PlayerIdentity& identity, PlayerEntityMode mode,
                               PlayerEntities& out, std::string& error) noexcept;
    // True when the test could be made; `valid` then says whether the session is current, the
    // controller and its Pawn exist, the client is not HLTV and is connected.
    bool CheckPlayerValidity(const PlayerIdentity& identity, void*& pawn, bool& valid,
                             std::string& error) noexcept;
    // Copies `bytes` into the field when the guarded access admits a write of exactly that
    // width, then makes its network-state-changed notification; else `failure` is the error.
    bool WriteSchemaField(std::uint8_t field_id, void* entity, std::span<const std::uint8_t> bytes,
                          std::string_view failure, std::string& error) noexcept;
    // Copies the field into `bytes` when the guarded access admits a read of exactly that
    // width; else `bytes` is left as it was.
    bool ReadSchemaField(std::uint8_t field_id, const void* entity,
                         std::span<std::uint8_t> bytes) const noexcept;
    // The field's address inside `entity` (the offset need only be known, not resolved).
    bool ResolveSchemaFieldAddress(std::uint8_t field_id, void* entity, std::string_view label,
                                   void*& address, std::string& error) noexcept;
    bool GetMovementServices(const PlayerRef& player, void*& services, std::string& error) noexcept;
    // The pawn that owns a MovementServices instance (its pawn component's m_pPawn).
    bool GetMovementServicesPawn(const void* movement_services, void*& pawn,
                                 std::string& error) noexcept;
    // The handle resolves to a live entity.
    bool LookupEntity(std::int32_t entity_handle) const noexcept;
    bool GetPawnHandle(const PlayerRef& player, std::int32_t& handle, std::string& error) noexcept;
    bool GetPlayerPawnHandle(const PlayerRef& player, std::int32_t& handle,
                             std::string& error) noexcept;

    // ---- Queries ---------------------------------------------------------------------------

    // The enumerations empty `players` first and walk the active list in its order.
    bool ListPlayers(std::vector<PlayerRef>& players, std::string& error) noexcept;
    // Bots whose controller and Pawn exist and that are connected and not HLTV.
    bool ListBots(std::vector<PlayerRef>& players, std::string& error) noexcept;
    bool ListAlivePlayers(std::vector<PlayerRef>& players, std::string& error) noexcept;
    // The first listed human that is valid; none (with an empty error) when there is none.
    std::optional<PlayerRef> FindFirstHuman(std::string& error) noexcept;
    std::optional<PlayerRef> FindPlayerByController(const void* controller,
                                                    std::string& error) noexcept;
    std::optional<PlayerRef> FindPlayerByPawn(const void* pawn, std::string& error) noexcept;
    // The name as the engine's server-side client holds it (at most 127 characters).
    bool GetPlayerName(const PlayerRef& player, std::string& name, std::string& error) noexcept;
    // True when the question could be answered.
    bool IsAlive(const PlayerRef& player, bool& alive, std::string& error) noexcept;
    // The team number of the pawn the player controls.
    bool GetTeam(const PlayerRef& player, std::uint8_t& team, std::string& error) noexcept;
    // The team number stored in the controller itself.
    bool GetControllerTeam(const PlayerIdentity& identity, std::uint8_t& team,
                           std::string& error) noexcept;

    // ---- View, observer and camera -------------------------------------------------------
    // Reads zero their output first and again on failure. "Ready" here also needs the player
    // Schema table. A step's own sentence wins over a later generic one; writes made before a
    // failing step stay.

    // v_angle of the Pawn; the PlayerPawn's m_angEyeAngles.
    bool GetViewAngles(const PlayerRef& player, PlayerVector& angles, std::string& error) noexcept;
    bool GetEyeAngles(const PlayerRef& player, PlayerVector& angles, std::string& error) noexcept;
    // The scene node's absolute origin of the Pawn; of the PlayerPawn raised by its view offset.
    // Refused unless the result passes IsFiniteWorldPosition.
    bool GetEyePosition(const PlayerRef& player, PlayerVector& position,
                        std::string& error) noexcept;
    bool GetPosition(const PlayerRef& player, PlayerVector& position, std::string& error) noexcept;
    // The PlayerPawn's m_szLastPlaceName, the game's name of the place it stands in ("CTSpawn"):
    // the bytes before the field's NUL. Refused, with `name` empty, for a field that is not
    // exactly 18 bytes or holds no NUL.
    bool GetLastPlaceName(const PlayerRef& player, std::string& name, std::string& error) noexcept;
    // Angles finite and at most 3600 in magnitude. Writes v_angle and v_anglePrevious without a
    // notification, and, when the player controls its own PlayerPawn, its eye angles with one.
    bool SetViewAngles(const PlayerRef& player, const PlayerVector& angles,
                       std::string& error) noexcept;
    // Points the Pawn's camera at the live `target`; `previous` is the view entity it had (-1
    // for none).
    bool SetViewEntity(const PlayerRef& player, std::int32_t target, std::int32_t& previous,
                       std::string& error) noexcept;
    // Puts `restore` back (-1 when it is gone) only while the view entity is still `expected`:
    // a view somebody else changed since is left alone, and that is a success.
    bool RestoreViewEntity(const PlayerRef& player, std::int32_t expected, std::int32_t restore,
                           std::string& error) noexcept;
    // A spectator whose Pawn is its controller's observer pawn, with observer and movement
    // services.
    bool GetObserverState(const PlayerRef& player, ObserverState& state,
                          std::string& error) noexcept;
    // In-eye or chase on a live target, or roaming (any target): the controller's desired mode
    // and target, then the observer services' target and mode (each notified), last mode and
    // forced flag.
    bool SetObserverView(const PlayerRef& player, ObserverMode mode, std::int32_t target,
                         std::string& error) noexcept;
    // Binds the PlayerPawn's custom camera to follow `follow` through the game's camera
    // functions. With an observer (a current spectator, see GetObserverState, and a binding to
    // fill), the camera's input pawn becomes the observer's Pawn and `binding` says how to undo
    // it.
    bool EnableCustomCamera(const PlayerRef& player, const CustomCameraFollow& follow,
                            std::int32_t& camera, std::string& error,
                            const PlayerRef* observer = nullptr,
                            CustomCameraBinding* binding = nullptr) noexcept;
    // Gives the camera its earlier input pawn back while the binding's observer still holds it;
    // nothing to do (true) once the camera is gone or another pawn holds it.
    bool RestoreCustomCameraInput(const CustomCameraBinding& binding, std::string& error) noexcept;
    // Sets the camera's mode back to 0; true at once for -1 or a camera that is gone.
    bool DisableCustomCamera(std::int32_t camera, std::string& error) noexcept;

    // ---- Position and motion -------------------------------------------------------------
    // Every vector must pass IsFiniteWorldPosition. Teleports and velocities act on the Pawn,
    // movement input and observations on the PlayerPawn and its movement services. Nothing is
    // undone when a later step fails.

    // Through EntityTeleportService::Teleport; counted as teleports and teleport failures.
    bool Teleport(const PlayerIdentity& identity, const PlayerVector& position,
                  const PlayerVector& angles, const PlayerVector& velocity,
                  std::string& error) noexcept;
    bool TeleportWithAngles(const PlayerIdentity& identity, const PlayerVector& position,
                            const PlayerVector& angles, std::string& error) noexcept;
    bool TeleportPosition(const PlayerIdentity& identity, const PlayerVector& position,
                          std::string& error) noexcept;
    // TeleportPosition's checks, sentences and counts, with the velocity set too (no angles).
    bool TeleportPositionWithVelocity(const PlayerIdentity& identity, const PlayerVector& position,
                                      const PlayerVector& velocity, std::string& error) noexcept;
    // m_vecAbsVelocity and m_vecBaseVelocity of the Pawn, without a network notification.
    bool SetVelocity(const PlayerIdentity& identity, const PlayerVector& velocity,
                     std::string& error) noexcept;
    bool GetVelocity(const PlayerRef& player, PlayerVector& velocity, std::string& error) noexcept;
    bool SetBaseVelocity(const PlayerIdentity& identity, const PlayerVector& velocity,
                         std::string& error) noexcept;
    bool GetBaseVelocity(const PlayerRef& player, PlayerVector& velocity,
                         std::string& error) noexcept;
    bool ClearBaseVelocity(const PlayerIdentity& identity, std::string& error) noexcept;
    // One recorded frame: a teleport to `position` with `velocity`, the absolute velocity
    // (silently) and the base velocity (notified). `movement_services` is only tested for null:
    // callers pass the player's own as proof that the player can move.
    bool ApplyReplayFrame(const PlayerIdentity& identity, const void* movement_services,
                          const PlayerVector& position, const PlayerVector& velocity,
                          const PlayerVector& base_velocity, std::string& error) noexcept;
    // The movement-input fields in their order; the first that fails ends the call, what was
    // read or written before it stays. No notification.
    bool ReadMovementInput(const void* movement_services, MovementReplayState& state,
                           std::string& error) noexcept;
    bool WriteMovementInput(void* movement_services, const MovementReplayState& state,
                            bool with_old_view_angles, std::string& error) noexcept;
    // Snapshots whose unreadable fields stay absent rather than failing the call.
    bool ObserveMovement(const PlayerRef& player, MovementObservation& observation,
                         std::string& error) noexcept;
    bool ObserveGrenades(const PlayerRef& player, GrenadeObservation& observation,
                         std::string& error) noexcept;

    // The same reads on entities the caller resolved in this frame (ResolvePlayerEntities and,
    // for the PlayerPawn beside the Pawn, ResolveEntityHandleField on the controller), for a
    // caller that reads several of them at once: the position, absolute and base velocity of
    // `entities.pawn`; the movement and grenade snapshots of `entities.playerPawn`
    // (`playerPawnHandle` names it). The same readiness checks and sentences; a missing entity
    // fails as a stale handle does above.
    bool GetPosition(const PlayerEntities& entities, PlayerVector& position,
                     std::string& error) noexcept;
    bool GetVelocity(const PlayerEntities& entities, PlayerVector& velocity,
                     std::string& error) noexcept;
    bool GetBaseVelocity(const PlayerEntities& entities, PlayerVector& velocity,
                         std::string& error) noexcept;
    bool ObserveMovement(const PlayerEntities& entities, MovementObservation& observation,
                         std::string& error) noexcept;
    bool ObserveGrenades(const PlayerEntities& entities, GrenadeObservation& observation,
                         std::string& error) noexcept;

    // ---- Vitals and state fields (player_service_vitals.cpp) -------------------------------
    //
    // Each writes the game's fields directly, then notifies the fields the clients must see.
    // Out-of-range values are refused before anything is resolved; a later failure leaves the
    // fields written before it (nothing is rolled back). No operation removes a helmet.

    // Health 1..100000 (maximum health too), armour 0..100000; the helmet only when `helmet`.
    bool SetVitals(const PlayerIdentity& identity, std::int32_t health, std::int32_t armor,
                   bool helmet, std::string& error) noexcept;
    // Armour 0..100000, and always the helmet.
    bool SetArmor(const PlayerIdentity& identity, std::int32_t armor, std::string& error) noexcept;
    // Health 1..100000; the maximum health becomes max(health, 100).
    bool SetHealth(const PlayerIdentity& identity, std::int32_t health,
                   std::string& error) noexcept;
    // The PlayerPawn's movement services' duck fields, and a bot's own crouch flag.
    bool SetCrouchState(const PlayerIdentity& identity, bool crouched, std::string& error) noexcept;
    bool GetCrouchState(const PlayerRef& player, bool& crouched, std::string& error) noexcept;
    // Money 0..100000, as the account and the start account.
    bool SetMoney(const PlayerIdentity& identity, std::uint32_t money, std::string& error) noexcept;
    // Move type 0..11, on the Pawn.
    bool SetMoveType(const PlayerIdentity& identity, std::uint8_t move_type,
                     std::string& error) noexcept;
    // The Pawn's collision property and attribute groups, then the game's CollisionRulesChanged
    // through the entity services.
    bool SetCollisionGroup(const PlayerIdentity& identity, std::uint8_t group,
                           std::string& error) noexcept;

    // ---- Player control (player_service_control.cpp) ---------------------------------------
    //
    // Each checks its preconditions in a fixed order, then makes its engine calls and field
    // writes in a fixed order; nothing is retried or undone when a later step fails. Commands,
    // bot additions and kicks are handed to the engine, which carries them out on its own
    // schedule: the calls do not wait for their effect.

    // Runs `line` (1..1024 characters, no carriage return or line feed) as the player's own
    // command: a known console command without flag bit 24 is dispatched directly, anything
    // else goes to the engine as the client's command. Callers pass fixed verbs and
    // allow-listed tokens only, never chat, link or file text: the line is not checked here
    // beyond its length and line breaks.
    bool ExecuteClientCommand(const PlayerIdentity& identity, std::string_view line,
                              std::string& error) noexcept;
    // Puts a current human at `position` (velocities zeroed first) and turns the view through
    // the audited view-snap function; both are read back and must be within 2 units (the yaw
    // modulo 360; the roll is not compared). Failures count as teleport failures.
    bool SnapViewAngles(const PlayerRef& player, const PlayerVector& position,
                        const PlayerVector& angles, std::string& error) noexcept;
    // Hands `line` with a line feed to the engine's server command queue, on the ready
    // service with the engine bound; false, with nothing sent, otherwise or for a line that is
    // empty, longer than 1023 characters, or holds a line break, a NUL or ';'. Callers pass fixed
    // commands of their own, never outside text.
    bool RunServerCommand(std::string_view line) noexcept;
    // Team T or CT: the server commands "bot_join_team T|CT" then "bot_add".
    bool AddBot(PlayerTeam team, std::string& error) noexcept;
    // The server command "bot_kick all", on the ready service's game thread with the engine
    // bound; counted as one kick attempt, and as a failure with a sentence when refused.
    bool KickAllBots(std::string& error) noexcept;
    // Disconnects a current bot (reason 39, "VORELIX targeted bot kick"); humans are refused.
    bool KickBot(const PlayerIdentity& identity, std::string& error) noexcept;
    // The game's virtual ChangeTeam (spectator, T or CT), through the audited slot. The
    // spectators need the eight observer fields in the Schema table.
    bool ChangeTeam(const PlayerIdentity& identity, PlayerTeam team, std::string& error) noexcept;
    // The bound CCSPlayerController::SwitchTeam, between T and CT only.
    bool SwitchTeam(const PlayerIdentity& identity, PlayerTeam team, std::string& error) noexcept;
    // SetPawn with the PlayerPawn, then the game's virtual Respawn; the audited Respawn target
    // is resolved once and kept until Shutdown.
    bool Respawn(const PlayerRef& player, std::string& error) noexcept;
    // Health 0 and life state 2 (dead), health 100 and life state 0 (alive, maximum health 100),
    // on the Pawn and the controller's copies, each written field notified once more at the end.
    bool ForceDeadState(const PlayerIdentity& identity, std::string& error) noexcept;
    bool ForceAliveState(const PlayerIdentity& identity, std::string& error) noexcept;
    // 1..127 characters without NUL, carriage return or line feed: the engine's client name,
    // then the controller's 128-byte name field (notified).
    bool SetPlayerName(const PlayerIdentity& identity, std::string_view name,
                       std::string& error) noexcept;
    // Through EntityLifecycleService::SetModel on the Pawn.
    bool SetPlayerModel(const PlayerIdentity& identity, std::string_view model_path,
                        std::string& error) noexcept;

    // ---- Weapons (player_service_weapons.cpp) ---------------------------------------------
    //
    // Through the PlayerWeaponService of the entity services, on the player's PlayerPawn. Reads
    // empty their output first.

    // The weapon in the PlayerPawn's hand; -1 with the failure.
    bool GetActiveWeapon(const PlayerRef& player, std::int32_t& handle,
                         std::string& error) noexcept;
    // The designer name of the weapon in hand; empty on failure.
    bool GetActiveWeaponName(const PlayerRef& player, std::string& name,
                             std::string& error) noexcept;
    // The weapon's class name, with the items whose designer name is another weapon's told
    // apart by their definition index.
    bool GetWeaponIdentity(std::int32_t weapon, WeaponIdentity& identity,
                           std::string& error) noexcept;
    bool GetWeaponDesignerName(std::int32_t weapon, std::string& name, std::string& error) noexcept;

    // Strip, give and drop call the game through the services' virtual slots, each only once
    // its target is the audited function (checked on first use, cached in the weapon service
    // until its Reset). A server library that is not the audited build makes them fail with
    // status 10 while listing, selection and cooldowns keep working. Designer names are 1..64
    // ASCII letters, digits or '_'. Removals, gives and selections are counted on entry; a
    // failure once (not owning the weapon asked for by name is not one).

    // Removes every weapon of the PlayerPawn.
    bool RemoveWeapons(const PlayerIdentity& identity, std::string& error) noexcept;
    // The handle of the item the game made and equipped; none on failure.
    std::optional<std::int32_t> GiveNamedItem(const PlayerIdentity& identity,
                                              std::string_view designer_name,
                                              std::string& error) noexcept;
    // The PlayerPawn's live weapons in the game's order, each with its identity.
    bool ListWeapons(const PlayerIdentity& identity, std::vector<WeaponIdentity>& weapons,
                     std::string& error) noexcept;
    // Drops the weapon through the game, then removes its entity (EntityLifecycleService).
    bool DropWeapon(const PlayerIdentity& identity, std::int32_t weapon,
                    std::string& error) noexcept;
    bool SelectWeapon(const PlayerIdentity& identity, std::int32_t weapon,
                      std::string& error) noexcept;
    // The first held weapon whose class name equals `designer_name` ignoring ASCII case.
    bool SelectWeaponByName(const PlayerIdentity& identity, std::string_view designer_name,
                            std::string& error) noexcept;
    // The weapon's m_nNextPrimaryAttackTick with the weapon service's current map token.
    bool GetWeaponCooldown(std::int32_t weapon, WeaponCooldown& cooldown,
                           std::string& error) noexcept;
    // Writes the record's tick back, only on the map it was read on; a value the field already
    // holds is not written or notified. A write whose notification fails is undone.
    bool SetWeaponPrimaryAttackCooldown(std::int32_t weapon, const WeaponCooldown& cooldown,
                                        std::string& error) noexcept;
    // Clip and the first reserve, each 0..100000 (the second reserve becomes 0), both
    // notified. The weapon need not be the player's: only the controller is required.
    bool SetWeaponAmmo(const PlayerIdentity& identity, std::int32_t weapon, std::int32_t clip,
                       std::int32_t reserve, std::string& error) noexcept;

    // For weapon operations built on the service elsewhere (the knife's model change): the
    // borrowed entity system and entity input service (null when none), and one more failure
    // in the weapon failure count.
    entities::EntitySystem* EntitySystemService() const noexcept { return entitySystem_; }
    entities::EntityInputService* EntityInput() const noexcept { return entityServices_.input; }
    void CountWeaponFailure() noexcept { ++status_.weaponFailures; }

  private:
    std::uint64_t IssueSessionId() noexcept;
    // The reference names the slot's current, registered session (and the service is ready).
    bool IsCurrent(const PlayerRef& player) const noexcept;
    // IVEngineServer2 when the table has it resolved; else null.
    void* EngineServer() const noexcept;
    // The engine's user id of the slot, 0xFFFF for none.
    std::uint16_t ReadUserId(void* engine_server, std::int32_t slot) const noexcept;
    // Sets authValidated when the engine reports the slot's client authenticated.
    void RefreshAuthFromEngine(void* engine_server, PlayerSession& session) noexcept;
    // The guarded field access: the field's entry admits `width` bytes at `entity`; the field's
    // address then.
    const void* GuardedField(std::uint8_t field_id, const void* entity,
                             std::uint64_t width) const noexcept;
    // Reads the field, `sizeof(T)` bytes wide, by the guarded access.
    template <class T>
    bool ReadField(std::uint8_t field_id, const void* entity, T& out) const noexcept {
        const void* field = GuardedField(field_id, entity, sizeof(T));
        if (field == nullptr) {
            return false;
        }
        std::memcpy(&out, field, sizeof(T));
        return true;
    }
    // Writes `value` into the field, `sizeof(T)` bytes wide, by the guarded access; no
    // network notification.
    template <class T>
    bool WriteFieldSilently(std::uint8_t field_id, void* entity, const T& value) noexcept {
        const void* field = GuardedField(field_id, entity, sizeof(T));
        if (field == nullptr) {
            return false;
        }
        std::memcpy(const_cast<void*>(field), &value, sizeof(T));
        return true;
    }
    // The scene node's absolute origin of `pawn`; a failure names the Pawn's missing part, or
    // none for a null body component or scene node.
    bool ReadPawnOrigin(const void* pawn, PlayerVector& origin, std::string& error) noexcept;
    // The velocity operations' shared paths, with their sentences: refused, no Pawn, field.
    bool WriteVelocityField(const PlayerIdentity& identity, std::uint8_t field_id,
                            const PlayerVector& value, std::span<const std::string_view, 3> texts,
                            std::string& error) noexcept;
    bool ReadVelocityField(const PlayerRef& player, std::uint8_t field_id, PlayerVector& value,
                           std::span<const std::string_view, 3> texts, std::string& error) noexcept;
    bool ReadVelocityField(const PlayerEntities& entities, std::uint8_t field_id,
                           PlayerVector& value, std::span<const std::string_view, 3> texts,
                           std::string& error) noexcept;
    // The shared path of the three teleports.
    bool TeleportPawn(const PlayerIdentity& identity, const PlayerVector& position,
                      const PlayerVector* angles, const PlayerVector* velocity,
                      std::string_view refused, std::string_view stale,
                      std::string& error) noexcept;
    // The entry is present through the index, carries the id and has an offset of at least 0.
    bool IsFieldUsable(std::uint8_t field_id) const noexcept;
    bool EntitySystemReady() const noexcept;
    // The Pawn's camera services and their view entity, each step with its own sentence.
    bool ReadViewEntity(const PlayerRef& player, void*& camera_services, std::int32_t& current,
                        std::string& error) noexcept;
    // ResolvePlayerEntities (Pawn); its failure keeps its own text, no Pawn gives `stale`.
    bool ResolvePawn(const PlayerIdentity& identity, std::string_view stale,
                     PlayerEntities& entities, std::string& error) noexcept;
    // ResolvePlayerEntities (PlayerPawn) for a reference; no PlayerPawn, or a failure that left
    // no text, gives `stale`.
    bool ResolvePlayerPawn(const PlayerRef& player, std::string_view stale,
                           PlayerEntities& entities, std::string& error) noexcept;
    // ForceDeadState (alive false) and ForceAliveState (alive true).
    bool ForceLifeState(const PlayerIdentity& identity, bool alive, std::string& error) noexcept;
    // ResolveAuditedVtableSlot with the descriptor of that id.
    bool ResolveAuditedSlot(std::int32_t entity_handle, std::string_view descriptor_id,
                            std::string_view label, void*& function, std::string& error) noexcept;
    // The shared walk of the three enumerations.
    enum class Enumeration : std::uint8_t { kPlayers, kBots, kAlive };
    bool Enumerate(Enumeration which, std::vector<PlayerRef>& players, std::string& error) noexcept;
    // Weapons: the weapon operations' common precondition (ready, a weapon service, a complete
    // identity, and the lifecycle service when `needs_lifecycle`; else `refused`), then the
    // PlayerPawn.
    bool ResolveWeaponPlayer(const PlayerIdentity& identity, std::string_view refused,
                             bool needs_lifecycle, PlayerEntities& entities,
                             std::string& error) noexcept;

    // 1. Service pointers (borrowed).
    const engine::EngineInterfaces* interfaces_ = nullptr;
    engine::ServerSideClientService* clients_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    PlayerEntityServices entityServices_;
    const engine::PlayerSchema* playerSchema_ = nullptr;
    // 2, 3. The server library and its digest, kept for the slot audits.
    std::optional<engine::ModuleImage> serverImage_;
    std::optional<std::string> serverDigest_;
    // 4 to 9. Bound functions of the server library.
    void* viewSnap_ = nullptr;
    void* switchTeam_ = nullptr;
    void* setPawn_ = nullptr;
    void* getCustomCamera_ = nullptr;
    void* cameraSetMode_ = nullptr;
    void* cameraSetFollowConfig_ = nullptr;
    // 10. The audited Respawn target, resolved by the first Respawn that needs it.
    void* respawnTarget_ = nullptr;
    // 11. The game thread; 0 = none.
    os::ThreadId gameThreadId_ = 0;
    // 12. Sessions.
    std::array<PlayerSession, kPlayerSlotCount> sessions_{};
    std::array<std::int32_t, kPlayerSlotCount> activeSlots_{};
    std::int32_t activeCount_ = 0;
    std::uint64_t nextSessionId_ = kFirstSessionId;
    // 13, 14.
    std::unique_ptr<PlayerAuthCallback> authCallback_;
    PlayerServiceStatus status_{};

    friend class PlayerAuthCallback;
};

}  // namespace vorelix::players
