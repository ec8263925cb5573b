#pragma once
// SimServer: the game server's entry points in the simulation, from both sides.
//
// The engine side calls the game the way the engine does: GameFrame every frame, StartupServer
// at every map start and the Steam activation notice after the server's first start, and the
// client calls when a client connects or leaves. Every call goes through the game object's
// virtual table by slot number (sdk/server_game.h) on "Source2Server001",
// "Source2GameClients001" and "NetworkServerService_001", so a hook that the plug-in puts on one
// of those slots is on the path exactly as in the game.
//
// The game side is what the images' slots forward to (BindImports binds the imports named
// "Class_Method"): GameFrame advances the game server's tick and time (SimGameServer, which the
// engine interfaces report), each connected player's tick base and the waiting weapon switches
// (in that order, then the waiting team switches and the game's own tick systems, then the
// clients' commands run) and counts frames; StartupServer makes its map
// the game server's current one and, from inside the call, has the plug-in host deliver level init,
// as the game's plug-in host does while the server starts; the other calls record their arguments,
// and ClientConnect answers whether the client may connect.
//
// Level init and shutdown reach the plug-in host through the LevelEvents that its owner sets:
// the engine knows nothing of the host.
//
// Clients: 64 slots. Connect takes the lowest free slot, gives the client an engine user id
// (increasing, never 0xffff) and, for a human, a made-up Steam id derived from the name (the
// same name is the same player); bots and HLTV clients have Steam id 0.
//
// Players: the game's put-in-server and disconnect give a client its entities and take them
// away (SimPlayers, sim_players.h); SetTeam, Spawn and Kill are what a player does to them, and
// the player game functions of server.dll record into Calls() as the other game calls do.
//
// One at a time (the bound functions carry no context and serve the live one, from its
// construction to its destruction; a second is refused with std::runtime_error). Game thread
// only, except that RunFrame and the frame it reaches may run on another thread while the game
// thread waits for them (the frame hand-off of sim::GameLoop): the caller keeps every call
// serialised.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"
#include "sim/server/server_call.h"
#include "sim/server/sim_players.h"
#include "sim/server/sim_user_commands.h"
#include "sim/server/sim_weapons.h"

namespace vorelix::sim::server {

struct SimGameServer;

// What the game's GameFrame saw last.
struct FrameRecord {
    const void* self = nullptr;
    bool simulating = false;
    bool firstTick = false;
    bool lastTick = false;
    std::thread::id thread;
};

struct SimClient {
    std::int32_t slot = -1;
    std::string name;
    bool bot = false;
    std::uint16_t userId = 0;
    std::uint64_t steamId = 0;  // 0 for a bot
    std::string networkId;      // "[U:1:account]", "BOT" for a bot
    std::string address;        // empty for a bot
    bool hltv = false;          // an HLTV client: a fake client whose controller says so
};

class SimServer {
  public:
    static constexpr std::int32_t kMaxClients = 64;
    // The reason code Disconnect passes when a client leaves on its own.
    static constexpr std::int32_t kDisconnectByUser = 2;
    static constexpr std::uint16_t kNoUserId = 0xffff;

    struct Objects {
        void* serverGameDll = nullptr;         // "Source2Server001"
        void* gameClients = nullptr;           // "Source2GameClients001"
        void* networkServerService = nullptr;  // "NetworkServerService_001"
    };

    // The plug-in host's level events; an empty function delivers nothing.
    struct LevelEvents {
        std::function<void(std::string_view map)> levelInit;
        std::function<void()> levelShutdown;
    };

    // Binds the imports behind the slots that the engine side calls to the game side here.
    static void BindImports(game::GameImportTable& imports);

    // `objects` are the game objects called through; `gameServer` is what GameFrame advances.
    // Both must outlive the server. `world` is what the players' entities are made of (empty:
    // clients get none).
    SimServer(Objects objects, SimGameServer& game_server, PlayerWorld world = {});
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Engine side.

    // Who hears of map starts and ends (the host's side sets it; the default: nobody).
    void SetLevelEvents(LevelEvents events) { levelEvents_ = std::move(events); }
    // Runs inside StartupServer before level init, as the game readies its own systems there
    // (SimGameSide sets it: the physics query's manager); empty: nothing runs.
    void SetStartupObserver(std::function<void()> observer) {
        startupObserver_ = std::move(observer);
    }

