/*
 * Keeps up to kMaxPlayers simulated players as raw entity memory laid out by the Schema, and
 * answers the game functions that act on them. PutInServer makes a slot's controller and player
 * pawn, and SetTeam, Spawn, Kill and Hurt then change them and fire game events. Schema fields are
 * mostly reached through Put and Read, which look up the offset by name and check it against the
 * object's size, so an entity that is gone turns a write into nothing. The static ...Fn functions
 * come in from game code, find the slot by object address, record the call, then act on the same
 * players. Team switches may wait in pendingSwitches_ until RunTick takes them, so RunTick has to
 * be called once per tick.
 */
#include "sim/server/sim_players.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vorelix::sim::server {
namespace {

// Freshly made objects are zeroed, and zero is not this value, so handle fields that should be
// empty must be set to it explicitly.
constexpr std::uint32_t kNoHandle = sdk::kInvalidEntityHandle;
constexpr std::uint8_t kLifeAlive = 0;
constexpr std::uint8_t kLifeDead = 2;
constexpr std::uint8_t kObserverModeRoaming = 4;
constexpr std::int32_t kStartMoney = 800;
// A player pawn walks; the observer pawn keeps the zeroed move type.
constexpr std::uint8_t kMoveTypeWalk = 2;

// Schema classes: where the simulator's writes are declared, and how large objects are.
constexpr std::string_view kEntity = "CBaseEntity";
constexpr std::string_view kBaseController = "CBasePlayerController";
constexpr std::string_view kController = "CCSPlayerController";
constexpr std::string_view kBasePawn = "CBasePlayerPawn";
constexpr std::string_view kPawnBase = "CCSPlayerPawnBase";
constexpr std::string_view kPawn = "CCSPlayerPawn";
constexpr std::string_view kCamera = "CCSCustomPlayerCamera";
constexpr std::string_view kObserverServices = "CPlayer_ObserverServices";
constexpr std::string_view kBodyComponent = "CBodyComponent";
constexpr std::string_view kSkeletonBody = "CBodyComponentSkeletonInstance";
constexpr std::string_view kSceneNode = "CGameSceneNode";
constexpr std::string_view kSkeleton = "CSkeletonInstance";
constexpr std::string_view kModelState = "CModelState";

// The model a player pawn carries on each playing side.
constexpr std::string_view kTerroristModel = "characters/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kCounterTerroristModel = "characters/models/ctm_sas/ctm_sas.vmdl";

// A pawn's objects: the field that points at it, its class in the image and in the Schema.
struct PartRow {
    std::string_view field;  // of CBasePlayerPawn unless it names another class below
    // The two class columns here pick the virtual table a part starts with, while schemaClass
    // picks how many bytes it gets.
    std::string_view playerClass;
    std::string_view observerClass;  // empty: the observer pawn has none
    std::string_view schemaClass;
};

// CreatePawn walks these rows and writes each part's address into a CBasePlayerPawn field, so a
// new row must name a field declared there. A part with a handle field that must start empty also
// needs its own branch in that loop.
constexpr PartRow kPawnParts[] = {
    {"m_pMovementServices", "CCSPlayer_MovementServices", "CCSObserver_MovementServices",
     "CCSPlayer_MovementServices"},
    {"m_pWeaponServices", "CCSPlayer_WeaponServices", "", "CCSPlayer_WeaponServices"},
    {"m_pItemServices", "CCSPlayer_ItemServices", "", "CCSPlayer_ItemServices"},
    {"m_pCameraServices", "CCSPlayer_CameraServices", "CCSObserver_CameraServices",
     "CPlayer_CameraServices"},
    {"m_pObserverServices", "CCSPlayer_ObserverServices", "CCSObserver_ObserverServices",
     "CPlayer_ObserverServices"},
};

// The bound functions are static and get no object of ours, so this lookup is their only way to
// the player set. It gives null when no set is live, and each caller then returns without effect.
SimPlayers* LivePlayers() noexcept {
    return game::ImportTarget<SimPlayers>::Current();
}

// Keeps only the index bits, so the result can be compared with a wanted entity index whatever the
// handle's other bits hold.
std::uint32_t IndexOf(std::uint32_t handle) {
    return handle & sdk::kEntityIndexMask;
}

std::string SlotText(std::int32_t slot) {
    return "slot " + std::to_string(slot);
}

}  // namespace

// The functions bound here look up the live player set at each call instead of capturing one, so
// the binding itself does not depend on a particular SimPlayers object. Their parameter lists must
// match what the forwarding code passes.
void SimPlayers::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CCSPlayerController_SwitchTeam", &SwitchTeamFn);
    imports.Bind("server.dll", "CCSPlayerController_ChangeTeam", &ChangeTeamFn);
    imports.Bind("server.dll", "CBasePlayerController_SetPawn", &SetPawnFn);
    imports.Bind("server.dll", "CCSPlayerController_Respawn", &RespawnFn);
    imports.Bind("server.dll", "CCSPlayerPawn_GetCustomCamera", &GetCustomCameraFn);
    imports.Bind("server.dll", "CCSCustomPlayerCamera_SetMode", &SetModeFn);
    imports.Bind("server.dll", "CCSCustomPlayerCamera_SetFollowConfig", &SetFollowConfigFn);
    imports.Bind("server.dll", "CCSPlayerPawn_SnapViewAngles", &SnapViewAnglesFn);
}

// Matches the whole name exactly. An observer pawn maps to CCSPlayerPawnBase, not CCSPlayerPawn,
// which is the same class CreatePawn sizes it with. A name outside the table gives nullopt.
std::optional<std::string_view> SimPlayers::ClassOfDesigner(std::string_view designer) {
    constexpr std::pair<std::string_view, std::string_view> kDesigners[] = {
        {"player", kPawn},
        {"observer", kPawnBase},
        {"cs_player_controller", kController},
        {"cs_custom_player_camera", kCamera},
    };
    for (const auto& [name, schemaClass] : kDesigners) {
        if (name == designer) {
            return schemaClass;
        }
    }
    return std::nullopt;
}

SimPlayers::SimPlayers(PlayerWorld world, BoundedRecords<ServerCall>& calls)
    : world_(std::move(world)), calls_(calls) {}

// Entities belong to the entity system, which goes after the server; the parts go here.
SimPlayers::~SimPlayers() = default;

// Names the callbacks the entity code calls without testing them first. fireEvent is left out
// because it is optional, and FireEvent tests it at the call.
bool SimPlayers::HasWorld() const {
    return world_.createEntity && world_.removeEntity && world_.findEntity && world_.classSize &&
           world_.field && world_.table;
}

// A negative or zero class size falls back to kLeastEntityBytes. CreateEntity allocates with this
// size and EntityObject bounds writes with it, so both must be given the same Schema class for one
// entity.
std::size_t SimPlayers::EntitySize(std::string_view schema_class) const {
    const std::int32_t size = world_.classSize(schema_class);
    return std::max(static_cast<std::size_t>(std::max(size, 0)), kLeastEntityBytes);
}

// Looks the entity up anew at each use instead of keeping its address, so an entity that was
// removed elsewhere gives an empty Object, and Put and Read on that do nothing.
SimPlayers::Object SimPlayers::EntityObject(std::uint32_t handle,
                                            std::string_view schema_class) const {
    if (handle == kNoHandle || !HasWorld()) {
        return {};
    }
    void* address = world_.findEntity(handle);
    return address != nullptr ? Object{address, EntitySize(schema_class), handle} : Object{};
}

