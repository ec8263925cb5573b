// vorelix_sim's entity commands on the real plug-in: a map entity made and spawned as the game
// makes it, listed with its names, model and position; the game's refusal shown as an outcome
// and a malformed line as a script error.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class EntityCommandsTest : public InstalledPluginTest {
  protected:
    bool Run(std::string_view script, std::string& output) {
        std::ostringstream out;
        ScriptRunner runner({*host_, engine_, nullptr}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::istringstream in{std::string(script)};
        const bool ran = runner.Run(in);
        output = out.str();
        return ran;
    }
};

TEST_F(EntityCommandsTest, EntityMakesASpawnedMapEntityThatEntitiesLists) {
    std::string out;
    ASSERT_TRUE(
        Run("map de_dust2\nentity prop_dynamic door.one 1 2.5 -3\nentity weapon_ak47\n"
            "entity no_such_thing\nentities prop_dynamic\n",
            out))
        << out;
    const std::uint32_t door = engine_.EntityLifecycle().Calls().front().handle;
    const std::string handle = std::to_string(door);
    EXPECT_NE(
        out.find("[sim] entity created: handle=" + handle + " index=128 designer=prop_dynamic\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[sim] entity refused: the game knows no designer name no_such_thing\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[sim] > entities prop_dynamic\n[sim] entity handle=" + handle +
                       " index=128 designer=prop_dynamic target=door.one model=- origin=1 2.5 -3 "
                       "angles=0 0 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("designer=weapon_ak47 target"), std::string::npos) << out;
    EXPECT_TRUE(engine_.EntityLifecycle().State(door)->spawned);
}

TEST_F(EntityCommandsTest, MalformedEntityLinesAreScriptErrors) {
    for (const char* line : {"entity beam name 1\n", "entity beam 1 2 z\n", "entity\n"}) {
        std::string out;
        EXPECT_FALSE(Run(line, out)) << line;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
