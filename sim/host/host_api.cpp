#include "sim/host/host_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "sim/host/game_format.h"

namespace vorelix::sim::host {
namespace {

// The factories are context-free function pointers handed to the plug-in, so the host they
// answer for has to be found from here.
std::atomic<HostApi*> g_live_host{nullptr};

}  // namespace

HostApi::HostApi() : previous_(g_live_host.exchange(this)) {}

HostApi::~HostApi() {
    HostApi* expected = this;
    g_live_host.compare_exchange_strong(expected, previous_);
}

void HostApi::SetEngineInterface(std::string name, void* instance) {
    engineInterfaces_[std::move(name)] = instance;
}

void HostApi::SetServerInterface(std::string name, void* instance) {
    serverInterfaces_[std::move(name)] = instance;
}

void HostApi::SetConsoleObserver(ConsoleObserver observer) {
    std::lock_guard lock(consoleMutex_);
    consoleObserver_ = std::move(observer);
}

std::vector<std::string> HostApi::ConsoleLines() const {
    std::lock_guard lock(consoleMutex_);
    return consoleLines_;
}

std::string HostApi::PendingConsoleText() const {
    std::lock_guard lock(consoleMutex_);
    return consolePending_;
}

void HostApi::ClearConsole() {
    std::lock_guard lock(consoleMutex_);
    consoleLines_.clear();
    consolePending_.clear();
}

void HostApi::RemoveListeners(const sdk::ISmmPlugin* plugin) {
    std::erase_if(listeners_, [&](const Listener& entry) { return entry.plugin == plugin; });
}

void HostApi::WithholdFactory(Factory factory) {
    (factory == Factory::kEngine ? engineFactoryWithheld_ : serverFactoryWithheld_) = true;
}

sdk::CreateInterfaceFn HostApi::GetEngineFactory(bool) {
    return engineFactoryWithheld_ ? nullptr : &HostApi::EngineFactory;
}

sdk::CreateInterfaceFn HostApi::GetServerFactory(bool) {
    return serverFactoryWithheld_ ? nullptr : &HostApi::ServerFactory;
}

void* HostApi::EngineFactory(const char* name, int* return_code) {
    return Lookup(&HostApi::engineInterfaces_, name, return_code);
}

void* HostApi::ServerFactory(const char* name, int* return_code) {
    return Lookup(&HostApi::serverInterfaces_, name, return_code);
}

void* HostApi::Lookup(InterfaceTable HostApi::*table, const char* name, int* return_code) {
    HostApi* host = g_live_host.load();
    void* found = nullptr;
    if (host != nullptr && name != nullptr) {
        const auto& entries = host->*table;
        if (const auto it = entries.find(std::string_view(name)); it != entries.end()) {
            found = it->second;
        }
    }
    if (return_code != nullptr) {
        *return_code = found != nullptr ? sdk::kInterfaceOk : sdk::kInterfaceFailed;
    }
    return found;
}

void HostApi::ConPrintf(const char* format, ...) {
    __builtin_ms_va_list args;
    __builtin_ms_va_start(args, format);
    const std::string text = FormatGameArgs(format, args);
    __builtin_ms_va_end(args);
    AppendConsole(text);
}

void HostApi::AppendConsole(std::string_view text) {
    std::lock_guard lock(consoleMutex_);
    for (;;) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            consolePending_.append(text);
            return;
        }
        consolePending_.append(text.substr(0, newline));
        text.remove_prefix(newline + 1);
        consoleLines_.push_back(std::move(consolePending_));
        consolePending_.clear();
        if (consoleObserver_) {
            consoleObserver_(consoleLines_.back());
        }
    }
}

bool HostApi::AddListener(sdk::ISmmPlugin* plugin, sdk::IMetamodListener* listener) {
    // A null listener would only fault later, at the first map change.
    if (listener == nullptr) {
        return false;
    }
    listeners_.push_back({plugin, listener});
    return true;
}

void* HostApi::MetaFactory(const char* name, int* return_code, sdk::PluginId* owner) {
    const bool known = name != nullptr && std::strcmp(name, sdk::kSourceHookInterfaceName) == 0;
    if (return_code != nullptr) {
        *return_code = known ? sdk::kInterfaceOk : sdk::kInterfaceFailed;
    }
    if (!known) {
        return nullptr;
    }
    if (owner != nullptr) {
        *owner = 0;  // provided by the host itself, not by a plug-in
    }
    return &sourceHook_;
}

void* HostApi::InterfaceMatch(sdk::CreateInterfaceFn factory, const char* name, int) {
    if (factory == nullptr || name == nullptr) {
        return nullptr;
    }
    int return_code = sdk::kInterfaceFailed;
    return factory(name, &return_code);
}

std::size_t HostApi::Format(char* buffer, std::size_t max_length, const char* format, ...) {
    if (buffer == nullptr || max_length == 0) {
        return 0;
    }
    __builtin_ms_va_list args;
    __builtin_ms_va_start(args, format);
    const std::string text = FormatGameArgs(format, args);
    __builtin_ms_va_end(args);
    const std::size_t written = std::min(text.size(), max_length - 1);
    std::memcpy(buffer, text.data(), written);
    buffer[written] = '\0';
    return written;
}

bool HostApi::ReportConVar(sdk::ISmmPlugin*, void* variable) {
    conVars_.push_back(variable);
    return true;
}

bool HostApi::ReportConCommand(sdk::ISmmPlugin*, void* command) {
    conCommands_.push_back(command);
    return true;
}

}  // namespace vorelix::sim::host