// Drops the write when the object is empty, the field is unknown, or the value does not fit. A
// field wider than the value is allowed: only its first width bytes change. For example, 4 bytes
// at offset 12 fit a 16-byte object, but at offset 13 they would end at 17 and are dropped.
void SimPlayers::Put(Object object, std::string_view class_name, std::string_view field_name,
                     const void* value, std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    // The sign checks must come before the casts. An offset of -1 cast to size_t wraps, so adding
    // a width of 4 gives 3, which would pass the size check and write before the object.
    if (object.address == nullptr || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || size < 0 || static_cast<std::size_t>(size) < width ||
        static_cast<std::size_t>(offset) + width > object.size) {
        return;
    }
    // An entity's header (virtual table, identity) is the entity system's, whatever a
    // Schema table says.
    if (object.handle != kNoHandle &&
        static_cast<std::size_t>(offset) < sizeof(sdk::EntityInstance)) {
        return;
    }
    std::memcpy(static_cast<std::uint8_t*>(object.address) + offset, value, width);
}

// Makes the same bounds checks as Put, but allows the entity header, since nothing is changed. On
// failure the output is left as it was, so a caller that starts it at zero gets zero.
bool SimPlayers::Read(Object object, std::string_view class_name, std::string_view field_name,
                      void* value, std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    if (object.address == nullptr || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || size < 0 || static_cast<std::size_t>(size) < width ||
        static_cast<std::size_t>(offset) + width > object.size) {
        return false;
    }
    std::memcpy(value, static_cast<const std::uint8_t*>(object.address) + offset, width);
    return true;
}

// Follows a pointer field and bounds the result by the Schema size of pointee_class. If that size
// is unknown it becomes 0, and later reads and writes through the result are refused. The empty
// handle marks it as a part, so Put's entity header rule does not apply.
SimPlayers::Object SimPlayers::Pointee(Object object, std::string_view class_name,
                                       std::string_view field_name,
                                       std::string_view pointee_class) const {
    void* address = nullptr;
    if (!Read(object, class_name, field_name, &address, sizeof(address)) || address == nullptr) {
        return {};
    }
    return {address, static_cast<std::size_t>(std::max(world_.classSize(pointee_class), 0)),
            kNoHandle};
}

// A missing link at either step gives an empty Object, which passes through the outer Pointee
// unchanged, so callers need not test the steps one by one.
SimPlayers::Object SimPlayers::SceneNode(Object pawn) const {
    // The scene node hangs off the body component, as the game keeps it; both are parts made
    // with their Schema class's size.
    return Pointee(Pointee(pawn, kEntity, "m_CBodyComponent", kBodyComponent), kBodyComponent,
                   "m_pSceneNode", kSceneNode);
}

// The block owns the memory and the returned Object only borrows it. Growing a pawn's list of
// parts moves the owning pointers and not the memory, so addresses already written into the entity
// stay good until the block is freed.
SimPlayers::Object SimPlayers::NewPart(Block& block, std::string_view game_class,
                                       std::string_view schema_class) {
    // The floor of one pointer leaves room for the virtual table pointer written below, even when
    // the Schema gives no size for the class.
    const std::size_t bytes = std::max<std::size_t>(
        static_cast<std::size_t>(std::max(world_.classSize(schema_class), 0)), sizeof(void*));
    // Rounds up to whole 8-byte words, which also aligns the part for pointers: 20 bytes take (20
    // + 7) / 8 = 3 words, or 24 bytes. The memory starts zeroed, and the Object still reports 20
    // as its limit.
    block = std::make_unique<std::uint64_t[]>((bytes + 7) / 8);
    const void* const* table = world_.table(game_class);
    // Stores the table's address itself in the first bytes of the object, where a virtual call
    // looks for it.
    std::memcpy(block.get(), &table, sizeof(table));
    return {block.get(), bytes, kNoHandle};
}

void SimPlayers::ChainTo(Object part, std::string_view component_class, void* entity) const {
    // The chain record's entity pointer; its path index stays "none".
    sdk::NetworkChainRecord chain;
    chain.chainEntity = entity;
    // The record goes in as one value, so a Schema field too small for it is left untouched and
    // not half filled.
    Put(part, component_class, "__m_pChainEntity", &chain, sizeof(chain));
}

// first_index is where the entity may first be placed, not a promise: PutInServer compares the
// index it got with the one it asked for. Callers learn of a failure by resolving the returned
// handle.
std::uint32_t SimPlayers::CreateEntity(std::string_view designer_name, std::string_view game_class,
                                       std::string_view schema_class, std::uint32_t first_index) {
    return world_.createEntity(designer_name, EntitySize(schema_class), first_index,
                               world_.table(game_class));
}

SimPlayers::Object SimPlayers::Controller(const Player& player) const {
    return EntityObject(player.controller, kController);
}

SimPlayers::Object SimPlayers::PlayerPawn(const Player& player) const {
    return EntityObject(player.pawn.handle, kPawn);
}

// Bounded by CCSPlayerPawnBase, so a field that lies past that class's end cannot be written on an
// observer pawn by mistake.
SimPlayers::Object SimPlayers::ObserverPawn(const Player& player) const {
    return EntityObject(player.observer.handle, kPawnBase);
}

// Falls back to the observer pawn without comparing its address. The callers have already matched
// the address to this player with SlotOfPawn, so it can only be one of the two.
SimPlayers::Object SimPlayers::PawnObject(const Player& player, const void* pawn) const {
    const Object playerPawn = PlayerPawn(player);
    return playerPawn.address == pawn ? playerPawn : ObserverPawn(player);
}

