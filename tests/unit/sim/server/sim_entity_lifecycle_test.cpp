// The simulated entity factory's invisible walls, as the plug-in reaches them: made by designer
// name through server.dll's create function, an entity of their own class with the collision
// property and its attribute inline at the offsets the served Schema gives, moved and told of
// new collision rules through the class's virtual slots, each call recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/schema/schema_field_binding.h"
#include "sdk/entity_io.h"
#include "sdk/entity_lifecycle.h"
#include "sdk/entity_system.h"
#include "sdk/native_runtime.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/schema_field_text.h"
#include "sim/server/sim_players.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::server {
namespace {

constexpr std::string_view kCollisionClass = "CCollisionProperty";
constexpr std::string_view kAttributeClass = "VPhysicsCollisionAttribute_t";

// A field the blocker's collision is set through: its class and declared size.
struct BlockerField {
    std::string_view className;
    std::string_view fieldName;
    std::int32_t size;
};

constexpr BlockerField kBlockerFields[] = {
    {"CBaseEntity", "m_MoveType", 1},
    {"CBaseEntity", "m_nActualMoveType", 1},
    {"CBaseModelEntity", "m_Collision", 184},
    {kCollisionClass, "m_nSolidType", 1},
    {kCollisionClass, "m_usSolidFlags", 1},
    {kCollisionClass, "m_CollisionGroup", 1},
    {kCollisionClass, "m_nEnablePhysics", 1},
    {kCollisionClass, "m_triggerBloat", 1},
    {kCollisionClass, "m_nSurroundType", 1},
    {kCollisionClass, "m_vecMins", 12},
    {kCollisionClass, "m_vecMaxs", 12},
    {kCollisionClass, "m_vecSpecifiedSurroundingMins", 12},
    {kCollisionClass, "m_vecSpecifiedSurroundingMaxs", 12},
    {kCollisionClass, "m_collisionAttribute", 48},
    {kAttributeClass, "m_nInteractsAs", 8},
    {kAttributeClass, "m_nInteractsWith", 8},
    {kAttributeClass, "m_nInteractsExclude", 8},
    {kAttributeClass, "m_nCollisionGroup", 1},
    {kAttributeClass, "m_nCollisionFunctionMask", 1},
};

class SimEntityLifecycleTest : public ::testing::Test {
  protected:
    explicit SimEntityLifecycleTest(engine::SimEngineOptions options = {})
        : table_(options.schema), engine_(std::move(options)) {}

    // Made as the plug-in makes it: server.dll's create function by its audited pattern.
    void* Create(const char* designer) {
        for (const auto& site : game_audit::kPatternSites) {
            if (site.id == "server.UTIL.CreateEntityByName") {
                const auto create = reinterpret_cast<sdk::CreateEntityByNameFn>(
                    engine_.Image("server.dll").Base() + site.rva);
                return create(designer, -1);
            }
        }
        ADD_FAILURE() << "no create function";
        return nullptr;
    }
    // The field as the served Schema gives it; false when it is missing or of another size.
    bool Resolve(const BlockerField& field, std::int64_t& offset) {
        vorelix::engine::SchemaFieldRequest request;
        request.className = field.className;
        request.fieldName = field.fieldName;
        request.expectedSize = static_cast<std::uint64_t>(field.size);
        request.classMissing = "class missing: ";
        request.layoutInvalid = "layout invalid: ";
        request.sizeChanged = "size changed: ";
        request.fieldMissing = "field missing: ";
        vorelix::engine::SchemaFieldBinding binding;
        std::string error;
        const bool resolved = vorelix::engine::ResolveSchemaField(
            vorelix::engine::FindServerTypeScope(engine_.Interface("SchemaSystem_001")), request,
            binding, error);
        offset = binding.offset;
        return resolved;
    }

