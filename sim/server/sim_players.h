#pragma once
// SimPlayers: the players of the simulated server.dll, the game side: each client's entities and
// the game functions that act on them.
//
// Put-in-server gives a client its controller (CCSPlayerController) at entity index slot + 1 and
// a player pawn (CCSPlayerPawn, at the lowest free index above the player indexes) with its
// movement, item, weapon, camera and observer services (each pointing back at the pawn through
// CPlayerPawnComponent's m_pPawn), its body component and scene node, and
// for a bot the bot object (with CBot's crouch flag); the controller gets its money services.
// The body component is the skeleton's (CBodyComponentSkeletonInstance): its scene node is the
// skeleton instance it holds inline (m_skeletonInstance), whose inline model state
// (m_modelState) points at the model name (m_ModelName: the side's model once the player joins
// T or CT, none before).
// A player pawn walks (m_MoveType and m_nActualMoveType 2). Every player Schema field
// lies at the offset of the Schema table the engine serves, and every object starts with the
// virtual table of its own class in the image. A client joins unassigned (team 0) with a dead
// pawn: m_hPawn and m_hPlayerPawn name the pawn, m_iConnected is 0, m_bIsHLTV tells an HLTV
// client. A spectator (team 1) watches through an observer pawn (CCSObserverPawn, with its own
// movement, camera and observer services): m_hPawn and m_hObserverPawn name it while the player
// pawn stays dead; leaving the spectators removes it. Disconnect marks the controller
// disconnected (m_iConnected 4, no pawns) and removes the pawns, the camera and their objects;
// the controller stays until the slot is put in server again, when a new one (a new handle)
// takes its index. A field the Schema table lacks, or that is too narrow for what the simulator
// writes, is left alone.
//
// The game functions (bound by BindImports, serving the live SimPlayers): the pattern functions
// CCSPlayerController::SwitchTeam (sets the team numbers of T or CT, under the slot's team
// switch rule), CBasePlayerController::
// SetPawn (sets m_hPawn, and the pawn's m_hController), CCSPlayerPawn::GetCustomCamera (the
// pawn's camera entity, made on first use), CCSCustomPlayerCamera::SetMode and SetFollowConfig
// (recorded only: the follow entity, both flags and the distance); the controller's virtual
// ChangeTeam (as SetTeam, under the same rule) and Respawn (as Spawn for a player on T or CT;
// recorded only for another); and the view-snap native (pawn, angles: three floats), which sets the
// pawn's v_angle, v_anglePrevious and m_angEyeAngles. Each records its call (ServerCall, with the
// player's slot when its object is one of a player's); an object that is not one of them is
// recorded and left alone. Nothing is thrown into game code.
//
// Objects that are not entities are owned here; entities belong to the entity system. One at a
// time (the bound functions carry no context); game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sdk/game_abi.h"
#include "sdk/schema_system.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"
#include "sim/server/server_call.h"
#include "sim/server/sim_game_events.h"