// Expects an empty Pawn, as the handle is overwritten and the parts are appended. The pawn starts
// dead and without a team; the caller applies both, and points the controller at it. On failure
// the handle is reset to none and the function returns false.
bool SimPlayers::CreatePawn(Player& player, bool observer, bool bot) {
    Pawn& pawn = observer ? player.observer : player.pawn;
    // Keeps pawns clear of the controllers' indices. With maxPlayers 10, slots 0 to 9 own indices
    // 1 to 10 and the search for a pawn's index starts at 11.
    const std::uint32_t firstFree = static_cast<std::uint32_t>(world_.maxPlayers) + 1;
    pawn.handle = observer ? CreateEntity("observer", "CCSObserverPawn", kPawnBase, firstFree)
                           : CreateEntity("player", "CCSPlayerPawn", kPawn, firstFree);
    const Object entity = observer ? ObserverPawn(player) : PlayerPawn(player);
    if (entity.address == nullptr) {
        pawn.handle = kNoHandle;
        return false;
    }
    Set<std::uint32_t>(entity, kBasePawn, "m_hController", player.controller);
    Set<std::uint32_t>(entity, kPawnBase, "m_hOriginalController", player.controller);
    // Zero would read as a real handle, so "standing on nothing" has to be written out.
    Set<std::uint32_t>(entity, kEntity, "m_hGroundEntity", kNoHandle);
    Set<std::int32_t>(entity, kEntity, "m_iMaxHealth", kSpawnHealth);
    // The player pawn stays dead until ApplyLife says otherwise. The observer pawn keeps this
    // value, as ApplyLife touches the player pawn only.
    Set<std::uint8_t>(entity, kEntity, "m_lifeState", kLifeDead);
    if (!observer) {
        Set<std::uint8_t>(entity, kEntity, "m_MoveType", kMoveTypeWalk);
        Set<std::uint8_t>(entity, kEntity, "m_nActualMoveType", kMoveTypeWalk);
    }
    for (const PartRow& row : kPawnParts) {
        const std::string_view gameClass = observer ? row.observerClass : row.playerClass;
        if (gameClass.empty()) {
            continue;
        }
        // The class for the virtual table differs between a player and an observer pawn, but both
        // use the row's one Schema class for the size and layout.
        const Object part = NewPart(pawn.parts.emplace_back(), gameClass, row.schemaClass);
        // Each part gets two ways back to its pawn, the chain record and m_pPawn, before the pawn
        // is made to point at the part.
        ChainTo(part, "CPlayerPawnComponent", entity.address);
        Set<void*>(part, "CPlayerPawnComponent", "m_pPawn", entity.address);
        Set<void*>(entity, kBasePawn, row.field, part.address);
        // Each object's own empty handle only: at another class's offsets lie other fields
        // (the item services' helmet, the observer services' mode).
        if (row.field == "m_pWeaponServices") {
            Set<std::uint32_t>(part, "CPlayer_WeaponServices", "m_hActiveWeapon", kNoHandle);
        } else if (row.field == "m_pCameraServices") {
            Set<std::uint32_t>(part, "CPlayer_CameraServices", "m_hViewEntity", kNoHandle);
        } else if (row.field == "m_pObserverServices") {
            Set<std::uint32_t>(part, kObserverServices, "m_hObserverTarget", kNoHandle);
            if (observer) {
                Set<std::uint8_t>(part, kObserverServices, "m_iObserverMode", kObserverModeRoaming);
            }
        }
    }
    MakeBody(pawn, entity);
    // Only a bot's player pawn gets this object, so a null m_pBot marks a human or HLTV player,
    // and SetBotEnemy relies on that. It sits in pawn.parts and is freed with the pawn.
    if (bot && !observer) {
        const Object botObject = NewPart(pawn.parts.emplace_back(), "CCSBot", "CCSBot");
        Set<std::uint32_t>(botObject, "CCSBot", "enemy", kNoHandle);
        Set<void*>(entity, kPawn, "m_pBot", botObject.address);
    }
    return true;
}

void SimPlayers::MakeBody(Pawn& pawn, Object entity) {
    // The game's body component is the skeleton's: its scene node is the skeleton instance it
    // holds inline, whose inline model state points at the model name. A Schema table without
    // that chain gets a plain body component with a scene node of its own.
    std::int32_t skeletonOffset = -1;
    std::int32_t modelStateOffset = -1;
    std::int32_t size = 0;
    // The checks stop at the first that fails. The skeleton must start after the body's own table
    // pointer and end inside the body: at offset 80 with 400 bytes it needs a body of at least
    // 480.
    const bool skeletal =
        world_.classSize(kSkeletonBody) > 0 &&
        world_.field(kSkeletonBody, "m_skeletonInstance", skeletonOffset, size) &&
        skeletonOffset >= static_cast<std::int32_t>(sizeof(void*)) &&
        world_.classSize(kSkeleton) > 0 &&
        world_.field(kSkeleton, "m_modelState", modelStateOffset, size) && modelStateOffset >= 0 &&
        skeletonOffset + world_.classSize(kSkeleton) <= world_.classSize(kSkeletonBody);
    // On this path pawn.modelState stays empty, which is how PointModelAt knows to do nothing and
    // SetModelName knows to refuse.
    if (!skeletal) {
        const Object body = NewPart(pawn.parts.emplace_back(), kBodyComponent, kBodyComponent);
        const Object node = NewPart(pawn.parts.emplace_back(), kSceneNode, kSceneNode);
        Set<void*>(body, kBodyComponent, "m_pSceneNode", node.address);
        Set<void*>(entity, kEntity, "m_CBodyComponent", body.address);
        return;
    }
    // Sized as the skeleton body, so this one block holds the body, the scene node and the model
    // state, and they share one lifetime.
    const Object body = NewPart(pawn.parts.emplace_back(), kBodyComponent, kSkeletonBody);
    auto* skeletonAddress = static_cast<std::uint8_t*>(body.address) + skeletonOffset;
    const void* const* nodeTable = world_.table(kSceneNode);
    // NewPart filled in only the table pointer at the start of the block. The scene node inside it
    // is an object of its own and needs one at its own start.
    std::memcpy(skeletonAddress, &nodeTable, sizeof(nodeTable));
    const Object skeleton{skeletonAddress, static_cast<std::size_t>(world_.classSize(kSkeleton)),
                          kNoHandle};
    // Kept on the Pawn so that a model change need not walk the chain again. It points into the
    // body's block, so it must go together with pawn.parts, as the reset in RemovePawn does.
    pawn.modelState = {skeletonAddress + modelStateOffset,
                       static_cast<std::size_t>(std::max(world_.classSize(kModelState), 0)),
                       kNoHandle};
    Set<void*>(body, kBodyComponent, "m_pSceneNode", skeleton.address);
    Set<void*>(entity, kEntity, "m_CBodyComponent", body.address);
}

// Leaves the model state pointing at text that the Pawn owns, so the caller's string may go away
// after the call.
void SimPlayers::PointModelAt(Pawn& pawn, std::string_view model) {
    if (pawn.modelState.address == nullptr) {
        return;
    }
    // Dividing and adding one always leaves at least one zero byte as the terminator: 23
    // characters take 3 words (24 bytes), and 24 characters take 4 words (32 bytes).
    Block text = std::make_unique<std::uint64_t[]>(model.size() / sizeof(std::uint64_t) + 1);
    std::memcpy(text.get(), model.data(), model.size());
    Set<const void*>(pawn.modelState, kModelState, "m_ModelName", text.get());
    // The old text goes only once nothing points at it.
    pawn.modelName = std::move(text);
}

// Also frees the parts and the model text, so anything still wanted from the old pawn has to be
// read beforehand, as ReplacePawn does with place and angles. An already empty Pawn causes no call
// to the entity system.
void SimPlayers::RemovePawn(Pawn& pawn) {
    if (pawn.handle != kNoHandle) {
        world_.removeEntity(pawn.handle);
    }
    // After the removal: listeners that hear of it may still read the pawn's objects.
    pawn = Pawn{};
}

// Leaves the controller alone: Disconnect still writes its final state there, and PutInServer
// removes it when the slot is filled again.
void SimPlayers::RemoveEntities(Player& player) {
    if (player.camera != kNoHandle) {
        world_.removeEntity(player.camera);
        player.camera = kNoHandle;
    }
    RemovePawn(player.observer);
    RemovePawn(player.pawn);
}

