/*
 * Builds the engine half of a simulated game from generated library images and answers the calls
 * those images make into it. Construction generates and maps the images first, then builds objects
 * on the virtual tables, globals and symbols found in them, and last joins the console, chat and
 * game side and fills the table of interfaces by version string. Address lookups combine the
 * generated layouts with the mapped images, so both must be ready before an object is built on
 * them. Calls from the images land in static functions that find the live engine and answer from
 * the game side or the server-side clients.
 */
#include "sim/engine/sim_engine.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "os/executable_memory.h"
#include "sdk/kv3.h"

namespace vorelix::sim::engine {
namespace {

// Both views point at string literals, so a row owns nothing and can sit in a constant table.
struct InterfaceRow {
    std::string_view version;
    std::string_view factory;
};

// FactoryOf scans these rows, and Install and SchemaCreateInterface route by its answer. The
// version strings must match the keys the constructor puts in interfaces_: a key without a row
// here gets an empty factory, and Install then gives it to neither side of the host. A row stays
// when the options remove its interface, so FactoryOf still names a factory while Interface
// returns null.
constexpr InterfaceRow kInterfaces[] = {
    {"VEngineCvar007", "engine"},
    {"Source2EngineToServer001", "engine"},
    {"Source2Server001", "server"},
    {"GameResourceServiceServerV001", "engine"},
    {"SchemaSystem_001", "schemasystem"},
    {"NetworkServerService_001", "engine"},
    {"Source2GameClients001", "server"},
    {"GameEventSystemServerV001", "engine"},
    {"NetworkMessagesVersion001", "engine"},
};

constexpr std::string_view kSchemaDll = "schemasystem.dll";
// Given to both the entity system and the player world, so that the two agree on the limit.
constexpr std::int32_t kMaxPlayers = 64;

// Turns the generator's false-and-error result into an exception, so layouts_ can be filled in the
// constructor's initialiser list; a throw there destroys the members already built.
std::vector<game::GameImage> Layouts(const game::GameImageOptions& options) {
    std::vector<game::GameImage> layouts;
    std::string error;
    if (!game::GameImageGenerator::GenerateAll(options, layouts, error)) {
        throw std::runtime_error(error);
    }
    return layouts;
}

// The static bodies get no engine pointer, so this is how they reach one. The result can be null,
// and they test it before use.
SimEngine* LiveEngine() noexcept {
    return game::ImportTarget<SimEngine>::Current();
}

// User commands: the unaudited module is an image option (its digest alone differs).
SimEngineOptions WithImageOptions(SimEngineOptions options) {
    // Must happen before options_ is stored, because folder_ and layouts_ read options_.images
    // while the initialiser list is still running. It overwrites a value the caller put in images
    // directly.
    options.images.unauditedModule = options.unauditedModule;
    return options;
}

// User commands: the observer movement services' RunCommand slot made to hold the player
// movement services' target, in memory only.
void ShareObserverRunCommand(const void* const* player, const void* const* observer) {
    // Counts pointer-sized entries from the start of the table, so with 8-byte pointers slot 25
    // lies 200 bytes in. The same index reads the player's table and picks the observer's slot, so
    // it has to fit both classes.
    constexpr std::size_t kRunCommandSlot = 25;
    void* slot = const_cast<const void**>(observer) + kRunCommandSlot;
    // The slot is written through a short writable window. A failure here throws out of the
    // engine's constructor before the slot is touched.
    if (!os::ProtectPages(slot, sizeof(void*), os::kReadAccess | os::kWriteAccess)) {
        throw std::runtime_error("The observer RunCommand slot could not be made writable.");
    }
    *static_cast<const void**>(slot) = player[kRunCommandSlot];
    // Asks for read-only access again. Protection works on whole pages, so neighbouring slots
    // share both changes.
    os::ProtectPages(slot, sizeof(void*), os::kReadAccess);
}

}  // namespace

// Members are built in the header's order, whatever order is written here, and the list relies on
// it: layouts_ and images_ come before the VirtualTable, Global and Symbol calls, and the entity,
// token and schema lookup members before game_, which gets callbacks into them. The body runs once
// all members exist. Many callbacks capture this, which holds because the engine can be neither
// copied nor moved.
SimEngine::SimEngine(SimEngineOptions options)
    : options_(WithImageOptions(std::move(options))),
      folder_(options_.images),
      layouts_(Layouts(options_.images)),
      images_(MapImages()),
      schema_(options_.schema,
              SimSchemaSystem::VirtualTables{
                  VirtualTable(std::string(kSchemaDll), "CSchemaSystem"),
                  VirtualTable(std::string(kSchemaDll), "CSchemaSystemTypeScope"),
                  VirtualTable(std::string(kSchemaDll), "CSchemaType"),
              },
              options_.serverTypeScope),
      cvar_(ObjectOf("tier0.dll", "CCvar")),
      networkServerService_(ObjectOf("engine2.dll", "CNetworkServerService")),
      gameClients_(ObjectOf("server.dll", "CSource2GameClients")),
      steamGameServer_(VirtualTable("steam_api64.dll", "CSteamGameServer")),
      clients_(VirtualTable("engine2.dll", "CNetworkGameServer"),
               VirtualTable("engine2.dll", "CServerSideClientBase")),
      entities_(VirtualTable("server.dll", "CGameEntitySystem"),
                VirtualTable("server.dll", "CBaseEntity"), kMaxPlayers),
      entityTables_(
          options_.schema,
          [this](const std::string& prefix) { return VirtualTable("server.dll", prefix); }),
      resourceService_{VirtualTable("engine2.dll", "CGameResourceService")},
      networkMessages_(SimNetworkMessages::VirtualTables{
          VirtualTable("engine2.dll", "CNetworkMessages"),
          VirtualTable("engine2.dll", "CNetworkSerializerPB"),
          VirtualTable("engine2.dll", "CGameEventSystem"),
      }),
      clientMessages_(Symbol("engine2.dll", "CNetworkMessagePreFilter_FilterMessage")),
      game_(
          server::SimGameSide::Objects{
              // The engine calls the game's objects whether or not an interface is removed.
              .server = {Global("server.dll", "g_Source2Server"), &gameClients_,
                         &networkServerService_},
              .gameEvents = {Global("server.dll", "g_GameEventManager"),
                             Global("server.dll", "g_LegacyGameEventListeners"),
                             VirtualTable("server.dll", "CGameEvent"),
                             VirtualTable("server.dll", "CLegacyGameEventListener")},
              .fireOutputInternal = Symbol("server.dll", "CEntityIOOutput_FireOutputInternal"),
              .physicsQueryManager = Global("server.dll", "g_pPhysicsQueryManager"),
              .gameRulesTable = VirtualTable("server.dll", "CGameRulesGameSystem"),
              .manifestTable = VirtualTable("engine2.dll", "CEntityResourceManifest"),
          },
          MakePlayerWorld(),
          server::SimGameSide::EntityNaming{
              [this](std::uint32_t hash) { return stringTokens_.Text(hash); },
              [this](std::uint32_t handle, std::string_view name) {
                  return entities_.SetTargetName(handle, name);
              }}) {
    // resourceService_ was initialised with its virtual table alone; this gives it the entity
    // system.
    SetEntitySystemActive(true);
    if (options_.sharedObserverRunCommand) {
        ShareObserverRunCommand(VirtualTable("server.dll", "CCSPlayer_MovementServices"),
                                VirtualTable("server.dll", "CCSObserver_MovementServices"));
    }
    // The condition is a callback to be asked later: false at tick 0, true from tick 1 on.
    networkMessages_.RegisterTextMsg(options_.textMsg,
                                     [this] { return game_.GameServer().tick > 0; });
    // console_ is built before the images and game_ after them, so the two can only be joined
    // here, once both exist.
    console_.OnServerCommand = [this](std::string_view line) { game_.RunServerCommand(line); };
    console_.OnClientCommand = [this](std::int32_t slot, std::string_view line) {
        game_.RunClientCommand(slot, line);
    };
    // Gives the command buffer its way back into the engine: read a variable, add a variable, add
    // a command, load a KV3 file. console_ and kv3_ outlive game_, so these callbacks have their
    // targets for as long as the game side lives.
    game_.CommandBuffer().SetConsole({
        [this](std::string_view name) { return console_.Data(console_.FindAny(name)); },
        [this](std::string_view name, sdk::ConVarType type, std::string_view text) {
            // Stays zeroed for a string variable, whose text goes to AddConVar as it is.
            sdk::ConVarValue value{};
            if (type != sdk::ConVarType::kString) {
                // A temporary record laid over value, so that the server's text parser can fill
                // it; the user slot count of 1 matches the single value behind it. Text the parser
                // rejects returns false before AddConVar, so no variable is added.
                sdk::ConVarData parsed;
                parsed.type = type;
                parsed.userSlotCount = 1;
                parsed.values = &value;
                if (!server::SimSetConVarText(parsed, text)) {
                    return false;
                }
            }
            return console_.AddConVar(name, type, value, text) != sdk::kConVarNone;
        },
        [this](std::string_view name, std::function<void(std::string_view line)> run) {
            // The console calls a command with a context and a tokenised command, while the buffer
            // wants only the line, so this wrapper passes on the command string alone. It takes
            // ownership of run.
            return console_.AddConCommand(name, 0,
                                          [run = std::move(run)](const sdk::CommandContext&,
                                                                 const sdk::CCommand& command) {
                                              run(command.GetCommandString());
                                          }) != sdk::kConCommandNone;
        },
        [this](const std::string& path, std::string& loader) {
            // The loader's name is filled in whatever the result is.
            const SimKv3Load load = LoadKv3(path);
            loader = SimKv3LoaderName(load.loader);
            return load.result;
        },
    });
    // The game announces every chat line as "player_chat" after the say has run.
    chat_.OnChat = [this](const ChatLine& line) {
        // Values travel as text, and userid carries the slot: a team line from slot 3 gives userid
        // "3" and teamonly "1".
        game_.GameEvents().Fire("player_chat", {{"userid", std::to_string(line.slot)},
                                                {"teamonly", line.teamOnly ? "1" : "0"},
                                                {"text", line.text}});
    };
    // Holds two kinds of borrowed pointer: objects that are members here, such as cvar_, and
    // objects inside the mapped images, such as g_EngineServer. The map owns neither, and both are
    // good only while the engine lives.
    interfaces_ = {
        {"VEngineCvar007", &cvar_},
        {"Source2EngineToServer001", Global("engine2.dll", "g_EngineServer")},
        {"Source2Server001", Global("server.dll", "g_Source2Server")},
        {"GameResourceServiceServerV001", &resourceService_},
        {"SchemaSystem_001", schema_.Interface()},
        {"NetworkServerService_001", &networkServerService_},
        {"Source2GameClients001", &gameClients_},
        {"GameEventSystemServerV001", networkMessages_.GameEventSystem()},
        {"NetworkMessagesVersion001", networkMessages_.Interface()},
    };
    // Erasing hides an interface from Interface, Install and SchemaCreateInterface but destroys no
    // object. A name that is not in the map changes nothing.
    for (const std::string& removed : options_.removedInterfaces) {
        interfaces_.erase(removed);
    }
}

// Every member goes in the reverse of its order; nothing needs a hand.
SimEngine::~SimEngine() = default;

// Called from the initialiser list before game_ exists, so the callbacks may use only members
// built earlier: entities_, schemaLookup_ and entityTables_. They look things up at each call and
// keep no rows.
server::PlayerWorld SimEngine::MakePlayerWorld() {
    server::PlayerWorld world;
    world.createEntity = [this](std::string_view designer_name, std::size_t size,
                                std::uint32_t first_index, const void* const* vtable) {
        return entities_.Create(designer_name, size, {}, first_index, vtable);
    };
    world.removeEntity = [this](std::uint32_t handle) { return entities_.Remove(handle); };
    world.findEntity = [this](std::uint32_t handle) { return entities_.Find(handle); };
    world.classSize = [this](std::string_view class_name) {
        // Size 0 is the answer for a class the Schema table lacks.
        const SchemaClassRow* row = schemaLookup_.FindClass(class_name);
        return row != nullptr ? row->size : 0;
    };
    world.field = [this](std::string_view class_name, std::string_view field_name,
                         std::int32_t& offset, std::int32_t& size) {
        // On false, offset and size keep the caller's old values.
        const SchemaFieldRow* row = schemaLookup_.FindField(class_name, field_name);
        if (row == nullptr) {
            return false;
        }
        offset = row->offset;
        size = row->size;
        return true;
    };
    world.table = [this](std::string_view class_name) { return EntityTable(class_name); };
    world.maxPlayers = kMaxPlayers;
    return world;
}

// The bound functions are static, so they can be bound while the engine is still being built; they
// look up the live engine only when called.
void SimEngine::BindImports(game::GameImportTable& imports) {
    imports.Bind(kSchemaDll, "CreateInterface", &SchemaCreateInterface);
    imports.Bind("engine2.dll", "CNetworkServerService_GetGameServer", &GetGameServer);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetGlobals", &GetGlobals);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetTickCount", &GetTickCount);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetMapName", &GetMapName);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetTime", &GetTime);
    imports.Bind("engine2.dll", "CEngineServer_IsSteamActive", &IsSteamActive);
    imports.Bind("engine2.dll", "CEngineServer_GetPlayerUserId", &GetPlayerUserId);
    imports.Bind("engine2.dll", "CEngineServer_GetClientSteamId", &GetClientSteamId);
    imports.Bind("engine2.dll", "CEngineServer_IsClientFullyAuthenticated",
                 &IsClientFullyAuthenticated);
    imports.Bind("engine2.dll", "CEngineServer_DisconnectClient", &DisconnectClient);
    imports.Bind("tier0.dll", sdk::kTier0WarningExport, &TokenizerWarning);
}

