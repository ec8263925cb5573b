#include "engine/schema/schema_field_binding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fnv1a.h"
#include "unit/engine/schema/fake_schema.h"

namespace vorelix::engine {
namespace {

using testing::FakeSchema;

constexpr std::string_view kClassMissing = "Class missing: ";
constexpr std::string_view kLayoutInvalid = "Layout invalid: ";
constexpr std::string_view kSizeChanged = "Size changed: ";
constexpr std::string_view kFieldMissing = "Field missing: ";

SchemaFieldRequest Request(std::string_view class_name, std::string_view field_name,
                           std::uint64_t expected_size, std::uint64_t access_size = 0,
                           std::uint64_t name_key = 0) {
    return {class_name,    field_name,     expected_size, access_size,  name_key,
            kClassMissing, kLayoutInvalid, kSizeChanged,  kFieldMissing};
}

TEST(FindServerTypeScope, AsksServerDllThenServerThenTheGlobalScope) {
    struct Case {
        std::vector<std::string> scopes;
        std::vector<std::string> queries;
        bool moduleScope;
    };
    const Case cases[] = {
        {{"server.dll"}, {"server.dll"}, true},
        {{"server"}, {"server.dll", "server"}, true},
        {{}, {"server.dll", "server", "<global>"}, false},
    };
    for (const Case& c : cases) {
        FakeSchema schema;
        schema.moduleScopes = c.scopes;
        void* scope = FindServerTypeScope(schema.System());
        EXPECT_EQ(schema.scopeQueries, c.queries);
        EXPECT_NE(scope, nullptr);
        EXPECT_EQ(scope == schema.Scope(), c.moduleScope);
    }
    EXPECT_EQ(FindServerTypeScope(nullptr), nullptr);
}

class ResolveSchemaFieldTest : public ::testing::Test {
  protected:
    ResolveSchemaFieldTest() {
        auto& entity = schema.AddClass("CBaseEntity", 0x40);
        schema.AddField(entity, "m_iHealth", 0x10, 4);
        schema.AddField(entity, "m_vecVelocity", 0x14, 40);
        schema.AddField(entity, "m_tail", 0x3c, 4);
        schema.AddField(entity, "m_unsized", 0x20, 0);
        schema.AddField(entity, "m_negative", -4, 4);
        schema.AddField(entity, "m_renamed", 0x18, 4);
        schema.AddClass("CEmpty", 0);
    }
    FakeSchema schema;
};

TEST_F(ResolveSchemaFieldTest, AcceptsOrRefusesWithTheMatchingPrefix) {
    const std::uint64_t renamedKey =
        (std::uint64_t{runtime::Fnv1a32("CBaseEntity")} << 32) | runtime::Fnv1a32("m_renamed");
    struct Case {
        const char* what;
        SchemaFieldRequest request;
        std::string error;  // empty: resolves
        std::int64_t offset;
    };
    const Case cases[] = {
        {"exact", Request("CBaseEntity", "m_iHealth", 4), "", 0x10},
        {"no class", Request("CMissing", "m_iHealth", 4), "Class missing: CMissing", -1},
        {"empty class", Request("CEmpty", "m_x", 4), "Class missing: CEmpty", -1},
        {"no field", Request("CBaseEntity", "m_nope", 4), "Field missing: CBaseEntity::m_nope", -1},
        {"size changed", Request("CBaseEntity", "m_iHealth", 8),
         "Size changed: CBaseEntity::m_iHealth", -1},
        {"access size overrides the size", Request("CBaseEntity", "m_vecVelocity", 12, 12), "",
         0x14},
        {"declared size past the end", Request("CBaseEntity", "m_vecVelocity", 45),
         "Layout invalid: CBaseEntity::m_vecVelocity", -1},
        {"access beyond the declared size", Request("CBaseEntity", "m_iHealth", 4, 8),
         "Size changed: CBaseEntity::m_iHealth", -1},
        {"access past the end", Request("CBaseEntity", "m_tail", 4, 5),
         "Layout invalid: CBaseEntity::m_tail", -1},
        {"ends at the class end", Request("CBaseEntity", "m_tail", 4), "", 0x3c},
        {"negative offset", Request("CBaseEntity", "m_negative", 4),
         "Layout invalid: CBaseEntity::m_negative", -1},
        {"unknown type size", Request("CBaseEntity", "m_unsized", 4),
         "Size changed: CBaseEntity::m_unsized", -1},
        {"second name by key", Request("CBaseEntity", "m_iOther", 4, 0, renamedKey), "", 0x18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemaFieldBinding binding;
        binding.size = 99;
        std::string error = "stale";
        const bool ok = ResolveSchemaField(schema.Scope(), c.request, binding, error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(binding.resolved, ok);
        EXPECT_EQ(binding.offset, c.offset);
        EXPECT_EQ(binding.size, 99u);  // the owner's to set
        // No native runtime is published here, so no NetworkVar index.
        EXPECT_EQ(binding.stateChangedIndex, -1);
    }
}

TEST(SchemaClassLayout, ChainEntityComesFromTheDeclaringBase) {
    FakeSchema schema;
    auto& component = schema.AddClass("CPlayerPawnComponent", 0x40);
    schema.AddField(component, "__m_pChainEntity", 0x08, 40);
    auto& services = schema.AddClass("CPlayer_MovementServices", 0x100);
    schema.AddField(services, "m_flForwardMove", 0x80, 4);
    schema.AddBase(services, component);

    SchemaFieldBinding binding;
    std::string error;
    ASSERT_TRUE(ResolveSchemaField(
        schema.Scope(), Request("CPlayer_MovementServices", "m_flForwardMove", 4), binding, error))
        << error;
    EXPECT_TRUE(binding.hasChainEntity);
    EXPECT_EQ(binding.chainOffset, 0x08);
    EXPECT_FALSE(binding.plainLayout);  // two classes of the chain carry data

    auto& lonely = schema.AddClass("CLonely", 8);
    schema.AddField(lonely, "m_a", 0, 4);
    std::int64_t offset = 123;
    EXPECT_FALSE(FindChainEntityOffset(&lonely, offset));
    EXPECT_EQ(offset, -1);
}

TEST(SchemaClassLayout, PlainLayoutFollowsFirstBasesAndFieldClasses) {
    FakeSchema schema;
    auto& empty = schema.AddClass("CEmptyBase", 1);
    auto& dataBase = schema.AddClass("CDataBase", 8);
    schema.AddField(dataBase, "m_a", 0, 4);
    auto& vector = schema.AddClass("Vector", 12);
    schema.AddField(vector, "x", 0, 4);
    auto& derivedVector = schema.AddClass("CDerivedVector", 16);
    schema.AddBase(derivedVector, vector);

    auto& plain = schema.AddClass("CPlain", 16);
    schema.AddBase(plain, empty);
    schema.AddField(plain, "m_origin", 0, 12, &vector);
    auto& withDataBase = schema.AddClass("CWithDataBase", 16);
    schema.AddBase(withDataBase, dataBase);
    auto& withImpureField = schema.AddClass("CWithImpureField", 32);
    schema.AddField(withImpureField, "m_inner", 0, 16, &derivedVector);
    auto& noFields = schema.AddClass("CNoFields", 4);

    const std::pair<const sdk::SchemaClassInfo*, bool> cases[] = {
        {&plain, true},    {&withDataBase, false}, {&withImpureField, false},
        {&noFields, true}, {&vector, true},
    };
    for (const auto& [info, expected] : cases) {
        EXPECT_EQ(IsPlainLayout(info), expected) << info->name;
    }
}

// An entity with a game-convention table whose slots record network-state-changed calls.
struct Call {
    void* self;
    std::size_t slot;
    std::int32_t kind;
    std::int32_t offsetCount;
    std::int32_t offsetCapacity;
    std::int32_t offset;
    std::int64_t arrayIndex;
    std::int32_t pathIndex;
};

struct FakeEntity {
    const void* const* vtable = nullptr;
    sdk::NetworkChainRecord chain;  // at 0x08
    std::uint8_t data[32] = {};     // fields from 0x18
    std::vector<Call>* calls = nullptr;
};

template <std::size_t Slot>
void VORELIX_GAME_CALL Record(void* self, sdk::NetworkStateChangeRecord* record) {
    auto* entity = static_cast<FakeEntity*>(self);
    entity->calls->push_back({self, Slot, record->kind, record->fieldOffsets.count,
                              record->fieldOffsets.capacity, record->fieldOffsets.elements[0],
                              record->arrayIndex, record->pathIndex});
}

template <std::size_t... Slots>
constexpr std::array<const void*, 30> MakeTable(std::index_sequence<Slots...>) {
    return {reinterpret_cast<const void*>(&Record<Slots>)...};
}
const std::array<const void*, 30> kEntityTable = MakeTable(std::make_index_sequence<30>());

constexpr std::int64_t kFieldOffset = offsetof(FakeEntity, data);

TEST(SchemaFieldNotification, PicksOneRouteAndMakesExactlyOneCall) {
    std::vector<Call> calls;
    FakeEntity chainEntity{kEntityTable.data(), {}, {}, &calls};
    FakeEntity entity{kEntityTable.data(), {&chainEntity, 7}, {}, &calls};
    FakeEntity unchained{kEntityTable.data(), {nullptr, 7}, {}, &calls};

    struct Case {
        const char* what;
        FakeEntity* object;
        std::int32_t index;
        bool hasChain;
        bool plain;
        bool notified;  // NotifyChanged's answer
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {"NetworkVar function",
         &entity,
         5,
         true,
         false,
         true,
         {{&entity, 5, 1, 1, 1, kFieldOffset, -1, -1}}},
        {"chain entity",
         &entity,
         -1,
         true,
         false,
         true,
         {{&chainEntity, 28, 1, 1, 1, kFieldOffset, -1, 7}}},
        {"own function",
         &entity,
         -1,
         false,
         false,
         true,
         {{&entity, 28, 1, 1, 1, kFieldOffset, -1, -1}}},
        {"plain, nothing to tell", &entity, -1, false, true, true, {}},
        {"chain member empty", &unchained, -1, true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        std::memset(c.object->data, 0, sizeof(c.object->data));
        SchemaFieldBinding binding;
        binding.resolved = true;
        binding.offset = kFieldOffset;
        binding.size = 4;
        binding.stateChangedIndex = c.index;
        binding.hasChainEntity = c.hasChain;
        binding.chainOffset = c.hasChain ? 0x08 : -1;
        binding.plainLayout = c.plain;

        const std::uint8_t value[4] = {1, 2, 3, 4};
        const SchemaWriteResult write = binding.Write(c.object, value, true);
        ASSERT_TRUE(write.changed);
        EXPECT_TRUE(calls.empty()) << "Write never notifies";
        EXPECT_EQ(binding.NotifyChanged(c.object), c.notified);
        ASSERT_EQ(calls.size(), c.expected.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].self, c.expected[i].self);
            EXPECT_EQ(calls[i].slot, c.expected[i].slot);
            EXPECT_EQ(calls[i].kind, 1);
            EXPECT_EQ(calls[i].offsetCount, 1);
            EXPECT_EQ(calls[i].offsetCapacity, 1);
            EXPECT_EQ(calls[i].offset, kFieldOffset);
            EXPECT_EQ(calls[i].arrayIndex, -1);
            EXPECT_EQ(calls[i].pathIndex, c.expected[i].pathIndex);
        }
    }
}

TEST(SchemaFieldNotification, RefusesUnusableTargets) {
    std::vector<Call> calls;
    FakeEntity entity{kEntityTable.data(), {}, {}, &calls};
    // Misaligned chain member, negative offsets, null objects: no call.
    EXPECT_FALSE(NotifyNetworkStateChanged(&entity, kFieldOffset, true, false, 0x09, -1));
    EXPECT_FALSE(NotifyNetworkStateChanged(&entity, -1, false, false, -1, -1));
    EXPECT_FALSE(NotifyNetworkStateChanged(nullptr, kFieldOffset, false, false, -1, 3));
    EXPECT_FALSE(NotifyNetworkStateChanged(&entity, kFieldOffset, true, false, -1, -1));
    EXPECT_TRUE(calls.empty());
    SchemaFieldBinding unresolved;
    EXPECT_FALSE(unresolved.NotifyChanged(&entity));
}

TEST(SchemaFieldWrite, CopiesExactlyItsSizeAndReportsChanges) {
    FakeEntity entity{};
    std::memset(entity.data, 0xAA, sizeof(entity.data));
    SchemaFieldBinding binding;
    binding.resolved = true;
    binding.offset = kFieldOffset;
    binding.size = 4;
    const std::uint8_t value[4] = {1, 2, 3, 4};

    const SchemaWriteResult shortWrite = binding.Write(&entity, std::span(value, 3), false);
    EXPECT_FALSE(shortWrite.ok);
    EXPECT_EQ(entity.data[0], 0xAA) << "a refused write leaves the object untouched";

    const SchemaWriteResult first = binding.Write(&entity, value, true);
    EXPECT_TRUE(first.ok && first.written && first.changed);
    EXPECT_EQ(std::memcmp(entity.data, value, 4), 0);
    EXPECT_EQ(entity.data[4], 0xAA);

    const SchemaWriteResult same = binding.Write(&entity, value, true);
    EXPECT_TRUE(same.ok);
    EXPECT_FALSE(same.written || same.changed);

    const SchemaWriteResult forced = binding.Write(&entity, value, false);
    EXPECT_TRUE(forced.ok && forced.written && forced.changed);

    EXPECT_FALSE(binding.Write(nullptr, value, false).ok);
    binding.resolved = false;
    EXPECT_FALSE(binding.Write(&entity, value, false).ok);
}

}  // namespace
}  // namespace vorelix::engine
