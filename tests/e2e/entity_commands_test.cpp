// vorelix_sim's entity commands on the real plug-in: a map entity made and spawned as the game
// makes it, listed with its names, model, position and parent; its Schema fields as the game
// holds them; the game's refusal shown as an outcome and a malformed line as a script error.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class EntityCommandsTest : public InstalledPluginTest {
  protected:
    bool Run(std::string_view script, std::string& output) {
        return RunScriptText(*this, script, output);
    }
};

TEST_F(EntityCommandsTest, EntityMakesASpawnedMapEntityThatEntitiesLists) {
    std::string out;
    ASSERT_TRUE(
        Run("map de_dust2\nentity prop_dynamic door.one 1 2.5 -3\nentity weapon_ak47\n"
            "entity no_such_thing\nentities prop_dynamic\n",
            out))
        << out;
    // The first prop_dynamic made; the map's own entities (its objectives) came before it.
    std::uint32_t door = 0;
    for (const sim::server::EntityCall& call : engine_.EntityLifecycle().Calls()) {
        if (call.kind == sim::server::EntityCallKind::kCreate && call.text == "prop_dynamic") {
            door = call.handle;
            break;
        }
    }
    const std::string handle = std::to_string(door);
    const std::string index = std::to_string(128 + engine_.MapEntities().Spawned().size());
    EXPECT_NE(out.find("[sim] entity created: handle=" + handle + " index=" + index +
                       " designer=prop_dynamic\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[sim] entity refused: the game knows no designer name no_such_thing\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[sim] > entities prop_dynamic\n[sim] entity handle=" + handle +
                       " index=" + index +
                       " designer=prop_dynamic target=door.one model=- origin=1 2.5 -3 "
                       "angles=0 0 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("designer=weapon_ak47 target"), std::string::npos) << out;
    EXPECT_TRUE(engine_.EntityLifecycle().State(door)->spawned);
}

TEST_F(EntityCommandsTest, FieldsShowsAModelEntityAsTheGameHoldsItAndEntitiesItsParent) {
    std::string out;
    ASSERT_TRUE(Run("map de_dust2\nentity basemodelentity\nentity basemodelentity\n", out)) << out;
    std::vector<std::uint32_t> made;
    for (const sim::server::EntityCall& call : engine_.EntityLifecycle().Calls()) {
        if (call.kind == sim::server::EntityCallKind::kCreate && call.text == "basemodelentity") {
            made.push_back(call.handle);
        }
    }
    ASSERT_EQ(made.size(), 2U);
    const std::uint32_t proxy = made[0];
    const std::uint32_t parent = made[1];
    auto* entity = static_cast<std::uint8_t*>(engine_.Entities().Find(proxy));
    ASSERT_NE(entity, nullptr);
    sim::engine::SchemaTable table = engine_.SchemaRows();
    const auto put = [&](std::uint8_t* object, const char* class_name, const char* field_name,
                         const auto& value) {
        std::memcpy(object + table.FindField(class_name, field_name)->offset, &value,
                    sizeof(value));
    };
    put(entity, "CBaseEntity", "m_spawnflags", std::uint32_t{256});
    put(entity, "CBaseEntity", "m_vecAbsVelocity", std::array<float, 3>{1.5F, 0.0F, -2.0F});
    put(entity, "CBaseModelEntity", "m_clrRender", std::array<std::uint8_t, 4>{1, 2, 3, 4});
    std::uint8_t* glow = entity + table.FindField("CBaseModelEntity", "m_Glow")->offset;
    put(glow, "CGlowProperty", "m_nGlowRange", std::int32_t{5000});
    put(glow, "CGlowProperty", "m_bGlowing", std::uint8_t{1});
    ASSERT_TRUE(engine_.EntityLifecycle().Follow(entity, engine_.Entities().Find(parent)));

    ASSERT_TRUE(Run("fields " + std::to_string(proxy) + "\nentities basemodelentity\n", out))
        << out;
    const std::string field = "[sim] field handle=" + std::to_string(proxy) + " ";
    for (const std::string line :
         {"m_spawnflags=0x100", "m_vecAbsVelocity=1.50 0.00 -2.00", "m_clrRender=1 2 3 4",
          "m_nRenderMode=0", "m_Glow.m_nGlowRange=5000", "m_Glow.m_bGlowing=1",
          "m_Glow.m_glowColorOverride=0 0 0 0", "identity.flags=0x4"}) {
        EXPECT_NE(out.find(field + line + "\n"), std::string::npos) << line << "\n" << out;
    }
    EXPECT_NE(out.find(" parent=" + std::to_string(parent) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" parent=", out.find(" parent=") + 1), std::string::npos)
        << "only the follower shows a parent\n"
        << out;

    // A designer prints each of its live entities; a handle that is no live entity is an error.
    ASSERT_TRUE(Run("fields basemodelentity\n", out)) << out;
    EXPECT_NE(out.find("[sim] field handle=" + std::to_string(parent) + " identity.flags=0x4\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(Run("fields 7\n", out)) << out;
}

TEST_F(EntityCommandsTest, MalformedEntityLinesAreScriptErrors) {
    for (const char* line : {"entity beam name 1\n", "entity beam 1 2 z\n", "entity\n"}) {
        std::string out;
        EXPECT_FALSE(Run(line, out)) << line;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
