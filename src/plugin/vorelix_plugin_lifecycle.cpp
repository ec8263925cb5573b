// Load and Unload of the plug-in, in the order the host and a dump reader rely on, and the
// framework reset that Unload and every failed Load share.

#include <array>
#include <string_view>

#include "engine/pe/module_export.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/console_registration.h"
#include "os/thread.h"
#include "plugin/host/console_log_sink.h"
#include "plugin/host/engine_allocator.h"
#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/build_info.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::plugin {

bool VorelixPlugin::Load(sdk::PluginId, sdk::ISmmAPI* api, char* error, std::size_t max_length,
                         bool late) {
    // Load's thread is the game thread until Unload.
    gameThread_.Bind();
    BindEngineAllocator();
    host::Attach(api, static_cast<sdk::ISmmPlugin*>(this));
    BeginLoad();
    if (late) {
        return FailLoad(status_code::kLateLoad, kLateLoadRefusedText, error, max_length, false);
    }
    runtime::Log::SetSink(&ConsoleLogSink);
    // The steps in their order, numbered as docs/architecture.md numbers them; a required step
    // that fails has already ended Load (and undone what was built), an optional one goes on.
    return RegisterCoreCapabilities(error, max_length) &&        // the status records first
           BindEngineInterfaces(error, max_length) &&            // L1
           LoadNativeRuntime(error, max_length) &&               // L2
           BindEngineService() &&                                // L1's service
           ResolveSchema(error, max_length) &&                   // L3
           PrepareEntitySystem() &&                              // L3
           InstallStartupHookStep(error, max_length) &&          // L4
           PrepareServerSideClients() &&                         // L4
           PrepareUserCmdHook() &&                               // L5
           InstallGameEventHookStep() &&                         // L6
           InstallKv3MemoryStep() &&                             // L7
           InstallResourceManifestStep(error, max_length) &&     // L8
           LoadLocalizationStep() &&                             // L9
           InstallGameFrameHookStep(error, max_length) &&        // L10
           InstallClientLifecycleHookStep(error, max_length) &&  // L11
           PrepareEntityServices() &&                            // L12
           InitializePlayers() &&                                // L13
           SubscribePlayerLifecycleEvents(error, max_length) &&  // L13's player_spawn
           PrepareMenuHud() &&                                   // L14
           PrepareTrainingNotices() &&                           // L14's chat notices
           PrepareCommandService(error, max_length) &&           // L15
           PrepareTrainingEvents() &&                            // L16's publisher
           PrepareTrainingModules(error, max_length) &&          // L16's module host
           BindTrainingCoordinator() &&                          // L16's coordinator
           RegisterTrainingMenuSteps(error, max_length) &&       // L16's menu hub
           PrepareLogoBillboards() &&                            // L17's logo billboards
           RegisterAuthoringChatCommands() &&                    // L17's position and logo lines
           PrepareCompatibilityAudit() &&                        // the audit's ports
           RegisterStaticConsoleDeclarations() &&                // before L18
           RegisterListener() &&                                 // L18
           FinishLoad();
}

void VorelixPlugin::BeginLoad() {
    g_crash_context.Initialize(build_info::kBuildHash);
    gameThreadId_ = os::CurrentThreadId();
    ResetRuntimeState();
}

bool VorelixPlugin::RegisterCoreCapabilities(char* error, std::size_t max_length) {
    if (!capabilities_.Build()) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register required core capabilities.", error, max_length,
                        false);
    }
    capabilities_.SetState(capability::kLifecycle, CapabilityState::kAvailable, 0);
    capabilities_.SetState(capability::kHookRegistry, CapabilityState::kAvailable, 0);
    capabilities_.SetState(capability::kCompatPack, CapabilityState::kUnavailable,
                           status_code::kCompatPack);
    return true;
}

