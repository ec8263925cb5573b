// The entity life cycle end to end on the real plug-in: core.entity_lifecycle available after a
// boot, each image option deciding it as the patterns decide it, and no entity the plug-in made
// left after Unload.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {
namespace {

// A port nothing listens on: the link never connects, readiness does not wait for it.
constexpr std::uint16_t kLifecycleClosedPort = 1;
constexpr char kLifecycleUnavailable[] = "[VORELIX] Entity lifecycle capability unavailable: ";

TEST(EntityLifecycleBoot, IsAvailableAndLeavesNoEntityOfItsOwnAfterUnload) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.WriteConfig(BridgeConfig(kLifecycleClosedPort));
    plugin.LoadOrFail();
    ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
    EXPECT_TRUE(plugin.LinesStartingWith(kLifecycleUnavailable).empty());
    const CapabilityView record = plugin.Capability("core.entity_lifecycle");
    EXPECT_EQ(record.state, 1u);
    EXPECT_EQ(record.errorCode, 0u);

    plugin.Engine().Server().StartMap("de_dust2");
    plugin.Engine().Server().RunFrame();
    plugin.Engine().Server().EndMap();
    std::string error;
    ASSERT_TRUE(plugin.Host().Unload(error)) << error;
    // Whatever the plug-in created through the server is gone again; the map's own entities
    // are the game's.
    const std::vector<std::uint32_t>& map_made = plugin.Engine().MapEntities().Spawned();
    std::set<std::uint32_t> created;
    for (const server::EntityCall& call : plugin.Engine().EntityLifecycle().Calls()) {
        if (call.kind == server::EntityCallKind::kCreate &&
            std::find(map_made.begin(), map_made.end(), call.handle) == map_made.end()) {
            created.insert(call.handle);
        }
    }
    for (const std::uint32_t handle : created) {
        EXPECT_EQ(plugin.Engine().Entities().Find(handle), nullptr) << handle;
    }
}

// Create, spawn and remove are required; set model costs only itself; a build whose digest
// differs is accepted while every pattern matches as audited.
TEST(EntityLifecycleImageOptions, OnlyTheRequiredPatternsDecideTheCapability) {
    struct Case {
        const char* what;
        const char* missing;
        const char* duplicated;
        bool unaudited;
        std::uint64_t code;  // 0: available
    };
    const Case cases[] = {
        {"unaudited build", nullptr, nullptr, true, 0},
        {"create missing", "server.UTIL.CreateEntityByName", nullptr, false, 2605},
        {"spawn found twice", nullptr, "server.CBaseEntity.DispatchSpawn", false, 2605},
        {"remove found twice", nullptr, "server.UTIL.Remove", false, 2605},
        {"set model found twice", nullptr, "server.CBaseModelEntity.SetModel", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        if (c.missing != nullptr) {
            options.engine.images.missingPattern = c.missing;
        }
        if (c.duplicated != nullptr) {
            options.engine.images.duplicatedPattern = c.duplicated;
        }
        if (c.unaudited) {
            options.engine.images.buildSalt = 0x5A17;
        }
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        plugin.WriteConfig(BridgeConfig(kLifecycleClosedPort));
        plugin.LoadOrFail();
        ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
        const CapabilityView record = plugin.Capability("core.entity_lifecycle");
        const std::vector<std::string> lines = plugin.LinesStartingWith(kLifecycleUnavailable);
        if (c.code == 0) {
            EXPECT_EQ(record.state, 1u);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(record.state, 2u);
            EXPECT_EQ(record.errorCode, c.code);
            const std::string id = c.missing != nullptr ? c.missing : c.duplicated;
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string(kLifecycleUnavailable) +
                                    "Compatibility pattern match count mismatch for " + id +
                                    ": expected 1, got " + (c.missing != nullptr ? "0" : "2") +
                                    ".");
        }
        EXPECT_EQ(plugin.State(), 3u);
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
