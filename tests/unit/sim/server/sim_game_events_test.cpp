// server.dll's game-event manager in the simulation, reached as the plug-in reaches it: through
// the image's manager global and the slots of its table (listeners, events, getters and setters,
// duplicate and free), the broadcast to listener objects through their own tables, the
// per-player listener entries behind the audited accessor, and the events the simulator's
// players fire through slot 7.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sim/engine/sim_engine.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::server {
namespace {

namespace manager_slot = sdk::game_event_manager_slot;
namespace event_slot = sdk::game_event_slot;

// A listener object as the plug-in builds one: a table whose slot 1 takes the event.
struct TestListener {
    using Callback = std::function<void(TestListener& self, void* event)>;
    // The manager calls this through the listener's table and passes the object itself as self, so
    // the cast back holds only while the address it was given is that of a TestListener. callback
    // is followed without a check: set it before the listener can hear an event.
    static VORELIX_GAME_CALL void FireGameEvent(void* self, void* event) {
        auto& listener = *static_cast<TestListener*>(self);
        (*listener.callback)(listener, event);
    }
    // Only slot 1 is filled. Slot 0 is null, so a test must not bring the manager to call it.
    static inline const void* const kTable[2] = {nullptr,
                                                 reinterpret_cast<const void*>(&FireGameEvent)};

    // Has to stay the first member: callers find an object's table by reading the pointer at its
    // very start.
    const void* const* table = kTable;
    // Not owned. It points at a callback local to the test, which must live as long as the
    // listener is registered.
    Callback* callback = nullptr;
};

// Hash and name come from the same text, so they agree. Tests that need a mismatched key build one
// by altering the hash themselves.
sdk::GameEventKeySymbol Key(const char* name) {
    return {SimGameEvents::KeyHash(name), name};
}

// The helpers call through the manager's and the event's table slots, not the simulator's own
// methods, so slot numbers, argument order and calling convention are exercised too. The
// simulator's methods serve to look at the outcome. Each test has its own engine, so listeners and
// live events start from none.
class SimGameEventsTest : public ::testing::Test {
  protected:
    void* Manager() { return engine_.GameEvents().Manager(); }
    bool Add(TestListener& listener, const char* name) {
        return sdk::CallVirtual<bool>(Manager(), manager_slot::kAddListener,
                                      static_cast<void*>(&listener), name, true);
    }
    // Takes no event name: the listener's address alone says what to remove. Tests call it before
    // their local listeners go out of scope, since the manager calls listeners through the
    // pointers it was given.
    void Remove(TestListener& listener) {
        sdk::CallVirtual<void>(Manager(), manager_slot::kRemoveListener,
                               static_cast<void*>(&listener));
    }
    // With force false the result is null unless somebody listens for the name. A returned event
    // is the caller's to fire or free; otherwise it stays in the LiveEvents count.
    void* Create(const char* name, bool force = true) {
        return sdk::CallVirtual<void*>(Manager(), manager_slot::kCreateEvent, name, force,
                                       static_cast<std::int32_t*>(nullptr));
    }
    // A successful fire also frees the event, even when it is not broadcast, so the caller must
    // not read or free it afterwards.
    bool FireRaw(void* event, bool dont_broadcast = false) {
        return sdk::CallVirtual<bool>(Manager(), manager_slot::kFireEvent, event, dont_broadcast);
    }
    void* Duplicate(void* event) {
        return sdk::CallVirtual<void*>(Manager(), manager_slot::kDuplicateEvent, event);
    }
    void Free(void* event) { sdk::CallVirtual<void>(Manager(), manager_slot::kFreeEvent, event); }
    static std::string Name(void* event) {
        const char* name = sdk::CallVirtual<const char*>(event, event_slot::kGetName);
        return name != nullptr ? name : "(null)";
    }
    // The fallback comes back when the key is missing, its hash does not match its name, or the
    // value is not a number.
    static std::int32_t Int(void* event, const sdk::GameEventKeySymbol& key,
                            std::int32_t fallback) {
        return sdk::CallVirtual<std::int32_t>(event, event_slot::kGetInt, &key, fallback);
    }
    // A result of "-" means the event has no such key. The text is copied into a string at once,
    // so it does not depend on the event staying alive.
    static std::string Text(void* event, const char* key) {
        const sdk::GameEventKeySymbol symbol = Key(key);
        return sdk::CallVirtual<const char*>(event, event_slot::kGetString, &symbol, "-");
    }
    // "name userid" for each event a listener hears.
    TestListener::Callback Recorder(std::vector<std::string>& heard) {
        // heard is captured by reference and must outlive the callback. An event without a userid
        // is noted with -1, and one with userid 4 as "player_spawn 4".
        return [&heard](TestListener&, void* event) {
            heard.push_back(Name(event) + " " + std::to_string(Int(event, Key("userid"), -1)));
        };
    }
    // A refused connection fails the test but does not stop it; unless Connect wrote a slot, the
    // caller then gets -1.
    std::int32_t Connect(std::string_view name) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        return slot;
    }

