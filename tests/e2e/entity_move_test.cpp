// The entity input, teleport and collision-rules services end to end on the real plug-in: a
// boot binds all three with core.entity_teleport available and none of their lines, and under
// each image option exactly the services that trust what the option changes print their line
// (teleport with its code); Load goes on and the core still becomes ready.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint16_t kMoveClosedPort = 1;
constexpr char kMoveInputDescriptor[] = "server.CEntityInstance.AcceptInput";
constexpr char kMoveTeleportLine[] =
    "[VORELIX] Entity Teleport capability unavailable: Entity Teleport is blocked because "
    "server.dll has not been audited for this fixed vtable descriptor.";
constexpr char kMoveCollisionLine[] =
    "[VORELIX] Entity CollisionRulesChanged capability unavailable: Entity "
    "CollisionRulesChanged is blocked because server.dll has not been audited for the fixed "
    "vtable descriptor.";
// The three services' lines, and only theirs among Load's.
constexpr char kMoveLinesPrefix[] = "[VORELIX] Entity";

TEST(EntityMoveBoot, AllThreeBindAndTeleportIsAvailable) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.WriteConfig(BridgeConfig(kMoveClosedPort));
    plugin.LoadOrFail();
    ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
    EXPECT_TRUE(plugin.LinesStartingWith(kMoveLinesPrefix).empty());
    const CapabilityView teleport = plugin.Capability("core.entity_teleport");
    EXPECT_EQ(teleport.state, kCapabilityAvailable);
    EXPECT_EQ(teleport.errorCode, 0u);
    EXPECT_EQ(plugin.State(), 3u);
    std::string error;
    EXPECT_TRUE(plugin.Host().Unload(error)) << error;
}

// A changed pattern changes the image too, so the digest-gated services refuse it as well;
// the input service alone follows its pattern.
TEST(EntityMoveImageOptions, ExactlyTheServicesGatedOnTheChangePrintTheirLine) {
    struct Case {
        const char* what;
        bool salted;
        bool missing;
        bool duplicated;
        std::vector<std::string> lines;
    };
    const std::string inputLine =
        "[VORELIX] EntityInput capability unavailable: Compatibility pattern match count "
        "mismatch for server.CEntityInstance.AcceptInput: expected 1, got ";
    const Case cases[] = {
        {"unaudited build", true, false, false, {kMoveTeleportLine, kMoveCollisionLine}},
        {"input pattern missing",
         false,
         true,
         false,
         {kMoveTeleportLine, inputLine + "0.", kMoveCollisionLine}},
        {"input pattern found twice",
         false,
         false,
         true,
         {kMoveTeleportLine, inputLine + "2.", kMoveCollisionLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        options.engine.images.buildSalt = c.salted ? 0x5A17 : 0;
        options.engine.images.missingPattern = c.missing ? kMoveInputDescriptor : "";
        options.engine.images.duplicatedPattern = c.duplicated ? kMoveInputDescriptor : "";
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        plugin.WriteConfig(BridgeConfig(kMoveClosedPort));
        plugin.LoadOrFail();
        ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
        EXPECT_EQ(plugin.LinesStartingWith(kMoveLinesPrefix), c.lines);
        const CapabilityView teleport = plugin.Capability("core.entity_teleport");
        EXPECT_EQ(teleport.state, kCapabilityUnavailable);
        EXPECT_EQ(teleport.errorCode, 2403u);
        EXPECT_EQ(plugin.State(), 3u);
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