namespace vorelix::sim::server {

// What the players need of the engine side; SimEngine fills it and SimGameSide adds its game
// events. With an empty world no player has entities and the game functions only record.
struct PlayerWorld {
    // A zeroed entity of `size` bytes at the lowest free index at or above `firstIndex`, with
    // `vtable`; its handle, or the invalid handle.
    std::function<std::uint32_t(std::string_view designer_name, std::size_t size,
                                std::uint32_t first_index, const void* const* vtable)>
        createEntity;
    std::function<bool(std::uint32_t handle)> removeEntity;
    std::function<void*(std::uint32_t handle)> findEntity;
    // The served Schema table: a class's size (0 when it has none) and a field's offset and
    // declared size (false when it has no such field).
    std::function<std::int32_t(std::string_view class_name)> classSize;
    std::function<bool(std::string_view class_name, std::string_view field_name,
                       std::int32_t& offset, std::int32_t& size)>
        field;
    // The virtual table of a server.dll class (SimEngine::EntityTable).
    std::function<const void* const*(std::string_view class_name)> table;
    // Fires a game event (SimGameEvents::Fire); empty: players fire none.
    std::function<void(std::string_view name, const GameEventValues& values)> fireEvent;
    std::int32_t maxPlayers = 64;
};

enum class PlayerTeamNumber : std::int32_t {
    kNone = 0,
    kSpectator = 1,
    kTerrorist = 2,
    kCounterTerrorist = 3,
};

// Where a living player's pawn stands and looks, as the game holds it.
struct SimPawnView {
    void* pawn = nullptr;           // the player pawn entity
    std::array<float, 3> origin{};  // its scene node's m_vecAbsOrigin
    std::array<float, 3> eyes{};    // the origin raised by the view offset's z (m_vecViewOffset)
    std::array<float, 3> angles{};  // its view angles (v_angle)
};

// A player's entity handles; the invalid handle where there is none.
struct SimPlayerEntities {
    std::uint32_t controller = sdk::kInvalidEntityHandle;
    std::uint32_t pawn = sdk::kInvalidEntityHandle;          // the CCSPlayerPawn
    std::uint32_t observerPawn = sdk::kInvalidEntityHandle;  // while a spectator
    std::uint32_t camera = sdk::kInvalidEntityHandle;        // after GetCustomCamera
};

// A kill may name who killed: player_death then carries "attacker" (the attacker's slot, as
// "userid" carries the victim's) and "hitgroup" (0 generic, 1 head, ... 8 neck).
struct SimDeathCause {
    std::int32_t attacker = -1;  // none: no "attacker" and no "hitgroup"
    std::int32_t hitGroup = 0;
};

// A hit: player_hurt carries "attacker" (a slot), "health" (what is left), "dmg_health" (the
// damage as dealt) and "hitgroup" (0 generic, 1 head, ... 8 neck).
struct SimHurtCause {
    std::int32_t attacker = -1;
    std::int32_t damage = 0;  // 1 or more
    std::int32_t hitGroup = 0;
};

// How the game's team switch takes effect for a slot (SimPlayers::SetTeamSwitchRule).
enum class SimTeamSwitchMode : std::uint8_t { kNow, kAfter, kNever };
struct SimTeamSwitchRule {
    SimTeamSwitchMode mode = SimTeamSwitchMode::kNow;
    std::uint32_t ticks = 0;  // kAfter's wait
};

class SimPlayers {
  public:
    static constexpr std::int32_t kMaxPlayers = 64;
    // m_iConnected of a controller whose client left.
    static constexpr std::int32_t kDisconnected = 4;
    static constexpr std::int32_t kSpawnHealth = 100;
    // Entities handed to pattern functions are at least this large (kPatternObjectBytesRead).
    static constexpr std::size_t kLeastEntityBytes = 0x210;

    static void BindImports(game::GameImportTable& imports);

    // The Schema class of the players' entities of `designer` ("player", "observer",
    // "cs_player_controller", "cs_custom_player_camera"); none for another name.
    static std::optional<std::string_view> ClassOfDesigner(std::string_view designer);

    // `calls` is where the game functions record (SimServer's list); it must outlive this.
    SimPlayers(PlayerWorld world, BoundedRecords<ServerCall>& calls);
    ~SimPlayers();
    SimPlayers(const SimPlayers&) = delete;
    SimPlayers& operator=(const SimPlayers&) = delete;

    // The game's put-in-server and disconnect for `slot` (0..63; others are ignored). A
    // disconnect fires player_team ("team" 0, "oldteam", "disconnect" 1, "isbot", "name")
    // while the client's entities are still there, then takes them away.
    void PutInServer(std::int32_t slot, std::string_view name, bool bot, bool hltv);
    void Disconnect(std::int32_t slot);

