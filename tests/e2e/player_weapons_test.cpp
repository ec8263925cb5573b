// The player weapon service end to end on the real plug-in: bound at Load on the generated
// build, and refused (Load going on) under each variant of the game images, since its slots are
// trusted only on the audited digest.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kWeaponsUnavailable[] = "[VORELIX] Player weapons capability unavailable: ";
constexpr char kNotAudited[] =
    "Player weapon vtable calls are blocked because server.dll has not been audited for these "
    "fixed descriptors.";

TEST(PlayerWeapons, TheGeneratedBuildBindsTheWeaponSlotsAtLoad) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.LoadOrFail();
    EXPECT_TRUE(plugin.HasLine(kLoadedLine));
    EXPECT_TRUE(plugin.LinesStartingWith(kWeaponsUnavailable).empty());
    const CapabilityView record = plugin.Capability("core.player_weapons");
    EXPECT_EQ(record.state, 1u);
    EXPECT_EQ(record.errorCode, 0u);

    // Maps come and go with the service bound to each; Unload resets it.
    plugin.Host().LevelInit("de_inferno");
    plugin.Loop().Run(2);
    plugin.Host().LevelShutdown();
    std::string error;
    EXPECT_TRUE(plugin.Host().Unload(error)) << error;
}

TEST(PlayerWeapons, EveryOtherBuildOfTheServerLibraryIsRefusedWhileLoadGoesOn) {
    struct Case {
        const char* name;
        const char* missingPattern;
        const char* duplicatedPattern;
        std::uint32_t buildSalt;
    };
    const Case cases[] = {
        {"an unaudited build", "", "", 0x5A17},
        {"a pattern missing", "server.CEntityInstance.AcceptInput", "", 0},
        {"a pattern found twice", "", "server.UTIL.CreateEntityByName", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledPluginOptions options;
        options.engine.images.missingPattern = c.missingPattern;
        options.engine.images.duplicatedPattern = c.duplicatedPattern;
        options.engine.images.buildSalt = c.buildSalt;
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        plugin.LoadOrFail();
        EXPECT_TRUE(plugin.HasLine(kLoadedLine));
        EXPECT_EQ(plugin.LinesStartingWith(kWeaponsUnavailable),
                  (std::vector<std::string>{std::string(kWeaponsUnavailable) + kNotAudited}));
        const CapabilityView record = plugin.Capability("core.player_weapons");
        EXPECT_EQ(record.state, 2u);
        EXPECT_EQ(record.errorCode, 2503u);
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
