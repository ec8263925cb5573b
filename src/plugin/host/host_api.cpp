#include "plugin/host/host_api.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/log.h"

namespace vorelix::plugin::host {
namespace {

sdk::ISmmAPI* g_smm_api = nullptr;
sdk::ISmmPlugin* g_smm_plugin = nullptr;
void* g_source_hook = nullptr;

}  // namespace

void Attach(sdk::ISmmAPI* api, sdk::ISmmPlugin* plugin) noexcept {
    g_smm_api = api;
    g_smm_plugin = plugin;
    g_source_hook = nullptr;
    if (api != nullptr) {
        int return_code = sdk::kInterfaceFailed;
        g_source_hook = sdk::VirtualSlot<sdk::SmmMetaFactory>(api, sdk::kSmmMetaFactory)(
            api, sdk::kSourceHookInterfaceName, &return_code, nullptr);
    }
}

sdk::ISmmAPI* Api() noexcept {
    return g_smm_api;
}
sdk::ISmmPlugin* Plugin() noexcept {
    return g_smm_plugin;
}
void* SourceHook() noexcept {
    return g_source_hook;
}

void Print(const char* format, ...) {
    if (g_smm_api == nullptr || format == nullptr) {
        return;
    }
    char buffer[runtime::Log::kBufferSize];
    va_list args;
    va_start(args, format);
    const std::string_view line = runtime::Log::Format(buffer, format, args);
    va_end(args);
    if (!line.empty()) {
        PrintText(line);
    }
}

void PrintText(std::string_view text) noexcept {
    if (g_smm_api == nullptr) {
        return;
    }
    sdk::VirtualSlot<sdk::SmmConsolePrint>(g_smm_api, sdk::kSmmConsolePrint)(
        g_smm_api, "%.*s", static_cast<int>(text.size()), text.data());
}

void WriteError(char* buffer, std::size_t max_length, const char* text) noexcept {
    if (buffer == nullptr || max_length == 0 || text == nullptr) {
        return;
    }
    if (g_smm_api != nullptr) {
        sdk::VirtualSlot<sdk::SmmFormat>(g_smm_api, sdk::kSmmFormat)(g_smm_api, buffer, max_length,
                                                                     "%s", text);
        return;
    }
    std::snprintf(buffer, max_length, "%s", text);
}

sdk::CreateInterfaceFn EngineFactory() noexcept {
    if (g_smm_api == nullptr) {
        return nullptr;
    }
    return sdk::VirtualSlot<sdk::SmmFactoryGetter>(g_smm_api, sdk::kSmmEngineFactory)(g_smm_api,
                                                                                      true);
}

sdk::CreateInterfaceFn ServerFactory() noexcept {
    if (g_smm_api == nullptr) {
        return nullptr;
    }
    return sdk::VirtualSlot<sdk::SmmFactoryGetter>(g_smm_api, sdk::kSmmServerFactory)(g_smm_api,
                                                                                      true);
}

void* InterfaceMatch(sdk::CreateInterfaceFn factory, const char* name,
                     int minimum_version) noexcept {
    if (g_smm_api == nullptr) {
        return nullptr;
    }
    return sdk::VirtualSlot<sdk::SmmInterfaceMatch>(g_smm_api, sdk::kSmmInterfaceMatch)(
        g_smm_api, factory, name, minimum_version);
}

bool AddListener(sdk::ISmmPlugin* plugin, sdk::IMetamodListener* listener) noexcept {
    if (g_smm_api == nullptr) {
        return false;
    }
    return sdk::VirtualSlot<sdk::SmmAddListener>(g_smm_api, sdk::kSmmAddListener)(g_smm_api, plugin,
                                                                                  listener);
}

bool ReportConVar(void* variable) noexcept {
    if (g_smm_api == nullptr) {
        return false;
    }
    return sdk::VirtualSlot<sdk::SmmReportRegistration>(g_smm_api, sdk::kSmmReportConVar)(
        g_smm_api, Plugin(), variable);
}

bool ReportConCommand(void* command) noexcept {
    if (g_smm_api == nullptr) {
        return false;
    }
    return sdk::VirtualSlot<sdk::SmmReportRegistration>(g_smm_api, sdk::kSmmReportConCommand)(
        g_smm_api, Plugin(), command);
}

}  // namespace vorelix::plugin::host
