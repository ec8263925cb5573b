#pragma once
// SimEngine: the simulated game's engine side. It writes the generated game libraries into a
// scratch game folder, maps each one (registered with os/ while the engine lives), and serves
// the engine interfaces by version string as objects whose virtual tables are the images'
// own: the IServerGameDLL and IVEngineServer2 objects are the images' g_Source2Server and
// g_EngineServer, "SchemaSystem_001" comes from schemasystem.dll's exported CreateInterface,
// and tier0's Plat_GetGameDirectory answers the scratch folder. tier0's MemAlloc_Alloc and
// MemAlloc_Free are Memory()'s.
//
// It composes its components, each of which binds its own imports before the images are mapped
// and serves them while it lives; members are in the order they are built, and each goes in
// the reverse. The components the images call without holding their objects (folder, memory,
// console, network-state recorder) come before the images, so they serve for as long as the
// images are mapped; the objects that live in the images' virtual tables come after them, so
// they go first. The game side (server::SimGameSide: the game server's state, clients and
// players, game events, entities' life cycle, outputs and actions, traces, the manifest build,
// the training bots) is one of them,
// built after the others and gone before them; the engine hands it the
// server command buffer's lines and forwards to its components. The engine's own bodies
// (schemasystem's CreateInterface, the game server object, IVEngineServer2's client slots) stop
// serving before anything else goes.
//
// Clients on the engine side: engine2's server-side client objects (SimServerSideClients)
// follow the server's clients, observed whenever the game server or a client's engine state
// is asked for; IVEngineServer2 answers slot 34 (Steam active after the server's first start),
// 39 (the client's user id, 0xFFFF for none), 70 (the client's Steam id, null for none or a
// bot) and 75 (authenticated once Steam's ticket response with code 0 was delivered for it).
//
// Client commands: a line the plug-in hands IVEngineServer2 slot 46 is recorded by the console
// (SimConsole::ClientCommands) and run at once by the game side (SimClientCommands: announced,
// and setpos and setang while "sv_cheats" is on).
//
// Training bots and kicks: the server command buffer's lines "bot_add", "bot_add_ct" and
// "bot_kick all", run after the frame, are the game side's (SimGameSide). IVEngineServer2 slot
// 88 records the disconnect (slot, reason, text) and the client leaves at once through the
// game's client calls, as a kick does.
//
// One engine at a time (the images are registered by name and the exports carry no context);
// construction fails with std::runtime_error when the images cannot be written or mapped,
// and whatever it had built is released. Game thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/schema_lookup.h"
#include "sim/engine/schema_table.h"
#include "sim/engine/sim_chat.h"
#include "sim/engine/sim_client_messages.h"
#include "sim/engine/sim_console.h"
#include "sim/engine/sim_entity_system.h"
#include "sim/engine/sim_game_folder.h"
#include "sim/engine/sim_kv3.h"
#include "sim/engine/sim_memory.h"
#include "sim/engine/sim_network_messages.h"
#include "sim/engine/sim_network_state.h"
#include "sim/engine/sim_schema_system.h"
#include "sim/engine/sim_server_side_clients.h"
#include "sim/engine/sim_steam_api.h"
#include "sim/engine/sim_steam_game_server.h"
#include "sim/engine/sim_string_tokens.h"
#include "sim/game/game_image_generator.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/game/mapped_image.h"
#include "sim/server/bounded_records.h"
#include "sim/server/sim_game_side.h"

