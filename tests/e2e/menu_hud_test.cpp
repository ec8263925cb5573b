// core.menu_hud on the real plug-in: the centre HTML, HUD and menu services come up at Load;
// a centre HTML service that cannot bind prints its line and records its code while Load goes
// on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/installed_plugin.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kUnavailablePrefix[] = "[VORELIX] CenterHTML menu capability unavailable: ";

TEST(MenuHud, TheCentreMenusBindAtLoadOrSayWhyWhileLoadGoesOn) {
    // The generated images' variants: a pattern broken or doubled, every digest changed.
    struct Case {
        const char* name;
        const char* missingPattern;
        const char* duplicatedPattern;
        std::uint32_t buildSalt;
        std::uint8_t state;
        std::uint64_t code;
        std::string reason;  // empty: no unavailability line
    };
    const Case cases[] = {
        {"the generated build", "", "", 0, kCapabilityAvailable, 0, ""},
        {"an unaudited build binds by its pattern", "", "", 0x5eed, kCapabilityAvailable, 0, ""},
        {"no listener pattern", "server.legacy_game_event_listener", "", 0, kCapabilityUnavailable,
         2107, "The CenterHTML listener pattern did not match exactly once."},
        {"two listener patterns", "", "server.legacy_game_event_listener", 0,
         kCapabilityUnavailable, 2107,
         "The CenterHTML listener pattern did not match exactly once."},
        {"no game-event manager", "core.game_event_manager.global", "", 0, kCapabilityUnavailable,
         2107, "CenterHTML requires the GameEvent manager and game thread."},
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

        const CapabilityView menuHud = plugin.Capability("core.menu_hud");
        EXPECT_EQ(menuHud.state, c.state);
        EXPECT_EQ(menuHud.errorCode, c.code);
        const auto lines = plugin.LinesStartingWith(kUnavailablePrefix);
        if (c.reason.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{kUnavailablePrefix + c.reason}));
        }

        // Maps come and go and frames run with or without centre menus.
        plugin.Host().LevelInit("de_mirage");
        plugin.Loop().Run(3);
        plugin.Host().LevelShutdown();
        plugin.Loop().Run(1);
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