// Gathers the bindings in one table before the first image is mapped, because Map takes the
// finished table. The first module that fails throws, and the images mapped so far are released
// with the local map.
std::map<std::string, game::MappedImage> SimEngine::MapImages() {
    game::GameImportTable imports;
    SimGameFolder::BindImports(imports);
    SimMemory::BindImports(imports);
    SimConsole::BindImports(imports);
    SimStringTokens::BindImports(imports);
    SimKv3::BindImports(imports);
    // Bound through an object, unlike the others, so networkState_ must already be built; its
    // place before images_ in the header ensures that.
    networkState_.Bind(imports);
    BindImports(imports);
    SimServerSideClients::BindImports(imports);
    SimSteamApi::BindImports(imports);
    SimSteamGameServer::BindImports(imports);
    SimSchemaSystem::BindImports(imports);
    SimNetworkMessages::BindImports(imports);
    SimClientMessages::BindImports(imports);  // custom HUD
    server::SimGameSide::BindImports(imports);
    std::map<std::string, game::MappedImage> images;
    std::string error;
    for (const game::GameModule& module : game::GameModules()) {
        auto image = game::MappedImage::Map(folder_.Path() / module.relativePath, imports, error);
        if (!image) {
            throw std::runtime_error(error);
        }
        // The key is the plain module name, such as "server.dll", and not the relative path; Image
        // looks modules up by it.
        images.emplace(std::string(module.name), std::move(*image));
    }
    return images;
}

