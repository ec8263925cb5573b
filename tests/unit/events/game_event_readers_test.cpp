// The readers over a hand-built event in the game convention: fields by key in the listed
// order, the slot rule, defaults for missing keys, text views, and every key registered with
// the string-token registrar before its read; the kind adapters' refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "events/game_event_key.h"
#include "events/game_event_readers.h"
#include "events/typed_event_handler.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"

namespace vorelix::events {
namespace {

// An IGameEvent with key/values held as text, found by the key's hash as the game does; each
// read recorded as (slot, key name).
class FakeEvent {
  public:
    // An event without values: each lookup fails, so the getters hand back the fallback the reader
    // passed.
    FakeEvent() : table_(kTable) {}
    FakeEvent(const FakeEvent&) = delete;
    FakeEvent& operator=(const FakeEvent&) = delete;
    // Values are stored under the hash of their key, not its text. Two keys that differ only in
    // case would therefore share one entry, and the later one would win.
    explicit FakeEvent(const std::map<std::string, std::string>& values) : table_(kTable) {
        for (auto& [key, value] : values) {
            values_[sdk::StringTokenHash(key)] = value;
        }
    }
    // A text key the game answers with null.
    void AnswerNullFor(std::string_view key) { nullText_ = sdk::StringTokenHash(key); }

    // Reads are listed in call order and include keys the event does not hold.
    const std::vector<std::pair<std::size_t, std::string>>& Reads() const { return reads_; }

  private:
    static FakeEvent* Self(void* self) { return static_cast<FakeEvent*>(self); }
    // The read is recorded before the lookup, so a key that is not there still appears in Reads();
    // the order tests on empty events depend on this. It also checks that the symbol's hash
    // belongs to its name. Null tells the getter to use its fallback.
    const std::string* Find(std::size_t slot, const sdk::GameEventKeySymbol* key) {
        reads_.emplace_back(slot, key->name);
        EXPECT_EQ(key->hash, sdk::StringTokenHash(key->name));
        const auto it = values_.find(key->hash);
        return it != values_.end() ? &it->second : nullptr;
    }
    static const char* VORELIX_GAME_CALL Name(void*) { return "fake"; }
    static bool VORELIX_GAME_CALL GetBool(void* self, const sdk::GameEventKeySymbol* key,
                                          bool fallback) {
        const std::string* value = Self(self)->Find(sdk::game_event_slot::kGetBool, key);
        // Text becomes a number first, so "1" is true and "0" is false.
        return value != nullptr ? std::atoi(value->c_str()) != 0 : fallback;
    }
    static std::int32_t VORELIX_GAME_CALL GetInt(void* self, const sdk::GameEventKeySymbol* key,
                                                 std::int32_t fallback) {
        const std::string* value = Self(self)->Find(sdk::game_event_slot::kGetInt, key);
        return value != nullptr ? std::atoi(value->c_str()) : fallback;
    }
    static float VORELIX_GAME_CALL GetFloat(void* self, const sdk::GameEventKeySymbol* key,
                                            float fallback) {
        const std::string* value = Self(self)->Find(sdk::game_event_slot::kGetFloat, key);
        return value != nullptr ? std::strtof(value->c_str(), nullptr) : fallback;
    }
    static const char* VORELIX_GAME_CALL GetString(void* self, const sdk::GameEventKeySymbol* key,
                                                   const char* fallback) {
        FakeEvent* event = Self(self);
        // Find runs before the null check so that a read answered with null is recorded like the
        // others. The returned pointer leads into values_, which makes it valid only as long as
        // this event lives.
        const std::string* value = event->Find(sdk::game_event_slot::kGetString, key);
        if (key->hash == event->nullText_) {
            return nullptr;
        }
        return value != nullptr ? value->c_str() : fallback;
    }
    // Fills the slots the readers must not call; reaching one fails the test instead of jumping
    // through an empty entry.
    static void VORELIX_GAME_CALL Unused(void*) { ADD_FAILURE() << "unexpected slot"; }

    // Position is what counts here, because callers pick a function by its index: 1 is Name, 6
    // GetBool, 7 GetInt, 9 GetFloat and 10 GetString. These must agree with the
    // sdk::game_event_slot constants, so an entry cannot be moved or dropped alone.
    static inline const void* const kTable[] = {
        reinterpret_cast<const void*>(&Unused),   reinterpret_cast<const void*>(&Name),
        reinterpret_cast<const void*>(&Unused),   reinterpret_cast<const void*>(&Unused),
        reinterpret_cast<const void*>(&Unused),   reinterpret_cast<const void*>(&Unused),
        reinterpret_cast<const void*>(&GetBool),  reinterpret_cast<const void*>(&GetInt),
        reinterpret_cast<const void*>(&Unused),   reinterpret_cast<const void*>(&GetFloat),
        reinterpret_cast<const void*>(&GetString)};

