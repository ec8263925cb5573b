#include "sim/engine/sim_engine.h"

#include <unistd.h>

#include <new>
#include <stdexcept>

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

}  // namespace

SimEngine::SimEngine(SimEngineOptions options) : options_(std::move(options)) {
    if (current_ != nullptr) {
        throw std::runtime_error("Another simulated engine is running.");
    }
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              (std::string(game::kGameFolderPrefix) + std::to_string(::getpid()) + "-" +
               std::to_string(++counter));
    folderText_ = folder_.string();
    std::string error;
    const game::GameImageOptions imageOptions;
    if (!game::GameImageGenerator::WriteGameFolder(folder_, imageOptions, error) ||
        !game::GameImageGenerator::GenerateAll(imageOptions, layouts_, error)) {
        throw std::runtime_error(error);
    }
    game::GameImportTable imports;
    imports.Bind("tier0.dll", "Plat_GetGameDirectory", &GameDirectory);
    imports.Bind(kSchemaDll, "CreateInterface", &SchemaCreateInterface);
    imports.Bind("tier0.dll", "CCvar_FindConVar", &FindConVar);
    imports.Bind("tier0.dll", "CCvar_GetConVarData", &GetConVarData);
    imports.Bind("tier0.dll", "CCvar_FindConCommand", &FindConCommand);
    imports.Bind("engine2.dll", "CEngineServer_ServerCommand", &ServerCommand);
    imports.Bind("engine2.dll", "CNetworkServerService_GetGameServer", &GetGameServer);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetGlobals", &GetGlobals);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetTickCount", &GetTickCount);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetMapName", &GetMapName);
    imports.Bind("engine2.dll", "CNetworkGameServer_GetTime", &GetTime);
    imports.Bind("tier0.dll", "MemAlloc_Alloc", &MemAllocAlloc);
    imports.Bind("tier0.dll", "MemAlloc_Free", &MemAllocFree);
    imports.Bind(kSchemaDll, "CSchemaSystem_GlobalTypeScope", &SimSchemaSystem::GlobalTypeScope);
    imports.Bind(kSchemaDll, "CSchemaSystem_FindTypeScopeForModule",
                 &SimSchemaSystem::FindTypeScopeForModule);
    imports.Bind(kSchemaDll, "CSchemaSystemTypeScope_FindDeclaredClass",
                 &SimSchemaSystem::FindDeclaredClass);
    imports.Bind(kSchemaDll, "CSchemaType_GetSizeAndAlignment",
                 &SimSchemaSystem::GetSizeAndAlignment);
    imports.Bind("engine2.dll", "CNetworkMessages_DeallocateMessage",
                 &SimNetworkMessages::DeallocateMessage);
    imports.Bind("engine2.dll", "CNetworkMessages_FindNetworkMessageById",
                 &SimNetworkMessages::FindNetworkMessageById);
    imports.Bind("engine2.dll", "CNetworkSerializerPB_GetNetMessageInfo",
                 &SimNetworkMessages::GetNetMessageInfo);
    imports.Bind("engine2.dll", "CNetworkSerializerPB_AllocateMessage",
                 &SimNetworkMessages::AllocateMessage);
    imports.Bind("engine2.dll", "CGameEventSystem_PostEventAbstract",
                 &SimNetworkMessages::PostEventAbstract);
    networkState_ = std::make_unique<SimNetworkStateRecorder>();
    networkState_->Bind(imports);
    server::SimServer::BindImports(imports);
    for (const game::GameModule& module : game::GameModules()) {
        auto image = game::MappedImage::Map(folder_ / module.relativePath, imports, error);
        if (!image) {
            images_.clear();
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            throw std::runtime_error(error);
        }
        images_.emplace(std::string(module.name), std::move(*image));
    }
    current_ = this;

    const std::string schemaDll(kSchemaDll);
    schema_ =
        std::make_unique<SimSchemaSystem>(options_.schema,
                                          SimSchemaSystem::VirtualTables{
                                              VirtualTable(schemaDll, "CSchemaSystem"),
                                              VirtualTable(schemaDll, "CSchemaSystemTypeScope"),
                                              VirtualTable(schemaDll, "CSchemaType"),
                                          },
                                          options_.serverTypeScope);
    AddObject("VEngineCvar007", "tier0.dll", "CCvar");
    gameServerObject_ = std::make_unique<GameObject>();
    gameServerObject_->vtable = VirtualTable("engine2.dll", "CNetworkGameServer");
    interfaces_.emplace("Source2EngineToServer001", Global("engine2.dll", "g_EngineServer"));
    interfaces_.emplace("Source2Server001", Global("server.dll", "g_Source2Server"));
    entities_ =
        std::make_unique<SimEntitySystem>(VirtualTable("server.dll", "CGameEntitySystem"),
                                          VirtualTable("server.dll", "CBaseEntity"), kMaxPlayers);
    entityTables_ = std::make_unique<SimEntityTables>(
        options_.schema,
        [this](const std::string& prefix) { return VirtualTable("server.dll", prefix); });
    resourceService_ = std::make_unique<sdk::GameResourceService>();
    resourceService_->vtable = VirtualTable("engine2.dll", "CGameResourceService");
    SetEntitySystemActive(true);
    interfaces_.emplace("GameResourceServiceServerV001", resourceService_.get());
    interfaces_.emplace("SchemaSystem_001", schema_->Interface());
    AddObject("NetworkServerService_001", "engine2.dll", "CNetworkServerService");
    AddObject("Source2GameClients001", "server.dll", "CSource2GameClients");
    networkMessages_ = std::make_unique<SimNetworkMessages>(SimNetworkMessages::VirtualTables{
        VirtualTable("engine2.dll", "CNetworkMessages"),
        VirtualTable("engine2.dll", "CNetworkSerializerPB"),
        VirtualTable("engine2.dll", "CGameEventSystem"),
    });
    interfaces_.emplace("GameEventSystemServerV001", networkMessages_->GameEventSystem());
    interfaces_.emplace("NetworkMessagesVersion001", networkMessages_->Interface());
    // Before any interface is removed: the engine still calls the game's objects.
    server_ = std::make_unique<server::SimServer>(
        server::SimServer::Objects{Interface("Source2Server001"),
                                   Interface("Source2GameClients001"),
                                   Interface("NetworkServerService_001")},
        gameServer_);
    for (const std::string& removed : options_.removedInterfaces) {
        interfaces_.erase(removed);
    }
}