// Changes only the pointer. The entities stay as they are, so switching back on shows the same
// system again.
void SimEngine::SetEntitySystemActive(bool active) noexcept {
    resourceService_.entitySystem = active ? entities_.Game() : nullptr;
}

// The checks all come before the dispatch, and their order decides which sentence the caller gets:
// a bad slot is reported before a bad line. The test for an empty line must precede the lookup,
// which reads Arg(0).
bool SimEngine::RunCommand(std::int32_t slot, std::string_view line, std::string& error) {
    // The server console has no client behind it, so its slot skips this check.
    if (slot != sdk::kConsoleCommandSlot && game_.Server().Client(slot) == nullptr) {
        error = "No client is in slot " + std::to_string(slot) + ".";
        return false;
    }
    sdk::CCommand command;
    // The view may lack a terminating null, so it is copied into a temporary string that lives
    // until the call returns.
    if (!command.Tokenize(std::string(line).c_str(), &console_.BreakSet(), &TokenizerWarning)) {
        error = "The command line overflows the console's buffer.";
        return false;
    }
    if (command.ArgC() == 0) {
        error = "The command line is empty.";
        return false;
    }
    const sdk::ConCommandRef ref = console_.FindConCommand(command.Arg(0));
    if (ref == sdk::kConCommandNone) {
        error = std::string("Unknown command: ") + command.Arg(0);
        return false;
    }
    // The slot travels in the context, so a command's handler can tell a client from the server
    // console.
    const sdk::CommandContext context{0, slot};
    // Goes through the virtual table of cvar_ and not straight to console_, so a hook on that slot
    // sees the command.
    sdk::CallVirtual<void, sdk::ConCommandRef, const sdk::CommandContext&, const sdk::CCommand&>(
        &cvar_, sdk::cvar_slot::kDispatchConCommand, ref, context, command);
    return true;
}

