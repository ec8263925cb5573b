/*
 * Plays the engine's part towards the game: it runs frames, starts and ends maps, and brings
 * clients in and out. Frames, map starts and client changes go out through slots of the function
 * tables and come back into the static bodies at the end, which find the live SimServer and update
 * its state. A client passes through ClientConnect, ClientConnected and ClientPutInServer in that
 * order, and only the last hands it to players_. Player actions such as Spawn or Give first check
 * that the slot has a client.
 */
#include "sim/server/sim_server.h"

#include <algorithm>
#include <limits>

#include "sim/server/sim_game_server.h"

namespace vorelix::sim::server {
namespace {

// SteamID64 of account 0 of an individual in the public universe.
constexpr std::uint64_t kSteamIdBase = 76561197960265728ULL;

// A stable account number per name, so that a player who comes back is the same player.
std::uint32_t AccountFor(std::string_view name) {
    std::uint32_t hash = 2166136261U;  // FNV-1a
    for (const char c : name) {
        // Bytes go in as unsigned, so a non-ASCII name hashes the same whether char is signed or
        // not.
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619U;
    }
    // Account 0 would leave the SteamID at the bare base value, so a hash of 0 becomes 1.
    return hash != 0 ? hash : 1;
}

// Returns false so that a failing check can fill `error` and return in one statement.
bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// A std::string must not be built from null, so a null text is stored as an empty one.
std::string ServerText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

SimServer* LiveServer() noexcept {
    return game::ImportTarget<SimServer>::Current();
}

}  // namespace

void SimServer::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CSource2Server_GameFrame", &GameFrame);
    imports.Bind("server.dll", "CSource2Server_GameServerSteamAPIActivated",
                 &GameServerSteamAPIActivated);
    imports.Bind("engine2.dll", "CNetworkServerService_StartupServer", &StartupServer);
    imports.Bind("server.dll", "CSource2GameClients_ClientConnect", &ClientConnect);
    imports.Bind("server.dll", "CSource2GameClients_ClientConnected", &ClientConnected);
    imports.Bind("server.dll", "CSource2GameClients_ClientPutInServer", &ClientPutInServer);
    imports.Bind("server.dll", "CSource2GameClients_ClientDisconnect", &ClientDisconnect);
    SimPlayers::BindImports(imports);
    SimWeapons::BindImports(imports);
    SimUserCommands::BindImports(imports);
}

// `world` is passed to players_ and weapons_ before it is moved from for userCommands_. Members
// are initialised in the order of their declaration, so userCommands_ must stay declared after
// those two.
SimServer::SimServer(Objects objects, SimGameServer& game_server, PlayerWorld world)
    : objects_(objects),
      gameServer_(game_server),
      players_(world, calls_),
      weapons_(world, calls_),
      userCommands_(players_, std::move(world), game_server) {
    // The game's own respawns (the controller's Respawn) stand the new pawn on the floor too.
    players_.SetSpawnObserver([this](std::int32_t slot) { PutOnFloor(slot); });
}

SimServer::~SimServer() = default;

// The game's frame comes first, then the command buffer, the frame observer and last the queued
// map changes, so a change queued during the frame takes effect after it.
void SimServer::RunFrame() {
    void* self = objects_.serverGameDll;
    sdk::VirtualSlot<sdk::GameFrameFn>(self, sdk::server_game_dll_slot::kGameFrame)(self, true,
                                                                                    true, true);
    if (commandBufferRun_) {
        commandBufferRun_();
    }
    if (frameObserver_) {
        frameObserver_();
    }
    // Taken whole first: a map start may hand over another change, which waits for the next
    // frame.
    const std::vector<std::string> levels = std::exchange(pendingLevels_, {});
    // With two maps queued both are started in turn, and the second start ends the first map. The
    // observer hears of a change before StartMap ends the running map.
    for (const std::string& map : levels) {
        if (changeLevelObserver_) {
            changeLevelObserver_(map);
        }
        StartMap(map);
    }
}