    const void* const* table_;  // first: the game reads it as the virtual table
    std::map<std::uint32_t, std::string> values_;
    std::vector<std::pair<std::size_t, std::string>> reads_;
    // Hash of the text key to answer with null. The starting value must not equal the hash of a
    // key that a test reads as text.
    std::uint32_t nullText_ = 0xFFFFFFFFU;
};

// The registrar's calls, checked against the reads.
std::vector<std::string> g_registered;
// Besides logging the name, this checks the arguments of each registration: the hash fits the
// name, the reserved number is 0 and a copy of the text is asked for.
void VORELIX_GAME_CALL Register(std::uint32_t hash, const char* name, std::int32_t reserved,
                                bool copy) {
    EXPECT_EQ(hash, sdk::StringTokenHash(name));
    EXPECT_EQ(reserved, 0);
    EXPECT_TRUE(copy);
    g_registered.emplace_back(name);
}

// The registrar and g_registered are global, so each test starts with an empty log and takes the
// registrar away afterwards; otherwise one test's registrations would show up in the next.
class GameEventReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_registered.clear();
        SetStringTokenRegistrar(&Register);
    }
    void TearDown() override { SetStringTokenRegistrar(nullptr); }
};

// Drops the slot from each read and keeps the key names in call order, repeats included.
std::vector<std::string> Keys(const FakeEvent& event) {
    std::vector<std::string> keys;
    for (const auto& [slot, key] : event.Reads()) {
        keys.push_back(key);
    }
    return keys;
}

TEST_F(GameEventReadersTest, SlotRuleKeepsZeroToSixtyThreeOnly) {
    struct Case {
        const char* userid;  // null: the key is missing
        std::int32_t slot;
    };
    // Both edges are covered: 63 is kept and 64 becomes -1. A negative number, a large one and an
    // absent key all end as -1 too, so callers have one value to test for.
    const Case cases[] = {{"0", 0},   {"63", 63}, {"17", 17},     {"64", -1},
                          {"-1", -1}, {"-5", -1}, {"100000", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        std::map<std::string, std::string> values;
        if (c.userid != nullptr) {
            values["userid"] = c.userid;
        }
        FakeEvent event(values);
        EXPECT_EQ(ReadEventPlayerSlot(&event).playerSlot, c.slot)
            << (c.userid != nullptr ? c.userid : "missing");
        // The slot comes from a single integer read; the range rule is applied to its result
        // without asking the event again.
        ASSERT_EQ(event.Reads().size(), 1U);
        EXPECT_EQ(event.Reads()[0].first, sdk::game_event_slot::kGetInt);
    }
}

TEST_F(GameEventReadersTest, PlayerDeathReadsEveryFieldInOrderAndRegistersEachKeyFirst) {
    FakeEvent event({{"userid", "3"},
                     {"attacker", "5"},
                     {"assister", "64"},
                     {"assistedflash", "1"},
                     {"headshot", "1"},
                     {"noscope", "0"},
                     {"thrusmoke", "1"},
                     {"attackerblind", "0"},
                     {"dmg_health", "100"},
                     {"dmg_armor", "15"},
                     {"hitgroup", "1"},
                     {"distance", "512.5"},
                     {"weapon", "ak47"}});
    const PlayerDeathEvent death = ReadPlayerDeathEvent(&event);
    EXPECT_EQ(death.playerSlot, 3);
    EXPECT_EQ(death.attackerSlot, 5);
    // The event says 64, one past the last slot, so the slot rule applies to the assister as it
    // does to userid.
    EXPECT_EQ(death.assisterSlot, -1);
    EXPECT_TRUE(death.assistedFlash);
    EXPECT_TRUE(death.headshot);
    EXPECT_FALSE(death.noScope);
    EXPECT_TRUE(death.throughSmoke);
    EXPECT_FALSE(death.attackerBlind);
    EXPECT_EQ(death.healthDamage, 100);
    EXPECT_EQ(death.armorDamage, 15);
    EXPECT_EQ(death.hitGroup, 1);
    EXPECT_FLOAT_EQ(death.distance, 512.5F);
    EXPECT_EQ(death.weapon, "ak47");
    const std::vector<std::string> order = {"userid",     "attacker",  "assister",  "assistedflash",
                                            "headshot",   "noscope",   "thrusmoke", "attackerblind",
                                            "dmg_health", "dmg_armor", "hitgroup",  "distance",
                                            "weapon"};
    EXPECT_EQ(Keys(event), order);
    // Reads and registrations are logged separately, and both must equal the same list of 13 keys:
    // one registration for each read, in the same order.
    EXPECT_EQ(g_registered, order);
}

TEST_F(GameEventReadersTest, MissingKeysGiveTheDefaults) {
    FakeEvent event;
    const PlayerTeamEvent team = ReadPlayerTeamEvent(&event);
    // Slots default to -1 because 0 is a real player slot; the other numbers default to 0.
    EXPECT_EQ(team.playerSlot, -1);
    EXPECT_EQ(team.team, 0);
    EXPECT_EQ(team.oldTeam, 0);
    EXPECT_FALSE(team.disconnect || team.silent || team.isBot);
    EXPECT_TRUE(team.name.empty());
    const PlayerBlindEvent blind = ReadPlayerBlindEvent(&event);
    EXPECT_EQ(blind.attackerSlot, -1);
    EXPECT_EQ(blind.entityId, 0);
    EXPECT_EQ(blind.blindDuration, 0.0F);
}

TEST_F(GameEventReadersTest, TextIsAViewIntoTheEventAndANullTextIsEmpty) {
    FakeEvent event({{"userid", "2"}, {"teamonly", "1"}, {"text", "!nades save"}});
    const PlayerChatEvent chat = ReadPlayerChatEvent(&event);
    EXPECT_EQ(chat.playerSlot, 2);
    EXPECT_TRUE(chat.teamOnly);
    EXPECT_EQ(chat.text, "!nades save");
    EXPECT_EQ(Keys(event), (std::vector<std::string>{"userid", "teamonly", "text"}));

    // The event does hold a weapon, yet GetString answers null for it. The reader has to turn that
    // into an empty view itself, since building a string_view from a null character pointer is
    // undefined.
    FakeEvent nullText(std::map<std::string, std::string>{{"weapon", "deagle"}});
    nullText.AnswerNullFor("weapon");
    const WeaponFireEvent fire = ReadWeaponFireEvent(&nullText);
    EXPECT_EQ(fire.weapon.data(), nullptr);
    EXPECT_TRUE(fire.weapon.empty());
}

TEST_F(GameEventReadersTest, ShapesReadTheirKeysInTheListedOrder) {
    struct Case {
        const char* what;
        // The readers return different types, so each is wrapped in a lambda without captures that
        // drops the result; that lets one plain function pointer type serve them all.
        void (*read)(void*);
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"team",
         [](void* e) { (void)ReadPlayerTeamEvent(e); },
         {"userid", "team", "oldteam", "disconnect", "silent", "isbot", "name"}},
        {"hurt",
         [](void* e) { (void)ReadPlayerHurtEvent(e); },
         {"userid", "attacker", "health", "armor", "dmg_health", "dmg_armor", "hitgroup",
          "weapon"}},
        {"blind",
         [](void* e) { (void)ReadPlayerBlindEvent(e); },
         {"userid", "attacker", "entityid", "blind_duration"}},
        {"thrown", [](void* e) { (void)ReadGrenadeThrownEvent(e); }, {"userid", "weapon"}},
        {"detonate",
         [](void* e) { (void)ReadGrenadeDetonateEvent(e); },
         {"userid", "entityid", "x", "y", "z"}},
        {"position", [](void* e) { (void)ReadPositionEvent(e); }, {"userid", "x", "y", "z"}},
        {"weapon fire",
         [](void* e) { (void)ReadWeaponFireEvent(e); },
         {"userid", "weapon", "silenced"}},
    };
    for (const Case& c : cases) {
        // An empty event is enough, because Find records a key before looking it up. A new one for
        // each case keeps the reads apart.
        FakeEvent event;
        c.read(&event);
        EXPECT_EQ(Keys(event), c.keys) << c.what;
    }
}