// Replaces whatever the slot held. The player ends up on team 0 and dead, with a player pawn but
// no observer pawn or camera; SetTeam and Spawn take it from there.
void SimPlayers::PutInServer(std::int32_t slot, std::string_view name, bool bot, bool hltv) {
    if (slot < 0 || slot >= kMaxPlayers || !HasWorld()) {
        return;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    RemoveEntities(player);
    if (player.controller != kNoHandle) {
        world_.removeEntity(player.controller);
    }
    // Resets only after the old controller is gone, because this frees the money services block
    // that the controller pointed at.
    player = Player{};
    // An HLTV client is a fake client with no bot behind it.
    player.bot = bot && !hltv;
    // A controller's entity index is tied to its slot: slot 0 has index 1, slot 9 has index 10.
    const auto index = static_cast<std::uint32_t>(slot + 1);
    player.controller = CreateEntity("cs_player_controller", kController, kController, index);
    if (player.controller != kNoHandle && IndexOf(player.controller) != index) {
        // Something else holds the controller's index: this client gets no entities.
        world_.removeEntity(player.controller);
        player.controller = kNoHandle;
    }
    const Object controller = Controller(player);
    if (controller.address == nullptr) {
        player.controller = kNoHandle;
        return;
    }
    // Set only once the controller resolves, so a failed join leaves the slot looking empty to
    // Team, Entities and the lookups that ask for a connected player.
    player.connected = true;
    player.name = name;
    char playerName[128] = {};
    // Copies at most 127 characters into the zeroed buffer, so the name in the entity always ends
    // in a zero. player.name keeps the full name for the event Disconnect sends.
    std::memcpy(playerName, name.data(), std::min(name.size(), sizeof(playerName) - 1));
    Put(controller, kBaseController, "m_iszPlayerName", playerName, sizeof(playerName));
    Set<std::uint8_t>(controller, kBaseController, "m_bIsHLTV", hltv ? 1 : 0);
    Set<std::int32_t>(controller, kBaseController, "m_iConnected", 0);
    // No observer pawn exists until SetTeam moves the player to the spectators.
    Set<std::uint32_t>(controller, kController, "m_hObserverPawn", kNoHandle);
    Set<std::uint32_t>(controller, kController, "m_hDesiredObserverTarget", kNoHandle);
    const Object moneyServices =
        NewPart(player.moneyServices, "CCSPlayerController_InGameMoneyServices",
                "CCSPlayerController_InGameMoneyServices");
    ChainTo(moneyServices, "CPlayerControllerComponent", controller.address);
    Set<std::int32_t>(moneyServices, "CCSPlayerController_InGameMoneyServices", "m_iAccount",
                      kStartMoney);
    Set<std::int32_t>(moneyServices, "CCSPlayerController_InGameMoneyServices", "m_iStartAccount",
                      kStartMoney);
    Set<void*>(controller, kController, "m_pInGameMoneyServices", moneyServices.address);
    // Without a pawn the player stays connected with just a controller, and HasEntities then turns
    // away later requests such as SetTeam and Spawn.
    if (!CreatePawn(player, false, player.bot)) {
        PointPawnAt(player, kNoHandle);
        return;
    }
    Set<std::uint32_t>(controller, kController, "m_hPlayerPawn", player.pawn.handle);
    PointPawnAt(player, player.pawn.handle);
    // Team 0 has no model of its own, so the pawn's model name stays unset until the player first
    // joins T or CT.
    ApplyTeam(player, 0);
    ApplyLife(player, false);
}

// Takes a player out but keeps the controller entity, with its fields showing a disconnected
// player, until the slot is reused. A second call finds connected already false and sends no
// second event.
void SimPlayers::Disconnect(std::int32_t slot) {
    if (slot < 0 || slot >= kMaxPlayers || !HasWorld()) {
        return;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    if (!player.connected) {
        return;
    }
    // The game tells of the leaving player's team while the client is still there.
    FireEvent("player_team", slot,
              {{"team", "0"},
               {"oldteam", std::to_string(player.team)},
               {"disconnect", "1"},
               {"isbot", player.bot ? "1" : "0"},
               {"name", player.name}});
    // Cleared after the event, so that a switch asked for by something reacting to it is dropped
    // as well and cannot reach the slot's next player.
    pendingSwitches_[static_cast<std::size_t>(slot)] = {};
    RemoveEntities(player);
    player.connected = false;
    player.alive = false;
    const Object controller = Controller(player);
    Set<std::int32_t>(controller, kBaseController, "m_iConnected", kDisconnected);
    Set<std::uint32_t>(controller, kController, "m_hPlayerPawn", kNoHandle);
    Set<std::uint32_t>(controller, kController, "m_hObserverPawn", kNoHandle);
    Set<std::uint8_t>(controller, kController, "m_bPawnIsAlive", 0);
    Set<std::int32_t>(controller, kController, "m_iPawnHealth", 0);
    PointPawnAt(player, kNoHandle);
}

// Moves only the controller's current pawn. m_hPlayerPawn and m_hObserverPawn are written
// separately, so a spectator's current pawn can be the observer while m_hPlayerPawn still names
// the player pawn.
void SimPlayers::PointPawnAt(Player& player, std::uint32_t pawn) {
    Set<std::uint32_t>(Controller(player), kBaseController, "m_hPawn", pawn);
}

// Only writes state: it neither checks the number nor kills, and it fires no event. Callers that
// want the full team change go through SetTeam.
void SimPlayers::ApplyTeam(Player& player, std::int32_t team) {
    player.team = team;
    const auto number = static_cast<std::uint8_t>(team);
    // Missing entities resolve to empty objects and are skipped by Set, so this works with or
    // without an observer pawn.
    for (const Object object : {Controller(player), PlayerPawn(player), ObserverPawn(player)}) {
        Set<std::uint8_t>(object, kEntity, "m_iTeamNum", number);
    }
    // The player pawn wears its side's model; off the playing sides it keeps the last one.
    if (team == static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist)) {
        PointModelAt(player.pawn, kTerroristModel);
    } else if (team == static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)) {
        PointModelAt(player.pawn, kCounterTerroristModel);
    }
}

// Keeps three views of life in step: the alive flag here, the pawn's life state and health, and
// the controller's copies. It fires nothing, so the caller decides which events and observers
// follow.
void SimPlayers::ApplyLife(Player& player, bool alive) {
    player.alive = alive;
    const Object pawn = PlayerPawn(player);
    const Object controller = Controller(player);
    const std::int32_t health = alive ? kSpawnHealth : 0;
    Set<std::uint8_t>(pawn, kEntity, "m_lifeState", alive ? kLifeAlive : kLifeDead);
    Set<std::int32_t>(pawn, kEntity, "m_iHealth", health);
    Set<std::int32_t>(controller, kController, "m_iPawnHealth", health);
    Set<std::uint8_t>(controller, kController, "m_bPawnIsAlive", alive ? 1 : 0);
}

// Tests the recorded handles, not whether the entities still resolve. Methods that take a slot
// from outside call this before they index players_ with it.
bool SimPlayers::HasEntities(std::int32_t slot, std::string& error) const {
    const SimPlayerEntities entities = Entities(slot);
    if (entities.controller == kNoHandle || entities.pawn == kNoHandle) {
        error = "The player in " + SlotText(slot) + " has no entities.";
        return false;
    }
    return true;
}