bool VorelixPlugin::BindEngineInterfaces(char* error, std::size_t max_length) {
    using Id = engine::EngineInterfaceId;
    engine_.interfaces.Reset();
    std::string text;
    const sdk::CreateInterfaceFn engineFactory = host::EngineFactory();
    const sdk::CreateInterfaceFn serverFactory = host::ServerFactory();
    if (engineFactory == nullptr || serverFactory == nullptr) {
        text = "Metamod returned a null Engine or Server interface factory.";
    } else {
        const auto bind = [&](Id id, sdk::CreateInterfaceFn factory, int minimum) {
            const std::string version(engine_.interfaces.Entry(id).version);
            engine_.interfaces.Set(id, host::InterfaceMatch(factory, version.c_str(), minimum));
        };
        bind(Id::kCvar, engineFactory, -1);
        bind(Id::kEngineServer, engineFactory, -1);
        bind(Id::kServerGameDll, serverFactory, 0);
        if (void* server = engine_.interfaces.Get(Id::kServerGameDll)) {
            if (const auto* table = *static_cast<const void* const* const*>(server)) {
                engine_.interfaces.SetServerCodeAnchor(table[0]);
            }
        }
        bind(Id::kGameResourceService, engineFactory, -1);
        void* schemaSystem = nullptr;
        // Why the look-up found none, kept for diagnostics (success when it found one); Load's
        // texts and lines do not change with it, and resets leave it.
        engine_.schemaSystemFailure = CreateSchemaSystem(schemaSystem);
        engine_.interfaces.Set(Id::kSchemaSystem, schemaSystem);
        bind(Id::kNetworkServerService, engineFactory, -1);
        bind(Id::kServerGameClients, serverFactory, -1);
        bind(Id::kGameEventSystem, engineFactory, -1);
        bind(Id::kNetworkMessages, engineFactory, -1);
        if (const engine::EngineInterfaceEntry* missing =
                engine_.interfaces.FirstMissingRequired()) {
            text = "Required interface missing: " + std::string(missing->typeName) + " (" +
                   std::string(missing->version) + ")";
        }
    }
    if (!text.empty()) {
        capabilities_.SetState(capability::kEngineInterfaces, CapabilityState::kUnavailable,
                               status_code::kEngineInterfaces);
        return FailLoad(status_code::kEngineInterfaces, text.c_str(), error, max_length, false);
    }
    capabilities_.SetState(capability::kEngineInterfaces, CapabilityState::kAvailable, 0);
    return true;
}

// "SchemaSystem_001" from schemasystem.dll's own export into `schema_system`, kept only on
// return code 0; otherwise null, and the status says why (the export's sentence, or the
// factory's return code).
runtime::Status VorelixPlugin::CreateSchemaSystem(void*& schema_system) {
    schema_system = nullptr;
    std::string sentence;
    const auto create = reinterpret_cast<sdk::CreateInterfaceFn>(
        engine::FindModuleExport("schemasystem.dll", "CreateInterface", sentence));
    if (create == nullptr) {
        return runtime::Status(runtime::StatusKind::kUnavailable, sentence)
            .AddContext("schemasystem.dll CreateInterface");
    }
    const std::string version(
        engine_.interfaces.Entry(engine::EngineInterfaceId::kSchemaSystem).version);
    int returnCode = 1;
    void* created = create(version.c_str(), &returnCode);
    if (returnCode != 0) {
        return runtime::Status(runtime::StatusKind::kRefused,
                               version + " was refused by schemasystem.dll's factory.")
            .WithCode(returnCode);
    }
    schema_system = created;
    return {};
}

bool VorelixPlugin::LoadNativeRuntime(char* error, std::size_t max_length) {
    std::string text;
    if (!engine_.nativeRuntime.Load(engine_.interfaces, text)) {
        return FailLoad(status_code::kNativeRuntime, text.c_str(), error, max_length, true);
    }
    return true;
}

bool VorelixPlugin::BindEngineService() {
    engine_.service.Bind(&engine_.interfaces, gameThreadId_);
    return true;
}

bool VorelixPlugin::ResolveSchema(char* error, std::size_t max_length) {
    engine_.playerSchema.Reset();
    engine_.chainEntityOffset = -1;
    std::string text;
    void* schemaSystem = engine_.interfaces.Get(engine::EngineInterfaceId::kSchemaSystem);
    void* scope = engine::FindServerTypeScope(schemaSystem);
    if (schemaSystem == nullptr) {
        text = "SchemaSystem_001 is unavailable.";
    } else if (scope == nullptr) {
        text = "SchemaSystem_001 did not expose a Server type scope.";
    } else {
        const char* module = static_cast<const sdk::SchemaTypeScope*>(scope)->moduleName;
        engine_.serverSchemaScopeName = module != nullptr && module[0] != '\0' ? module : "server";
        // The table resolves the pawn component's chain entity as its last, required step.
        if (engine_.playerSchema.Resolve(scope, text)) {
            engine_.chainEntityOffset = engine_.playerSchema.PawnComponentChainOffset();
        }
    }
    if (!text.empty()) {
        capabilities_.SetState(capability::kEntitySchema, CapabilityState::kUnavailable,
                               status_code::kEntitySchema);
        return FailLoad(status_code::kEntitySchema, text.c_str(), error, max_length, true);
    }
    return true;
}