    // One server frame: GameFrame (simulating, first tick and last tick all true), then the
    // command buffer's run, then the frame observer, then each level change handed over until
    // then (ChangeLevel).
    void RunFrame();
    // The game's own systems of each simulated tick, run inside GameFrame once the tick, the
    // tick bases and the weapon switches have advanced (SimGameSide sets it: the grenades in
    // flight); empty: none.
    void SetGameTick(std::function<void()> tick) { gameTick_ = std::move(tick); }
    // The command buffer's run at the end of each frame (SimGameSide sets it); empty: none.
    void SetCommandBufferRun(std::function<void()> run) { commandBufferRun_ = std::move(run); }
    // A level change handed to the server ("changelevel NAME" in the command buffer): after the
    // frame that runs or runs next, the change observer hears of it and `map` starts as StartMap
    // starts it (the running map ends first). Several run in the order given.
    void ChangeLevel(std::string_view map) { pendingLevels_.emplace_back(map); }
    // Hears of each level change as it begins, on the frame's thread (whoever prints what
    // happened); empty: nothing runs.
    void SetChangeLevelObserver(std::function<void(std::string_view map)> observer) {
        changeLevelObserver_ = std::move(observer);
    }
    // Runs at the end of every RunFrame, once GameFrame has returned, on the frame's thread
    // (whoever watches what a frame sent); empty: nothing runs.
    void SetFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }
    // A map start as the engine makes one: a map still running ends first (EndMap), then
    // StartupServer on `map`, inside which the game side makes it the current map and level
    // init is delivered, then the map's resource manifest is built; after the server's first
    // start, the Steam activation notice.
    void StartMap(std::string_view map);
    // The resource manifest build of every map start (SimGameSide sets it; empty: none).
    void SetManifestBuild(std::function<void()> build) { manifestBuild_ = std::move(build); }
    // The end of the map: level shutdown, then the game server has no map. Delivered even
    // when no map runs, as a host may do.
    void EndMap();
    // True from a StartupServer that reached the game until EndMap.
    bool MapRunning() const noexcept { return mapRunning_; }
    // True once the Steam activation notice was sent (after the server's first start).
    bool SteamActivated() const noexcept { return steamActivated_; }
    // Connects a client: ClientConnect, then (when the game lets it in) ClientConnected and
    // ClientPutInServer (client kind 1 for a bot, 0 for a human). False with a sentence in
    // `error` when every slot is taken or the game refuses; a refused client's slot is free
    // again. Success leaves `error` as it was.
    bool Connect(std::string_view name, bool bot, std::int32_t* slot, std::string& error);
    // Connects an HLTV client as Connect connects a bot (Steam id 0, network id "HLTV", a fake
    // player put in server as a bot); its controller's m_bIsHLTV is 1.
    bool ConnectHltv(std::string_view name, std::int32_t* slot, std::string& error);
    // ClientDisconnect for the client in `slot` with `reason`, then frees the slot. False with
    // a sentence in `error` when no client is in it; success leaves `error` as it was.
    bool Disconnect(std::int32_t slot, std::int32_t reason, std::string& error);

    // The client in `slot`, or null.
    const SimClient* Client(std::int32_t slot) const;
    std::size_t ClientCount() const;