void SimEngine::TokenizerWarning(const char* format, ...) {
    SimEngine* engine = LiveEngine();
    if (engine != nullptr && format != nullptr) {
        engine->console_.Print(format);
    }
}

// The request is recorded before the client is dropped, so it is kept even when the disconnect
// fails. It holds its own copy of the text, with null stored as an empty string.
void SimEngine::DisconnectClient(void*, std::int32_t slot, std::int32_t reason, const char* text) {
    SimEngine* engine = LiveEngine();
    if (engine == nullptr) {
        return;
    }
    // Nothing unwinds into game code.
    try {
        engine->disconnects_.Push({slot, reason, text != nullptr ? text : ""});
        // The call returns nothing, so there is nowhere to report the error text.
        std::string ignored;
        engine->game_.Server().Disconnect(slot, reason, ignored);
    } catch (...) {
    }
}

// The refresh happens at the moment of asking, so callers should ask again and not rely on a
// reference kept from earlier.
SimServerSideClients& SimEngine::ServerSideClients() {
    clients_.Observe(game_.Server());
    return clients_;
}

// Other slots keep the state of their last refresh, so only answers about this slot are current.
SimServerSideClients& SimEngine::ServerSideClientOf(std::int32_t slot) {
    clients_.ObserveSlot(game_.Server(), slot);
    return clients_;
}