SimEngine::~SimEngine() {
    current_ = nullptr;
    server_.reset();
    networkMessages_.reset();
    gameServerObject_.reset();
    resourceService_.reset();
    entities_.reset();
    objects_.clear();
    schema_.reset();
    images_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SimEngine::SetEntitySystemActive(bool active) noexcept {
    resourceService_->entitySystem = active ? entities_->Game() : nullptr;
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

void SimEngine::AddObject(std::string_view version, const std::string& module,
                          const std::string& className) {
    auto object = std::make_unique<GameObject>();
    object->vtable = VirtualTable(module, className);
    interfaces_.emplace(std::string(version), object.get());
    objects_.push_back(std::move(object));
}

const char* SimEngine::GameDirectory() {
    return current_ != nullptr ? current_->folderText_.c_str() : "";
}

void* SimEngine::SchemaCreateInterface(const char* name, int* return_code) {
    void* instance = nullptr;
    if (current_ != nullptr && name != nullptr && FactoryOf(name) == "schemasystem") {
        instance = current_->Interface(name);
    }
    if (return_code != nullptr) {
        *return_code = instance != nullptr ? 0 : 1;
    }
    return instance;
}

// The slot bodies below carry no context of their own: they serve the one running engine.

sdk::ConVarRef SimEngine::FindConVar(void*, const char* name, bool) {
    return current_ != nullptr && name != nullptr ? current_->console_.Find(name)
                                                  : sdk::kConVarNone;
}

sdk::ConVarData* SimEngine::GetConVarData(void*, sdk::ConVarRef ref) {
    return current_ != nullptr ? current_->console_.Data(ref) : nullptr;
}

sdk::ConCommandRef SimEngine::FindConCommand(void*, const char* name) {
    return current_ != nullptr && name != nullptr ? current_->console_.FindConCommand(name)
                                                  : sdk::kConCommandNone;
}

void SimEngine::ServerCommand(void*, const char* command) {
    if (current_ != nullptr && command != nullptr) {
        current_->console_.RecordCommand(command);
    }
}

void* SimEngine::GetGameServer(void*) {
    return current_ != nullptr && current_->gameServer_.running ? current_->gameServerObject_.get()
                                                                : nullptr;
}

void* SimEngine::GetGlobals(void*) {
    return current_ != nullptr && current_->gameServer_.mapActive ? current_->globals_ : nullptr;
}

std::int32_t SimEngine::GetTickCount(void*) {
    return current_ != nullptr ? current_->gameServer_.tick : 0;
}

const char* SimEngine::GetMapName(void*) {
    return current_ != nullptr && current_->gameServer_.mapActive
               ? current_->gameServer_.mapName.c_str()
               : nullptr;
}

float SimEngine::GetTime(void*) {
    return current_ != nullptr ? current_->gameServer_.time : 0.0F;
}

// Without a running engine the process allocator answers, as the engine's stands on it.
void* SimEngine::MemAllocAlloc(std::size_t size) {
    return current_ != nullptr ? current_->memory_.Alloc(size) : ::operator new(size, std::nothrow);
}

void SimEngine::MemAllocFree(void* block) {
    if (current_ != nullptr) {
        current_->memory_.Free(block);
    } else {
        ::operator delete(block);
    }
}

}  // namespace vorelix::sim::engine