// A living player who goes from team 2 to team 3 first has the health set to 0, then gets team 3;
// player_death goes out next, then player_team with team 3 and oldteam 2, and the death observer
// is told last.
bool SimPlayers::SetTeam(std::int32_t slot, std::int32_t team, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    if (team < 0 || team > 3) {
        error = "Team " + std::to_string(team) + " is not none, spectator, T or CT.";
        return false;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    // Asking for the current team succeeds with no death and no event.
    if (team == player.team) {
        return true;
    }
    const bool spectator = team == static_cast<std::int32_t>(PlayerTeamNumber::kSpectator);
    // The observer pawn is made before anything else changes, so running out of room here leaves
    // the player alive and on the old team.
    if (spectator && player.observer.handle == kNoHandle && !CreatePawn(player, true, false)) {
        error = "The entity system has no room for an observer pawn.";
        return false;
    }
    // As the game's team change: whoever changes team dies.
    const bool died = player.alive;
    if (died) {
        ApplyLife(player, false);
    }
    // Taken before ApplyTeam overwrites it, as the player_team event reports both.
    const std::int32_t oldTeam = player.team;
    const Object controller = Controller(player);
    if (spectator) {
        Set<std::uint32_t>(controller, kController, "m_hObserverPawn", player.observer.handle);
        PointPawnAt(player, player.observer.handle);
    } else {
        // Observer pawns exist only while spectating. For a player who had none this removes
        // nothing and just resets the empty Pawn.
        RemovePawn(player.observer);
        Set<std::uint32_t>(controller, kController, "m_hObserverPawn", kNoHandle);
        PointPawnAt(player, player.pawn.handle);
    }
    // Comes after the observer pawn is made or removed, so that a new one gets its team number
    // too.
    ApplyTeam(player, team);
    if (died) {
        FireEvent("player_death", slot);
    }
    FireEvent("player_team", slot,
              {{"team", std::to_string(team)}, {"oldteam", std::to_string(oldTeam)}});
    if (died && deathObserver_) {
        deathObserver_(slot);
    }
    return true;
}

// Also works on a player who is already alive: the pawn is replaced either way, at the same place
// and with full spawn health.
bool SimPlayers::Spawn(std::int32_t slot, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    if (player.team != static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist) &&
        player.team != static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)) {
        error = "The player in " + SlotText(slot) + " must be on T or CT to spawn.";
        return false;
    }
    if (!ReplacePawn(player, true, error)) {
        return false;
    }
    // Runs with the new pawn complete but before player_spawn goes out, so whatever the observer
    // changes is already in place for the event's listeners. Deaths go the other way round, with
    // the event first.
    if (spawnObserver_) {
        spawnObserver_(slot);
    }
    FireEvent("player_spawn", slot);
    return true;
}

// Holds one observer, so a new one replaces the last, and an empty function turns the notice off.
void SimPlayers::SetSpawnObserver(std::function<void(std::int32_t slot)> observer) {
    spawnObserver_ = std::move(observer);
}

void SimPlayers::SetDeathObserver(std::function<void(std::int32_t slot)> observer) {
    deathObserver_ = std::move(observer);
}

// Separates an empty slot from a player without a team: the first gives nullopt, the second 0.
std::optional<std::int32_t> SimPlayers::Team(std::int32_t slot) const {
    if (slot < 0 || slot >= kMaxPlayers || !players_[static_cast<std::size_t>(slot)].connected) {
        return std::nullopt;
    }
    return players_[static_cast<std::size_t>(slot)].team;
}

// Gives null and fills error when the slot has no entities or the player is dead. The pointer
// leads into players_ and is not the caller's to free.
SimPlayers::Player* SimPlayers::LivingPlayer(std::int32_t slot, std::string& error) {
    if (!HasEntities(slot, error)) {
        return nullptr;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    if (!player.alive) {
        error = "The player in " + SlotText(slot) + " is not alive.";
        return nullptr;
    }
    return &player;
}

// Refuses a player who is already dead, so one life cannot end in two player_death events.
bool SimPlayers::Kill(std::int32_t slot, std::string& error, SimDeathCause cause) {
    Player* const living = LivingPlayer(slot, error);
    if (living == nullptr) {
        return false;
    }
    Player& player = *living;
    ApplyLife(player, false);
    GameEventValues values;
    // A negative attacker means nobody did it, and the event then carries only the userid, without
    // a hit group.
    if (cause.attacker >= 0) {
        values = {{"attacker", std::to_string(cause.attacker)},
                  {"hitgroup", std::to_string(cause.hitGroup)}};
    }
    FireEvent("player_death", slot, std::move(values));
    if (deathObserver_) {
        deathObserver_(slot);
    }
    return true;
}

// A hit of 30 on 100 health leaves 70 and fires player_hurt alone. A further hit of 80 gives 0, so
// player_hurt reports health 0 and Kill follows with player_death.
bool SimPlayers::Hurt(std::int32_t slot, std::string& error, SimHurtCause cause) {
    Player* const living = LivingPlayer(slot, error);
    if (living == nullptr) {
        return false;
    }
    Player& player = *living;
    // Zero or negative damage is refused, since subtracting a negative number would heal.
    if (cause.damage < 1) {
        error = "A hit deals 1 or more damage, not " + std::to_string(cause.damage) + ".";
        return false;
    }
    const Object pawn = PlayerPawn(player);
    std::int32_t health = 0;
    // If the field cannot be read, health stays 0 and the hit counts as fatal.
    Read(pawn, kEntity, "m_iHealth", &health, sizeof(health));
    // Comparing before subtracting keeps the result from going below 0, however large the damage.
    health = health > cause.damage ? health - cause.damage : 0;
    // As the game: the health is lowered before the event tells of it.
    if (health != 0) {
        // Only a hit that is survived is written here. On a fatal one the fields keep the old
        // health during player_hurt, and ApplyLife, called by Kill, sets them to 0 right after.
        Set<std::int32_t>(pawn, kEntity, "m_iHealth", health);
        Set<std::int32_t>(Controller(player), kController, "m_iPawnHealth", health);
    }
    FireEvent("player_hurt", slot,
              {{"attacker", std::to_string(cause.attacker)},
               {"health", std::to_string(health)},
               {"dmg_health", std::to_string(cause.damage)},
               {"hitgroup", std::to_string(cause.hitGroup)}});
    // Kill checks again that the player lives, so if something reacting to player_hurt has already
    // killed the player, the result is false with an error and no second death is sent.
    return health != 0 || Kill(slot, error, SimDeathCause{cause.attacker, cause.hitGroup});
}

// Only sends the event: neither the slot nor the player's life is checked, and no item is made.
void SimPlayers::FireItemEquip(std::int32_t slot, std::string_view item) {
    FireEvent("item_equip", slot, {{"item", std::string(item)}});
}

// The rule belongs to the slot and not to the player. It can be set before anyone joins, and
// neither PutInServer nor Disconnect resets it.
void SimPlayers::SetTeamSwitchRule(std::int32_t slot, SimTeamSwitchRule rule) {
    if (slot < 0 || slot >= kMaxPlayers) {
        return;
    }
    switchRules_[static_cast<std::size_t>(slot)] = rule;
    // A switch waiting under the old rule is dropped: the new one decides the next call.
    pendingSwitches_[static_cast<std::size_t>(slot)] = {};
}

SimTeamSwitchRule SimPlayers::GetTeamSwitchRule(std::int32_t slot) const {
    return slot >= 0 && slot < kMaxPlayers ? switchRules_[static_cast<std::size_t>(slot)]
                                           : SimTeamSwitchRule{};
}

// Decides what a switch asked for by game code does. The slot must already be known to be in
// range, as it is used as an index unchecked. change tells a full team change from a plain switch
// and is kept with a waiting request.
void SimPlayers::SwitchTeamByRule(std::int32_t slot, std::int32_t team, bool change) {
    const SimTeamSwitchRule rule = switchRules_[static_cast<std::size_t>(slot)];
    PendingSwitch& pending = pendingSwitches_[static_cast<std::size_t>(slot)];
    switch (rule.mode) {
        case SimTeamSwitchMode::kNow:
            TakeSwitch(slot, team, change);
            return;
        case SimTeamSwitchMode::kNever:
            return;
        case SimTeamSwitchMode::kAfter:
            // Zero ticks cannot be stored as a wait: RunTick counts down before it compares with
            // 0, so it would step past the end.
            if (rule.ticks == 0) {
                TakeSwitch(slot, team, change);
                return;
            }
            if (!pending.waiting) {
                // With ticks 3, the switch is taken in the third RunTick after this call.
                pending = {true, change, team, rule.ticks};
                return;
            }
            // The wait goes on; the latest call decides the team.
            pending.change = change;
            // ticksLeft is left alone, so repeated calls cannot push the switch further away.
            pending.team = team;
            return;
    }
}

// A change goes through SetTeam, with death and events. A plain switch only writes the team number
// and the side's model, so the player stays alive and no event is sent; for teams other than T and
// CT it does nothing.
void SimPlayers::TakeSwitch(std::int32_t slot, std::int32_t team, bool change) {
    if (change) {
        std::string ignored;  // the game's refusal is not the caller's to hear of
        SetTeam(slot, team, ignored);
        return;
    }
    // Only between T and CT, and without the death of a team change.
    if (team == static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist) ||
        team == static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)) {
        ApplyTeam(players_[static_cast<std::size_t>(slot)], team);
    }
}