bool VorelixPlugin::PrepareEntitySystem() {
    // Readiness is checked when training starts, so a refusal here does not stop Load.
    engine_.entitySystem.Prepare(
        engine_.interfaces.Get(engine::EngineInterfaceId::kGameResourceService));
    return true;
}

bool VorelixPlugin::InstallStartupHookStep(char* error, std::size_t max_length) {
    if (!serverHooks_.InstallStartup(engine_.interfaces, engine_.nativeRuntime.Runtime())) {
        // The status block alone records this one; core.engine_interfaces stays as bound.
        return FailLoad(status_code::kServerStartupHook,
                        "Failed to install INetworkServerService::StartupServer hook.", error,
                        max_length, true);
    }
    return true;
}

bool VorelixPlugin::PrepareServerSideClients() {
    // Its readiness is asked for at each use (the PlayerService's), so a refusal does not stop
    // Load.
    engine_.serverSideClients.Prepare(&engine_.interfaces, &engine_.entitySystem,
                                      &engine_.playerSchema, gameThreadId_);
    // The Schema binding the server-side clients stand on is complete: the record is set now.
    capabilities_.SetState(capability::kEntitySchema, CapabilityState::kAvailable, 0);
    return true;
}

// The user-command hook: optional. Prepared, it binds the observer and the bot override
// with the plug-in as their context; refused, its code is recorded, its line printed and
// the install probe settled, never to run in this Load.
bool VorelixPlugin::PrepareUserCmdHook() {
    std::string error;
    if (!engine_.movementHook.Prepare(engine_.interfaces.ServerCodeAnchor(), gameThreadId_,
                                      &engine_.playerSchema, error)) {
        capabilities_.SetState(capability::kMovementUserCmd, CapabilityState::kUnavailable,
                               MovementUserCmdStatusCode(engine_.movementHook.StatusCode()));
        // Settled: neither a spawn nor the frame's retry may probe an unprepared service, which
        // would put 1705 in place of this code and fail the status block of a healthy core.
        gameFrame_.Flags().userCmdCapabilityUnavailable = true;
        movementHookInstaller_.SettleUnprepared();
        // The image's own sentence may name a file of the process.
        host::Print("[VORELIX] Movement/UserCmd capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
        return true;
    }
    engine_.movementHook.BindInputObserver(&FilterUserCmdObserver, &ObserveUserCmd, this);
    engine_.movementHook.BindBotCommandOverride(&FilterBotUserCmdOverride, &OverrideBotUserCmd,
                                                this);
    capabilities_.SetState(capability::kMovementUserCmd, CapabilityState::kAvailable, 0);
    return true;
}

// Resource manifest: the hook is optional (its failure logged with its code); once it is
// installed, the training bots' models must register, or Load fails with 1101.
bool VorelixPlugin::InstallResourceManifestStep(char* error, std::size_t max_length) {
    // The models the training bots spawn with, which no map declares.
    static constexpr std::array<std::string_view, 2> kTrainingBotModels = {
        "agents/models/tm_phoenix/tm_phoenix.vmdl",
        "agents/models/ctm_sas/ctm_sas.vmdl",
    };
    std::string text;
    engine_.resourceManifest.SetOperationMarker(&engine_.operationMarker);
    if (!engine_.resourceManifest.Install(
            engine_.interfaces.ServerCodeAnchor(),
            engine_.interfaces.Get(engine::EngineInterfaceId::kGameResourceService), gameThreadId_,
            text)) {
        capabilities_.SetState(capability::kResourceManifest, CapabilityState::kUnavailable,
                               ResourceManifestStatusCode(engine_.resourceManifest.StatusCode()));
        // The image's own sentence may name a file of the process.
        host::Print("[VORELIX] ResourceManifest capability unavailable: %s\n",
                    text.empty() ? "unknown error" : runtime::ConsoleSafeText(text).c_str());
        return true;
    }
    capabilities_.SetState(capability::kResourceManifest, CapabilityState::kAvailable, 0);
    bool registered = true;
    for (const std::string_view model : kTrainingBotModels) {
        registered = engine_.resourceManifest.Register(model) && registered;  // both are tried
    }
    if (!registered) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register training bot model resources.", error,
                        max_length, true);
    }
    return true;
}

