// Console commands the simulated game declares, found by name through ICvar slot 17 of the
// "VEngineCvar007" object as the plug-in asks for them.

#include <gtest/gtest.h>

#include "sdk/cvar.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

TEST(SimConsoleCommands, AreFoundThroughICvarSlot17) {
    SimEngine engine;
    SimConsole& console = engine.Console();
    const sdk::ConCommandRef ping = console.AddConCommand("ping", 0);
    const sdk::ConCommandRef kill = console.AddConCommand("kill", 0x1000000);
    ASSERT_NE(ping, sdk::kConCommandNone);
    ASSERT_NE(kill, sdk::kConCommandNone);
    EXPECT_NE(ping, kill);
    sdk::ConVarValue value{};
    value.asInt32 = 1;
    ASSERT_NE(console.AddConVar("mp_maxrounds", sdk::ConVarType::kInt32, value), sdk::kConVarNone);

    void* cvar = engine.Interface("VEngineCvar007");
    ASSERT_NE(cvar, nullptr);
    const auto find = [&](const char* name) {
        return sdk::CallVirtual<sdk::ConCommandRef>(cvar, sdk::cvar_slot::kFindConCommand, name);
    };
    EXPECT_EQ(find("ping"), ping);
    EXPECT_EQ(find("kill"), kill);
    EXPECT_EQ(find("ping_all"), sdk::kConCommandNone);
    EXPECT_EQ(find("mp_maxrounds"), sdk::kConCommandNone) << "a variable is not a command";
    EXPECT_EQ(find(""), sdk::kConCommandNone);
    EXPECT_EQ(find(nullptr), sdk::kConCommandNone);
}

TEST(SimConsoleCommands, NamesAreSharedWithVariablesAndDeclaredOnce) {
    SimConsole console;
    sdk::ConVarValue value{};
    ASSERT_NE(console.AddConVar("sv_cheats", sdk::ConVarType::kBool, value), sdk::kConVarNone);
    const sdk::ConCommandRef noclip = console.AddConCommand("noclip", 0);
    ASSERT_NE(noclip, sdk::kConCommandNone);
    EXPECT_EQ(console.AddConCommand("noclip", 4), sdk::kConCommandNone);
    EXPECT_EQ(console.AddConCommand("sv_cheats", 0), sdk::kConCommandNone);
    EXPECT_EQ(console.AddConVar("noclip", sdk::ConVarType::kBool, value), sdk::kConVarNone);
    EXPECT_EQ(console.AddConCommand("", 0), sdk::kConCommandNone);
    EXPECT_EQ(console.FindConCommand("noclip"), noclip);
}

}  // namespace
}  // namespace vorelix::sim::engine