TEST_F(GameEventReadersTest, PositionsAndGrenadesCarryTheirNumbers) {
    FakeEvent event(
        {{"userid", "9"}, {"entityid", "412"}, {"x", "1.5"}, {"y", "-2"}, {"z", "64.25"}});
    const GrenadeDetonateEvent detonate = ReadGrenadeDetonateEvent(&event);
    EXPECT_EQ(detonate.playerSlot, 9);
    // 412 comes through unchanged: the limit of 63 is for player slots, not for entity ids.
    EXPECT_EQ(detonate.entityId, 412);
    EXPECT_FLOAT_EQ(detonate.x, 1.5F);
    EXPECT_FLOAT_EQ(detonate.y, -2.0F);
    EXPECT_FLOAT_EQ(detonate.z, 64.25F);
}

// The adapter's user pointer is the handler; it calls nothing without an event, a handler or
// a callback.
std::vector<std::int32_t> g_spawns;
// Logs the slot and checks that the pointer stored in the handler arrives here, not the handler's
// own address.
void OnSpawn(const PlayerSpawnEvent& event, void* user) noexcept {
    g_spawns.push_back(event.playerSlot);
    EXPECT_EQ(user, &g_spawns);
}

// Four adapter calls must give one delivery: the first is complete, and the others lack the event,
// the handler or the callback in turn. The log therefore holds a single 4.
TEST_F(GameEventReadersTest, AdapterCallsTheHandlersCallbackWithItsUserPointerOnly) {
    g_spawns.clear();
    FakeEvent event(std::map<std::string, std::string>{{"userid", "4"}});
    TypedEventHandler<PlayerSpawnEvent> handler{&OnSpawn, &g_spawns};
    AdaptPlayerSpawnEvent(&event, &handler);
    AdaptPlayerSpawnEvent(nullptr, &handler);
    AdaptPlayerSpawnEvent(&event, nullptr);
    TypedEventHandler<PlayerSpawnEvent> lost{nullptr, &g_spawns};
    AdaptPlayerSpawnEvent(&event, &lost);
    EXPECT_EQ(g_spawns, std::vector<std::int32_t>{4});
}

}  // namespace
}  // namespace vorelix::events
