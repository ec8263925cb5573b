#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "os/executable_memory.h"
#include "sdk/kv3.h"

namespace vorelix::sim::engine {
namespace {

struct InterfaceRow {
    std::string_view version;
    std::string_view factory;
};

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
constexpr std::int32_t kMaxPlayers = 64;

std::vector<game::GameImage> Layouts(const game::GameImageOptions& options) {
    std::vector<game::GameImage> layouts;
    std::string error;
    if (!game::GameImageGenerator::GenerateAll(options, layouts, error)) {
        throw std::runtime_error(error);
    }
    return layouts;
}

SimEngine* Live() noexcept {
    return game::ImportTarget<SimEngine>::Current();
}

// User commands: the unaudited module is an image option (its digest alone differs).
SimEngineOptions WithImageOptions(SimEngineOptions options) {
    options.images.unauditedModule = options.unauditedModule;
    return options;
}

// User commands: the observer movement services' RunCommand slot made to hold the player
// movement services' target, in memory only.
void ShareObserverRunCommand(const void* const* player, const void* const* observer) {
    constexpr std::size_t kRunCommandSlot = 25;
    void* slot = const_cast<const void**>(observer) + kRunCommandSlot;
    if (!os::ProtectPages(slot, sizeof(void*), os::kReadAccess | os::kWriteAccess)) {
        throw std::runtime_error("The observer RunCommand slot could not be made writable.");
    }
    *static_cast<const void**>(slot) = player[kRunCommandSlot];
    os::ProtectPages(slot, sizeof(void*), os::kReadAccess);
}

}  // namespace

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
      gameEvents_(server::SimGameEvents::Objects{
          Global("server.dll", "g_GameEventManager"),
          Global("server.dll", "g_LegacyGameEventListeners"),
          VirtualTable("server.dll", "CGameEvent"),
          VirtualTable("server.dll", "CLegacyGameEventListener"),
      }),
      entityOutputs_(Symbol("server.dll", "CEntityIOOutput_FireOutputInternal")),
      clientMessages_(Symbol("engine2.dll", "CNetworkMessagePreFilter_FilterMessage")),
      entityActions_(MakePlayerWorld()),
      traces_(Global("server.dll", "g_pPhysicsQueryManager")),
      resourceManifest_(VirtualTable("server.dll", "CGameRulesGameSystem"),
                        VirtualTable("engine2.dll", "CEntityResourceManifest")),
      // The engine calls the game's objects whether or not an interface is removed.
      server_(server::SimServer::Objects{Global("server.dll", "g_Source2Server"), &gameClients_,
                                         &networkServerService_},
              gameServer_, MakePlayerWorld()),
      entityLifecycle_(
          MakePlayerWorld(), [this](std::uint32_t hash) { return stringTokens_.Text(hash); },
          [this](std::uint32_t handle, std::string_view name) {
              return entities_.SetTargetName(handle, name);
          }),
      mapEntities_(MakePlayerWorld(), entityLifecycle_) {
    SetEntitySystemActive(true);
    // Traces: the game sets its physics manager when a map first starts. The map's own
    // entities come with it, before level init.
    server_.SetStartupObserver([this] {
        traces_.StartPhysics();
        mapEntities_.Start(gameServer_.mapName);
    });
    if (options_.sharedObserverRunCommand) {
        ShareObserverRunCommand(VirtualTable("server.dll", "CCSPlayer_MovementServices"),
                                VirtualTable("server.dll", "CCSObserver_MovementServices"));
    }
    server_.SetManifestBuild([this] { resourceManifest_.Build(); });
    networkMessages_.RegisterTextMsg(options_.textMsg, [this] { return gameServer_.tick > 0; });
    gameEvents_.SetControllerOf([this](std::int32_t slot) {
        return entities_.Find(server_.Players().Entities(slot).controller);
    });
    // The game announces every chat line as "player_chat" after the say has run.
    console_.OnServerCommand = [this](std::string_view line) { RunServerCommand(line); };
    chat_.OnChat = [this](const ChatLine& line) {
        gameEvents_.Fire("player_chat", {{"userid", std::to_string(line.slot)},
                                         {"teamonly", line.teamOnly ? "1" : "0"},
                                         {"text", line.text}});
    };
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
    for (const std::string& removed : options_.removedInterfaces) {
        interfaces_.erase(removed);
    }
}

// Every member goes in the reverse of its order; nothing needs a hand.
SimEngine::~SimEngine() = default;

server::PlayerWorld SimEngine::MakePlayerWorld() {
    server::PlayerWorld world;
    world.createEntity = [this](std::string_view designer_name, std::size_t size,
                                std::uint32_t first_index, const void* const* vtable) {
        return entities_.Create(designer_name, size, {}, first_index, vtable);
    };
    world.removeEntity = [this](std::uint32_t handle) { return entities_.Remove(handle); };
    world.findEntity = [this](std::uint32_t handle) { return entities_.Find(handle); };
    world.classSize = [this](std::string_view class_name) {
        const SchemaClassRow* row = options_.schema.FindClass(class_name);
        return row != nullptr ? row->size : 0;
    };
    world.field = [this](std::string_view class_name, std::string_view field_name,
                         std::int32_t& offset, std::int32_t& size) {
        const SchemaFieldRow* row = options_.schema.FindField(class_name, field_name);
        if (row == nullptr) {
            return false;
        }
        offset = row->offset;
        size = row->size;
        return true;
    };
    world.table = [this](std::string_view class_name) { return EntityTable(class_name); };
    world.fireEvent = [this](std::string_view name, const server::GameEventValues& values) {
        gameEvents_.Fire(name, values);
    };
    world.maxPlayers = kMaxPlayers;
    return world;
}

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

std::map<std::string, game::MappedImage> SimEngine::MapImages() {
    game::GameImportTable imports;
    SimGameFolder::BindImports(imports);
    SimMemory::BindImports(imports);
    SimConsole::BindImports(imports);
    SimStringTokens::BindImports(imports);
    SimKv3::BindImports(imports);
    networkState_.Bind(imports);
    BindImports(imports);
    SimServerSideClients::BindImports(imports);
    SimSteamApi::BindImports(imports);
    SimSteamGameServer::BindImports(imports);
    SimSchemaSystem::BindImports(imports);
    SimNetworkMessages::BindImports(imports);
    server::SimServer::BindImports(imports);
    server::SimGameEvents::BindImports(imports);
    server::SimEntityLifecycle::BindImports(imports);
    server::SimEntityOutputs::BindImports(imports);
    SimClientMessages::BindImports(imports);      // custom HUD
    server::SimHudLayouts::BindImports(imports);  // custom HUD
    server::SimEntityActions::BindImports(imports);
    server::SimTraces::BindImports(imports);
    server::SimResourceManifest::BindImports(imports);
    std::map<std::string, game::MappedImage> images;
    std::string error;
    for (const game::GameModule& module : game::GameModules()) {
        auto image = game::MappedImage::Map(folder_.Path() / module.relativePath, imports, error);
        if (!image) {
            throw std::runtime_error(error);
        }
        images.emplace(std::string(module.name), std::move(*image));
    }
    return images;
}

void SimEngine::SetEntitySystemActive(bool active) noexcept {
    resourceService_.entitySystem = active ? entities_.Game() : nullptr;
}

bool SimEngine::RunCommand(std::int32_t slot, std::string_view line, std::string& error) {
    if (slot != sdk::kConsoleCommandSlot && server_.Client(slot) == nullptr) {
        error = "No client is in slot " + std::to_string(slot) + ".";
        return false;
    }
    sdk::CCommand command;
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
    const sdk::CommandContext context{0, slot};
    sdk::CallVirtual<void, sdk::ConCommandRef, const sdk::CommandContext&, const sdk::CCommand&>(
        &cvar_, sdk::cvar_slot::kDispatchConCommand, ref, context, command);
    return true;
}

void SimEngine::TokenizerWarning(const char* format, ...) {
    SimEngine* engine = Live();
    if (engine != nullptr && format != nullptr) {
        engine->console_.Print(format);
    }
}

void SimEngine::RunServerCommand(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    static constexpr std::string_view kChangeLevel = "changelevel ";
    if (line.starts_with(kChangeLevel)) {
        std::string_view map = line.substr(kChangeLevel.size());
        map.remove_prefix(std::min(map.find_first_not_of(' '), map.size()));
        map = map.substr(0, map.find(' '));
        if (!map.empty()) {
            server_.ChangeLevel(map);
        }
    } else if (line == "bot_join_team T") {
        botJoinTeam_ = static_cast<std::int32_t>(server::PlayerTeamNumber::kTerrorist);
    } else if (line == "bot_join_team CT") {
        botJoinTeam_ = static_cast<std::int32_t>(server::PlayerTeamNumber::kCounterTerrorist);
    } else if (line == "bot_add") {
        AddBot(botJoinTeam_);
    } else if (line == "bot_add_ct") {
        AddBot(static_cast<std::int32_t>(server::PlayerTeamNumber::kCounterTerrorist));
    }
}

void SimEngine::AddBot(std::int32_t team) {
    std::int32_t slot = -1;
    std::string error;
    if (server_.Connect("Bot" + std::to_string(++botsAdded_), true, &slot, error) && team != 0 &&
        server_.SetTeam(slot, team, error)) {
        server_.Spawn(slot, error);
    }
}

void SimEngine::DisconnectClient(void*, std::int32_t slot, std::int32_t reason, const char* text) {
    SimEngine* engine = Live();
    if (engine == nullptr) {
        return;
    }
    // Nothing unwinds into game code.
    try {
        engine->disconnects_.push_back({slot, reason, text != nullptr ? text : ""});
        std::string ignored;
        engine->server_.Disconnect(slot, reason, ignored);
    } catch (...) {
    }
}

SimServerSideClients& SimEngine::ServerSideClients() {
    clients_.Observe(server_);
    return clients_;
}

std::optional<std::size_t> SimEngine::DeliverAuthTicketResponse(std::int32_t slot,
                                                                std::int32_t code) {
    const std::uint64_t* steamId = ServerSideClients().SteamId(slot);
    if (steamId == nullptr) {
        return std::nullopt;
    }
    return DeliverAuthTicketResponseFor(*steamId, code);
}

std::size_t SimEngine::DeliverAuthTicketResponseFor(std::uint64_t steam_id, std::int32_t code) {
    ServerSideClients().SetAuthenticated(steam_id, code == 0);
    return steam_.DeliverAuthTicketResponse(steam_id, code);
}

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

const game::MappedImage& SimEngine::Image(const std::string& module) const {
    return images_.at(module);
}

SimKv3Load SimEngine::LoadKv3(const std::string& path) const {
    return kv3_.Load(Image("tier0.dll").Export(sdk::kLoadKV3FromFileExport), path);
}

const void* const* SimEngine::VirtualTable(const std::string& module,
                                           const std::string& prefix) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return static_cast<const void* const*>(Image(module).At(layout.vtables.at(prefix)));
        }
    }
    throw std::out_of_range(module);
}

