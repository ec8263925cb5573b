#pragma once
// SimEngine: the simulated game's engine side. It writes the generated game libraries into a
// scratch game folder, maps each one (registered with os/ while the engine lives), and serves
// the engine interfaces by version string as objects whose virtual tables are the images'
// own: the IServerGameDLL and IVEngineServer2 objects are the images' g_Source2Server and
// g_EngineServer, "SchemaSystem_001" comes from schemasystem.dll's exported CreateInterface,
// and tier0's Plat_GetGameDirectory answers the scratch folder. tier0's MemAlloc_Alloc and
// MemAlloc_Free are Memory()'s.
//
// One engine at a time (the images are registered by name and the exports carry no context);
// construction fails with std::runtime_error when the images cannot be written or mapped.
// Game thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/schema_table.h"
#include "sim/engine/sim_console.h"
#include "sim/engine/sim_entity_system.h"
#include "sim/engine/sim_memory.h"
#include "sim/engine/sim_network_messages.h"
#include "sim/engine/sim_network_state.h"
#include "sim/engine/sim_schema_system.h"
#include "sim/game/game_image_generator.h"
#include "sim/game/mapped_image.h"
#include "sim/server/sim_game_server.h"
#include "sim/server/sim_server.h"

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
    // Which factory serves `version`: "engine", "server" or "schemasystem"; empty if unknown.
    static std::string_view FactoryOf(std::string_view version);

    const std::filesystem::path& GameFolder() const noexcept { return folder_; }
    const game::MappedImage& Image(const std::string& module) const;
    SimSchemaSystem& Schema() noexcept { return *schema_; }
    SimEntitySystem& Entities() noexcept { return *entities_; }
    SimConsole& Console() noexcept { return console_; }
    server::SimGameServer& GameServer() noexcept { return gameServer_; }
    // INetworkMessages and IGameEventSystem: the decal messages and every post.
    SimNetworkMessages& NetworkMessages() noexcept { return *networkMessages_; }
    // Network-state-changed calls the plug-in made.
    SimNetworkStateRecorder& NetworkState() noexcept { return *networkState_; }
    // The virtual table for an entity of Schema class `schemaClass` (see SimEntityTables).
    const void* const* EntityTable(std::string_view schemaClass) const noexcept {
        return entityTables_->For(schemaClass);
    }
    // The engine's calls into the game server (frames, start-up, clients).
    server::SimServer& Server() noexcept { return *server_; }
    // tier0's allocator (MemAlloc_Alloc, MemAlloc_Free); any thread.
    SimMemory& Memory() noexcept { return memory_; }
    // Whether the resource service points at the entity system (true from the start).
    void SetEntitySystemActive(bool active) noexcept;

  private:
    // A game object of a class with no state of its own yet: its virtual table and room.
    struct GameObject {
        const void* vtable = nullptr;
        std::uint8_t state[56] = {};
    };

    static VORELIX_GAME_CALL const char* GameDirectory();
    static VORELIX_GAME_CALL void* SchemaCreateInterface(const char* name, int* return_code);
    static VORELIX_GAME_CALL sdk::ConVarRef FindConVar(void* self, const char* name,
                                                       bool allowDeveloper);
    static VORELIX_GAME_CALL sdk::ConVarData* GetConVarData(void* self, sdk::ConVarRef ref);
    static VORELIX_GAME_CALL sdk::ConCommandRef FindConCommand(void* self, const char* name);
    static VORELIX_GAME_CALL void ServerCommand(void* self, const char* command);
    static VORELIX_GAME_CALL void* GetGameServer(void* self);
    static VORELIX_GAME_CALL void* GetGlobals(void* self);
    static VORELIX_GAME_CALL std::int32_t GetTickCount(void* self);
    static VORELIX_GAME_CALL const char* GetMapName(void* self);
    static VORELIX_GAME_CALL float GetTime(void* self);
    static VORELIX_GAME_CALL void* MemAllocAlloc(std::size_t size);
    static VORELIX_GAME_CALL void MemAllocFree(void* block);

    const void* const* VirtualTable(const std::string& module, const std::string& prefix) const;
    void* Global(const std::string& module, const std::string& name) const;
    void AddObject(std::string_view version, const std::string& module,
                   const std::string& className);

    static inline SimEngine* current_ = nullptr;

    SimEngineOptions options_;
    std::filesystem::path folder_;
    std::string folderText_;
    std::vector<game::GameImage> layouts_;
    std::map<std::string, game::MappedImage> images_;
    std::unique_ptr<SimSchemaSystem> schema_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::unique_ptr<SimEntitySystem> entities_;
    SimConsole console_;
    server::SimGameServer gameServer_;
    SimMemory memory_;
    std::unique_ptr<GameObject> gameServerObject_;
    // The globals record is opaque to the plug-in; only its presence is read.
    std::uint8_t globals_[64] = {};
    std::unique_ptr<sdk::GameResourceService> resourceService_;
    std::map<std::string, void*, std::less<>> interfaces_;
    std::unique_ptr<SimNetworkMessages> networkMessages_;
    std::unique_ptr<SimNetworkStateRecorder> networkState_;
    std::unique_ptr<SimEntityTables> entityTables_;
    std::unique_ptr<server::SimServer> server_;
};

}  // namespace vorelix::sim::engine