namespace vorelix::sim::engine {

// A plug-in host that takes interfaces for its engine and server factories.
template <typename Host>
concept InterfaceHost = requires(Host& host, std::string name, void* instance) {
    host.SetEngineInterface(name, instance);
    host.SetServerInterface(name, instance);
};

struct SimEngineOptions {
    // Version strings the factories (or schemasystem.dll) leave unanswered.
    std::set<std::string, std::less<>> removedInterfaces;
    SchemaTable schema = SchemaTable::Default();
    // False: the Schema system answers no type scope for the server module, nor the global
    // scope that a reader falls back to (see SimSchemaSystem).
    bool serverTypeScope = true;
    // How the game libraries are generated; any other than the default gives images whose
    // digests differ from the audited ones (a build the plug-in was not audited for).
    game::GameImageOptions images;
    // How engine2 registers the TextMsg user message; kLate: at the server's first frame.
    SimTextMsgRegistration textMsg = SimTextMsgRegistration::kRegistered;
    // User commands: a module ("server.dll") whose image alone is generated with another
    // digest, its code and layout unchanged (empty: none); and the observer movement services'
    // RunCommand slot holding the player movement services' target in the mapped image (the
    // file, and so its digest, unchanged).
    std::string unauditedModule;
    bool sharedObserverRunCommand = false;
};

class SimEngine {
  public:
    explicit SimEngine(SimEngineOptions options = {});
    ~SimEngine();
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    // Hands the engine and server interfaces to a plug-in host's factories (the host's
    // SetEngineInterface and SetServerInterface): the engine knows no host, the host takes
    // the table.
    template <InterfaceHost Host>
    void Install(Host& host) const {
        for (const auto& [version, instance] : interfaces_) {
            const std::string_view factory = FactoryOf(version);
            if (factory == "engine") {
                host.SetEngineInterface(version, instance);
            } else if (factory == "server") {
                host.SetServerInterface(version, instance);
            }
        }
    }

    // The interface of `version`, or null when it is removed or unknown.
    void* Interface(std::string_view version) const;
    // Whether the images were generated with the audited pattern `id` broken where it stands
    // (GameImageOptions' missing and data-only variants): the function there traps when run.
    bool PatternBroken(std::string_view id) const noexcept {
        return options_.images.missingPattern == id || options_.images.dataOnlyPattern == id;
    }
    // Which factory serves `version`: "engine", "server" or "schemasystem"; empty if unknown.
    static std::string_view FactoryOf(std::string_view version);

