#pragma once
// The plug-in host as the plug-in sees it: the globals that the host's conventions call for
// (the host API, the plug-in pointer, the SourceHook interface), and calls into the host API
// by slot number. Set on the game thread at Load; kept until the next Load.

#include <cstddef>
#include <string_view>

#include "runtime/printf_format.h"
#include "sdk/metamod.h"

namespace vorelix::plugin::host {

// Saves the host API and the plug-in pointer, and queries the meta factory for "ISourceHook".
void Attach(sdk::ISmmAPI* api, sdk::ISmmPlugin* plugin) noexcept;

sdk::ISmmAPI* Api() noexcept;
sdk::ISmmPlugin* Plugin() noexcept;
void* SourceHook() noexcept;

// Console print (host slot 9). Formats here into a 2048-byte buffer and hands the host
// "%.*s" and the text, so no format reaching the host is ever built from data.
void Print(const char* format, ...) VORELIX_PRINTF_FORMAT(1, 2);
// Prints `text` as it stands, with the host format "%.*s".
void PrintText(std::string_view text) noexcept;

// Writes `text` into the host's error buffer through the host's formatting (slot 28, "%s").
void WriteError(char* buffer, std::size_t max_length, const char* text) noexcept;

sdk::CreateInterfaceFn EngineFactory() noexcept;
sdk::CreateInterfaceFn ServerFactory() noexcept;
void* InterfaceMatch(sdk::CreateInterfaceFn factory, const char* name,
                     int minimum_version) noexcept;
bool AddListener(sdk::ISmmPlugin* plugin, sdk::IMetamodListener* listener) noexcept;
// A console variable (slot 30) or command (slot 31) the plug-in registered with the engine,
// reported with the plug-in pointer. False without a host.
bool ReportConVar(void* variable) noexcept;
bool ReportConCommand(void* command) noexcept;

}  // namespace vorelix::plugin::host