    engine::SimEngine engine_;
};

TEST_F(SimGameEventsTest, TheAuditedGlobalsLeadToTheManagerAndEveryPlayerEntryIsAListener) {
    const game::MappedImage& image = engine_.Image("server.dll");
    EXPECT_EQ(image.At(game_audit::kGameEventManagerRva), Manager());
    using ForSlot = void*(VORELIX_GAME_CALL*)(std::int32_t);
    const auto for_slot =
        reinterpret_cast<ForSlot>(image.At(game_audit::kLegacyGameEventListenerForSlotRva));
    struct Case {
        std::int32_t slot;
        bool listener;
    };
    // Valid slots run from 0 to 63: both ends are tried, then -1 and 64 just outside and 1000 far
    // outside. No player is connected here, so an entry does not depend on one.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{63, true}, Case{-1, false},
                          Case{64, false}, Case{1000, false}}) {
        void* entry = for_slot(c.slot);
        EXPECT_EQ(entry, engine_.GameEvents().ClientListener(c.slot)) << c.slot;
        if (c.listener) {
            ASSERT_NE(entry, nullptr) << c.slot;
            // Every entry starts with the same listener table, one inside the image.
            const void* const* entry_table = *static_cast<const void* const* const*>(entry);
            EXPECT_EQ(entry_table, *static_cast<const void* const* const*>(for_slot(0)));
            const auto start = reinterpret_cast<std::uintptr_t>(entry_table);
            EXPECT_GE(start, image.Base()) << c.slot;
        } else {
            EXPECT_EQ(entry, nullptr) << c.slot;
        }
    }
    // An event handed to a slot's entry (slot 1) is that client's, and stays its owner's.
    void* event = Create("show_survival_respawn_status");
    const sdk::GameEventKeySymbol token = Key("loc_token");
    sdk::CallVirtual<void>(event, event_slot::kSetString, &token, "<b>hi</b>");
    for (const std::int32_t slot : {0, 63}) {
        void* entry = for_slot(slot);
        // The same event goes to both entries in turn, which works only because an entry neither
        // frees nor keeps the event it is handed.
        sdk::VirtualSlot<sdk::GameEventFireFn>(
            entry, sdk::game_event_listener_slot::kFireGameEvent)(entry, event);
    }
    const auto& events = engine_.GameEvents().ClientEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].slot, 0);
    EXPECT_EQ(events[1].slot, 63);
    EXPECT_EQ(events[1].name, "show_survival_respawn_status");
    EXPECT_EQ(events[1].values, (GameEventValues{{"loc_token", "<b>hi</b>"}}));
    // Two deliveries were recorded but one event is live: the entries made no further events, and
    // the one sent is still the test's to free.
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 1U);
    Free(event);
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 0U);
}