void SimPlayers::RunTick() {
    for (std::int32_t slot = 0; slot < kMaxPlayers; ++slot) {
        PendingSwitch& pending = pendingSwitches_[static_cast<std::size_t>(slot)];
        // The count goes down only for a slot that is waiting, since the first test cuts the
        // second short. A wait of 2 becomes 1 in the first tick and 0, hence due, in the second.
        if (!pending.waiting || --pending.ticksLeft != 0) {
            continue;
        }
        const PendingSwitch due = pending;
        // Cleared before the switch is taken. Taking it can fire events, and a new request made in
        // response must not be wiped afterwards.
        pending = {};
        if (players_[static_cast<std::size_t>(slot)].connected) {
            TakeSwitch(slot, due.team, due.change);
        }
    }
}

// The name lasts until the next ApplyTeam on T or CT, which puts the side's own model back. Spawn
// and RenewPawn get there through ReplacePawn.
bool SimPlayers::SetModelName(std::int32_t slot, std::string_view model, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    if (player.pawn.modelState.address == nullptr) {
        error = "The player pawn in " + SlotText(slot) + " has no model state.";
        return false;
    }
    PointModelAt(player.pawn, model);
    return true;
}

// Gives the player a new pawn handle with the same place, team and life, and without events or a
// call to the spawn observer. A living player comes back with full spawn health, not the health
// from before.
bool SimPlayers::RenewPawn(std::int32_t slot, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    Player& player = players_[static_cast<std::size_t>(slot)];
    return ReplacePawn(player, player.alive, error);
}

// With a name, the text is cut to leave a final zero. With nullopt, each byte becomes 'X', so the
// field has no terminator and a reader has to stop at the field's own length.
bool SimPlayers::SetPlaceName(std::int32_t slot, std::optional<std::string_view> name,
                              std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    std::array<char, kPlaceNameBytes> bytes{};
    if (name.has_value()) {
        std::memcpy(bytes.data(), name->data(), std::min(name->size(), kPlaceNameBytes - 1));
    } else {
        bytes.fill('X');
    }
    // Writes the whole buffer, so no tail of a longer earlier name remains behind a shorter one.
    Put(PlayerPawn(players_[static_cast<std::size_t>(slot)]), kPawn, "m_szLastPlaceName",
        bytes.data(), bytes.size());
    return true;
}

// The bot object hangs off the player pawn, so a new pawn starts with no enemy. The enemy is
// stored as the handle of that player's current pawn and does not follow when that pawn is
// replaced.
bool SimPlayers::SetBotEnemy(std::int32_t slot, std::optional<std::int32_t> enemy_slot,
                             bool visible, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    const Player& player = players_[static_cast<std::size_t>(slot)];
    const Object bot = Pointee(PlayerPawn(player), kPawn, "m_pBot", "CCSBot");
    if (bot.address == nullptr) {
        error = "The player in " + SlotText(slot) + " has no bot object.";
        return false;
    }
    // Stays empty when no enemy slot is given, which clears the bot's enemy.
    std::uint32_t enemy = kNoHandle;
    if (enemy_slot) {
        if (!HasEntities(*enemy_slot, error)) {
            return false;
        }
        enemy = players_[static_cast<std::size_t>(*enemy_slot)].pawn.handle;
    }
    Set<std::uint32_t>(bot, "CCSBot", "enemy", enemy);
    Set<std::uint8_t>(bot, "CCSBot", "isEnemyVisible", visible ? 1 : 0);
    return true;
}

// Swaps the player pawn for a new one and repairs the handles that named the old one: in the
// controller, the camera and, unless the player is observing, the current pawn. Firing events is
// left to the caller.
bool SimPlayers::ReplacePawn(Player& player, bool alive, std::string& error) {
    // The place is read before the old pawn goes; a field the Schema lacks reads as 0.
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    const Object old = PlayerPawn(player);
    Read(SceneNode(old), kSceneNode, "m_vecAbsOrigin", origin.data(), sizeof(origin));
    Read(old, kBasePawn, "v_angle", angles.data(), sizeof(angles));
    RemovePawn(player.pawn);
    if (!CreatePawn(player, false, player.bot)) {
        // The old pawn is already gone here, so the controller is cleared of its handle.
        // HasEntities refuses the slot from now on, until PutInServer fills it again.
        error = "The entity system has no room for a new pawn.";
        Set<std::uint32_t>(Controller(player), kController, "m_hPlayerPawn", kNoHandle);
        PointPawnAt(player, kNoHandle);
        player.alive = false;
        return false;
    }
    const Object pawn = PlayerPawn(player);
    Set<std::uint32_t>(Controller(player), kController, "m_hPlayerPawn", player.pawn.handle);
    // A player with an observer pawn keeps looking through it, so only m_hPlayerPawn changes for a
    // spectator.
    if (player.observer.handle == kNoHandle) {
        PointPawnAt(player, player.pawn.handle);
    }
    // The camera outlives the pawn and still holds the old handle. Without a camera this resolves
    // to an empty object and writes nothing.
    Set<std::uint32_t>(EntityObject(player.camera, kCamera), kCamera, "m_hPawn",
                       player.pawn.handle);
    Set(SceneNode(pawn), kSceneNode, "m_vecAbsOrigin", origin);
    Set(pawn, kBasePawn, "v_angle", angles);
    Set(pawn, kBasePawn, "v_anglePrevious", angles);
    Set(pawn, kPawn, "m_angEyeAngles", angles);
    // The new pawn has no team number or model yet, so the unchanged team is applied again.
    ApplyTeam(player, player.team);
    ApplyLife(player, alive);
    return true;
}