// The order matters: the old map ends, StartupServer marks the new one as running, and only then
// is its manifest built. Steam is activated on the first start only.
void SimServer::StartMap(std::string_view map) {
    if (mapRunning_) {
        EndMap();
    }
    // A string_view need not end in a null character, and the callee takes a C string.
    const std::string name(map);
    void* service = objects_.networkServerService;
    sdk::VirtualSlot<sdk::StartupServerFn>(service,
                                           sdk::network_server_service_slot::kStartupServer)(
        service, sessionConfiguration_.data(), nullptr, name.c_str());
    if (manifestBuild_) {
        manifestBuild_();
    }
    if (!steamActivated_) {
        // Set before the call, so a map start from inside it would not activate a second time.
        steamActivated_ = true;
        void* server = objects_.serverGameDll;
        sdk::VirtualSlot<sdk::GameServerSteamAPIActivatedFn>(
            server, sdk::server_game_dll_slot::kGameServerSteamAPIActivated)(server);
    }
}

// Does not check mapRunning_ itself; StartMap does, so no shutdown is announced before the first
// map. mapName keeps the ended map's name.
void SimServer::EndMap() {
    // The game still has its map while the listeners hear of its end.
    if (levelEvents_.levelShutdown) {
        levelEvents_.levelShutdown();
    }
    mapRunning_ = false;
    gameServer_.mapActive = false;
}

bool SimServer::Connect(std::string_view name, bool bot, std::int32_t* slot, std::string& error) {
    return ConnectClient(name, bot, false, slot, error);
}

// Connects as a bot, so the game is told ClientKind::kBot; the hltv flag is what tells the two
// apart.
bool SimServer::ConnectHltv(std::string_view name, std::int32_t* slot, std::string& error) {
    return ConnectClient(name, true, true, slot, error);
}

// Takes the lowest free slot: with 0 and 2 taken, the client gets 1. The entry is filled before
// the game is called, because ClientPutInServer looks it up to learn whether the client is HLTV.
// `slot` is written only on success.
bool SimServer::ConnectClient(std::string_view name, bool bot, bool hltv, std::int32_t* slot,
                              std::string& error) {
    std::int32_t index = 0;
    while (index < kMaxClients && clients_[index].has_value()) {
        ++index;
    }
    if (index == kMaxClients) {
        return Fail(error, "Every player slot is taken.");
    }
    SimClient& client = clients_[index].emplace();
    client.slot = index;
    client.name = std::string(name);
    client.bot = bot;
    client.hltv = hltv;
    client.userId = NextUserId();
    if (!bot) {
        // Both ids carry the same account number: account 5 gives the base plus 5 and "[U:1:5]".
        const std::uint32_t account = AccountFor(name);
        client.steamId = kSteamIdBase + account;
        client.networkId = "[U:1:" + std::to_string(account) + "]";
        client.address = "127.0.0.1:27005";
    } else {
        client.networkId = hltv ? "HLTV" : "BOT";
    }

    // The game may call nothing back into the server, so `client` stays valid across calls.
    void* clients = objects_.gameClients;
    using namespace sdk::server_game_clients_slot;
    // Only this first call can refuse. The slot is then freed again, but the user id stays used
    // up.
    if (!sdk::VirtualSlot<sdk::ClientConnectFn>(clients, kClientConnect)(
            clients, index, client.name.c_str(), client.steamId, client.networkId.c_str(), false,
            nullptr)) {
        clients_[index].reset();
        return Fail(error, "The game refused the connection.");
    }
    sdk::VirtualSlot<sdk::ClientConnectedFn>(clients, kClientConnected)(
        clients, index, client.name.c_str(), client.steamId, client.networkId.c_str(),
        client.address.c_str(), bot);
    sdk::VirtualSlot<sdk::ClientPutInServerFn>(clients, kClientPutInServer)(
        clients, index, client.name.c_str(), bot ? sdk::ClientKind::kBot : sdk::ClientKind::kHuman,
        client.steamId);
    if (slot != nullptr) {
        *slot = index;
    }
    return true;
}

// The slot is emptied last. The observer therefore still finds the leaving client through Client
// and ClientCount, and a Connect it makes cannot be given this slot.
bool SimServer::Disconnect(std::int32_t slot, std::int32_t reason, std::string& error) {
    if (Client(slot) == nullptr) {
        return Fail(error, "No client is in slot " + std::to_string(slot) + ".");
    }
    const SimClient& client = *clients_[slot];
    void* clients = objects_.gameClients;
    sdk::VirtualSlot<sdk::ClientDisconnectFn>(clients,
                                              sdk::server_game_clients_slot::kClientDisconnect)(
        clients, slot, reason, client.name.c_str(), client.steamId, client.networkId.c_str());
    if (disconnectObserver_) {
        // A copy: the observer may act on the server (the quota's bookkeeping).
        const SimClient left = client;
        disconnectObserver_(left, reason);
    }
    clients_[slot].reset();
    return true;
}