    const std::filesystem::path& GameFolder() const noexcept { return folder_.Path(); }
    const game::MappedImage& Image(const std::string& module) const;
    SimSchemaSystem& Schema() noexcept { return schema_; }
    // The Schema table the engine serves: where each field lies in the simulated objects.
    const SchemaTable& SchemaRows() const noexcept { return options_.schema; }
    SimEntitySystem& Entities() noexcept { return entities_; }
    SimConsole& Console() noexcept { return console_; }
    // The game's say and say_team: the lines said.
    SimChat& Chat() noexcept { return chat_; }
    // tier0's RegisterStringToken.
    SimStringTokens& StringTokens() noexcept { return stringTokens_; }
    // tier0's KV3 loaders.
    SimKv3& Kv3() noexcept { return kv3_; }
    // The engine loads the KV3 file `path` as the game does, through tier0's LoadKV3FromFile
    // export (nothing runs when the image lacks it). Any thread.
    SimKv3Load LoadKv3(const std::string& path) const;
    // Runs `line` as the client in `slot` runs a command (sdk::kConsoleCommandSlot: the server
    // console): tokenised with the console's break characters (a line that overflows prints
    // the tokenizer's warning as a console line), then dispatched through ICvar slot 20, as
    // every command is, with a command context of `slot`. False with a sentence in `error`
    // and nothing dispatched for an empty or overflowing line, a slot with no client, or a
    // name no command has; success leaves `error` as it was.
    bool RunCommand(std::int32_t slot, std::string_view line, std::string& error);
    server::SimGameServer& GameServer() noexcept { return game_.GameServer(); }
    // INetworkMessages and IGameEventSystem: the decal and TextMsg messages and every post.
    SimNetworkMessages& NetworkMessages() noexcept { return networkMessages_; }
    // Network-state-changed calls the plug-in made.
    SimNetworkStateRecorder& NetworkState() noexcept { return networkState_; }
    // The virtual table for an entity of Schema class `schemaClass` (see SimEntityTables).
    const void* const* EntityTable(std::string_view schema_class) const noexcept {
        return entityTables_.For(schema_class);
    }
    // server.dll's game-event manager: its listeners, events and per-player listeners; the
    // simulator fires its own events through it (slot 7, where a hook sees them).
    server::SimGameEvents& GameEvents() noexcept { return game_.GameEvents(); }
    // server.dll's entity outputs: the simulator fires them through FireOutputInternal's entry
    // (where a hook sees them) and the game's handling records them.
    server::SimEntityOutputs& EntityOutputs() noexcept { return game_.EntityOutputs(); }
    // Custom HUD: the messages clients send, through engine2's pre-filter FilterMessage (where a
    // hook sees them), and server.dll's per-player layout functions with their calls.
    SimClientMessages& ClientMessages() noexcept { return clientMessages_; }
    server::SimHudLayouts& HudLayouts() noexcept { return game_.HudLayouts(); }
    // What server.dll does when an entity is given an input, teleported or told that its
    // collision rules changed.
    server::SimEntityActions& EntityActions() noexcept { return game_.EntityActions(); }
    // Traces: server.dll's physics query over the boxes tests add, the living pawns' hulls and
    // the entities made with a box (SimGameSide); its manager global is set when the first map
    // starts.
    server::SimTraces& Traces() noexcept { return game_.Traces(); }
    // The resource manifest: the game-rules system's build (slot 7, where a hook sees it), run
    // at every map start after StartupServer, and the engine's manifest it fills.
    server::SimResourceManifest& ResourceManifest() noexcept { return game_.ResourceManifest(); }
    // server.dll's side, whose components the accessors here forward to.
    server::SimGameSide& Game() noexcept { return game_; }
    // The engine's calls into the game server (frames, start-up, clients).
    server::SimServer& Server() noexcept { return game_.Server(); }
    // server.dll's entity life cycle: create by designer name, spawn, set model, remove.
    server::SimEntityLifecycle& EntityLifecycle() noexcept { return game_.EntityLifecycle(); }
    // The map's own entities (SimMapEntities), spawned at every map start before level init.
    server::SimMapEntities& MapEntities() noexcept { return game_.MapEntities(); }
    // tier0's allocator (MemAlloc_Alloc, MemAlloc_Free); any thread.
    SimMemory& Memory() noexcept { return memory_; }
    // engine2's server-side clients, brought in line with the server's clients first.
    SimServerSideClients& ServerSideClients();
    // The same with only the client of `slot` brought in line, as the engine's per-client
    // queries answer.
    SimServerSideClients& ServerSideClientOf(std::int32_t slot);
    // steam_api64's callback registry.
    SimSteamApi& Steam() noexcept { return steam_; }
    // Steam user data: steam_api64's game-server interface, its recorded user-data updates,
    // and the players' scores the game reports.
    SimSteamGameServer& SteamGameServer() noexcept { return steamGameServer_; }
    // Steam's ValidateAuthTicketResponse for the client of `slot` with `code`: the engine
    // counts the client authenticated (IVEngineServer2 slot 75) when `code` is 0, not when it
    // is another, then the registered callbacks run. The number of callback objects reached;
    // none when the slot holds no client with a Steam id (nothing changes).
    std::optional<std::size_t> DeliverAuthTicketResponse(std::int32_t slot, std::int32_t code);
    // The same for any Steam id: one that no client has changes no client.
    std::size_t DeliverAuthTicketResponseFor(std::uint64_t steam_id, std::int32_t code);
    // Whether the resource service points at the entity system (true from the start).
    void SetEntitySystemActive(bool active) noexcept;

    // ---- Training bots and kicks ----
    struct DisconnectRequest {
        std::int32_t slot = -1;
        std::int32_t reason = 0;
        std::string text;
        bool operator==(const DisconnectRequest&) const = default;
    };
    // IVEngineServer2 slot 88's newest calls, in order (also those for a slot with no client;
    // bounded_records.h).
    const std::vector<DisconnectRequest>& DisconnectRequests() const noexcept {
        return disconnects_.Newest();
    }
    const server::BoundedRecords<DisconnectRequest>& DisconnectRecords() const noexcept {
        return disconnects_;
    }

