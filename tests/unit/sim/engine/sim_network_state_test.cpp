// Schema field writes and their network-state-changed notifications on the simulated engine,
// with the real native runtime loaded: the player table resolves with the NetworkVar indexes the
// runtime finds in the generated images, and each write is announced exactly once, through the
// route its binding chose (NetworkVar function, chain entity, the entity itself) or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/hooks/native_runtime.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "sdk/entity_system.h"
#include "sdk/native_runtime.h"
#include "sdk/schema_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/engine/sim_network_state.h"
#include "sim/game/game_library_table.h"

namespace vorelix::sim::engine {
namespace {

const std::filesystem::path kRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

bool IsNetworkVarField(std::string_view class_name, std::string_view field_name) {
    for (const NetworkVarClass& networkVar : NetworkVarClasses()) {
        if (networkVar.outer == class_name && networkVar.field == field_name) {
            return true;
        }
    }
    return false;
}

TEST(SimSchemaLayout, DerivedClassesHoldTheirBasesFieldsWithoutOverlap) {
    const SchemaTable table = SchemaTable::Default();
    for (const SchemaClassRow& row : table.classes) {
        if (row.base.empty()) {
            continue;
        }
        const auto base = std::find_if(table.classes.begin(), table.classes.end(),
                                       [&](const SchemaClassRow& c) { return c.name == row.base; });
        ASSERT_NE(base, table.classes.end()) << row.name << " : " << row.base;
        EXPECT_GE(row.size, base->size) << row.name;
        for (const SchemaFieldRow& field : table.fields) {
            if (field.className == row.name) {
                EXPECT_GE(field.offset, base->size) << row.name << "::" << field.fieldName;
            }
        }
    }
    // The entity header is the Schema's own first field.
    SchemaTable copy = table;
    EXPECT_EQ(copy.FindField("CEntityInstance", "m_pEntity")->offset,
              static_cast<std::int32_t>(offsetof(sdk::EntityInstance, identity)));
}

TEST(SimSchemaLayout, EveryNetworkVarClassNamesASchemaField) {
    SchemaTable table = SchemaTable::Default();
    const std::vector<NetworkVarClass> networkVars = NetworkVarClasses();
    ASSERT_FALSE(networkVars.empty());
    for (const NetworkVarClass& networkVar : networkVars) {
        EXPECT_NE(table.FindField(networkVar.outer, networkVar.field), nullptr)
            << networkVar.gameClass->CodePrefix();
    }
}

class SimNetworkStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorelix::engine::EngineInterfaces interfaces;
        interfaces.Set(vorelix::engine::EngineInterfaceId::kServerGameDll,
                       engine_.Interface("Source2Server001"));
        interfaces.Set(vorelix::engine::EngineInterfaceId::kEngineServer,
                       engine_.Interface("Source2EngineToServer001"));
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kRuntimeFolder, interfaces, error)) << error;
        scope_ = vorelix::engine::FindServerTypeScope(engine_.Interface("SchemaSystem_001"));
        ASSERT_NE(scope_, nullptr);
    }

    vorelix::engine::SchemaFieldBinding Bind(std::string_view class_name,
                                             std::string_view field_name, std::uint64_t size) {
        const vorelix::engine::SchemaFieldRequest request{
            class_name,
            field_name,
            size,
            0,
            0,
            vorelix::engine::PlayerSchema::kClassMissing,
            vorelix::engine::PlayerSchema::kLayoutInvalid,
            vorelix::engine::PlayerSchema::kSizeChanged,
            vorelix::engine::PlayerSchema::kFieldMissing};
        vorelix::engine::SchemaFieldBinding binding;
        binding.size = size;
        std::string error;
        EXPECT_TRUE(vorelix::engine::ResolveSchemaField(scope_, request, binding, error)) << error;
        return binding;
    }

    // An entity of Schema class `className`, its size and virtual table the engine's.
    void* Entity(std::string_view class_name, std::string_view designer_name) {
        const std::uint32_t handle =
            engine_.Entities().Create(designer_name, table_.FindClass(class_name)->size, {}, 0,
                                      engine_.EntityTable(class_name));
        return engine_.Entities().Find(handle);
    }

    // A services object of `className` whose chain member names `chainEntity`.
    void* Component(std::string_view class_name, void* chain_entity, std::int32_t path_index) {
        auto& memory = components_.emplace_back(
            static_cast<std::size_t>(table_.FindClass(class_name)->size) / 8);
        auto* object = reinterpret_cast<std::uint8_t*>(memory.data());
        std::int64_t chainOffset = -1;
        if (chain_entity != nullptr &&
            vorelix::engine::FindChainEntityOffset(ClassInfo(class_name), chainOffset)) {
            auto* chain = reinterpret_cast<sdk::NetworkChainRecord*>(object + chainOffset);
            chain->chainEntity = chain_entity;
            chain->pathIndex = path_index;
        }
        return object;
    }

    const sdk::SchemaClassInfo* ClassInfo(std::string_view class_name) const {
        const std::string name(class_name);
        return sdk::CallVirtual<sdk::SchemaClassInfo*>(
            scope_, sdk::schema_type_scope_slot::kFindDeclaredClass, name.c_str());
    }

    SchemaTable table_ = SchemaTable::Default();
    SimEngine engine_;
    vorelix::engine::NativeRuntime runtime_;
    void* scope_ = nullptr;
    std::vector<std::vector<std::uint64_t>> components_;
};