// Stands first in the && chains below, so players_ is not asked about a slot without a client and
// `error` keeps this message.
bool SimServer::HasClient(std::int32_t slot, std::string& error) const {
    if (Client(slot) == nullptr) {
        return Fail(error, "No client is in slot " + std::to_string(slot) + ".");
    }
    return true;
}

bool SimServer::SetTeam(std::int32_t slot, std::int32_t team, std::string& error) {
    return HasClient(slot, error) && players_.SetTeam(slot, team, error);
}

bool SimServer::Spawn(std::int32_t slot, std::string& error) {
    return HasClient(slot, error) && players_.Spawn(slot, error);
}

bool SimServer::Kill(std::int32_t slot, std::string& error, SimDeathCause cause) {
    return HasClient(slot, error) && players_.Kill(slot, error, cause);
}

bool SimServer::Hurt(std::int32_t slot, std::string& error, SimHurtCause cause) {
    return HasClient(slot, error) && players_.Hurt(slot, error, cause);
}

// An empty slot and an item that weapons_ does not hand out both give the invalid handle, and
// neither fires the equip event.
std::uint32_t SimServer::Give(std::int32_t slot, std::string_view item) {
    static constexpr std::string_view kWeaponPrefix = "weapon_";
    if (Client(slot) == nullptr) {
        return sdk::kInvalidEntityHandle;
    }
    const std::uint32_t pawn = players_.Entities(slot).pawn;
    const std::uint32_t weapon = weapons_.Give(pawn, item);
    if (weapon == sdk::kInvalidEntityHandle) {
        return weapon;
    }
    // The first weapon is in hand already; selecting it again is refused, as the game does.
    weapons_.Select(pawn, weapon);
    // "weapon_ak47" is announced as "ak47"; a name without the prefix, such as "item_kevlar", goes
    // out whole.
    players_.FireItemEquip(
        slot, item.starts_with(kWeaponPrefix) ? item.substr(kWeaponPrefix.size()) : item);
    return weapon;
}

// PutOnFloor runs only after players_ has accepted the position, so a refused move does not reach
// userCommands_.
bool SimServer::SetPosition(std::int32_t slot, const std::array<float, 3>& origin,
                            const std::array<float, 3>* angles, std::string& error) {
    return HasClient(slot, error) && players_.SetPosition(slot, origin, angles, error) &&
           PutOnFloor(slot);
}

bool SimServer::SetViewAngles(std::int32_t slot, const std::array<float, 3>& angles,
                              std::string& error) {
    return HasClient(slot, error) && players_.SetViewAngles(slot, angles, error);
}

bool SimServer::SetModelName(std::int32_t slot, std::string_view model, std::string& error) {
    return HasClient(slot, error) && players_.SetModelName(slot, model, error);
}

bool SimServer::RenewPawn(std::int32_t slot, std::string& error) {
    return HasClient(slot, error) && players_.RenewPawn(slot, error) && PutOnFloor(slot);
}

// Without an enemy_slot the second client check is skipped and the empty value is passed on; a
// given one must be a connected client as well.
bool SimServer::SetBotEnemy(std::int32_t slot, std::optional<std::int32_t> enemy_slot, bool visible,
                            std::string& error) {
    return HasClient(slot, error) && (!enemy_slot || HasClient(*enemy_slot, error)) &&
           players_.SetBotEnemy(slot, enemy_slot, visible, error);
}

// Returns true so that it can end the && chains of SetPosition and RenewPawn without changing
// their result.
bool SimServer::PutOnFloor(std::int32_t slot) noexcept {
    userCommands_.PutOnFloor(slot);
    return true;
}

