// The training menus' keys on the real plug-in: a human who enters the server has the movement
// keys bound a quarter of a second later, a bot never, and a refresh that a map change overtook
// does nothing.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kRefreshPrefix[] = "[VORELIX] training menu input refresh";

// vorelix_sim's script commands on the plug-in.
class MenuKeysConsole {
  public:
    explicit MenuKeysConsole(InstalledPlugin& plugin)
        : runner_({plugin.Host(), plugin.Engine(), nullptr}, out_,
                  ScriptRunner::Pacing::kAsFastAsPossible) {}
    void Run(std::string_view script) {
        std::istringstream in{std::string(script)};
        ASSERT_TRUE(runner_.Run(in)) << out_.str();
    }

  private:
    std::ostringstream out_;
    ScriptRunner runner_;
};

TEST(MenuKeys, HumansAreBoundAfterEnteringTheServerBotsNeverAndAMapChangeCancelsTheRefresh) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a human with a bot beside",
         "map de_dust2\nconnect Bot bot\nconnect Ann\nteam 1 ct\nspawn 1\nframes 16\n",
         // The team and spawn events' refreshes come first (100 ms, 150 ms).
         {"[VORELIX] training menu input refresh reason=player-team bound=1 failed=0 "
          "mapGeneration=1",
          "[VORELIX] training menu input refresh reason=player-spawn bound=1 failed=0 "
          "mapGeneration=1",
          "[VORELIX] training menu input refresh reason=client-put-in-server bound=1 failed=0 "
          "mapGeneration=1"}},
        {"bots alone", "map de_dust2\nconnect Bot bot\nteam 0 t\nspawn 0\nframes 32\n", {}},
        {"the map ends before the refresh is due",
         "map de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\nframes 8\nendmap\nframes 32\n",
         // Only the team event's refresh (100 ms) was due before the map ended.
         {"[VORELIX] training menu input refresh reason=player-team bound=1 failed=0 "
          "mapGeneration=1"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        InstalledPlugin plugin;
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        plugin.LoadOrFail();
        ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
        MenuKeysConsole console(plugin);
        console.Run(row.script);
        EXPECT_EQ(plugin.LinesStartingWith(kRefreshPrefix), row.lines);
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