bool VorelixPlugin::InstallGameFrameHookStep(char* error, std::size_t max_length) {
    if (!serverHooks_.InstallGameFrame(engine_.interfaces, engine_.nativeRuntime.Runtime())) {
        capabilities_.SetState(capability::kGameFrame, CapabilityState::kUnavailable,
                               status_code::kGameFrameHook);
        return FailLoad(status_code::kGameFrameHook,
                        "VORELIX failed to install IServerGameDLL::GameFrame hook.", error,
                        max_length, true);
    }
    capabilities_.SetState(capability::kGameFrame, CapabilityState::kAvailable, 0);
    return true;
}

bool VorelixPlugin::InstallClientLifecycleHookStep(char* error, std::size_t max_length) {
    if (!serverHooks_.InstallClientLifecycle(engine_.interfaces, engine_.nativeRuntime.Runtime())) {
        return FailLoad(status_code::kClientLifecycleHooks,
                        "VORELIX failed to install native player lifecycle hooks.", error,
                        max_length, true);
    }
    capabilities_.SetState(capability::kScheduler, CapabilityState::kAvailable, 0);
    return true;
}

bool VorelixPlugin::InitializePlayers() {
    // After the entity services, which its operations act through; its readiness is asked for
    // at each use, so a refusal does not stop Load.
    const players::PlayerEntityServices entityServices{
        .lifecycle = &entities_.lifecycle,
        .input = &entities_.input,
        .collisionRules = &entities_.collisionRules,
        .teleport = &entities_.teleport,
        .weapons = &entities_.playerWeapons,
    };
    players_.Initialize(&engine_.interfaces, &engine_.serverSideClients, &engine_.entitySystem,
                        entityServices, &engine_.playerSchema, gameThreadId_);
    return true;
}

bool VorelixPlugin::RegisterListener() {
    host::AddListener(this, this);
    return true;
}

bool VorelixPlugin::FinishLoad() {
    g_crash_context.SetState(LifecycleState::kLoaded);
    host::Print(
        "[VORELIX] native core loaded: version=%.*s build=%.*s s2binlib=ready swiftlyHooks=%.*s\n",
        static_cast<int>(build_info::kVersion.size()), build_info::kVersion.data(),
        static_cast<int>(build_info::kBuildId.size()), build_info::kBuildId.data(),
        static_cast<int>(build_info::kHookKitVersion.size()), build_info::kHookKitVersion.data());
    return true;
}

// A fatal step: state failed, then the code, then the text into the host's buffer; with
// `undo` the training resources and the framework are released.
bool VorelixPlugin::FailLoad(std::uint64_t code, const char* text, char* error,
                             std::size_t max_length, bool undo) noexcept {
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(code);
    host::WriteError(error, max_length, text);
    if (undo) {
        ReleaseTrainingResources();
        ResetFramework();
    }
    UnbindEngineAllocator();
    return false;
}

bool VorelixPlugin::Unload(char*, std::size_t) {
    g_crash_context.SetState(LifecycleState::kUnloading);
    // The phase and module as they were before the release stops them, and the PreAim module's
    // timers, hooks and menus before and after it.
    const std::string_view phase =
        training::TrainingCoordinatorStateName(training_.coordinator.Status().state);
    std::string module = "none";
    try {
        if (!training_.coordinator.Status().currentModule.empty()) {
            module = runtime::ConsoleSafeText(training_.coordinator.Status().currentModule);
        }
    } catch (...) {
        // Out of memory for the name: the line shows none.
    }
    const training::PreAimStatusSnapshot before = training_.modules.SnapshotPreAimStatus();
    ReleaseTrainingResources();
    const training::PreAimStatusSnapshot after = training_.modules.SnapshotPreAimStatus();
    host::Print(
        "[VORELIX] unload training resources released: phase=%.*s module=%s beforeTimers=%zu "
        "beforeHooks=%zu beforeMenus=%zu afterTimers=%zu afterHooks=%zu afterMenus=%zu.\n",
        static_cast<int>(phase.size()), phase.data(), module.c_str(), before.timers, before.hooks,
        before.menus, after.timers, after.hooks, after.menus);
    ResetFramework();
    host::Print("[VORELIX] native core unloaded.\n");
    runtime::Log::SetSink(nullptr);
    g_crash_context.SetState(LifecycleState::kUnloaded);
    UnbindEngineAllocator();
    // A later Load may come from another thread.
    gameThread_.Unbind();
    return true;
}

