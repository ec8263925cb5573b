#include "bridge/plugin_bridge_config.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "bridge/bridge_text.h"
#include "json/json_scanner.h"
#include "os/module_registry.h"

namespace vorelix::bridge {
namespace {

using json::JsonFieldState;
using json::JsonScanner;

// Its address identifies the library this code was linked into.
const char kModuleAnchor = 0;

bool Fail(std::string& error, std::string_view sentence) {
    error.assign(sentence);
    return false;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The text before the last separator, without the run of separators before it. A path that is
// only a root stays as it is, and the parent of "/x" is the root itself, as "C:" is on the
// platform the rule was written for.
std::string ParentOf(std::string_view path) {
    const auto last = path.find_last_of("/\\");
    if (last == std::string_view::npos) {
        return {};
    }
    std::size_t end = last;
    while (end > 0 && IsSeparator(path[end - 1])) {
        --end;
    }
    if (end == 0) {
        return std::string(1, path.front());
    }
    return std::string(path.substr(0, end));
}

bool IsHexToken(std::string_view token) {
    if (token.size() != 64) {
        return false;
    }
    for (const char c : token) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

bool ReadSchemaVersion(std::string_view text, std::uint32_t& version) {
    std::size_t position = 0;
    if (!JsonScanner::FindMember(text, "schemaVersion", position)) {
        return false;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        ++position;
        ++digits;
    }
    version = static_cast<std::uint32_t>(value);
    return digits > 0 && value == 1;
}

bool ReadQuotedMember(std::string_view text, std::string_view key, std::string& out) {
    std::size_t position = 0;
    return JsonScanner::FindMember(text, key, position) && position < text.size() &&
           text[position] == '"' && JsonScanner::ReadString(text, position, out);
}

void ReadSwitch(std::string_view text, std::string_view key, bool& field) {
    bool value = false;
    if (JsonScanner::GetOptionalBool(text, key, value) == JsonFieldState::Valid) {
        field = value;
    }
}

bool ParseEndpoint(PluginBridgeConfig& config, std::string& error) {
    const std::string_view endpoint = config.endpoint;
    std::size_t authorityStart = 0;
    if (endpoint.starts_with("ws://")) {
        config.secure = false;
        config.port = 80;
        authorityStart = 5;
    } else if (endpoint.starts_with("wss://")) {
        config.secure = true;
        config.port = 443;
        authorityStart = 6;
    } else {
        return Fail(error, "PluginBridge endpoint must use ws:// or wss://.");
    }
    const auto slash = endpoint.find('/', authorityStart);
    const std::string_view authority =
        endpoint.substr(authorityStart, slash == std::string_view::npos ? std::string_view::npos
                                                                        : slash - authorityStart);
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return Fail(error, "PluginBridge endpoint authority is invalid.");
    }
    std::string_view host;
    std::string_view portText;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return Fail(error, "PluginBridge IPv6 endpoint is malformed.");
        }
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return Fail(error, "PluginBridge endpoint port is malformed.");
            }
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") {
        return Fail(error, "PluginBridge endpoint must be loopback-only.");
    }
    if (!portText.empty()) {
        std::uint32_t port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') {
                return Fail(error, "PluginBridge endpoint port is invalid.");
            }
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) {
                return Fail(error, "PluginBridge endpoint port is invalid.");
            }
        }
        if (port == 0) {
            return Fail(error, "PluginBridge endpoint port is invalid.");
        }
        config.port = static_cast<std::uint16_t>(port);
    }
    config.host.assign(host);
    std::string path =
        slash == std::string_view::npos ? std::string("/") : std::string(endpoint.substr(slash));
    if (path.find('#') != std::string::npos) {
        return Fail(error, "PluginBridge endpoint fragments are not supported.");
    }
    // The target carries the session token. It goes onto the wire and nowhere else: never into
    // the log, a stage text or an error text.
    std::string target = std::move(path);
    target += target.find('?') == std::string::npos ? '?' : '&';
    target += "process=";
    target += PercentEncode(config.process);
    target += "&sessionToken=";
    target += PercentEncode(config.sessionToken);
    std::u16string wide;
    if (!Utf8ToWide(target, wide)) {
        return Fail(error, "PluginBridge request target is not valid UTF-8.");
    }
    config.requestTarget = std::move(target);
    return true;
}

}  // namespace