TEST_F(SimGameEventsTest, GettersAnswerTheValueOrTheDefaultAsTheGameDoes) {
    void* event = Create("player_death");
    const sdk::GameEventKeySymbol userid = Key("userid");
    const sdk::GameEventKeySymbol distance = Key("distance");
    const sdk::GameEventKeySymbol weapon = Key("weapon");
    const sdk::GameEventKeySymbol headshot = Key("headshot");
    sdk::CallVirtual<void>(event, event_slot::kSetInt, &userid, 7);
    // Stored as text on purpose, so that the integer and float getters below have to convert it.
    sdk::CallVirtual<void>(event, event_slot::kSetString, &distance, "12.5");
    sdk::CallVirtual<void>(event, event_slot::kSetString, &weapon, "ak47");
    sdk::CallVirtual<void>(event, event_slot::kSetInt, &headshot, 1);
    // A setter with a hash that is not the key's sets nothing.
    const sdk::GameEventKeySymbol forged{Key("attacker").hash + 1, "attacker"};
    sdk::CallVirtual<void>(event, event_slot::kSetInt, &forged, 3);
    EXPECT_EQ(Name(event), "player_death");

    struct IntCase {
        sdk::GameEventKeySymbol key;
        std::int32_t expected;
    };
    const IntCase ints[] = {
        {Key("userid"), 7},
        {Key("USERID"), 7},                         // the hash is of the lower-cased name
        {Key("distance"), 12},                      // a number read as an integer truncates
        {Key("weapon"), -5},                        // not a number: the default
        {Key("attacker"), -5},                      // missing (the forged set did nothing)
        {{Key("userid").hash ^ 1U, "userid"}, -5},  // a hash that is not the key's
    };
    for (const IntCase& c : ints) {
        // No key here holds -5, so a fallback cannot be mistaken for a stored value.
        EXPECT_EQ(Int(event, c.key, -5), c.expected) << c.key.name;
    }
    // A null key pointer must also give the default and not be followed.
    EXPECT_EQ(
        sdk::CallVirtual<std::int32_t>(event, event_slot::kGetInt,
                                       static_cast<const sdk::GameEventKeySymbol*>(nullptr), -5),
        -5);
    EXPECT_FLOAT_EQ(sdk::CallVirtual<float>(event, event_slot::kGetFloat, &distance, -1.0F), 12.5F);
    EXPECT_FLOAT_EQ(sdk::CallVirtual<float>(event, event_slot::kGetFloat, &weapon, -1.0F), -1.0F);
    // Each default is the opposite of what a wrong answer would look like: headshot must turn
    // false into true, and the forged key must leave true alone.
    EXPECT_TRUE(sdk::CallVirtual<bool>(event, event_slot::kGetBool, &headshot, false));
    EXPECT_TRUE(sdk::CallVirtual<bool>(event, event_slot::kGetBool, &forged, true));
    EXPECT_EQ(Text(event, "weapon"), "ak47");
    EXPECT_EQ(Text(event, "userid"), "7");
    EXPECT_EQ(Text(event, "assister"), "-");
    // Setting a key again replaces its value.
    sdk::CallVirtual<void>(event, event_slot::kSetString, &weapon, "awp");
    // The capital letter makes no difference, because the key hash is taken from the lower-cased
    // name.
    EXPECT_EQ(Text(event, "Weapon"), "awp");
    Free(event);
}

TEST_F(SimGameEventsTest, ManagerRefusesWhatTheGameRefuses) {
    TestListener listener;
    TestListener::Callback ignore = [](TestListener&, void*) {};
    listener.callback = &ignore;
    EXPECT_FALSE(Add(listener, ""));
    EXPECT_FALSE(sdk::CallVirtual<bool>(Manager(), manager_slot::kAddListener,
                                        static_cast<void*>(nullptr), "player_spawn", true));
    // The refusal goes by event name: the same listener is accepted for player_hurt below.
    engine_.GameEvents().RefuseListenersFor("round_start");
    EXPECT_FALSE(Add(listener, "round_start"));
    EXPECT_EQ(engine_.GameEvents().ListenerCount(), 0U);

    // Unforced creation needs a listener for the name; an empty name never makes an event.
    EXPECT_EQ(Create("player_hurt", false), nullptr);
    EXPECT_EQ(Create("", true), nullptr);
    ASSERT_TRUE(Add(listener, "player_hurt"));
    EXPECT_TRUE(Add(listener, "player_hurt"));  // again: one entry
    EXPECT_EQ(engine_.GameEvents().ListenerCount(), 1U);
    // The same unforced call that gave null above succeeds now that player_hurt has a listener.
    void* event = Create("player_hurt", false);
    ASSERT_NE(event, nullptr);

    // An object the manager did not make is neither fired, duplicated nor freed.
    TestListener stranger;
    // A listener is passed where an event belongs. Its table is not an event's, so the manager has
    // to refuse it without calling event slots through it.
    EXPECT_FALSE(FireRaw(&stranger));
    EXPECT_FALSE(FireRaw(nullptr));
    EXPECT_EQ(Duplicate(&stranger), nullptr);
    Free(&stranger);
    EXPECT_TRUE(engine_.GameEvents().Fired().empty());
    // The one live event is the real player_hurt, so freeing the stranger released nothing else.
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 1U);
    Free(event);
    Remove(listener);
    EXPECT_EQ(engine_.GameEvents().ListenerCount(), 0U);
}