    // What the simulator's players do, for a slot whose client is put in server. False with a
    // sentence in `error` (nothing changed) for a slot without player entities, a team outside
    // 0..3, a spawn off T and CT, or a kill of a player who is not alive. Once done, each fires
    // its game event with "userid" the player slot: "player_death" (also for a living player
    // who changes team), then "player_team" ("team", "oldteam") for a change of team;
    // "player_spawn" for a spawn.
    // A spawn is the game's respawn, dead or alive: the player gets a new player pawn (a new
    // handle; the old pawn is removed, its weapons left to the entity system) on his team's
    // side, alive with the spawn health. The simulated maps have no spawn points: the new pawn
    // stands where the old one stood and looks where it looked. The spawn observer hears of it
    // before player_spawn fires. When the entity system has no room for the new pawn the spawn
    // fails with a sentence and the player is left without a pawn.
    bool SetTeam(std::int32_t slot, std::int32_t team, std::string& error);
    bool Spawn(std::int32_t slot, std::string& error);
    bool Kill(std::int32_t slot, std::string& error, SimDeathCause cause = {});
    // A hit on the living player in `slot`: his health (the pawn's m_iHealth, as the plug-in
    // may have set it, and the controller's copy) drops by the damage, no lower than 0, and
    // player_hurt fires; a hit that leaves no health kills him as Kill does with the hit's
    // attacker and hit group. False with a sentence (nothing changed) for a slot without
    // player entities, a player who is not alive or a damage below 1.
    bool Hurt(std::int32_t slot, std::string& error, SimHurtCause cause);
    // "item_equip" for the player in `slot`: "userid" the slot, "item" `item`.
    void FireItemEquip(std::int32_t slot, std::string_view item);
    // Told the slot of each spawn (Spawn or the controller's Respawn) once the new pawn is
    // there; empty: nobody is told.
    void SetSpawnObserver(std::function<void(std::int32_t slot)> observer);
    // Told the slot of each death (a kill, or a living player's change of team) once
    // player_death has fired; empty: nobody is told.
    void SetDeathObserver(std::function<void(std::int32_t slot)> observer);
    // The team number of the connected player in `slot`; none for a slot without one.
    std::optional<std::int32_t> Team(std::int32_t slot) const;

    // ---- How the game's team switch takes effect ----
    // For each slot (0..63, whoever is in it, until told otherwise) the game functions
    // SwitchTeam and ChangeTeam act now (the default), never (recorded only), or `ticks`
    // server ticks after the first call (RunTick counts them; a call while one waits changes
    // only the team it will take; a client that leaves drops it). Out-of-range slots are
    // ignored.
    void SetTeamSwitchRule(std::int32_t slot, SimTeamSwitchRule rule);
    SimTeamSwitchRule GetTeamSwitchRule(std::int32_t slot) const;
    // One server tick for the waiting switches: each whose wait is over takes effect.
    void RunTick();

    // ---- Position (vorelix_sim's setpos) ----
    // What a player's setpos does to the pawn it controls now (the observer pawn while a
    // spectator): its scene node's m_vecAbsOrigin becomes `origin`; with `angles`, its v_angle
    // and v_anglePrevious, and a player pawn's m_angEyeAngles, become them. False with a
    // sentence in `error` (nothing changed) for a slot without player entities or a value that
    // is not finite. Fires no event and records no call: the game's own code moved it.
    bool SetPosition(std::int32_t slot, const std::array<float, 3>& origin,
                     const std::array<float, 3>* angles, std::string& error);
    // The same turn without a move (the game's setang): the pawn stays where it is.
    bool SetViewAngles(std::int32_t slot, const std::array<float, 3>& angles, std::string& error);

    // ---- The pawn's model and the pawn itself ----
    // The model name the player pawn's model state points at (m_CBodyComponent ->
    // m_skeletonInstance -> m_modelState -> m_ModelName), as the game's own model change
    // leaves it; any text, however long. False with a sentence (nothing changed) for a slot
    // without player entities or a pawn without that chain.
    bool SetModelName(std::int32_t slot, std::string_view model, std::string& error);
    // The game gives the player a new player pawn, as a respawn through a new pawn does: the
    // old pawn is removed and a new one (a new handle) takes its place with the same team (and
    // that side's model), life, place and view angles; the player's camera follows it. Fires
    // no event. False with a sentence for a slot without player entities, or when the entity
    // system has no room (the player is then left without a pawn).
    bool RenewPawn(std::int32_t slot, std::string& error);

    // ---- Where the game says the player is ----
    // The player pawn's m_szLastPlaceName (18 bytes), as the game's navigation leaves it: `name`
    // cut to 17 bytes and a NUL; none: 18 bytes without a NUL. False with a sentence (nothing
    // changed) for a slot without player entities.
    static constexpr std::size_t kPlaceNameBytes = 18;
    bool SetPlaceName(std::int32_t slot, std::optional<std::string_view> name, std::string& error);