// No value means there was no Steam id to deliver for; 0 means the response was delivered but
// reached no callback.
std::optional<std::size_t> SimEngine::DeliverAuthTicketResponse(std::int32_t slot,
                                                                std::int32_t code) {
    const std::uint64_t* steamId = ServerSideClients().SteamId(slot);
    if (steamId == nullptr) {
        return std::nullopt;
    }
    // The id is passed by value, so the second refresh in the called function cannot change it
    // underneath.
    return DeliverAuthTicketResponseFor(*steamId, code);
}

// The state is set before the callbacks run, so a callback that asks IsClientFullyAuthenticated
// already gets the new answer. Code 0 sets it to true; another code, such as 2, sets it to false.
std::size_t SimEngine::DeliverAuthTicketResponseFor(std::uint64_t steam_id, std::int32_t code) {
    ServerSideClients().SetAuthenticated(steam_id, code == 0);
    return steam_.DeliverAuthTicketResponse(steam_id, code);
}

// The map compares with std::less<>, so the view is looked up without building a string.
void* SimEngine::Interface(std::string_view version) const {
    auto it = interfaces_.find(version);
    return it != interfaces_.end() ? it->second : nullptr;
}

std::string_view SimEngine::FactoryOf(std::string_view version) {
    for (const InterfaceRow& row : kInterfaces) {
        if (row.version == version) {
            return row.factory;
        }
    }
    return {};
}

// Throws std::out_of_range for a module that was not mapped. The reference lasts as long as the
// engine, as images_ is not changed after construction.
const game::MappedImage& SimEngine::Image(const std::string& module) const {
    return images_.at(module);
}

SimKv3Load SimEngine::LoadKv3(const std::string& path) const {
    return kv3_.Load(Image("tier0.dll").Export(sdk::kLoadKV3FromFileExport), path);
}