void* SimEngine::Global(const std::string& module, const std::string& name) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return Image(module).At(layout.globals.at(name));
        }
    }
    throw std::out_of_range(module);
}

void* SimEngine::Symbol(const std::string& module, const std::string& name) const {
    for (const game::GameImage& layout : layouts_) {
        if (layout.name == module) {
            return Image(module).At(layout.symbols.at(name));
        }
    }
    throw std::out_of_range(module);
}

SimEngine::GameObject SimEngine::ObjectOf(const std::string& module,
                                          const std::string& class_name) const {
    return GameObject{VirtualTable(module, class_name)};
}

// The bodies below carry no context of their own: they serve the live engine.

void* SimEngine::SchemaCreateInterface(const char* name, int* return_code) {
    const SimEngine* engine = Live();
    void* instance = nullptr;
    if (engine != nullptr && name != nullptr && FactoryOf(name) == "schemasystem") {
        instance = engine->Interface(name);
    }
    if (return_code != nullptr) {
        *return_code = instance != nullptr ? 0 : 1;
    }
    return instance;
}

void* SimEngine::GetGameServer(void*) {
    SimEngine* engine = Live();
    if (engine == nullptr || !engine->gameServer_.running) {
        return nullptr;
    }
    return engine->ServerSideClients().GameServer();
}

