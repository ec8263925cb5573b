// Traces end to end on the real plug-in: Load finds TraceShape in the audited server.dll, prints
// its line and records core.trace available; a server.dll of another build is never bound, the
// capability unavailable with its code and line, while the rest of the core still loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"

namespace vorelix::sim::testing {
namespace {

// A port nothing listens on: the link never connects, readiness does not wait for it.
constexpr std::uint16_t kTraceLinkPort = 1;
constexpr char kTraceUnavailablePrefix[] = "[VORELIX] Trace capability unavailable: ";

TEST(TracesEndToEnd, LoadBindsTraceShapeOnlyOnTheAuditedServerBuild) {
    struct Case {
        const char* what;
        const char* unaudited;  // a module generated with another digest; empty: none
        std::uint64_t code;     // 0: available
        std::string line;
    };
    const Case cases[] = {
        {"the audited build", "", 0, kTraceLine},
        {"another server.dll", "server.dll", 2703,
         std::string(kTraceUnavailablePrefix) +
             "TraceShape is blocked because server.dll has not been audited for this fixed "
             "vtable slot."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        options.engine.unauditedModule = c.unaudited;
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        plugin.WriteConfig(BridgeConfig(kTraceLinkPort));
        plugin.LoadOrFail();
        ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
        const CapabilityView record = plugin.Capability("core.trace");
        EXPECT_EQ(record.state, c.code == 0 ? 1u : 2u);
        EXPECT_EQ(record.errorCode, c.code);
        const std::vector<std::string> available = plugin.LinesStartingWith(kTraceLine);
        const std::vector<std::string> unavailable =
            plugin.LinesStartingWith(kTraceUnavailablePrefix);
        const std::vector<std::string>& printed = c.code == 0 ? available : unavailable;
        EXPECT_TRUE((c.code == 0 ? unavailable : available).empty());
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], c.line);
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