    // ---- A bot's own view of its enemy ----
    // What the game's bot of `slot` holds about its enemy, as its AI sets it: the bot object
    // behind the player pawn's m_pBot gets in `enemy` the player pawn handle of the player in
    // `enemy_slot` (the invalid handle for none) and in `isEnemyVisible` `visible`. False with a
    // sentence (nothing changed) for a slot without player entities or without a bot object, or
    // an enemy slot without player entities.
    bool SetBotEnemy(std::int32_t slot, std::optional<std::int32_t> enemy_slot, bool visible,
                     std::string& error);

    SimPlayerEntities Entities(std::int32_t slot) const;

    // ---- Where the living stand ----
    // The player pawn of `slot` while the player is alive (not a spectator's observer pawn):
    // its place read from the pawn's fields (a field the Schema table lacks reads as 0); none
    // for a slot without a living player or a pawn without its scene node.
    std::optional<SimPawnView> LivingPawn(std::int32_t slot) const;
    // Whether `slot` holds a connected, living player: the cheap test before LivingPawn for a
    // walk over every slot (a trace's, each time it is asked).
    bool IsLiving(std::int32_t slot) const noexcept {
        return slot >= 0 && slot < kMaxPlayers &&
               players_[static_cast<std::size_t>(slot)].connected &&
               players_[static_cast<std::size_t>(slot)].alive;
    }

    // ---- The player's clock ----
    // The controller's m_nTickBase counts server ticks: the game side sets it to the server's
    // tick when the client is put in server (SetTickBase) and every simulated frame raises it by
    // one for each connected player (AdvanceTickBases). TickBase reads it back; none for a slot
    // without a connected controller or a Schema without the field.
    void SetTickBase(std::int32_t slot, std::uint32_t tick);
    void AdvanceTickBases();
    std::optional<std::uint32_t> TickBase(std::int32_t slot) const;

  private:
    using Block = std::unique_ptr<std::uint64_t[]>;

    struct Object {
        void* address = nullptr;
        std::size_t size = 0;
        std::uint32_t handle = sdk::kInvalidEntityHandle;  // an entity's
    };

    struct Pawn {
        std::uint32_t handle = sdk::kInvalidEntityHandle;
        std::vector<Block> parts;  // its services, bot, body component and scene node
        Object modelState;         // inside the body component; none without the chain
        Block modelName;           // the NUL-terminated text m_ModelName points at
    };

    struct Player {
        std::uint32_t controller = sdk::kInvalidEntityHandle;
        Block moneyServices;
        Pawn pawn;
        Pawn observer;
        std::uint32_t camera = sdk::kInvalidEntityHandle;
        bool connected = false;
        std::int32_t team = 0;
        bool alive = false;
        bool bot = false;
        std::string name;
    };

    // A team switch waiting for its tick (SimTeamSwitchMode::kAfter).
    struct PendingSwitch {
        bool waiting = false;
        bool change = false;  // ChangeTeam (as SetTeam); else SwitchTeam
        std::int32_t team = 0;
        std::uint32_t ticksLeft = 0;
    };

    static VORELIX_GAME_CALL void SwitchTeamFn(void* controller, std::int32_t team);
    static VORELIX_GAME_CALL void ChangeTeamFn(void* controller, std::int32_t team);
    static VORELIX_GAME_CALL void SetPawnFn(void* controller, void* pawn, bool first, bool second);
    static VORELIX_GAME_CALL void RespawnFn(void* controller);
    static VORELIX_GAME_CALL void* GetCustomCameraFn(void* pawn);
    static VORELIX_GAME_CALL void SetModeFn(void* camera, std::int32_t mode);
    static VORELIX_GAME_CALL void SetFollowConfigFn(void* camera, void* follow, bool first_flag,
                                                    const float* first_vector,
                                                    const float* second_vector, bool second_flag,
                                                    float distance);
    static VORELIX_GAME_CALL void SnapViewAnglesFn(void* pawn, const float* angles);