void* SimEngine::GetGlobals(void*) {
    SimEngine* engine = Live();
    return engine != nullptr && engine->gameServer_.mapActive ? engine->globals_ : nullptr;
}

std::int32_t SimEngine::GetTickCount(void*) {
    SimEngine* engine = Live();
    return engine != nullptr ? engine->gameServer_.tick : 0;
}

const char* SimEngine::GetMapName(void*) {
    SimEngine* engine = Live();
    return engine != nullptr && engine->gameServer_.mapActive ? engine->gameServer_.mapName.c_str()
                                                              : nullptr;
}

float SimEngine::GetTime(void*) {
    SimEngine* engine = Live();
    return engine != nullptr ? engine->gameServer_.time : 0.0F;
}

}  // namespace vorelix::sim::engine

namespace vorelix::sim::engine {

bool SimEngine::IsSteamActive(void*) {
    SimEngine* engine = Live();
    return engine != nullptr && engine->server_.SteamActivated();
}

std::uint16_t SimEngine::GetPlayerUserId(void*, std::int32_t slot) {
    SimEngine* engine = Live();
    const server::SimClient* client = engine != nullptr ? engine->server_.Client(slot) : nullptr;
    return client != nullptr ? client->userId : server::SimServer::kNoUserId;
}

const std::uint64_t* SimEngine::GetClientSteamId(void*, std::int32_t slot) {
    SimEngine* engine = Live();
    return engine != nullptr ? engine->ServerSideClients().SteamId(slot) : nullptr;
}

bool SimEngine::IsClientFullyAuthenticated(void*, std::int32_t slot) {
    SimEngine* engine = Live();
    return engine != nullptr && engine->ServerSideClients().Authenticated(slot);
}

}  // namespace vorelix::sim::engine