// Stops training and resets the modules and training services. Never throws.
void VorelixPlugin::ReleaseTrainingResources() noexcept {
    // The equipment panel first, then the training menus, with their owners. The session and
    // every registered module stop with plugin-unload before the registry empties and the
    // modules reset.
    training_.equipmentHud.Reset();
    trainingMenuHub_.ResetMenus();
    try {
        training_.coordinator.Shutdown();
    } catch (...) {
        // A module that threw while stopping: the coordinator has let go of it all the same.
    }
    // The registry is emptied before the modules reset, so nothing finds a module mid-reset.
    training_.modules.ClearRegistry();
    training_.modules.ResetModules();
    training_.modules.ResetSharedState();
    training_.modules.DeveloperDiagnostics().enabled = false;
}

// Takes every engine-facing service, hook, timer and thread down, leaving the object as
// constructed (the capability list keeps its records, the frame counts keep counting). The
// seven native hooks go as this order says. Never throws.
void VorelixPlugin::ResetFramework() noexcept {
    gameThread_.Check("VorelixPlugin");
    // Roughly Load in reverse; each later service's reset takes its place in this order.
    logoBillboards_.ClearConfigured("framework-reset");
    logoBillboards_.ClearPreview(-1, "framework-reset");
    training_.events.Reset();
    scheduling_.pluginTaskGroup.CancelAll();
    bridge_.Stop();  // joins the worker and its receive thread before any timer or hook goes
    training_.usage.Reset();
    CancelMapScopedTasks();
    ResetSchedulers();
    // The engine hooks before the native runtime goes, the manifest's first.
    engine_.resourceManifest.Uninstall();
    engine_.kv3Memory.Uninstall();  // its store closed and key material zeroed with it
    engine_.movementHook.Reset();   // its detours off before the menu input they feed is cleared
    trainingMenuHub_.ResetInput();
    ResetMenus();
    ResetHudServices();
    engine_.localizer.Reset();
    players_.Shutdown();  // first of the players and entity services
    ResetEntityServices();
    serverHooks_.ReleaseStartup();
    engine_.entitySystem.Shutdown();
    scheduling_.mapLifecycle.Reset();
    ResetSchema();
    ResetGameEvents();  // the two listeners, then the service
    commands_.UnregisterAll();
    serverHooks_.Release();  // the client set last to first, then GameFrame, then the detours
    hooks_.registry.ReleaseAll();
    engine::PublishConsoleCvar(nullptr);  // the console registration's ICvar
    engine_.serverSideClients.Reset();    // first of the engine bindings
    engine_.service.Reset();
    engine_.nativeRuntime.Unload();
    engine_.interfaces.Reset();
    ResetRuntimeState();
}

void VorelixPlugin::ResetSchedulers() noexcept {
    scheduling_.mainScheduler.Reset();
    scheduling_.tickScheduler.Reset();
    scheduling_.dispatcher.Clear();
}

void VorelixPlugin::ResetSchema() noexcept {
    engine_.playerSchema.Reset();
    engine_.chainEntityOffset = -1;
    engine_.serverSchemaScopeName.clear();
}

// The per-Load fields, as at the start of Load.
void VorelixPlugin::ResetRuntimeState() noexcept {
    playerSpawnProbe_.ResetPerLoad();
    movementHookInstaller_.ResetPerLoad();
    readiness_.ResetPerLoad();
    gameFrame_.ResetPerLoad();
    compatibilityAudit_.Reset();
    logoBillboards_.ForgetPendingRefresh();
    trainingNotices_.Reset();
}

}  // namespace vorelix::plugin