// The rule is handed over under the pawn's handle, not the slot, so a player without a pawn is
// refused.
bool SimServer::SetWeaponSwitch(std::int32_t slot, WeaponSwitchRule rule, std::string& error) {
    if (!HasClient(slot, error)) {
        return false;
    }
    const std::uint32_t pawn = players_.Entities(slot).pawn;
    if (pawn == sdk::kInvalidEntityHandle) {
        return Fail(error, "The player in slot " + std::to_string(slot) + " has no pawn.");
    }
    weapons_.SetSwitchRule(pawn, rule);
    return true;
}

// Delays the active weapon's attack by `ticks` from the player's tick base, or to the last
// possible tick when `ticks` is absent. `out` is filled before DelayAttack is asked, so its
// contents count only when the result is true.
bool SimServer::SetWeaponReady(std::int32_t slot, std::optional<std::uint32_t> ticks,
                               WeaponReadiness& out, std::string& error) {
    if (!HasClient(slot, error)) {
        return false;
    }
    const std::optional<std::uint32_t> tickBase = players_.TickBase(slot);
    const std::uint32_t pawn = players_.Entities(slot).pawn;
    const std::uint32_t weapon = weapons_.ActiveWeapon(pawn);
    if (!tickBase) {
        return Fail(error, "The player in slot " + std::to_string(slot) + " has no tick base.");
    }
    if (weapon == sdk::kInvalidEntityHandle) {
        return Fail(error, "The player in slot " + std::to_string(slot) + " holds no weapon.");
    }
    constexpr std::uint64_t kLastTick = std::numeric_limits<std::int32_t>::max();
    // Added in 64 bits, then capped at 2147483647. With a base of 100 and 4294967295 ticks, a
    // 32-bit sum would wrap to 99, a tick already past.
    const std::uint64_t tick =
        ticks ? std::min<std::uint64_t>(*tickBase + std::uint64_t{*ticks}, kLastTick) : kLastTick;
    out.weapon = weapon;
    out.tickBase = *tickBase;
    // The cap above makes this cast lossless. Base 1000 and 64 ticks give 1064; at 1/64 s per tick
    // nextAttack becomes 16.625.
    out.tick = static_cast<std::int32_t>(tick);
    // As the game compares them: the tick in seconds, in single precision.
    out.nextAttack = static_cast<float>(out.tick) * gameServer_.secondsPerTick;
    if (!weapons_.DelayAttack(pawn, weapon, out.tick, out.nextAttack)) {
        return Fail(error, "The player in slot " + std::to_string(slot) + " holds no weapon.");
    }
    return true;
}

// The range is checked before indexing, so a negative or too large slot gives null. The pointer
// holds until the slot is reset.
const SimClient* SimServer::Client(std::int32_t slot) const {
    if (slot < 0 || slot >= kMaxClients || !clients_[slot].has_value()) {
        return nullptr;
    }
    return &*clients_[slot];
}

std::size_t SimServer::ClientCount() const {
    std::size_t count = 0;
    for (const auto& client : clients_) {
        count += client.has_value() ? 1 : 0;
    }
    return count;
}

std::uint16_t SimServer::NextUserId() noexcept {
    // The sum below is an int, so it cannot wrap before the comparison: after 65534 the next id is
    // 0.
    const std::uint16_t id = nextUserId_;
    // 0xffff means "no user" to the game.
    nextUserId_ = static_cast<std::uint16_t>(nextUserId_ + 1 == kNoUserId ? 0 : nextUserId_ + 1);
    return id;
}

// The game side: the bodies the images' slots forward to. They serve the live server.

void SimServer::GameFrame(void* self, bool simulating, bool first_tick, bool last_tick) {
    SimServer* live = LiveServer();
    if (live == nullptr) {
        return;
    }
    SimServer& server = *live;
    ++server.frames_;
    server.lastFrame_ = {self, simulating, first_tick, last_tick, std::this_thread::get_id()};
    // The clock moves first, so weapons, players and gameTick_ run with the new time. Time is
    // computed afresh from the tick count, which keeps rounding errors from adding up: tick 128 at
    // 1/64 s is 2.0. In a frame that does not simulate the clock stands still, but user commands
    // still run.
    if (simulating) {
        ++server.gameServer_.tick;
        server.gameServer_.time =
            static_cast<float>(server.gameServer_.tick) * server.gameServer_.secondsPerTick;
        server.players_.AdvanceTickBases();
        server.weapons_.RunTick();
        server.players_.RunTick();
        if (server.gameTick_) {
            server.gameTick_();
        }
    }
    // User commands: the clients' commands of this frame, inside the game's frame.
    server.userCommands_.RunFrame();
}