  private:
    // A game object of a class with no state of its own yet: its virtual table and room.
    struct GameObject {
        const void* vtable = nullptr;
        std::uint8_t state[56] = {};
    };

    // Binds the engine's own bodies below: schemasystem.dll's CreateInterface and engine2.dll's
    // game server object (INetworkServerService slot 23 and what it answers).
    static void BindImports(game::GameImportTable& imports);
    static VORELIX_GAME_CALL void* SchemaCreateInterface(const char* name, int* return_code);
    static VORELIX_GAME_CALL void* GetGameServer(void* self);
    static VORELIX_GAME_CALL void* GetGlobals(void* self);
    static VORELIX_GAME_CALL std::int32_t GetTickCount(void* self);
    static VORELIX_GAME_CALL const char* GetMapName(void* self);
    static VORELIX_GAME_CALL float GetTime(void* self);
    // IVEngineServer2 slots 34, 39, 70 and 75.
    static VORELIX_GAME_CALL bool IsSteamActive(void* self);
    static VORELIX_GAME_CALL std::uint16_t GetPlayerUserId(void* self, std::int32_t slot);
    static VORELIX_GAME_CALL const std::uint64_t* GetClientSteamId(void* self, std::int32_t slot);
    static VORELIX_GAME_CALL bool IsClientFullyAuthenticated(void* self, std::int32_t slot);
    // The tokenizer's warning function (tier0's Warning export): the format is the whole line.
    static VORELIX_GAME_CALL void TokenizerWarning(const char* format, ...);
    // IVEngineServer2 slot 88.
    static VORELIX_GAME_CALL void DisconnectClient(void* self, std::int32_t slot,
                                                   std::int32_t reason, const char* text);
    // What the server's players are made of: this engine's entities, Schema and tables (the
    // game side adds its game events).
    server::PlayerWorld MakePlayerWorld();
    // Every game library, mapped with every component's imports bound.
    std::map<std::string, game::MappedImage> MapImages();
    const void* const* VirtualTable(const std::string& module, const std::string& prefix) const;
    void* Global(const std::string& module, const std::string& name) const;
    // The address of an assembled code symbol of `module`.
    void* Symbol(const std::string& module, const std::string& name) const;
    GameObject ObjectOf(const std::string& module, const std::string& class_name) const;

    SimEngineOptions options_;
    // The table's rows by name, for the field reads of every frame (a trace reads each living
    // pawn's origin).
    SchemaLookup schemaLookup_{options_.schema};
    // First: refuses a second engine before anything is built; last to go, after the images.
    SimGameFolder folder_;
    // What the images' imports reach without an object of theirs: serving before the images
    // map and until after they go.
    SimMemory memory_;
    SimConsole console_;
    SimChat chat_{console_};
    SimStringTokens stringTokens_;
    SimKv3 kv3_{folder_.Path()};
    SimNetworkStateRecorder networkState_;
    SimSteamApi steam_;
    // The globals record is opaque to the plug-in; only its presence is read.
    std::uint8_t globals_[64] = {};
    std::vector<game::GameImage> layouts_;
    std::map<std::string, game::MappedImage> images_;
    // The objects whose virtual tables are the images': they go before the images.
    SimSchemaSystem schema_;
    GameObject cvar_;
    GameObject networkServerService_;
    GameObject gameClients_;
    SimSteamGameServer steamGameServer_;  // Steam user data
    SimServerSideClients clients_;
    SimEntitySystem entities_;
    SimEntityTables entityTables_;
    sdk::GameResourceService resourceService_;
    SimNetworkMessages networkMessages_;
    SimClientMessages clientMessages_;  // custom HUD
    // server.dll's side: built last, gone first.
    server::SimGameSide game_;
    std::map<std::string, void*, std::less<>> interfaces_;
    // Kicks.
    server::BoundedRecords<DisconnectRequest> disconnects_;
    game::ImportTarget<SimEngine> imports_{*this, "Another simulated engine is running."};
};

}  // namespace vorelix::sim::engine
