// The training modules a plug-in library holds, chosen when it is linked: vorelix_mm registers
// the modules' own classes at Load (a refusal would fail Load with 1101) and holds no test
// module; vorelix_mm_test_modules is the same plug-in with recording test modules, which Load
// registers without calling them.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installed_plugin.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kTestModulePrefix[] = "[VORELIX] test module ";

TEST(TrainingModuleSets, TheProductRegistersItsModulesAtEveryLoadAndHoldsNoTestModule) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        plugin.LoadOrFail();
        EXPECT_EQ(plugin.Lines().back(), kLoadedLine);
        EXPECT_EQ(plugin.State(), 2U);
        plugin.Host().LevelInit("de_dust2");
        plugin.Loop().Step();
        plugin.Host().LevelShutdown();
        std::string error;
        ASSERT_TRUE(plugin.Host().Unload(error)) << error;
    }
    EXPECT_EQ(plugin.LinesStartingWith(kTestModulePrefix), std::vector<std::string>{});
}

TEST(TrainingModuleSets, TheTestModulesPluginLoadsAndUnloadsAsTheSamePlugin) {
    InstalledPluginOptions options;
    options.plugin = VORELIX_MM_TEST_MODULES_PATH;
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    EXPECT_EQ(plugin.Install().PluginPath().filename(), "vorelix_mm_test_modules.so");

    plugin.LoadOrFail();
    EXPECT_EQ(plugin.Lines().back(), kLoadedLine);
    EXPECT_EQ(plugin.State(), 2U);
    // Registration calls no module.
    EXPECT_EQ(plugin.LinesStartingWith(kTestModulePrefix), std::vector<std::string>{});

    const std::size_t beforeUnload = plugin.Lines().size();
    std::string error;
    ASSERT_TRUE(plugin.Host().Unload(error)) << error;
    EXPECT_EQ(plugin.Lines().back(), "[VORELIX] native core unloaded.");
    // Unload may stop a module only with plugin-unload, and never twice.
    std::set<std::string> stopped;
    for (const std::string& line : plugin.LinesStartingWith(kTestModulePrefix, beforeUnload)) {
        const std::string::size_type colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_EQ(line.substr(colon), ": stop reason=plugin-unload");
        EXPECT_TRUE(stopped.insert(line.substr(0, colon)).second) << line;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
