#include "engine/schema/player_schema.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "runtime/fnv1a.h"
#include "unit/engine/schema/fake_schema.h"

namespace vorelix::engine {
namespace {

using testing::FakeSchema;

constexpr std::int32_t kClassSize = 0x2000;

// A fake server whose classes hold every row of the table, each field at its own offset, and
// the pawn component's chain member. `skip` leaves one class::field out; `sizes` and `offsets`
// change one field's declared size or offset.
struct ServerFixture {
    explicit ServerFixture(std::string_view skip = {},
                           std::map<std::string, std::int32_t> sizes = {},
                           std::map<std::string, std::int32_t> offsets = {},
                           std::map<std::string, std::string> renames = {}) {
        const PlayerSchema table = PlayerSchema::Build();
        std::int32_t next = 0x10;
        auto add = [&](std::string_view cls, std::string_view field, std::uint64_t size) {
            const std::string key = std::string(cls) + "::" + std::string(field);
            if (key == skip) {
                return;
            }
            sdk::SchemaClassInfo* info = schema.Find(cls);
            if (info == nullptr) {
                info = &schema.AddClass(cls, kClassSize);
            }
            const std::int32_t offset = offsets.count(key) != 0 ? offsets[key] : next;
            const std::int32_t typeSize =
                sizes.count(key) != 0 ? sizes[key] : static_cast<std::int32_t>(size);
            const std::string name = renames.count(key) != 0 ? renames[key] : std::string(field);
            schema.AddField(*info, name, offset, typeSize);
            expectedOffsets[key] = offset;
            next += 0x40;
        };
        for (const PlayerSchemaEntry& entry : table.Entries()) {
            add(entry.className, entry.fieldName, entry.expectedSize);
        }
        add("CPlayerPawnComponent", "__m_pChainEntity", 40);
    }

