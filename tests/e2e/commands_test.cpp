// Console commands and chat end to end: the real plug-in hooks the console dispatch of the
// simulated tier0 at Load, a player's say still reaches the game through it, Unload puts the
// dispatch back, and a Load that cannot find the dispatch fails as its step says.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/installed_plugin.h"
#include "sdk/cvar.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint64_t kCommandServiceCode = 1302;

void* DispatchSlot(sim::engine::SimEngine& engine) {
    void* cvar = engine.Interface("VEngineCvar007");
    return (*static_cast<void* const* const*>(cvar))[sdk::cvar_slot::kDispatchConCommand];
}

class CommandsTest : public InstalledPluginTest {};

TEST_F(CommandsTest, APlayersSayPassesThePlugInAndStillRunsTheGamesSay) {
    void* const generated = DispatchSlot(engine_);
    LoadOrFail();
    EXPECT_NE(DispatchSlot(engine_), generated) << "the dispatch is hooked";

    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot, error)) << error;
    const std::uint64_t served = engine_.Console().DispatchesServed();
    ASSERT_TRUE(engine_.RunCommand(slot, "say \"gl hf\"", error)) << error;
    ASSERT_TRUE(engine_.RunCommand(sdk::kConsoleCommandSlot, "say from the console", error))
        << error;

    ASSERT_EQ(engine_.Chat().Lines().size(), 2u);
    EXPECT_EQ(engine_.Chat().Lines()[0].slot, slot);
    EXPECT_EQ(engine_.Chat().Lines()[0].text, "gl hf");
    EXPECT_EQ(engine_.Chat().Lines()[1].slot, sdk::kConsoleCommandSlot);
    EXPECT_EQ(engine_.Console().DispatchesServed(), served + 2) << "both went on to the engine";

    Close();
    EXPECT_EQ(DispatchSlot(engine_), generated) << "Unload put the dispatch back";
}

class CommandsWithoutCvarTableTest : public InstalledPluginTest {
  protected:
    static InstalledPluginOptions WithoutCvarTable() {
        InstalledPluginOptions options;
        options.engine.images.unnamedClass = "CCvar";
        return options;
    }
    CommandsWithoutCvarTableTest() : InstalledPluginTest(WithoutCvarTable()) {}
};

TEST_F(CommandsWithoutCvarTableTest, LoadFailsWithTheCommandServicesSentenceAndCode) {
    void* const generated = DispatchSlot(engine_);
    std::string error;
    EXPECT_FALSE(Host().Load(false, error));

    EXPECT_EQ(error, "S2BINLIB004 could not resolve the CCvar vtable.");
    EXPECT_EQ(Code(), kCommandServiceCode);
    const CapabilityView chat = Capability("core.command_chat");
    EXPECT_EQ(chat.state, kCapabilityUnavailable);
    EXPECT_EQ(chat.errorCode, kCommandServiceCode);
    EXPECT_EQ(DispatchSlot(engine_), generated);
    // The undo took the earlier steps' hooks and services down: the say runs as the game's.
    std::int32_t slot = -1;
    ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot, error)) << error;
    ASSERT_TRUE(engine_.RunCommand(slot, "say still here", error)) << error;
    EXPECT_EQ(engine_.Chat().Lines().size(), 1u);
}

}  // namespace
}  // namespace vorelix::sim::testing