    engine::SchemaTable table_;
    engine::SimEngine engine_;
};

std::string RttiName(const void* const* table, std::uintptr_t base) {
    const auto* locator = static_cast<const std::uint8_t*>(table[-1]);
    std::uint32_t descriptor = 0;
    std::memcpy(&descriptor, locator + 12, sizeof(descriptor));
    return reinterpret_cast<const char*>(base + descriptor + 16);
}

// The wall is an entity of its own class in the image, and every field the collision is set
// through lies where the served Schema says, inside the object that holds it; `fields` reads the
// inline objects back as outer.inner.
TEST_F(SimEntityLifecycleTest, ABlockerHoldsItsCollisionInlineWhereTheSchemaSays) {
    void* blocker = Create("entity_blocker");
    ASSERT_NE(blocker, nullptr);
    const auto* instance = static_cast<const sdk::EntityInstance*>(blocker);
    EXPECT_EQ(std::string_view(instance->identity->designerName), "entity_blocker");
    const void* const* own = *static_cast<const void* const* const*>(blocker);
    EXPECT_EQ(own, engine_.EntityTable("CEntityBlocker"));
    EXPECT_NE(own, engine_.EntityTable("CBaseModelEntity"));
    EXPECT_EQ(RttiName(own, engine_.Image("server.dll").Base()),
              sdk::DecoratedClassName("CEntityBlocker"));

    // Each class's fields within the object that holds them: the entity, m_Collision, and
    // m_collisionAttribute inside it.
    const auto sizeOf = [this](std::string_view name) { return table_.FindClass(name)->size; };
    const std::int32_t holder[] = {sizeOf("CEntityBlocker"), 184, 48};
    std::array<std::uint8_t*, 3> objects{static_cast<std::uint8_t*>(blocker), nullptr, nullptr};
    for (const BlockerField& field : kBlockerFields) {
        SCOPED_TRACE(std::string(field.className) + "::" + std::string(field.fieldName));
        std::int64_t offset = -1;
        ASSERT_TRUE(Resolve(field, offset));
        EXPECT_EQ(offset, table_.FindField(field.className, field.fieldName)->offset);
        const std::size_t depth = field.className == kCollisionClass   ? 1
                                  : field.className == kAttributeClass ? 2
                                                                       : 0;
        EXPECT_LE(offset + field.size, holder[depth]);
        if (field.fieldName == "m_Collision" || field.fieldName == "m_collisionAttribute") {
            objects[depth + 1] = objects[depth] + offset;
        }
    }
    ASSERT_NE(objects[2], nullptr);
    EXPECT_LE(sizeOf(kCollisionClass), 184);
    EXPECT_LE(sizeOf(kAttributeClass), 48);

    const auto put = [&](std::size_t depth, std::string_view class_name, std::string_view name,
                         const auto& value) {
        std::memcpy(objects[depth] + table_.FindField(class_name, name)->offset, &value,
                    sizeof(value));
    };
    put(1, kCollisionClass, "m_nSolidType", std::uint8_t{2});
    put(1, kCollisionClass, "m_vecMins", std::array<float, 3>{-4.0F, -116.0F, -32.0F});
    put(2, kAttributeClass, "m_nInteractsWith", std::uint64_t{0x40000});
    put(2, kAttributeClass, "m_nCollisionFunctionMask", std::uint8_t{3});
    std::vector<std::string> lines;
    for (const program::SchemaFieldText& text :
         program::ReadSchemaFields(table_, "CEntityBlocker", blocker,
                                   static_cast<std::size_t>(sizeOf("CEntityBlocker")))) {
        lines.push_back(text.name + "=" + text.value);
    }
    for (const char* expected : {"m_MoveType=0", "m_Collision.m_nSolidType=2",
                                 "m_Collision.m_vecMins=-4.00 -116.00 -32.00",
                                 "m_Collision.m_collisionAttribute.m_nInteractsWith=0x40000",
                                 "m_Collision.m_collisionAttribute.m_nCollisionFunctionMask=0x3"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

// A trigger is a model entity of its own class holding the collision property inline; `fields`
// reads its capsule's two ends back as vectors and its radius as a float.
TEST_F(SimEntityLifecycleTest, ATriggersCapsuleReadsBackAsVectors) {
    void* trigger = Create("trigger_multiple");
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(*static_cast<const void* const* const*>(trigger),
              engine_.EntityTable("CBaseTrigger"));
    auto* collision = static_cast<std::uint8_t*>(trigger) +
                      table_.FindField("CBaseModelEntity", "m_Collision")->offset;
    const auto put = [&](std::string_view name, const auto& value) {
        std::memcpy(collision + table_.FindField(kCollisionClass, name)->offset, &value,
                    sizeof(value));
    };
    put("m_vCapsuleCenter1", std::array<float, 3>{0.0F, 0.0F, 0.0F});
    put("m_vCapsuleCenter2", std::array<float, 3>{0.0F, 0.0F, 26.0F});
    put("m_flCapsuleRadius", 8.0F);
    std::vector<std::string> lines;
    for (const program::SchemaFieldText& text : program::ReadSchemaFields(
             table_, "CBaseTrigger", trigger,
             static_cast<std::size_t>(table_.FindClass("CBaseTrigger")->size))) {
        lines.push_back(text.name + "=" + text.value);
    }
    for (const char* expected :
         {"m_bDisabled=0", "m_Collision.m_vCapsuleCenter1=0.00 0.00 0.00",
          "m_Collision.m_vCapsuleCenter2=0.00 0.00 26.00", "m_Collision.m_flCapsuleRadius=8.00"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << expected << "\n"
            << ::testing::PrintToString(lines);
    }
}

// A model preview and a world-text label, as the scene editor's previews set them: `fields`
// reads back the prop's move type, non-solid creation and collision bytes, and the label's text.
TEST_F(SimEntityLifecycleTest, APreviewPropAndAWorldTextReadBackTheirSolidityAndText) {
    void* prop = Create("prop_dynamic");
    void* label = Create("point_worldtext");
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(label, nullptr);
    const auto put = [this](void* object, std::string_view class_name, std::string_view field,
                            const auto& value) {
        std::memcpy(
            static_cast<std::uint8_t*>(object) + table_.FindField(class_name, field)->offset,
            &value, sizeof(value));
    };
    void* collision = static_cast<std::uint8_t*>(prop) +
                      table_.FindField("CBaseModelEntity", "m_Collision")->offset;
    // Values unlike each other and unlike a fresh entity's, so a field read at another's place
    // shows.
    put(prop, "CBaseEntity", "m_MoveType", std::uint8_t{8});
    put(prop, "CDynamicProp", "m_bCreateNonSolid", std::uint8_t{1});
    put(collision, kCollisionClass, "m_nSolidType", std::uint8_t{2});
    put(collision, kCollisionClass, "m_usSolidFlags", std::uint8_t{4});
    put(collision, kCollisionClass, "m_CollisionGroup", std::uint8_t{5});
    put(collision, kCollisionClass, "m_nEnablePhysics", std::uint8_t{1});
    std::array<char, 512> text{};
    // A line break in the text stays inside the one printed line.
    const std::string_view words = "B site\nshort wall";
    std::copy(words.begin(), words.end(), text.begin());
    put(label, "CPointWorldText", "m_messageText", text);

    const struct {
        const char* what;
        const void* object;
        std::string_view schemaClass;
        std::vector<std::string> lines;
    } cases[] = {
        {"prop",
         prop,
         "CDynamicProp",
         {"m_MoveType=8", "m_bCreateNonSolid=1", "m_Collision.m_nSolidType=2",
          "m_Collision.m_usSolidFlags=0x4", "m_Collision.m_CollisionGroup=5",
          "m_Collision.m_nEnablePhysics=1"}},
        {"label", label, "CPointWorldText", {"m_messageText=\"B site\\x0Ashort wall\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        for (const program::SchemaFieldText& field : program::ReadSchemaFields(
                 table_, c.schemaClass, c.object,
                 static_cast<std::size_t>(table_.FindClass(c.schemaClass)->size))) {
            lines.push_back(field.name + "=" + field.value);
        }
        for (const std::string& expected : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << expected << "\n"
                << ::testing::PrintToString(lines);
        }
    }
}

// Teleport and CollisionRulesChanged run through the wall's own table into the game's
// functions: each call is recorded, and the game's record of the entity (what `entities` shows)
// takes the new place and counts the collision-rules calls.
TEST_F(SimEntityLifecycleTest, ABlockersSlotsMoveItAndRecordItsCollisionRules) {
    void* blocker = Create("entity_blocker");
    ASSERT_NE(blocker, nullptr);
    const std::uint32_t handle = static_cast<const sdk::EntityInstance*>(blocker)->identity->handle;
    const void* const* table = *static_cast<const void* const* const*>(blocker);
    engine_.EntityActions().ClearCalls();

    const float position[] = {84.0F, 0.0F, 0.0F};
    const float angles[] = {0.0F, 0.0F, 0.0F};
    const float velocity[] = {0.0F, 0.0F, 0.0F};
    reinterpret_cast<sdk::EntityTeleportFn>(table[sdk::kEntityTeleportSlot])(blocker, position,
                                                                             angles, velocity);
    const auto changed = reinterpret_cast<sdk::EntityCollisionRulesChangedFn>(
        table[sdk::kEntityCollisionRulesChangedSlot]);
    changed(blocker);

    const std::vector<EntityAction>& calls = engine_.EntityActions().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, EntityActionKind::kTeleport);
    EXPECT_EQ(calls[0].entity, blocker);
    EXPECT_FALSE(calls[0].pawnImplementation);
    EXPECT_EQ(calls[0].position, (std::array<float, 3>{84.0F, 0.0F, 0.0F}));
    EXPECT_EQ(calls[1].kind, EntityActionKind::kCollisionRulesChanged);
    EXPECT_EQ(calls[1].entity, blocker);

    const SimEntityState* state = engine_.EntityLifecycle().State(handle);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->origin, (std::array<float, 3>{84.0F, 0.0F, 0.0F}));
    EXPECT_EQ(state->collisionRulesChanged, 1u);
    changed(blocker);
    EXPECT_EQ(state->collisionRulesChanged, 2u);
    // An object that is no live entity is recorded and counted nowhere.
    std::array<std::uint8_t, 64> stray{};
    changed(stray.data());
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(state->collisionRulesChanged, 2u);
}

// Every entity the game makes by designer name carries a body component and a scene node of
// their own classes, as the game gives them: the node's scale starts at 1, the spawn's origin
// and angles and a later teleport land in the node (where the plug-in reads a place), and no
// two entities share parts.
TEST_F(SimEntityLifecycleTest, MadeEntitiesCarryTheirOwnBodyComponentAndSceneNode) {
    const auto field = [this](const void* object, std::string_view class_name,
                              std::string_view name) {
        return static_cast<const std::uint8_t*>(object) +
               table_.FindField(class_name, name)->offset;
    };
    const auto pointer = [&](const void* object, std::string_view class_name,
                             std::string_view name) {
        const void* value = nullptr;
        std::memcpy(&value, field(object, class_name, name), sizeof(value));
        return value;
    };
    const auto vector = [&](const void* node, std::string_view name) {
        std::array<float, 3> value{};
        std::memcpy(value.data(), field(node, "CGameSceneNode", name), sizeof(value));
        return value;
    };
    std::vector<const void*> nodes;
    for (const char* designer :
         {"prop_dynamic", "trigger_multiple", "point_worldtext", "entity_blocker"}) {
        SCOPED_TRACE(designer);
        void* entity = Create(designer);
        ASSERT_NE(entity, nullptr);
        const std::uint32_t handle =
            static_cast<const sdk::EntityInstance*>(entity)->identity->handle;
        const void* body = pointer(entity, "CBaseEntity", "m_CBodyComponent");
        ASSERT_NE(body, nullptr);
        const void* node = pointer(body, "CBodyComponent", "m_pSceneNode");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(*static_cast<const void* const* const*>(body),
                  engine_.EntityTable("CBodyComponent"));
        EXPECT_EQ(*static_cast<const void* const* const*>(node),
                  engine_.EntityTable("CGameSceneNode"));
        float scale = 0.0F;
        std::memcpy(&scale, field(node, "CGameSceneNode", "m_flScale"), sizeof(scale));
        EXPECT_EQ(scale, 1.0F);
        EXPECT_EQ(std::find(nodes.begin(), nodes.end(), node), nodes.end());
        nodes.push_back(node);

        ASSERT_TRUE(engine_.EntityLifecycle().Spawn(
            handle, {{"origin", "-120.5 48 -8"}, {"angles", "0 90 0"}}));
        EXPECT_EQ(vector(node, "m_vecAbsOrigin"), (std::array<float, 3>{-120.5F, 48.0F, -8.0F}));
        EXPECT_EQ(vector(node, "m_angAbsRotation"), (std::array<float, 3>{0.0F, 90.0F, 0.0F}));
        const float position[] = {16.0F, -32.0F, 64.0F};
        const void* const* table = *static_cast<const void* const* const*>(entity);
        reinterpret_cast<sdk::EntityTeleportFn>(table[sdk::kEntityTeleportSlot])(entity, position,
                                                                                 nullptr, nullptr);
        EXPECT_EQ(vector(node, "m_vecAbsOrigin"), (std::array<float, 3>{16.0F, -32.0F, 64.0F}));
        EXPECT_EQ(vector(node, "m_angAbsRotation"), (std::array<float, 3>{0.0F, 90.0F, 0.0F}));
    }
}

// The newest live entity of a designer name is the one the game made last, not the highest
// index: a later entity at a lower index, a reused index with its new serial, and the one before
// once the newest is removed by the game or behind its back; other designers never count.
TEST_F(SimEntityLifecycleTest, TheNewestEntityOfADesignerIsTheOneMadeLast) {
    SimEntityLifecycle& lifecycle = engine_.EntityLifecycle();
    constexpr std::string_view kLayout = "custom_hud_layout";
    EXPECT_EQ(lifecycle.Newest(kLayout), sdk::kInvalidEntityHandle);

    const std::uint32_t high = lifecycle.CreateByName(kLayout, 400);
    const std::uint32_t low = lifecycle.CreateByName(kLayout);
    ASSERT_LT(low & sdk::kEntityIndexMask, high & sdk::kEntityIndexMask);
    ASSERT_NE(lifecycle.CreateByName("beam"), sdk::kInvalidEntityHandle);
    EXPECT_EQ(lifecycle.Newest(kLayout), low);
    EXPECT_EQ(lifecycle.Newest("Custom_Hud_Layout"), sdk::kInvalidEntityHandle);

    ASSERT_TRUE(lifecycle.Remove(low));
    EXPECT_EQ(lifecycle.Newest(kLayout), high);
    const std::uint32_t reused = lifecycle.CreateByName(kLayout);
    ASSERT_EQ(reused & sdk::kEntityIndexMask, low & sdk::kEntityIndexMask);
    ASSERT_NE(reused, low);
    EXPECT_EQ(lifecycle.Newest(kLayout), reused);

    ASSERT_TRUE(engine_.Entities().Remove(reused));
    EXPECT_EQ(lifecycle.Newest(kLayout), high);
    ASSERT_TRUE(lifecycle.Remove(high));
    EXPECT_EQ(lifecycle.Newest(kLayout), sdk::kInvalidEntityHandle);
}

// A server that makes and drops entities all day (bots' pawns kicked with their players, made
// again at the next connect) keeps states only of the living: the state of an entity the engine
// removed behind the game's back goes when the game next comes to know an entity, whether it made
// that one by designer name or first met it in a call; a living entity keeps its state.
TEST_F(SimEntityLifecycleTest, StatesOfEntitiesRemovedBehindTheGamesBackDoNotPileUp) {
    SimEntityLifecycle& lifecycle = engine_.EntityLifecycle();
    const std::uint32_t kept = lifecycle.CreateByName("trigger_multiple");
    ASSERT_TRUE(lifecycle.Spawn(kept, {}));
    for (int round = 0; round < 32; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t made = lifecycle.CreateByName("prop_dynamic");
        ASSERT_NE(made, sdk::kInvalidEntityHandle);
        ASSERT_TRUE(engine_.Entities().Remove(made));
        const std::uint32_t met =
            engine_.Entities().Create("player", SimPlayers::kLeastEntityBytes);
        ASSERT_TRUE(lifecycle.SetModel(met, "models/player.vmdl"));
        ASSERT_TRUE(engine_.Entities().Remove(met));
        // The kept trigger and the last entity met, removed since.
        EXPECT_LE(lifecycle.KeptStates(), 2U);
    }
    EXPECT_EQ(lifecycle.Spawned("trigger_multiple"), std::vector<std::uint32_t>{kept});
}

engine::SimEngineOptions WithoutFunctionMask() {
    engine::SimEngineOptions options;
    EXPECT_TRUE(options.schema.RemoveField(kAttributeClass, "m_nCollisionFunctionMask"));
    return options;
}

class SimEntityLifecycleWithoutMaskTest : public SimEntityLifecycleTest {
  protected:
    SimEntityLifecycleWithoutMaskTest() : SimEntityLifecycleTest(WithoutFunctionMask()) {}
};

// vorelix_sim --without-field VPhysicsCollisionAttribute_t::m_nCollisionFunctionMask: the served
// Schema lacks that field alone.
TEST_F(SimEntityLifecycleWithoutMaskTest, TheSchemaLacksOnlyTheRemovedField) {
    for (const BlockerField& field : kBlockerFields) {
        std::int64_t offset = -1;
        EXPECT_EQ(Resolve(field, offset), field.fieldName != "m_nCollisionFunctionMask")
            << field.fieldName;
    }
    EXPECT_NE(Create("entity_blocker"), nullptr);
}

engine::SimEngineOptions WithSceneFieldsMovedOut() {
    engine::SimEngineOptions options;
    for (const auto& [class_name, field_name] :
         {std::pair{"CBodyComponent", "m_pSceneNode"}, std::pair{"CGameSceneNode", "m_flScale"},
          std::pair{"CGameSceneNode", "m_vecAbsOrigin"}}) {
        EXPECT_TRUE(options.schema.SetFieldOffset(class_name, field_name, 4096));
    }
    return options;
}

class SimEntityLifecycleMovedFieldsTest : public SimEntityLifecycleTest {
  protected:
    SimEntityLifecycleMovedFieldsTest() : SimEntityLifecycleTest(WithSceneFieldsMovedOut()) {}
};

// A Schema that puts the scene fields past the end of their objects: the game still makes and
// places the entity, and writes none of them (a write there would run past the object).
TEST_F(SimEntityLifecycleMovedFieldsTest, ASceneFieldOutsideItsObjectIsNotWritten) {
    void* entity = Create("prop_dynamic");
    ASSERT_NE(entity, nullptr);
    const std::uint32_t handle = static_cast<const sdk::EntityInstance*>(entity)->identity->handle;
    ASSERT_TRUE(engine_.EntityLifecycle().Spawn(handle, {{"origin", "1 2 3"}}));
    EXPECT_EQ(engine_.EntityLifecycle().State(handle)->origin,
              (std::array<float, 3>{1.0F, 2.0F, 3.0F}));
}

}  // namespace
}  // namespace vorelix::sim::server
