// Any bytes as the text of the link's configuration file: the reader answers with a result, never
// a crash, leak or overrun; a refusal leaves the caller's record whole, and an accepted record
// keeps every promise its header makes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bridge_text.h"
#include "bridge/plugin_bridge_config.h"

namespace {

using vorelix::bridge::PluginBridgeConfig;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Written out again on purpose: the invariants are checked by code that does not share the
// reader's helpers.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PluginBridgeConfig config;
    config.endpoint = "stale";
    config.port = 7;
    std::string error;
    const bool parsed = PluginBridgeConfig::Parse(text, config, error);
    Require(parsed == error.empty());
    if (!parsed) {
        Require(config.endpoint == "stale" && config.port == 7 && config.sessionToken.empty());
        return 0;
    }
    std::u16string wide;
    Require(!config.endpoint.empty() && config.process == "plugin" &&
            IsHexToken(config.sessionToken));
    Require(config.host == "127.0.0.1" || config.host == "localhost" || config.host == "::1");
    Require(config.schemaVersion == 1 && config.port != 0);
    Require(vorelix::bridge::Utf8ToWide(config.host, wide) &&
            vorelix::bridge::Utf8ToWide(config.requestTarget, wide));
    Require(config.requestTarget.find("sessionToken=" + config.sessionToken) != std::string::npos);
    Require(config.sceneDataDir.empty() || config.sceneDataDir.is_absolute());
    Require(config.secure == config.endpoint.starts_with("wss://"));
    return 0;
}