    // What the client in `slot` does (SimPlayers): join team 0..3 (none, spectator, T, CT; a
    // living player who changes team dies), spawn (alive, on T or CT), die. False with a
    // sentence in `error` when no client is in the slot or SimPlayers refuses; nothing changes.
    bool SetTeam(std::int32_t slot, std::int32_t team, std::string& error);
    bool Spawn(std::int32_t slot, std::string& error);
    bool Kill(std::int32_t slot, std::string& error) { return Kill(slot, error, SimDeathCause{}); }
    bool Kill(std::int32_t slot, std::string& error, SimDeathCause cause);
    // A hit on the living player in `slot` (SimPlayers::Hurt): player_hurt, and a death when no
    // health is left. False with a sentence in `error` as the others; nothing changes.
    bool Hurt(std::int32_t slot, std::string& error, SimHurtCause cause);
    // The simulator's give: the game gives the player pawn of `slot` the item (a name
    // SimWeapons::FindItem knows) and puts its weapon in hand, then "item_equip" fires
    // ("userid" the slot, "item" the item's name without its "weapon_" prefix), as the game
    // tells of a weapon equipped. The weapon's handle; the invalid handle, and no event, when
    // none was made (an unknown item, no client, no player pawn).
    std::uint32_t Give(std::int32_t slot, std::string_view item);
    // Told of each death (SimPlayers::SetDeathObserver); empty: nobody is told.
    void SetDeathObserver(std::function<void(std::int32_t slot)> observer) {
        players_.SetDeathObserver(std::move(observer));
    }
    // How the game's team switch takes effect for `slot` (SimPlayers::SetTeamSwitchRule); the
    // waits count the simulated ticks of GameFrame.
    void SetTeamSwitchRule(std::int32_t slot, SimTeamSwitchRule rule) {
        players_.SetTeamSwitchRule(slot, rule);
    }
    // Told of each client that leaves (Disconnect), once the game's ClientDisconnect has run
    // and before the slot is free: the client as it was and the reason; empty: nobody.
    void SetDisconnectObserver(
        std::function<void(const SimClient& client, std::int32_t reason)> observer) {
        disconnectObserver_ = std::move(observer);
    }
    // A player's setpos (SimPlayers::SetPosition): the pawn it controls now moves, and turns
    // to `angles` when given. False with a sentence in `error` as the others; nothing changes.
    // A spawn (this one or the game's own Respawn: a new pawn, SimPlayers::Spawn), a setpos and
    // a new pawn stand the pawn on the floor where it is (a flight it was in ends there;
    // SimUserCommands::PutOnFloor).
    bool SetPosition(std::int32_t slot, const std::array<float, 3>& origin,
                     const std::array<float, 3>* angles, std::string& error);
    // A player's setang (SimPlayers::SetViewAngles): the same turn, the pawn left where it is
    // (a flight goes on).
    bool SetViewAngles(std::int32_t slot, const std::array<float, 3>& angles, std::string& error);
    // The player pawn's model name (SimPlayers::SetModelName) and a new pawn in place of the
    // old one (SimPlayers::RenewPawn); false with a sentence in `error` as the others.
    bool SetModelName(std::int32_t slot, std::string_view model, std::string& error);
    bool RenewPawn(std::int32_t slot, std::string& error);
    // What the bot of `slot` holds about its enemy (SimPlayers::SetBotEnemy); false with a
    // sentence in `error` as the others.
    bool SetBotEnemy(std::int32_t slot, std::optional<std::int32_t> enemy_slot, bool visible,
                     std::string& error);
    // The player pawn's place name (SimPlayers::SetPlaceName); false with a sentence in `error`
    // as the others.
    bool SetPlaceName(std::int32_t slot, std::optional<std::string_view> name, std::string& error) {
        return players_.SetPlaceName(slot, name, error);
    }
    const SimPlayers& Players() const noexcept { return players_; }
    // The pawns' weapons (SimWeapons), made of the same world as the players.
    SimWeapons& Weapons() noexcept { return weapons_; }
    // How the game's select calls take effect for the player pawn of `slot` (SimWeapons'
    // switch rule). False with a sentence in `error` when no client is in the slot or it has no
    // player pawn.
    bool SetWeaponSwitch(std::int32_t slot, WeaponSwitchRule rule, std::string& error);
    // The weapon in the hand of the player pawn of `slot` may fire `ticks` server ticks after the
    // controller's tick base (never: at the last tick a signed 32-bit count holds): its next
    // primary and secondary attack ticks become that tick (ratios 0), the pawn's next attack
    // that tick in seconds at the server's time per tick. False with a sentence in `error` when
    // no client is in the slot or it has no tick base or no weapon in hand.
    struct WeaponReadiness {
        std::uint32_t weapon = sdk::kInvalidEntityHandle;
        std::uint32_t tickBase = 0;
        std::int32_t tick = 0;
        float nextAttack = 0.0F;
    };
    bool SetWeaponReady(std::int32_t slot, std::optional<std::uint32_t> ticks, WeaponReadiness& out,
                        std::string& error);