// The module's layout gives the table's position by class name, and the mapped image turns it into
// a pointer, which is good only while the image stays mapped. An unknown module reaches the throw
// at the end, with its name as the message.
const void* const* SimEngine::VirtualTable(const std::string& module,
                                           const std::string& prefix) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return static_cast<const void* const*>(Image(module).At(layout.vtables.at(prefix)));
        }
    }
    throw std::out_of_range(module);
}

// Returns the address of the global inside the image and reads nothing from it, so a caller that
// wants the value must dereference it.
void* SimEngine::Global(const std::string& module, const std::string& name) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return Image(module).At(layout.globals.at(name));
        }
    }
    throw std::out_of_range(module);
}

// The address comes back untyped, so the caller must know the function's signature.
void* SimEngine::Symbol(const std::string& module, const std::string& name) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return Image(module).At(layout.symbols.at(name));
        }
    }
    throw std::out_of_range(module);
}

// The table pointer is the first member of GameObject, where a virtual call looks for it; the
// remaining state is zeroed.
SimEngine::GameObject SimEngine::ObjectOf(const std::string& module,
                                          const std::string& class_name) const {
    return GameObject{VirtualTable(module, class_name)};
}

// The bodies below carry no context of their own: they serve the live engine.

void* SimEngine::SchemaCreateInterface(const char* name, int* return_code) {
    const SimEngine* engine = LiveEngine();
    void* instance = nullptr;
    // Only versions of the schemasystem factory are answered: "VEngineCvar007" gives null here
    // although the engine may hold it. A removed "SchemaSystem_001" passes this test but gets null
    // from Interface.
    if (engine != nullptr && name != nullptr && FactoryOf(name) == "schemasystem") {
        instance = engine->Interface(name);
    }
    // The code follows the instance, 0 for one found and 1 for null, and the caller may pass no
    // place for it.
    if (return_code != nullptr) {
        *return_code = instance != nullptr ? 0 : 1;
    }
    return instance;
}

// Null unless the server is running. The clients are refreshed before the object is handed out, so
// what is read through it matches the server at this call.
void* SimEngine::GetGameServer(void*) {
    SimEngine* engine = LiveEngine();
    if (engine == nullptr || !engine->game_.GameServer().running) {
        return nullptr;
    }
    return engine->ServerSideClients().GameServer();
}

// Depends on an active map, where GetGameServer depends on a running server, so callers must test
// the two results separately.
void* SimEngine::GetGlobals(void*) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr && engine->game_.GameServer().mapActive ? engine->globals_ : nullptr;
}

std::int32_t SimEngine::GetTickCount(void*) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr ? engine->game_.GameServer().tick : 0;
}

// Points into the game server's own string, so a caller that needs the name after a map change
// must copy it.
const char* SimEngine::GetMapName(void*) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr && engine->game_.GameServer().mapActive
               ? engine->game_.GameServer().mapName.c_str()
               : nullptr;
}

float SimEngine::GetTime(void*) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr ? engine->game_.GameServer().time : 0.0F;
}

}  // namespace vorelix::sim::engine

namespace vorelix::sim::engine {

bool SimEngine::IsSteamActive(void*) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr && engine->game_.Server().SteamActivated();
}

// A missing engine and an empty slot give the same kNoUserId, so callers must compare with it
// before using the result.
std::uint16_t SimEngine::GetPlayerUserId(void*, std::int32_t slot) {
    SimEngine* engine = LiveEngine();
    const server::SimClient* client =
        engine != nullptr ? engine->game_.Server().Client(slot) : nullptr;
    return client != nullptr ? client->userId : server::SimServer::kNoUserId;
}

// The slot is refreshed before it is read, so the answer takes account of a client that has just
// joined or left.
const std::uint64_t* SimEngine::GetClientSteamId(void*, std::int32_t slot) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr ? engine->ServerSideClientOf(slot).SteamId(slot) : nullptr;
}

// Reads the state that DeliverAuthTicketResponseFor sets; without a live engine the answer is
// false.
bool SimEngine::IsClientFullyAuthenticated(void*, std::int32_t slot) {
    SimEngine* engine = LiveEngine();
    return engine != nullptr && engine->ServerSideClientOf(slot).Authenticated(slot);
}

}  // namespace vorelix::sim::engine