TEST_F(SimGameEventsTest, BroadcastReachesListenersInOrderAndHonoursChangesMadeDuringIt) {
    std::vector<std::string> heard;
    TestListener first;
    TestListener second;
    TestListener late;
    TestListener other;
    TestListener::Callback record = Recorder(heard);
    TestListener::Callback late_record = [&heard](TestListener&, void*) {
        heard.push_back("late");
    };
    // The first listener removes the second and adds a third during the broadcast.
    TestListener::Callback meddle = [&](TestListener& self, void* event) {
        // Recorded before the listener list changes, so heard shows that the first listener ran
        // and that whatever is missing after it was skipped.
        record(self, event);
        Remove(second);
        Add(late, "player_spawn");
    };
    first.callback = &meddle;
    second.callback = &record;
    late.callback = &late_record;
    other.callback = &record;
    // Listens for another event only. It must hear neither spawn, and it gives the unbroadcast
    // player_death below a listener that could have heard it.
    ASSERT_TRUE(Add(other, "player_death"));
    ASSERT_TRUE(Add(first, "player_spawn"));
    ASSERT_TRUE(Add(second, "player_spawn"));

    // second was added after first, so it is removed before its turn and hears nothing. late is
    // added during this broadcast and has to wait for the next one, which leaves one line.
    EXPECT_TRUE(engine_.GameEvents().Fire("player_spawn", {{"userid", "4"}}));
    EXPECT_EQ(heard, (std::vector<std::string>{"player_spawn 4"}));
    EXPECT_FALSE(engine_.GameEvents().IsListening(&second, "player_spawn"));

    heard.clear();
    // meddle runs again, but second is already gone and adding late again keeps a single entry, so
    // late is heard once.
    EXPECT_TRUE(engine_.GameEvents().Fire("player_spawn", {{"userid", "5"}}));
    EXPECT_EQ(heard, (std::vector<std::string>{"player_spawn 5", "late"}));

    // Don't-broadcast: recorded, heard by nobody, freed all the same.
    heard.clear();
    EXPECT_TRUE(FireRaw(Create("player_death"), true));
    EXPECT_TRUE(heard.empty());
    const auto& fired = engine_.GameEvents().Fired();
    ASSERT_EQ(fired.size(), 3U);
    EXPECT_TRUE(fired[1].broadcast);
    EXPECT_FALSE(fired[2].broadcast);
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 0U);
    // second is not in this list because meddle already removed it.
    for (TestListener* listener : {&first, &late, &other}) {
        Remove(*listener);
    }
    EXPECT_EQ(engine_.GameEvents().ListenerCount(), 0U);
}

TEST_F(SimGameEventsTest, ADuplicateOutlivesTheFiredEventUntilFreed) {
    void* event = Create("weapon_fire");
    const sdk::GameEventKeySymbol weapon = Key("weapon");
    sdk::CallVirtual<void>(event, event_slot::kSetString, &weapon, "deagle");
    // The copy has to be made before the fire, which frees the original.
    void* copy = Duplicate(event);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, event);
    EXPECT_TRUE(FireRaw(event));
    // The one event left is the copy; it keeps its own name and values, as the next checks show.
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 1U);
    EXPECT_EQ(Name(copy), "weapon_fire");
    EXPECT_EQ(Text(copy, "weapon"), "deagle");
    EXPECT_FALSE(FireRaw(event));  // fired events are gone
    Free(copy);
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 0U);
}

// A hook on slot 7 of the manager's table sees the players' events before the game's FireEvent.
class PlayerEventsTest : public SimGameEventsTest {
  protected:
    using FireFn = bool(VORELIX_GAME_CALL*)(void*, void*, bool);
    // A table slot holds a plain function, so this is static and reaches the test through static
    // members. The event is noted before the original runs, because the original frees it.
    static VORELIX_GAME_CALL bool Hook(void* manager, void* event, bool dont_broadcast) {
        hooked_->push_back(Name(event) + " " + std::to_string(Int(event, Key("userid"), -1)));
        return original_(manager, event, dont_broadcast);
    }
    // The manager is pointed at a patched copy, so the game's own table stays unchanged. The
    // original function must be read before the switch: read afterwards, slot 7 would give Hook,
    // which would then call itself without end.
    void SetUp() override {
        void* manager = Manager();
        std::memcpy(&table_, manager, sizeof(table_));
        std::memcpy(hookedTable_, table_, sizeof(hookedTable_));
        original_ = sdk::VirtualSlot<FireFn>(manager, manager_slot::kFireEvent);
        hookedTable_[manager_slot::kFireEvent] = reinterpret_cast<const void*>(&Hook);
        const void* const* patched = hookedTable_;
        std::memcpy(manager, &patched, sizeof(patched));
        hooked_ = &hookedEvents_;
    }
    // engine_ belongs to the base fixture and outlives hookedTable_, so the manager must get its
    // own table back before this object's members are destroyed.
    void TearDown() override { std::memcpy(Manager(), &table_, sizeof(table_)); }

