// The kind table, and the key hash every event key is passed with (values of an independent
// MurmurHash2).

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "events/game_event_key.h"
#include "events/game_event_kind.h"

namespace vorelix::events {
namespace {

// Checks the two lookups that event code builds on: from a kind number to its name, and from a key
// name to its hash. The kind test walks the whole table and then tries numbers past its end; the
// key test compares hashes with fixed values.
TEST(GameEventKindTest, NamesEachKindInTableOrderAndNothingBeyond) {
    constexpr std::string_view kNames[] = {
        "player_spawn",       "player_team",        "player_death",     "player_hurt",
        "player_blind",       "grenade_thrown",     "grenade_bounce",   "smokegrenade_detonate",
        "flashbang_detonate", "hegrenade_detonate", "molotov_detonate", "player_chat",
        "bullet_impact",      "weapon_fire"};
    static_assert(std::size(kNames) == kGameEventKindCount);
    for (std::size_t kind = 0; kind < kGameEventKindCount; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(GameEventKindName(static_cast<GameEventKind>(kind)), kNames[kind]);
        // A row's position must equal its kind, since the kind is used directly as the index.
        EXPECT_EQ(kGameEventKinds[kind].kind, kind);
        EXPECT_EQ(kGameEventKinds[kind].nameLength, kNames[kind].size());
    }
    // The last valid kind is 13, so 14 is the first number outside the table.
    for (const GameEventKind kind : {14, 15, 200, 255}) {
        const std::string_view name = GameEventKindName(static_cast<GameEventKind>(kind));
        // The result is a view with a null pointer, not one onto an empty literal.
        EXPECT_EQ(name.data(), nullptr) << int{kind};
        EXPECT_EQ(name.size(), 0U) << int{kind};
    }
}

// "UserID" and "userid" share one hash, which shows the folding. "abcd" is exactly one word with
// no tail, while "dmg_health" is two words and two tail bytes.
TEST(GameEventKeyTest, HashesTheLowerCasedNameWithTheGamesSeed) {
    struct Case {
        std::string_view name;
        std::uint32_t hash;
    };
    // Every tail length (0..3 bytes after the last whole word) and case folding.
    constexpr Case kCases[] = {
        {"", 0xB5D89F2FU},         {"a", 0x1ECF71E1U},
        {"ab", 0xE7FF0C8AU},       {"abc", 0xD6CF0D16U},
        {"abcd", 0xB42825ECU},     {"userid", 0x3E7B804BU},
        {"UserID", 0x3E7B804BU},   {"dmg_health", 0x6CDFDF9DU},
        {"x", 0xF38610FFU},        {"blind_duration", 0x9B33C788U},
        {"teamonly", 0x57D4AAEAU},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(sdk::StringTokenHash(c.name), c.hash) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::events