bool SimPlayers::SetPosition(std::int32_t slot, const std::array<float, 3>& origin,
                             const std::array<float, 3>* angles, std::string& error) {
    return Place(slot, &origin, angles, error);
}

bool SimPlayers::SetViewAngles(std::int32_t slot, const std::array<float, 3>& angles,
                               std::string& error) {
    return Place(slot, nullptr, &angles, error);
}

// A null pointer means "leave this as it is", which is how SetPosition and SetViewAngles share the
// code.
bool SimPlayers::Place(std::int32_t slot, const std::array<float, 3>* origin,
                       const std::array<float, 3>* angles, std::string& error) {
    if (!HasEntities(slot, error)) {
        return false;
    }
    const auto finite = [](const std::array<float, 3>* values) {
        return values == nullptr || std::all_of(values->begin(), values->end(),
                                                [](float value) { return std::isfinite(value); });
    };
    // Both inputs are checked before either is written, so a bad angle cannot leave the player
    // moved but not turned.
    if (!finite(origin) || !finite(angles)) {
        error = "A position and angles must be finite numbers.";
        return false;
    }
    const Player& player = players_[static_cast<std::size_t>(slot)];
    // A spectator is moved through the observer pawn, and the player pawn stays where it was.
    const bool observing = player.team == static_cast<std::int32_t>(PlayerTeamNumber::kSpectator) &&
                           player.observer.handle != kNoHandle;
    const Object pawn = observing ? ObserverPawn(player) : PlayerPawn(player);
    if (origin != nullptr) {
        Set(SceneNode(pawn), kSceneNode, "m_vecAbsOrigin", *origin);
    }
    if (angles != nullptr) {
        Set(pawn, kBasePawn, "v_angle", *angles);
        // The previous angles get the same value, so the jump does not show as a turn between the
        // two.
        Set(pawn, kBasePawn, "v_anglePrevious", *angles);
        // m_angEyeAngles is declared in CCSPlayerPawn, which an observer pawn is not.
        if (!observing) {
            Set(pawn, kPawn, "m_angEyeAngles", *angles);
        }
    }
    return true;
}

void SimPlayers::FireEvent(std::string_view name, std::int32_t slot, GameEventValues values) {
    if (world_.fireEvent) {
        // Puts the userid in front of the event's own values. It holds the slot number itself.
        values.insert(values.begin(), {"userid", std::to_string(slot)});
        world_.fireEvent(name, values);
    }
}

SimPlayerEntities SimPlayers::Entities(std::int32_t slot) const {
    if (slot < 0 || slot >= kMaxPlayers) {
        return {};
    }
    const Player& player = players_[static_cast<std::size_t>(slot)];
    if (!player.connected) {
        // After Disconnect the controller entity still stands, so its handle is reported while the
        // pawn and camera handles are not.
        return {player.controller, kNoHandle, kNoHandle, kNoHandle};
    }
    return {player.controller, player.pawn.handle, player.observer.handle, player.camera};
}

std::optional<SimPawnView> SimPlayers::LivingPawn(std::int32_t slot) const {
    if (slot < 0 || slot >= kMaxPlayers || !HasWorld()) {
        return std::nullopt;
    }
    const Player& player = players_[static_cast<std::size_t>(slot)];
    if (!player.connected || !player.alive) {
        return std::nullopt;
    }
    const Object pawn = PlayerPawn(player);
    const Object node = SceneNode(pawn);
    // Covers a pawn that no longer resolves as well, since its scene node is then empty too. Past
    // this point pawn.address is not null.
    if (node.address == nullptr) {
        return std::nullopt;
    }
    SimPawnView view;
    view.pawn = pawn.address;
    Read(node, kSceneNode, "m_vecAbsOrigin", view.origin.data(), sizeof(view.origin));
    Read(pawn, kBasePawn, "v_angle", view.angles.data(), sizeof(view.angles));
    // The view offset's z entry is a networked float: the value comes first.
    std::int32_t offset = -1;
    std::int32_t size = 0;
    float height = 0.0F;
    if (world_.field("CBaseModelEntity", "m_vecViewOffset", offset, size) && offset >= 0) {
        // Treats the rest of the pawn from the offset on as an object, so Read can bound the inner
        // field. With 1000 bytes and offset 900, 100 are left; with offset 1200 the min leaves 0
        // and Read refuses.
        const Object viewOffset{static_cast<std::uint8_t*>(pawn.address) + offset,
                                pawn.size - std::min(pawn.size, static_cast<std::size_t>(offset)),
                                kNoHandle};
        Read(viewOffset, "CNetworkViewOffsetVector", "z", &height, sizeof(height));
    }
    // If the view offset cannot be read, height stays 0 and the eyes are at the origin. With z 10
    // and height 64 they are at 74.
    view.eyes = {view.origin[0], view.origin[1], view.origin[2] + height};
    return view;
}

void SimPlayers::SetTickBase(std::int32_t slot, std::uint32_t tick) {
    if (slot >= 0 && slot < kMaxPlayers && players_[static_cast<std::size_t>(slot)].connected) {
        Set<std::uint32_t>(Controller(players_[static_cast<std::size_t>(slot)]), kBaseController,
                           "m_nTickBase", tick);
    }
}

// Slots without a readable tick base are passed over. The count is unsigned, so it wraps to 0
// after its largest value.
void SimPlayers::AdvanceTickBases() {
    for (std::int32_t slot = 0; slot < kMaxPlayers; ++slot) {
        if (const std::optional<std::uint32_t> tick = TickBase(slot)) {
            SetTickBase(slot, *tick + 1);
        }
    }
}

// Gives nullopt when the field cannot be read, so that AdvanceTickBases can tell this from a tick
// base of 0.
std::optional<std::uint32_t> SimPlayers::TickBase(std::int32_t slot) const {
    if (slot < 0 || slot >= kMaxPlayers || !players_[static_cast<std::size_t>(slot)].connected) {
        return std::nullopt;
    }
    const Object controller = Controller(players_[static_cast<std::size_t>(slot)]);
    std::int32_t offset = -1;
    std::int32_t size = 0;
    if (controller.address == nullptr ||
        !world_.field(kBaseController, "m_nTickBase", offset, size) || offset < 0 ||
        size < static_cast<std::int32_t>(sizeof(std::uint32_t)) ||
        static_cast<std::size_t>(offset) + sizeof(std::uint32_t) > controller.size) {
        return std::nullopt;
    }
    std::uint32_t tick = 0;
    std::memcpy(&tick, static_cast<const std::uint8_t*>(controller.address) + offset, sizeof(tick));
    return tick;
}

// Compares addresses and does not read through the pointer, so game code may hand in an object
// that is no controller at all. The result is then -1.
std::int32_t SimPlayers::SlotOfController(const void* object) const {
    if (object == nullptr || !HasWorld()) {
        return -1;
    }
    for (std::int32_t slot = 0; slot < kMaxPlayers; ++slot) {
        const Player& player = players_[static_cast<std::size_t>(slot)];
        if (player.connected && Controller(player).address == object) {
            return slot;
        }
    }
    return -1;
}