    bool HasWorld() const;
    // SetPosition and SetViewAngles: each of `origin` and `angles` that is given.
    bool Place(std::int32_t slot, const std::array<float, 3>* origin,
               const std::array<float, 3>* angles, std::string& error);
    // Fires `name` with "userid" the slot first, then `values`, when the world fires events.
    void FireEvent(std::string_view name, std::int32_t slot, GameEventValues values = {});
    // A connected player with a controller and a pawn; else the sentence in `error`.
    bool HasEntities(std::int32_t slot, std::string& error) const;
    // The player in `slot` while he has entities and is alive; null with the sentence otherwise.
    Player* LivingPlayer(std::int32_t slot, std::string& error);
    // The entity of `handle` with the size it was made with; {null, 0} when gone.
    Object EntityObject(std::uint32_t handle, std::string_view schema_class) const;
    std::size_t EntitySize(std::string_view schema_class) const;
    // Makes `block` a zeroed object of the Schema class's size with the image class's table.
    Object NewPart(Block& block, std::string_view game_class, std::string_view schema_class);
    // Writes `width` bytes of `value` into the field when it lies inside `object` and is at
    // least that wide.
    void Put(Object object, std::string_view class_name, std::string_view field_name,
             const void* value, std::size_t width) const;
    // Reads `width` bytes of the field into `value` within Put's bounds (the entity header
    // included); false, `value` untouched, where the field does not fit.
    bool Read(Object object, std::string_view class_name, std::string_view field_name, void* value,
              std::size_t width) const;
    // The object the pointer field points at, sized as `pointee_class`; {null, 0} for none.
    Object Pointee(Object object, std::string_view class_name, std::string_view field_name,
                   std::string_view pointee_class) const;
    // A pawn's scene node (m_CBodyComponent -> m_pSceneNode); {null, 0} without the chain.
    Object SceneNode(Object pawn) const;
    template <class T>
    void Set(Object object, std::string_view class_name, std::string_view field_name,
             T value) const {
        Put(object, class_name, field_name, &value, sizeof(T));
    }
    std::uint32_t CreateEntity(std::string_view designer_name, std::string_view game_class,
                               std::string_view schema_class, std::uint32_t first_index);
    void ChainTo(Object part, std::string_view component_class, void* entity) const;

    bool CreatePawn(Player& player, bool observer, bool bot);
    // The pawn's body component chain; `entity` is the pawn.
    void MakeBody(Pawn& pawn, Object entity);
    // The model state's m_ModelName points at a copy of `model`.
    void PointModelAt(Pawn& pawn, std::string_view model);
    void RemovePawn(Pawn& pawn);
    void RemoveEntities(Player& player);
    Object Controller(const Player& player) const;
    Object PlayerPawn(const Player& player) const;
    Object ObserverPawn(const Player& player) const;
    // `pawn`, one of the player's pawns, as its object.
    Object PawnObject(const Player& player, const void* pawn) const;
    void PointPawnAt(Player& player, std::uint32_t pawn);
    // RenewPawn's work on a player with entities; false with the sentence in `error`.
    bool ReplacePawn(Player& player, bool alive, std::string& error);
    void ApplyTeam(Player& player, std::int32_t team);
    // The game functions' team switch of `slot` under its rule (above).
    void SwitchTeamByRule(std::int32_t slot, std::int32_t team, bool change);
    // SwitchTeam's effect: between T and CT, without the death of a team change.
    void TakeSwitch(std::int32_t slot, std::int32_t team, bool change);
    void ApplyLife(Player& player, bool alive);

    // The slot whose controller, pawn (player or observer) or camera is `object`; -1 if none.
    std::int32_t SlotOfController(const void* object) const;
    std::int32_t SlotOfPawn(const void* object, bool player_pawn_only) const;
    std::int32_t SlotOfCamera(const void* object) const;
    ServerCall& Record(ServerCallKind kind, const void* self, std::int32_t slot);

    PlayerWorld world_;
    BoundedRecords<ServerCall>& calls_;
    std::array<Player, kMaxPlayers> players_;
    std::function<void(std::int32_t slot)> spawnObserver_;
    std::function<void(std::int32_t slot)> deathObserver_;
    std::array<SimTeamSwitchRule, kMaxPlayers> switchRules_{};
    std::array<PendingSwitch, kMaxPlayers> pendingSwitches_{};
    game::ImportTarget<SimPlayers> imports_{*this, "Another simulated player set is running."};
};

}  // namespace vorelix::sim::server