std::filesystem::path PluginBridgeConfig::LocateConfigFile(std::string& error) {
    const auto module = os::FindModuleByAddress(&kModuleAnchor);
    if (!module) {
        error = "PluginBridge DLL module cannot be resolved.";
        return {};
    }
    return ConfigFileForModule(module->path.string(), error);
}

std::filesystem::path PluginBridgeConfig::ConfigFileForModule(std::string_view module_path,
                                                              std::string& error) {
    if (module_path.empty() || module_path.size() >= kMaxModulePathChars) {
        error = "PluginBridge DLL path cannot be resolved.";
        return {};
    }
    std::string root(module_path);
    for (int level = 0; level < 3; ++level) {
        root = ParentOf(root);
        if (root.empty()) {
            error = "PluginBridge DLL layout is invalid.";
            return {};
        }
    }
    error.clear();
    return std::filesystem::path(root) / "config" / "vorelix-bridge.json";
}

bool PluginBridgeConfig::Load(const std::filesystem::path& path, PluginBridgeConfig& out,
                              std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "PluginBridge config cannot be inspected: " + ec.message();
        return false;
    }
    if (size == 0 || size > kMaxFileBytes) {
        return Fail(error, "PluginBridge config is empty or exceeds 64 KiB.");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Fail(error, "PluginBridge config cannot be opened.");
    }
    // One byte past the limit is enough to see a file that grew after it was measured.
    std::string text(kMaxFileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad() || (file.fail() && !file.eof())) {
        return Fail(error, "PluginBridge config cannot be read completely.");
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.empty() || text.size() > kMaxFileBytes) {
        return Fail(error, "PluginBridge config is empty or exceeds 64 KiB.");
    }
    return Parse(text, out, error);
}

bool PluginBridgeConfig::Parse(std::string_view text, PluginBridgeConfig& out, std::string& error) {
    PluginBridgeConfig config;
    if (!ReadSchemaVersion(text, config.schemaVersion)) {
        return Fail(error, "PluginBridge config schemaVersion is unsupported.");
    }
    if (!ReadQuotedMember(text, "endpoint", config.endpoint) || config.endpoint.empty()) {
        return Fail(error, "PluginBridge config endpoint is missing.");
    }
    if (!ReadQuotedMember(text, "process", config.process) || config.process != "plugin") {
        return Fail(error, "PluginBridge config process must be 'plugin'.");
    }
    if (!ReadQuotedMember(text, "sessionToken", config.sessionToken) ||
        !IsHexToken(config.sessionToken)) {
        return Fail(error, "PluginBridge config sessionToken must be a 32-byte hex token.");
    }
    ReadSwitch(text, "developerDiagnostics", config.developerDiagnostics);
    ReadSwitch(text, "sceneEditorEnabled", config.sceneEditorEnabled);
    ReadSwitch(text, "sceneEditorProjectToolsEnabled", config.sceneEditorProjectToolsEnabled);
    std::string sceneDir;
    switch (JsonScanner::GetOptionalString(text, "sceneDataDir", sceneDir)) {
        case JsonFieldState::Missing:
        case JsonFieldState::Null:
            break;
        case JsonFieldState::Valid: {
            std::u16string wide;
            if (!sceneDir.empty() && !Utf8ToWide(sceneDir, wide)) {
                return Fail(error, "PluginBridge sceneDataDir is not valid UTF-8.");
            }
            config.sceneDataDir = std::filesystem::path(sceneDir);
            if (sceneDir.empty() || !config.sceneDataDir.is_absolute()) {
                return Fail(error, "PluginBridge sceneDataDir must be an absolute path.");
            }
            break;
        }
        case JsonFieldState::Invalid:
            return Fail(error, "PluginBridge sceneDataDir must be a string or null.");
    }
    ReadSwitch(text, "compatibilityAudit", config.compatibilityAudit);
    if (!ParseEndpoint(config, error)) {
        return false;
    }
    out = std::move(config);
    error.clear();
    return true;
}

}  // namespace vorelix::bridge
