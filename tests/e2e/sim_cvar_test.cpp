// vorelix_sim's `cvar` command and the server command buffer's lines, as a script shows them:
// a variable printed, set in its type, refusing the plug-in and removed; and each line handed to
// the engine announced when the frame's buffer runs it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/installed_plugin.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

using ServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);

TEST(SimCvarCommand, PrintsSetsRefusesAndRemovesAVariable) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::ostringstream out;
    ScriptRunner runner({plugin.Host(), plugin.Engine(), nullptr}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream script(
        "cvar bot_quota\n"
        "cvar bot_quota 7\n"
        "cvar bot_quota seven\n"
        "cvar bot_quota_mode fill now\n"
        "cvar bot_quota refuse\n"
        "cvar mp_autokick missing\n"
        "cvar no_such_variable 1\n");
    ASSERT_TRUE(runner.Run(script)) << out.str();
    EXPECT_EQ(out.str(),
              "[sim] > cvar bot_quota\n"
              "[sim] cvar bot_quota=0 type=int32\n"
              "[sim] > cvar bot_quota 7\n"
              "[sim] cvar bot_quota=7 type=int32\n"
              "[sim] > cvar bot_quota seven\n"
              "[sim] cvar bot_quota refused seven: not a int32 value\n"
              "[sim] cvar bot_quota=7 type=int32\n"
              "[sim] > cvar bot_quota_mode fill now\n"
              "[sim] cvar bot_quota_mode=fill now type=string\n"
              "[sim] > cvar bot_quota refuse\n"
              "[sim] cvar bot_quota=7 type=int32 refuses=yes\n"
              "[sim] > cvar mp_autokick missing\n"
              "[sim] cvar mp_autokick missing\n"
              "[sim] > cvar no_such_variable 1\n"
              "[sim] cvar no_such_variable missing\n");

    // A line handed to the engine runs, announced, when the frame's buffer does; the refusing
    // variable is still the server console's to set.
    void* engine_server = plugin.Engine().Interface("Source2EngineToServer001");
    ASSERT_NE(engine_server, nullptr);
    sdk::VirtualSlot<ServerCommandFn>(engine_server, sdk::engine_server_slot::kServerCommand)(
        engine_server, "bot_quota 3\n");
    out.str("");
    std::istringstream frame("map de_dust2\nframes 1\ncvar bot_quota\n");
    ASSERT_TRUE(runner.Run(frame)) << out.str();
    EXPECT_NE(out.str().find("[sim] server command: bot_quota 3\n"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("[sim] cvar bot_quota=3 type=int32 refuses=yes\n"), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