    // Shared by all tests of this fixture and set anew in each SetUp, so they suit only one
    // running test at a time.
    static inline FireFn original_ = nullptr;
    static inline std::vector<std::string>* hooked_ = nullptr;
    const void* const* table_ = nullptr;
    // Holds the first 16 entries of the manager's table. Any slot called while the hook is in
    // place must be below 16.
    const void* hookedTable_[16] = {};
    std::vector<std::string> hookedEvents_;
};

TEST_F(PlayerEventsTest, SpawnTeamAndDeathFireTheirEventsThroughFireEvent) {
    const std::int32_t slot = Connect("Ada");
    const std::string id = std::to_string(slot);
    std::string error;
    EXPECT_TRUE(engine_.Server().SetTeam(slot, 2, error)) << error;
    EXPECT_TRUE(engine_.Server().Spawn(slot, error)) << error;
    EXPECT_TRUE(engine_.Server().Kill(slot, error)) << error;
    EXPECT_TRUE(engine_.Server().Spawn(slot, error)) << error;
    // A living player who changes team dies first.
    EXPECT_TRUE(engine_.Server().SetTeam(slot, 3, error)) << error;
    // Refused actions and a team the player is already on fire nothing.
    EXPECT_FALSE(engine_.Server().Kill(slot, error));
    // Only one player is connected, so the next slot is empty and the spawn is refused.
    EXPECT_FALSE(engine_.Server().Spawn(slot + 1, error));
    // Unlike the two refusals this succeeds, yet it adds no player_team event.
    EXPECT_TRUE(engine_.Server().SetTeam(slot, 3, error));
    const std::vector<std::string> expected = {"player_team " + id,  "player_spawn " + id,
                                               "player_death " + id, "player_spawn " + id,
                                               "player_death " + id, "player_team " + id};
    EXPECT_EQ(hookedEvents_, expected);
    const auto& fired = engine_.GameEvents().Fired();
    // The manager recorded as many events as the hook saw, so none went round slot 7.
    ASSERT_EQ(fired.size(), expected.size());
    EXPECT_EQ(fired[0].values, (GameEventValues{{"userid", id}, {"team", "2"}, {"oldteam", "0"}}));
    // The last team change records 2 as the old team, although the player died between leaving it
    // and joining 3.
    EXPECT_EQ(fired[5].values, (GameEventValues{{"userid", id}, {"team", "3"}, {"oldteam", "2"}}));
    EXPECT_EQ(engine_.GameEvents().LiveEvents(), 0U);
}

TEST_F(PlayerEventsTest, TheSpawnEventLeadsToThePlayersController) {
    const std::int32_t slot = Connect("Ada");
    void* controller = nullptr;
    // Starts as a non-null value that is never followed, so the null check below proves that the
    // callback ran and the lookup gave null.
    void* stranger = reinterpret_cast<void*>(1);
    TestListener probe;
    TestListener::Callback read = [&](TestListener&, void* event) {
        const sdk::GameEventKeySymbol userid = Key("userid");
        const sdk::GameEventKeySymbol missing = Key("attacker");
        // Looked up inside the callback because the event is freed once the fire ends; only the
        // controller pointer is kept.
        controller = sdk::CallVirtual<void*>(event, event_slot::kGetPlayerController, &userid);
        stranger = sdk::CallVirtual<void*>(event, event_slot::kGetPlayerController, &missing);
    };
    probe.callback = &read;
    ASSERT_TRUE(Add(probe, "player_spawn"));
    std::string error;
    ASSERT_TRUE(engine_.Server().SetTeam(slot, 2, error)) << error;
    ASSERT_TRUE(engine_.Server().Spawn(slot, error)) << error;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller,
              engine_.Entities().Find(engine_.Server().Players().Entities(slot).controller));
    EXPECT_EQ(stranger, nullptr);
    // A slot without a player has no controller.
    EXPECT_TRUE(engine_.GameEvents().Fire("player_spawn", {{"userid", "40"}}));
    // controller still held Ada's from the spawn, so null here shows that the second event was
    // heard and slot 40 gave nothing.
    EXPECT_EQ(controller, nullptr);
    Remove(probe);
}

}  // namespace
}  // namespace vorelix::sim::server