void SimServer::GameServerSteamAPIActivated(void* self) {
    if (SimServer* live = LiveServer(); live != nullptr) {
        live->Record(ServerCallKind::kGameServerSteamAPIActivated, self);
    }
}

void SimServer::StartupServer(void* self, const void*, void*, const char* map_name) {
    SimServer* live = LiveServer();
    if (live == nullptr) {
        return;
    }
    SimServer& server = *live;
    server.Record(ServerCallKind::kStartupServer, self).name = ServerText(map_name);
    // Name and flags are set before the observers below run, so a listener that asks finds the new
    // map active.
    server.gameServer_.mapName = ServerText(map_name);
    server.gameServer_.mapActive = true;
    server.mapRunning_ = true;
    if (server.startupObserver_) {
        server.startupObserver_();
    }
    // Inside the call, as on the game: whatever runs after StartupServer finds the map started.
    if (server.levelEvents_.levelInit) {
        // A copy, so the listener's text stays the same even if mapName is changed meanwhile.
        const std::string map = server.gameServer_.mapName;
        server.levelEvents_.levelInit(map);
    }
}

// Without a live server the connection is refused. With one, the call is recorded even when
// acceptConnections_ turns it down.
bool SimServer::ClientConnect(void* self, std::int32_t slot, const char* name,
                              std::uint64_t steam_id, const char* network_id, bool, void*) {
    SimServer* live = LiveServer();
    if (live == nullptr) {
        return false;
    }
    ServerCall& call = live->Record(ServerCallKind::kClientConnect, self, slot, name, steam_id);
    call.networkId = ServerText(network_id);
    return live->acceptConnections_;
}

// Only keeps a record; players_ first hears of the client in ClientPutInServer.
void SimServer::ClientConnected(void* self, std::int32_t slot, const char* name,
                                std::uint64_t steam_id, const char* network_id, const char* address,
                                bool fake_player) {
    if (SimServer* live = LiveServer(); live != nullptr) {
        ServerCall& call =
            live->Record(ServerCallKind::kClientConnected, self, slot, name, steam_id);
        call.networkId = ServerText(network_id);
        call.address = ServerText(address);
        call.fakePlayer = fake_player;
    }
}

void SimServer::ClientPutInServer(void* self, std::int32_t slot, const char* name,
                                  sdk::ClientKind kind, std::uint64_t steam_id) {
    if (SimServer* live = LiveServer(); live != nullptr) {
        live->Record(ServerCallKind::kClientPutInServer, self, slot, name, steam_id).value =
            static_cast<std::int32_t>(kind);
        // The call itself does not carry the HLTV flag, so it is read from the entry ConnectClient
        // has filled. A slot without an entry counts as not HLTV.
        const SimClient* client = live->Client(slot);
        live->players_.PutInServer(slot, ServerText(name), kind == sdk::ClientKind::kBot,
                                   client != nullptr && client->hltv);
        // The player's tick base starts at the server's present tick, not at 0.
        live->players_.SetTickBase(slot, static_cast<std::uint32_t>(live->gameServer_.tick));
    }
}

void SimServer::ClientDisconnect(void* self, std::int32_t slot, std::int32_t reason,
                                 const char* name, std::uint64_t steam_id, const char* network_id) {
    if (SimServer* live = LiveServer(); live != nullptr) {
        ServerCall& call =
            live->Record(ServerCallKind::kClientDisconnect, self, slot, name, steam_id);
        call.networkId = ServerText(network_id);
        call.value = reason;
        // Both parts must hear that the client has left, as the next one may get the same slot
        // number.
        live->players_.Disconnect(slot);
        live->userCommands_.Forget(slot);
    }
}

// Fills the fields the calls have in common; the bodies add the rest, such as networkId or value,
// through the returned reference.
ServerCall& SimServer::Record(ServerCallKind kind, const void* self, std::int32_t slot,
                              const char* name, std::uint64_t steam_id) {
    ServerCall& call = calls_.Emplace();
    call.kind = kind;
    call.self = self;
    call.slot = slot;
    call.name = ServerText(name);
    call.steamId = steam_id;
    return call;
}

}  // namespace vorelix::sim::server
