#pragma once
// HostApi: the simulated plug-in host's API (sdk::ISmmAPI), called by the plug-in by slot
// number in the game's calling convention.
//
// Slots served: 1 and 4 the engine and server factories (plain game-convention functions over
// name -> interface tables, routed to the live HostApi; null when withheld), 9 console print
// (captured line by line), 12 add listener, 13 meta factory ("ISourceHook" only), 19 interface
// match, 28 bounded formatting, 30 and 31 reported console variables and commands. Every other slot
// keeps the trapping placeholder of the declaration.
//
// The factories have no context, so they answer from the most recently constructed HostApi
// that is still alive; destroying it hands them back to the one before. Construct and destroy
// hosts in nested order. Console print may be called from any thread; everything else
// belongs to the game thread.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/metamod.h"

namespace vorelix::sim::host {

class HostApi final : public sdk::ISmmAPI {
  public:
    // Called with each complete console line (without its '\n') while the console lock is
    // held: it must not call back into this object.
    using ConsoleObserver = std::function<void(std::string_view line)>;

    struct Listener {
        sdk::ISmmPlugin* plugin;
        sdk::IMetamodListener* listener;
    };

    HostApi();
    ~HostApi();
    HostApi(const HostApi&) = delete;
    HostApi& operator=(const HostApi&) = delete;

    // What the engine and server factories answer; a later entry of the same name replaces
    // the earlier one.
    void SetEngineInterface(std::string name, void* instance);
    void SetServerInterface(std::string name, void* instance);
    // A host that has no factory of that kind to give: slot 1 (engine) or 4 (server) answers
    // null from now on.
    enum class Factory { kEngine, kServer };
    void WithholdFactory(Factory factory);

    void SetConsoleObserver(ConsoleObserver observer);
    // Complete lines printed so far, without their '\n'.
    std::vector<std::string> ConsoleLines() const;
    // Text printed after the last '\n'.
    std::string PendingConsoleText() const;
    void ClearConsole();

    const std::vector<Listener>& Listeners() const noexcept { return listeners_; }
    // Forgets the listeners `plugin` registered (the host does this when a plug-in unloads
    // or fails to load).
    void RemoveListeners(const sdk::ISmmPlugin* plugin);
    const std::vector<void*>& ReportedConVars() const noexcept { return conVars_; }
    const std::vector<void*>& ReportedConCommands() const noexcept { return conCommands_; }
    // The object the meta factory answers for "ISourceHook".
    const void* SourceHook() const noexcept { return &sourceHook_; }

    // sdk::ISmmAPI
    VORELIX_GAME_CALL sdk::CreateInterfaceFn GetEngineFactory(bool synchronous) override;
    VORELIX_GAME_CALL sdk::CreateInterfaceFn GetServerFactory(bool synchronous) override;
    VORELIX_GAME_CALL void ConPrintf(const char* format, ...) override;
    VORELIX_GAME_CALL bool AddListener(sdk::ISmmPlugin* plugin,
                                       sdk::IMetamodListener* listener) override;
    VORELIX_GAME_CALL void* MetaFactory(const char* name, int* return_code,
                                        sdk::PluginId* owner) override;
    // Asks `factory` for `name`; the minimum version is not used (no interface here has more
    // than one version). Null when the factory is null or answers null.
    VORELIX_GAME_CALL void* InterfaceMatch(sdk::CreateInterfaceFn factory, const char* name,
                                           int minimum_version) override;
    // Formats into `buffer`, cut to `max_length` - 1 characters and always terminated; returns
    // the number of characters written. A null buffer or a zero length writes nothing.
    VORELIX_GAME_CALL std::size_t Format(char* buffer, std::size_t max_length, const char* format,
                                         ...) override;
    VORELIX_GAME_CALL bool ReportConVar(sdk::ISmmPlugin* plugin, void* variable) override;
    VORELIX_GAME_CALL bool ReportConCommand(sdk::ISmmPlugin* plugin, void* command) override;

  private:
    using InterfaceTable = std::map<std::string, void*, std::less<>>;

    struct SourceHookStub {
        const char* name = sdk::kSourceHookInterfaceName;
    };

    static VORELIX_GAME_CALL void* EngineFactory(const char* name, int* return_code);
    static VORELIX_GAME_CALL void* ServerFactory(const char* name, int* return_code);
    static void* Lookup(InterfaceTable HostApi::*table, const char* name, int* return_code);

    void AppendConsole(std::string_view text);

    HostApi* previous_;
    InterfaceTable engineInterfaces_;
    InterfaceTable serverInterfaces_;
    std::vector<Listener> listeners_;
    std::vector<void*> conVars_;
    std::vector<void*> conCommands_;
    bool engineFactoryWithheld_ = false;
    bool serverFactoryWithheld_ = false;
    SourceHookStub sourceHook_;

    mutable std::mutex consoleMutex_;
    ConsoleObserver consoleObserver_;
    std::vector<std::string> consoleLines_;
    std::string consolePending_;
};

}  // namespace vorelix::sim::host
