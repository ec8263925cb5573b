#pragma once
// VorelixPlugin: the one object through which the plug-in host drives the system. It is the
// host's plug-in (ISmmPlugin) and its listener (IMetamodListener), and it owns every service
// by value, so member order fixes construction, wiring and destruction order. Constructing it
// registers nothing with the game and starts no thread. Game thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine_interfaces.h"
#include "engine/engine_service.h"
#include "engine/entity_system.h"
#include "engine/native_runtime.h"
#include "engine/player_schema.h"
#include "os/thread.h"
#include "plugin/capability_list.h"
#include "plugin/diagnostics_interface.h"
#include "sdk/metamod.h"

namespace vorelix::plugin {

inline constexpr const char* kPauseRefusedText = "VORELIX does not support pause or hot reload.";
inline constexpr const char* kLateLoadRefusedText =
    "VORELIX does not support late load or hot reload.";

class VorelixPlugin final : public sdk::ISmmPlugin, public sdk::IMetamodListener {
  public:
    VorelixPlugin() = default;
    ~VorelixPlugin() = default;
    VorelixPlugin(const VorelixPlugin&) = delete;
    VorelixPlugin& operator=(const VorelixPlugin&) = delete;

    // ISmmPlugin
    VORELIX_GAME_CALL int GetApiVersion() override { return sdk::kSmmPluginApiVersion; }
    VORELIX_GAME_CALL void DestructorSlot(unsigned flags) override;
    VORELIX_GAME_CALL bool Load(sdk::PluginId id, sdk::ISmmAPI* api, char* error,
                                std::size_t max_length, bool late) override;
    VORELIX_GAME_CALL void AllPluginsLoaded() override;
    VORELIX_GAME_CALL bool Unload(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL bool Pause(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL bool Unpause(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL const char* GetAuthor() override;
    VORELIX_GAME_CALL const char* GetName() override;
    VORELIX_GAME_CALL const char* GetDescription() override;
    VORELIX_GAME_CALL const char* GetURL() override;
    VORELIX_GAME_CALL const char* GetLicense() override;
    VORELIX_GAME_CALL const char* GetVersion() override;
    VORELIX_GAME_CALL const char* GetDate() override;
    VORELIX_GAME_CALL const char* GetLogTag() override;

    // IMetamodListener
    VORELIX_GAME_CALL void OnPluginLoad(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnload(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginPause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnpause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnLevelInit(const char* map_name, const char* map_entities,
                                       const char* old_level, const char* landmark_name,
                                       bool load_game, bool background) override;
    VORELIX_GAME_CALL void OnLevelShutdown() override;
    VORELIX_GAME_CALL void* OnEngineQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnPhysicsQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnFileSystemQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnGameDllQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnMetamodQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void OnNotice11() override {}
    VORELIX_GAME_CALL void OnNotice12() override {}
    VORELIX_GAME_CALL void OnNotice13() override {}
    VORELIX_GAME_CALL void OnNotice14() override {}

    // Stops training and resets the modules and training services. Never throws.
    void ReleaseTrainingResources() noexcept;
    // Takes every engine-facing service, hook, timer and thread down, leaving the object as
    // constructed (the capability list keeps its records). Never throws.
    void ResetFramework() noexcept;
    // The per-Load fields, as at the start of Load.
    void ResetRuntimeState() noexcept;

    const CapabilityList& Capabilities() const noexcept { return capabilities_; }
    const engine::EngineInterfaces& Interfaces() const noexcept { return engineInterfaces_; }
    os::ThreadId GameThreadId() const noexcept { return gameThreadId_; }
    IVorelixDiagnostics& Diagnostics() noexcept { return diagnostics_; }

  private:
    // Read-only view of the capability list for the host's status display.
    class CapabilityDiagnostics final : public IVorelixDiagnostics {
      public:
        explicit CapabilityDiagnostics(const CapabilityList& list) : list_(list) {}
        VORELIX_GAME_CALL std::size_t CapabilityCount() override;
        VORELIX_GAME_CALL bool GetCapability(std::size_t index, CapabilitySnapshot* out) override;

      private:
        const CapabilityList& list_;
    };

    // Load, one function per group of steps.
    void AttachHost(sdk::ISmmAPI* api);
    void BeginLoad();
    bool RegisterCoreCapabilities(char* error, std::size_t max_length);
    bool BindEngineInterfaces(char* error, std::size_t max_length);
    // "SchemaSystem_001" from schemasystem.dll's own export, kept only on return code 0.
    void* CreateSchemaSystem();
    bool LoadNativeRuntime(char* error, std::size_t max_length);
    bool ResolveSchema(char* error, std::size_t max_length);
    void PrepareEntitySystem();
    void FinishLoad();
    // A fatal step: state failed, then the code, then the text into the host's buffer.
    bool FailLoad(std::uint64_t code, const char* text, char* error, std::size_t max_length,
                  bool undo) noexcept;

    // Members, in the order their construction and destruction must follow.
    engine::EngineInterfaces engineInterfaces_;                          // 1
    engine::NativeRuntime nativeRuntime_;                                // 2
    engine::EngineService engineService_;                                // 3
    engine::PlayerSchema playerSchema_ = engine::PlayerSchema::Build();  // 5
    std::int64_t chainEntityOffset_ = -1;                                // 6
    std::string serverSchemaScopeName_;                                  // 7
    entities::EntitySystem entitySystem_;                                  // 8
    CapabilityList capabilities_;                                        // 19
    os::ThreadId gameThreadId_ = 0;                                      // 37
    std::uint64_t startupProbeTaskId_ = 0;                               // 38
    std::uint64_t gameFrameCallbackCount_ = 0;                           // 39
    std::int32_t lastSpawnedController_ = -1;                            // 40
    std::int32_t lastSpawnedPawn_ = -1;
    bool startupProbePassed_ = false;  // 44
    bool gameFramePipelineDisabled_ = false;
    bool userCmdProbeSettled_ = false;
    CapabilityDiagnostics diagnostics_{capabilities_};
};

}  // namespace vorelix::plugin