    // User commands: what each client sends every frame, from inside GameFrame, and what the
    // game's RunCommand received (SimUserCommands). A client that leaves is forgotten.
    bool SetHeldButtons(std::int32_t slot, std::uint64_t mask, std::string& error) {
        return userCommands_.SetHeldButtons(slot, mask, error);
    }
    bool PressButtons(std::int32_t slot, std::uint64_t mask, std::string& error) {
        return userCommands_.PressButtons(slot, mask, error);
    }
    bool SetUserCmdMode(std::int32_t slot, UserCmdMode mode, std::string& error) {
        return userCommands_.SetMode(slot, mode, error);
    }
    bool RepeatUserCmdNumber(std::int32_t slot, std::uint32_t commands, std::string& error) {
        return userCommands_.RepeatNumber(slot, commands, error);
    }
    SimUserCommands& UserCommands() noexcept { return userCommands_; }

    // Game side.

    // What the game's ClientConnect answers (true until told otherwise).
    void SetAcceptConnections(bool accept) noexcept { acceptConnections_ = accept; }
    // GameFrame calls that reached the game.
    std::uint64_t FrameCount() const noexcept { return frames_; }
    const FrameRecord& LastFrame() const noexcept { return lastFrame_; }
    // The newest calls to the server, its players and weapons (bounded_records.h), oldest first.
    const std::vector<ServerCall>& Calls() const noexcept { return calls_.Newest(); }
    const BoundedRecords<ServerCall>& CallRecords() const noexcept { return calls_; }
    void ClearCalls() { calls_.Clear(); }

  private:
    // Ends the flight of the slot's pawn where it stands; true, for the callers' chains.
    bool PutOnFloor(std::int32_t slot) noexcept;

    static VORELIX_GAME_CALL void GameFrame(void* self, bool simulating, bool first_tick,
                                            bool last_tick);
    static VORELIX_GAME_CALL void GameServerSteamAPIActivated(void* self);
    static VORELIX_GAME_CALL void StartupServer(void* self, const void* configuration,
                                                void* world_session, const char* map_name);
    static VORELIX_GAME_CALL bool ClientConnect(void* self, std::int32_t slot, const char* name,
                                                std::uint64_t steam_id, const char* network_id,
                                                bool unused, void* reject_reason);
    static VORELIX_GAME_CALL void ClientConnected(void* self, std::int32_t slot, const char* name,
                                                  std::uint64_t steam_id, const char* network_id,
                                                  const char* address, bool fake_player);
    static VORELIX_GAME_CALL void ClientPutInServer(void* self, std::int32_t slot, const char* name,
                                                    sdk::ClientKind kind, std::uint64_t steam_id);
    static VORELIX_GAME_CALL void ClientDisconnect(void* self, std::int32_t slot,
                                                   std::int32_t reason, const char* name,
                                                   std::uint64_t steam_id, const char* network_id);

    bool ConnectClient(std::string_view name, bool bot, bool hltv, std::int32_t* slot,
                       std::string& error);
    bool HasClient(std::int32_t slot, std::string& error) const;
    std::uint16_t NextUserId() noexcept;
    ServerCall& Record(ServerCallKind kind, const void* self, std::int32_t slot = -1,
                       const char* name = nullptr, std::uint64_t steam_id = 0);

    Objects objects_;
    SimGameServer& gameServer_;
    LevelEvents levelEvents_;
    std::function<void()> manifestBuild_;
    std::function<void()> frameObserver_;
    std::function<void()> commandBufferRun_;
    std::function<void()> gameTick_;
    std::function<void(std::string_view map)> changeLevelObserver_;
    std::vector<std::string> pendingLevels_;
    std::function<void()> startupObserver_;
    std::function<void(const SimClient& client, std::int32_t reason)> disconnectObserver_;
    bool mapRunning_ = false;
    bool steamActivated_ = false;
    // Stands for the engine's session configuration that StartupServer is given.
    std::array<std::uint8_t, 64> sessionConfiguration_{};
    std::array<std::optional<SimClient>, kMaxClients> clients_;
    std::uint16_t nextUserId_ = 1;
    bool acceptConnections_ = true;
    std::uint64_t frames_ = 0;
    FrameRecord lastFrame_;
    BoundedRecords<ServerCall> calls_;
    SimPlayers players_;
    SimWeapons weapons_;
    SimUserCommands userCommands_;
    game::ImportTarget<SimServer> imports_{*this, "Another simulated server is running."};
};

}  // namespace vorelix::sim::server
