#pragma once
// The desktop link's configuration file, `vorelix-bridge.json`: where it lies (the "config"
// folder of the plug-in root, three folders above the plug-in library's file) and what it must
// hold. `Load` reads the file once, checks every member in a fixed order and either replaces the
// caller's record whole or leaves it untouched with one English sentence in the error text.
//
// Nothing here logs. The session token is kept in the record and in the request target only;
// callers never write either to the log. Pure functions of their input and the file system;
// any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorelix::bridge {

struct PluginBridgeConfig {
    static constexpr std::uintmax_t kMaxFileBytes = 65536;
    static constexpr std::size_t kMaxModulePathChars = 32768;

    std::uint32_t schemaVersion = 0;
    std::string endpoint;      // as configured, never empty after a load
    std::string process;       // "plugin"
    std::string sessionToken;  // 64 hexadecimal digits, case as written
    bool developerDiagnostics = false;
    bool sceneEditorEnabled = false;
    bool sceneEditorProjectToolsEnabled = false;
    std::filesystem::path sceneDataDir;  // empty, or an absolute path
    bool compatibilityAudit = false;
    // Derived from the endpoint. Both texts are strictly valid UTF-8 (checked with Utf8ToWide);
    // they stay UTF-8 here because the socket layer takes UTF-8.
    std::string host;  // "127.0.0.1", "localhost" or "::1" (no brackets)
    std::uint16_t port = 0;
    // Path and query with "process=" and "&sessionToken=" appended: it carries the token.
    std::string requestTarget;
    bool secure = false;

    // The configuration file next to the plug-in library that holds this code; an empty path
    // and the error text when the library or its layout cannot be resolved.
    static std::filesystem::path LocateConfigFile(std::string& error);
    // The same rule applied to a given library path (the part of LocateConfigFile that does
    // not ask the loader).
    static std::filesystem::path ConfigFileForModule(std::string_view module_path,
                                                     std::string& error);

    static bool Load(const std::filesystem::path& path, PluginBridgeConfig& out,
                     std::string& error);
    // Steps after reading the file: the members of `text`, then the endpoint.
    static bool Parse(std::string_view text, PluginBridgeConfig& out, std::string& error);
};

}  // namespace vorelix::bridge