TEST_F(SimNetworkStateTest, PlayerTableResolvesWithItsNotificationData) {
    vorelix::engine::PlayerSchema schema = vorelix::engine::PlayerSchema::Build();
    std::string error;
    ASSERT_TRUE(schema.Resolve(scope_, error)) << error;
    ASSERT_TRUE(schema.IsComplete());
    for (const vorelix::engine::PlayerSchemaEntry& entry : schema.Entries()) {
        SCOPED_TRACE(std::string(entry.className) + "::" + std::string(entry.fieldName));
        EXPECT_TRUE(entry.resolved);
        EXPECT_EQ(entry.stateChangedIndex,
                  IsNetworkVarField(entry.className, entry.fieldName)
                      ? static_cast<std::int32_t>(sdk::kNetworkVarStateChangedIndex)
                      : -1);
    }

    struct Expected {
        std::uint8_t fieldId;
        std::string_view chainClass;  // the component that declares the chain entity, if any
        bool plainLayout;
    };
    const Expected rows[] = {
        {4, "", false},   // CBaseEntity::m_iHealth: entity data spans CEntityInstance too
        {11, "", false},  // CCSPlayerPawn::m_ArmorValue
        {46, "CPlayerPawnComponent", false},        // CPlayer_WeaponServices::m_hActiveWeapon
        {18, "CPlayerControllerComponent", false},  // CCSPlayerController_InGameMoneyServices
        {29, "", true},                             // CBot::m_isCrouching
        {5, "", true},                              // CGameSceneNode::m_vecAbsOrigin
    };
    for (const Expected& row : rows) {
        const vorelix::engine::PlayerSchemaEntry* entry = schema.Entry(row.fieldId);
        ASSERT_NE(entry, nullptr);
        SCOPED_TRACE(entry->fieldName);
        EXPECT_EQ(entry->plainLayout, row.plainLayout);
        EXPECT_EQ(entry->hasChainEntity, !row.chainClass.empty());
        EXPECT_EQ(entry->chainOffset,
                  row.chainClass.empty()
                      ? -1
                      : table_.FindField(row.chainClass, "__m_pChainEntity")->offset);
    }
}