std::int32_t SimPlayers::SlotOfPawn(const void* object, bool player_pawn_only) const {
    // The null test matters: a missing pawn resolves to a null address, so a null object would
    // match the first slot without one.
    if (object == nullptr || !HasWorld()) {
        return -1;
    }
    for (std::int32_t slot = 0; slot < kMaxPlayers; ++slot) {
        const Player& player = players_[static_cast<std::size_t>(slot)];
        if (PlayerPawn(player).address == object ||
            (!player_pawn_only && ObserverPawn(player).address == object)) {
            return slot;
        }
    }
    return -1;
}

std::int32_t SimPlayers::SlotOfCamera(const void* object) const {
    if (object == nullptr || !HasWorld()) {
        return -1;
    }
    for (std::int32_t slot = 0; slot < kMaxPlayers; ++slot) {
        const Player& player = players_[static_cast<std::size_t>(slot)];
        if (EntityObject(player.camera, kCamera).address == object) {
            return slot;
        }
    }
    return -1;
}

// Callers fill in the remaining fields through the returned reference. An object that matches no
// player is recorded too, with slot -1.
ServerCall& SimPlayers::Record(ServerCallKind kind, const void* self, std::int32_t slot) {
    ServerCall& call = calls_.Emplace();
    call.kind = kind;
    call.self = self;
    call.slot = slot;
    return call;
}

// The game side: the bodies the images' code forwards to. They serve the live player set and
// catch everything: nothing unwinds into game code.

void SimPlayers::SwitchTeamFn(void* controller, std::int32_t team) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        const std::int32_t slot = live->SlotOfController(controller);
        // Recorded before the slot's rule is applied, so the call shows up even when the rule
        // delays or ignores the switch.
        live->Record(ServerCallKind::kSwitchTeam, controller, slot).value = team;
        if (slot >= 0) {
            live->SwitchTeamByRule(slot, team, false);
        }
    } catch (...) {
    }
}

void SimPlayers::ChangeTeamFn(void* controller, std::int32_t team) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        const std::int32_t slot = live->SlotOfController(controller);
        live->Record(ServerCallKind::kChangeTeam, controller, slot).value = team;
        if (slot >= 0) {
            live->SwitchTeamByRule(slot, team, true);
        }
    } catch (...) {
    }
}

void SimPlayers::SetPawnFn(void* controller, void* pawn, bool first, bool second) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        const std::int32_t slot = live->SlotOfController(controller);
        ServerCall& call = live->Record(ServerCallKind::kSetPawn, controller, slot);
        call.target = pawn;
        // Packs both flags into one number: 1 for first alone, 2 for second alone, 3 for both.
        call.value = (first ? 1 : 0) | (second ? 2 : 0);
        if (slot < 0) {
            return;
        }
        Player& player = live->players_[static_cast<std::size_t>(slot)];
        if (pawn == nullptr) {
            live->PointPawnAt(player, kNoHandle);
            return;
        }
        // A pawn of any player; another object is not read (it may be no entity at all).
        const std::int32_t owner = live->SlotOfPawn(pawn, false);
        if (owner < 0) {
            return;
        }
        // The pawn may belong to another slot than the controller. Only the game fields are linked
        // to each other; the handles kept in players_ stay with their owners.
        const Object object =
            live->PawnObject(live->players_[static_cast<std::size_t>(owner)], pawn);
        live->PointPawnAt(player, object.handle);
        live->Set<std::uint32_t>(object, kBasePawn, "m_hController", player.controller);
    } catch (...) {
    }
}

void SimPlayers::RespawnFn(void* controller) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        const std::int32_t slot = live->SlotOfController(controller);
        live->Record(ServerCallKind::kRespawn, controller, slot);
        // The game respawns only a player on a playing side; a refusal is not the caller's to
        // hear of.
        std::string ignored;
        if (slot >= 0) {
            live->Spawn(slot, ignored);
        }
    } catch (...) {
    }
}

void* SimPlayers::GetCustomCameraFn(void* pawn) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return nullptr;
    }
    try {
        const std::int32_t slot = live->SlotOfPawn(pawn, true);
        live->Record(ServerCallKind::kGetCustomCamera, pawn, slot);
        if (slot < 0) {
            return nullptr;
        }
        Player& player = live->players_[static_cast<std::size_t>(slot)];
        // The camera is made at the first request and reused afterwards, so later calls return the
        // same entity until RemoveEntities takes it away.
        if (player.camera == kNoHandle) {
            player.camera =
                live->CreateEntity("cs_custom_player_camera", kCamera, kCamera,
                                   static_cast<std::uint32_t>(live->world_.maxPlayers) + 1);
            live->Set<std::uint32_t>(live->EntityObject(player.camera, kCamera), kCamera, "m_hPawn",
                                     player.pawn.handle);
        }
        // Resolves the handle again, so a camera that could not be made comes back as null.
        return live->EntityObject(player.camera, kCamera).address;
    } catch (...) {
        return nullptr;
    }
}

void SimPlayers::SetModeFn(void* camera, std::int32_t mode) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        // Only the low byte of mode is kept, so 258 is recorded as 2. The call is recorded and the
        // camera entity itself is not changed.
        live->Record(ServerCallKind::kSetCameraMode, camera, live->SlotOfCamera(camera)).value =
            mode & 0xFF;
    } catch (...) {
    }
}

// Only records the call. The two float pointers are neither read nor recorded, so they may hold
// anything.
void SimPlayers::SetFollowConfigFn(void* camera, void* follow, bool first_flag, const float*,
                                   const float*, bool second_flag, float distance) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        ServerCall& call =
            live->Record(ServerCallKind::kSetCameraFollow, camera, live->SlotOfCamera(camera));
        call.target = follow;
        call.value = first_flag ? 1 : 0;
        call.secondFlag = second_flag;
        call.distance = distance;
    } catch (...) {
    }
}

void SimPlayers::SnapViewAnglesFn(void* pawn, const float* angles) {
    SimPlayers* live = LivePlayers();
    if (live == nullptr) {
        return;
    }
    try {
        const std::int32_t slot = live->SlotOfPawn(pawn, false);
        ServerCall& call = live->Record(ServerCallKind::kSnapViewAngles, pawn, slot);
        // The call is already recorded at this point, with its angles left as Emplace made them.
        if (angles == nullptr) {
            return;
        }
        // Reads exactly three floats, which the caller must provide. They are recorded even when
        // the pawn matches no player.
        std::copy(angles, angles + 3, call.angles.begin());
        if (slot < 0) {
            return;
        }
        const Player& player = live->players_[static_cast<std::size_t>(slot)];
        const Object object = live->PawnObject(player, pawn);
        live->Set(object, kBasePawn, "v_angle", call.angles);
        live->Set(object, kBasePawn, "v_anglePrevious", call.angles);
        // Tells the player pawn from the observer pawn, which has no m_angEyeAngles to write.
        if (object.handle == player.pawn.handle) {
            live->Set(object, kPawn, "m_angEyeAngles", call.angles);
        }
    } catch (...) {
    }
}

}  // namespace vorelix::sim::server