    FakeSchema schema;
    std::map<std::string, std::int32_t> expectedOffsets;
};

std::string KeyOf(const PlayerSchemaEntry& entry) {
    return std::string(entry.className) + "::" + std::string(entry.fieldName);
}

TEST(PlayerSchemaTable, HoldsTheFixedIdsAndKeys) {
    const PlayerSchema table = PlayerSchema::Build();
    std::set<std::uint8_t> ids;
    int required = 0;
    for (const PlayerSchemaEntry& entry : table.Entries()) {
        EXPECT_TRUE(ids.insert(entry.fieldId).second) << "duplicate id " << int{entry.fieldId};
        EXPECT_EQ(table.Entry(entry.fieldId), &entry);
        EXPECT_FALSE(entry.resolved);
        EXPECT_EQ(entry.offset, -1);
        required += entry.required ? 1 : 0;
        // Every key names the row's own class in its upper half.
        if (entry.nameKey != 0) {
            EXPECT_EQ(entry.nameKey >> 32, runtime::Fnv1a32(entry.className)) << KeyOf(entry);
        }
    }
    EXPECT_EQ(required, 9);
    for (const std::uint8_t missing : {27, 28, 65, 67, 80, 81, 82, 83, 97, 255}) {
        EXPECT_EQ(table.Entry(missing), nullptr) << int{missing};
    }
    EXPECT_EQ(table.Entry(3)->fieldName, "m_iTeamNum");
    EXPECT_EQ(table.Entry(95)->fieldName, "m_flThrowStrength");
    EXPECT_EQ(table.Entry(96)->fieldName, "m_pPawn");
}

TEST(PlayerSchemaResolve, ResolvesEveryRowOfACompleteServer) {
    ServerFixture server;
    PlayerSchema table = PlayerSchema::Build();
    std::string error = "stale";
    ASSERT_TRUE(table.Resolve(server.schema.Scope(), error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(table.IsComplete());
    for (const PlayerSchemaEntry& entry : table.Entries()) {
        EXPECT_TRUE(entry.resolved) << KeyOf(entry);
        EXPECT_EQ(entry.offset, server.expectedOffsets[KeyOf(entry)]) << KeyOf(entry);
    }
    EXPECT_EQ(table.PawnComponentChainOffset(),
              server.expectedOffsets["CPlayerPawnComponent::__m_pChainEntity"]);

    table.Reset();
    EXPECT_FALSE(table.IsComplete());
    EXPECT_FALSE(table.Entry(0)->resolved);
    EXPECT_EQ(table.Entry(0)->offset, -1);
}

TEST(PlayerSchemaResolve, RequiredFailuresStopWithTheirSentence) {
    struct Case {
        const char* what;
        ServerFixture server;
        std::string error;
    };
    Case cases[] = {
        {"missing field", ServerFixture("CBaseEntity::m_iHealth"),
         "Required Schema field is missing: CBaseEntity::m_iHealth"},
        {"size changed", ServerFixture({}, {{"CBaseEntity::m_iTeamNum", 4}}),
         "Schema field size changed: CBaseEntity::m_iTeamNum"},
        {"past the class end",
         ServerFixture({}, {}, {{"CBasePlayerController::m_hPawn", kClassSize - 3}}),
         "Schema field layout is invalid: CBasePlayerController::m_hPawn"},
        {"missing class", ServerFixture("CBodyComponent::m_pSceneNode"),
         "Schema class is missing or invalid: CBodyComponent"},
        // The component class stands for its optional owner field; the chain is still required.
        {"no pawn chain", ServerFixture("CPlayerPawnComponent::__m_pChainEntity"),
         "Required Schema field is missing: CPlayerPawnComponent::__m_pChainEntity"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSchema table = PlayerSchema::Build();
        std::string error;
        EXPECT_FALSE(table.Resolve(c.server.schema.Scope(), error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(table.Error(), c.error);
        EXPECT_FALSE(table.IsComplete());
    }
}

TEST(PlayerSchemaResolve, OptionalGapsAndSecondNames) {
    // An optional field gone, two fields under the second names their keys accept, and one
    // renamed without a key.
    ServerFixture server("CCSPlayerPawn::m_pBot", {}, {},
                         {{"CCSBot::enemy", "m_enemy"},
                          {"CCSBot::isEnemyVisible", "m_isEnemyVisible"},
                          {"CBaseEntity::m_iMaxHealth", "m_iMaxHealthRenamed"}});
    PlayerSchema table = PlayerSchema::Build();
    std::string error;
    ASSERT_TRUE(table.Resolve(server.schema.Scope(), error)) << error;
    EXPECT_TRUE(table.IsComplete());
    EXPECT_FALSE(table.Entry(26)->resolved);  // m_pBot absent
    EXPECT_FALSE(table.Entry(8)->resolved);   // renamed without a key
    EXPECT_EQ(table.Entry(60)->offset, server.expectedOffsets["CCSBot::enemy"]);
    EXPECT_EQ(table.Entry(61)->offset, server.expectedOffsets["CCSBot::isEnemyVisible"]);
    EXPECT_TRUE(table.Entry(61)->resolved);
}

TEST(PlayerSchemaRead, CopiesExactlyTheFieldSize) {
    ServerFixture server;
    PlayerSchema table = PlayerSchema::Build();
    std::string error;
    ASSERT_TRUE(table.Resolve(server.schema.Scope(), error)) << error;

    std::array<std::uint8_t, kClassSize> object{};
    const std::int64_t teamOffset = table.Entry(3)->offset;
    object[teamOffset] = 3;

    std::array<std::uint8_t, 4> wide = {9, 9, 9, 9};
    EXPECT_FALSE(table.ReadField(3, object.data(), wide));
    EXPECT_EQ(wide[0], 9) << "a refused read leaves the buffer untouched";
    std::array<std::uint8_t, 1> team = {0};
    EXPECT_TRUE(table.ReadField(3, object.data(), team));
    EXPECT_EQ(team[0], 3);
    EXPECT_FALSE(table.ReadField(3, nullptr, team));
    EXPECT_FALSE(table.ReadField(27, object.data(), team));
    std::array<std::uint8_t, 0> empty{};
    EXPECT_FALSE(table.ReadField(3, object.data(), empty));

    table.Reset();
    EXPECT_FALSE(table.ReadField(3, object.data(), team));
}

}  // namespace
}  // namespace vorelix::engine