TEST_F(SimNetworkStateTest, EachWriteNotifiesOnceThroughItsRoute) {
    void* pawn = Entity("CCSPlayerPawn", "player");
    void* controller = Entity("CCSPlayerController", "cs_player_controller");
    ASSERT_NE(pawn, nullptr);
    ASSERT_NE(controller, nullptr);
    void* weaponServices = Component("CCSPlayer_WeaponServices", pawn, 5);
    void* moneyServices = Component("CCSPlayerController_InGameMoneyServices", controller, 9);
    void* bot = Component("CBot", nullptr, -1);

    struct Case {
        const char* what;
        std::string_view className;
        std::string_view fieldName;
        std::uint64_t size;
        void* object;
        bool notifies;
        std::string function;
        void* calledOn;
        std::int32_t pathIndex;
    };
    const std::string entity(SimNetworkStateRecorder::kEntityFunction);
    const Case cases[] = {
        {"NetworkVar field of the pawn", "CBasePlayerPawn", "m_pWeaponServices", 8, pawn, true,
         SimNetworkStateRecorder::NetworkVarFunction("CBasePlayerPawn", "m_pWeaponServices"), pawn,
         -1},
        {"NetworkVar field of the controller", "CCSPlayerController", "m_pInGameMoneyServices", 8,
         controller, true,
         SimNetworkStateRecorder::NetworkVarFunction("CCSPlayerController",
                                                     "m_pInGameMoneyServices"),
         controller, -1},
        {"pawn component through its chain entity", "CPlayer_WeaponServices", "m_hActiveWeapon", 4,
         weaponServices, true, entity, pawn, 5},
        {"controller component through its chain entity", "CCSPlayerController_InGameMoneyServices",
         "m_iAccount", 4, moneyServices, true, entity, controller, 9},
        {"entity field of a base class", "CBaseEntity", "m_iHealth", 4, pawn, true, entity, pawn,
         -1},
        {"entity field of the most derived class", "CCSPlayerPawn", "m_ArmorValue", 4, pawn, true,
         entity, pawn, -1},
        {"plain field without chain entity", "CBot", "m_isCrouching", 1, bot, false, "", nullptr,
         -1},
    };
    SimNetworkStateRecorder& recorder = engine_.NetworkState();
    std::uint8_t fill = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vorelix::engine::SchemaFieldBinding binding = Bind(c.className, c.fieldName, c.size);
        ASSERT_TRUE(binding.resolved);
        EXPECT_EQ(binding.offset, table_.FindField(c.className, c.fieldName)->offset);
        const std::vector<std::uint8_t> value(c.size, ++fill);
        recorder.Clear();

        const vorelix::engine::SchemaWriteResult write = binding.Write(c.object, value, true);
        ASSERT_TRUE(write.ok && write.written && write.changed);
        EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(c.object) + binding.offset, value.data(),
                              value.size()),
                  0);
        EXPECT_TRUE(recorder.Calls().empty()) << "Write never notifies";
        EXPECT_TRUE(binding.NotifyChanged(c.object));

        const std::vector<NetworkStateCall>& calls = recorder.Calls();
        ASSERT_EQ(calls.size(), c.notifies ? 1u : 0u);
        if (c.notifies) {
            EXPECT_EQ(calls[0].function, c.function);
            EXPECT_EQ(calls[0].object, c.calledOn);
            EXPECT_EQ(calls[0].fieldOffsets,
                      std::vector<std::int32_t>{static_cast<std::int32_t>(binding.offset)});
            EXPECT_EQ(calls[0].pathIndex, c.pathIndex);
        }

        // The same value again changes nothing, so the caller has nothing to announce.
        recorder.Clear();
        const vorelix::engine::SchemaWriteResult again = binding.Write(c.object, value, true);
        EXPECT_TRUE(again.ok);
        EXPECT_FALSE(again.written || again.changed);
        if (again.changed) {
            binding.NotifyChanged(c.object);
        }
        EXPECT_TRUE(recorder.Calls().empty());
    }
}

// An entity calls through its own class's table in the image (its RTTI names the class): the
// used slots of CBaseEntity at the same addresses, the NetworkVar of its chain in the
// state-changed slot, its own traps elsewhere. Classes the image lacks take the nearest base's.
TEST_F(SimNetworkStateTest, EntitiesCallThroughTheirOwnClassTables) {
    const void* const* plain = engine_.EntityTable("CBaseEntity");
    EXPECT_EQ(engine_.EntityTable("CNoSuchClass"), plain);
    EXPECT_EQ(engine_.EntityTable("CBasePlayerPawn"), engine_.EntityTable("CBaseModelEntity"));
    const std::uintptr_t base = engine_.Image("server.dll").Base();
    const auto rttiName = [base](const void* const* table) {
        const auto* locator = static_cast<const std::uint8_t*>(table[-1]);
        std::uint32_t descriptor = 0;
        std::memcpy(&descriptor, locator + 12, sizeof(descriptor));
        return std::string(reinterpret_cast<const char*>(base + descriptor + 16));
    };
    EXPECT_EQ(rttiName(plain), ".?AVCBaseEntity@@");
    for (const char* className :
         {"CBaseModelEntity", "CCSPlayerPawn", "CCSObserverPawn", "CCSPlayerController"}) {
        SCOPED_TRACE(className);
        const void* const* own = engine_.EntityTable(className);
        ASSERT_NE(own, plain);
        EXPECT_EQ(rttiName(own), sdk::DecoratedClassName(className));
        for (const std::size_t slot : {sdk::kEntityNetworkStateChangedSlot, std::size_t{188}}) {
            EXPECT_EQ(own[slot], plain[slot]) << slot;
        }
        EXPECT_NE(own[0], plain[0]) << "its own trap";
        EXPECT_NE(own[sdk::kNetworkVarStateChangedIndex], plain[sdk::kNetworkVarStateChangedIndex]);
    }
    // Both pawns route the same NetworkVar: the same function.
    EXPECT_EQ(engine_.EntityTable("CCSPlayerPawn")[sdk::kNetworkVarStateChangedIndex],
              engine_.EntityTable("CCSObserverPawn")[sdk::kNetworkVarStateChangedIndex]);
}

}  // namespace
}  // namespace vorelix::sim::engine
