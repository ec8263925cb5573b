// GameEventService on the simulated server: installed on the generated server.dll's manager
// through the sibling runtime, it delivers typed events after the game with one duplicate per
// fire, leaves unsubscribed events alone, and keeps its walks safe against subscribers that
// cancel, subscribe or fire from inside a callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_interfaces.h"
#include "events/game_event_key.h"
#include "events/game_event_service.h"
#include "os/thread.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sim/engine/sim_engine.h"
#include "unit/runtime/game_thread_reports.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::events {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::GameEventValues;

// Drives the event service against a simulated engine: each test installs the service, subscribes
// callbacks through a hook group, fires events and compares what the callbacks saw with the
// engine's own records. Firing goes through the manager's virtual table, where the installed hook
// lets the game handle the event and then walks the subscribers with a duplicate. Subscriptions
// belong to a group, so removing an id or releasing the group ends them. Everything hangs on start
// and stop order: engine, interfaces and runtime come up before the service, and go down after it.
const std::filesystem::path kRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

// Owns the engine, the runtime and the service for one test. SetUp does not install the service,
// so a test can first change the interfaces, restart with other options or try calls that must
// fail.
class GameEventServiceSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({}); }
    void TearDown() override { Stop(); }

    // The engine comes first because the interfaces are bound to it, and the runtime loads with
    // those interfaces. Tests that need other options call Stop before calling this again.
    void Start(SimEngineOptions options) {
        engine_ = std::make_unique<SimEngine>(std::move(options));
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(*engine_, interfaces_));
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kRuntimeFolder, interfaces_, error)) << error;
    }

    void Install() {
        std::string error;
        ASSERT_TRUE(service_.Install(interfaces_, runtime_.Runtime(), error)) << error;
        // The service finds the manager by itself; comparing it with the engine's own pointer
        // shows that it found the right object.
        ASSERT_EQ(service_.Manager(), Events().Manager());
    }

    // Takes things down in reverse. Subscriptions go while the service and the manager still
    // exist, the service lets go of its hook before the runtime that carries it is unloaded, and
    // the engine goes last because the others refer to it.
    void Stop() {
        group_.ReleaseAll();
        service_.Shutdown();
        runtime_.Unload();
        engine_.reset();
    }

    sim::server::SimGameEvents& Events() { return engine_->GameEvents(); }
    // Reads the manager's table entry for FireEvent afresh on each call, so comparing two results
    // tells whether the hook has replaced it.
    void* FireEventSlot() const {
        return (*static_cast<void* const* const*>(
            engine_->GameEvents().Manager()))[sdk::game_event_manager_slot::kFireEvent];
    }

    std::unique_ptr<SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
    engine::NativeRuntime runtime_;
    hooks::HookRegistry registry_;
    // Built from registry_, so it must be declared after it; it is then also destroyed before it.
    hooks::HookGroup group_{registry_, "test.events"};
    GameEventService service_;
};

// What a subscriber saw, and the state of the game when it saw it.
struct Seen {
    std::string name;
    void* event = nullptr;
    std::size_t firedBefore = 0;  // events the game had recorded as fired
    std::size_t liveEvents = 0;   // events alive in the manager
    std::string tag;
};

struct Probe {
    GameEventServiceSimTest* test = nullptr;
    sim::server::SimGameEvents* events = nullptr;
    std::vector<Seen>* seen = nullptr;
    std::string tag;
};

// The name is copied into a string because the event is freed once the walk is over. The event
// pointer is kept only to compare it with others and must not be followed later.
void Record(void* event, void* user) noexcept {
    auto* probe = static_cast<Probe*>(user);
    probe->seen->push_back({sdk::CallVirtual<const char*>(event, sdk::game_event_slot::kGetName),
                            event, probe->events->Fired().size(), probe->events->LiveEvents(),
                            probe->tag});
}

TEST_F(GameEventServiceSimTest, InstallResolvesTheManagerAndHooksFireEvent) {
    // Taken before the install, as the value the slot must show again at the end.
    void* const generated = FireEventSlot();
    Install();
    EXPECT_EQ(service_.Status(), game_event_status::kReady);
    EXPECT_TRUE(service_.ManagerResolved());
    EXPECT_TRUE(service_.HookInstalled());
    EXPECT_TRUE(service_.AuditedBuild());
    EXPECT_EQ(service_.PatternMatchCount(), 1U);
    EXPECT_NE(FireEventSlot(), generated);
    // The install also sets the global registrar that the typed readers use, and Shutdown clears
    // it again.
    EXPECT_NE(StringTokenRegistrar(), nullptr);

    service_.Shutdown();
    EXPECT_EQ(service_.Manager(), nullptr);
    EXPECT_FALSE(service_.ManagerResolved() || service_.HookInstalled() || service_.AuditedBuild());
    EXPECT_EQ(service_.PatternMatchCount(), 0U);
    EXPECT_EQ(StringTokenRegistrar(), nullptr);
    // Firing must still work after Shutdown, although the slot still leads through the runtime's
    // trampoline at this point.
    EXPECT_TRUE(Events().Fire("player_spawn"));
    // The runtime keeps its slot trampoline until it is released; then the slot is the game's.
    runtime_.Unload();
    EXPECT_EQ(FireEventSlot(), generated);
}

// Each row gives one cause of failure and how far the install gets. The pattern rows stop at 0 or
// 2 matches with nothing resolved; the last row passes that step with 1 match and fails only at
// the hook.
TEST_F(GameEventServiceSimTest, InstallFailuresGiveTheirStatusAndSentence) {
    struct Case {
        const char* what;
        std::string missingPattern;
        std::string duplicatedPattern;
        bool runtime;
        GameEventServiceStatus status;
        std::string error;
        std::uint64_t matches;
        bool resolved;
    };
    const std::string id = "core.game_event_manager.global";
    const Case cases[] = {
        {"pattern missing", id, "", true, game_event_status::kPatternCount,
         "The GameEvent compatibility pattern did not match exactly once.", 0, false},
        {"pattern twice", "", id, true, game_event_status::kPatternCount,
         "The GameEvent compatibility pattern did not match exactly once.", 2, false},
        {"no sibling runtime", "", "", false, game_event_status::kHook,
         "S2BINLIB004 is unavailable for the FireEvent hook.", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image options take effect when the engine is built, so each case needs a complete
        // restart.
        Stop();
        SimEngineOptions options;
        options.images.missingPattern = c.missingPattern;
        options.images.duplicatedPattern = c.duplicatedPattern;
        Start(std::move(options));
        void* const generated = FireEventSlot();
        std::string error;
        EXPECT_FALSE(
            service_.Install(interfaces_, c.runtime ? runtime_.Runtime() : nullptr, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(service_.Status(), c.status);
        EXPECT_EQ(service_.PatternMatchCount(), c.matches);
        EXPECT_EQ(service_.ManagerResolved(), c.resolved);
        EXPECT_FALSE(service_.HookInstalled());
        // Null even in the row where the manager was resolved: a failed install does not hand out
        // the pointer.
        EXPECT_EQ(service_.Manager(), nullptr);
        // A failed install must leave the game's table as it was.
        EXPECT_EQ(FireEventSlot(), generated);
        std::vector<Seen> seen;
        Probe probe{this, &Events(), &seen, ""};
        // Without a successful install a subscription is refused with id 0.
        EXPECT_EQ(service_.SubscribeFireEvent(group_, "player_spawn", &Record, &probe), 0U);
    }
}

TEST_F(GameEventServiceSimTest, ModuleOtherThanServerIsRefused) {
    // An anchor in engine2.dll: the module is found but is not the descriptor's.
    interfaces_.SetServerCodeAnchor((*static_cast<const void* const* const*>(
        interfaces_.Get(engine::EngineInterfaceId::kEngineServer)))[0]);
    std::string error;
    EXPECT_FALSE(service_.Install(interfaces_, runtime_.Runtime(), error));
    EXPECT_EQ(error, "IServerGameDLL does not belong to the expected module.");
    EXPECT_EQ(service_.Status(), game_event_status::kModule);

    interfaces_.SetServerCodeAnchor(nullptr);
    EXPECT_FALSE(service_.Install(interfaces_, runtime_.Runtime(), error));
    // With no anchor at all, only the presence of an error text is checked, not its wording.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(service_.Status(), game_event_status::kModule);
}

// Whether a build is audited is only reported. Unlike a wrong module or a wrong pattern count, it
// does not stop the install.
TEST_F(GameEventServiceSimTest, UnauditedBuildStillInstalls) {
    Stop();
    SimEngineOptions options;
    options.images.buildSalt = 7;
    Start(std::move(options));
    Install();
    EXPECT_FALSE(service_.AuditedBuild());
    EXPECT_TRUE(service_.HookInstalled());
}

TEST_F(GameEventServiceSimTest, SubscribersSeeOneDuplicateAfterTheGameInSubscriptionOrder) {
    Install();
    std::vector<Seen> seen;
    Probe first{this, &Events(), &seen, "first"};
    Probe second{this, &Events(), &seen, "second"};
    const std::uint64_t a = service_.SubscribeFireEvent(group_, "round_start", &Record, &first);
    const std::uint64_t b = service_.SubscribeFireEvent(group_, "round_start", &Record, &second);
    ASSERT_NE(a, 0U);
    ASSERT_NE(b, 0U);
    EXPECT_NE(a, b);
    // Empties the record of fired events, so the count of 1 seen by the first callback can only be
    // the event fired below.
    Events().ClearRecords();

    EXPECT_TRUE(Events().Fire("round_start", {{"timelimit", "115"}}));
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].tag, "first");
    EXPECT_EQ(seen[1].tag, "second");
    EXPECT_EQ(seen[0].event, seen[1].event);  // the same duplicate
    EXPECT_EQ(seen[0].name, "round_start");
    EXPECT_EQ(seen[0].firedBefore, 1U);    // the game fired it first
    EXPECT_EQ(seen[0].liveEvents, 1U);     // the game freed its event; the duplicate lives
    EXPECT_EQ(Events().LiveEvents(), 0U);  // and the duplicate was freed
    // Each subscription holds its own do-nothing listener registration.
    EXPECT_EQ(Events().ListenerCount(), 2U);
}

// Calls the manager's slots directly instead of using the Fire helper, so that the flag and the
// return value pass through the hook exactly as a game call would.
TEST_F(GameEventServiceSimTest, GameResultAndBroadcastFlagPassThroughUnchanged) {
    Install();
    std::vector<Seen> seen;
    Probe probe{this, &Events(), &seen, ""};
    ASSERT_NE(service_.SubscribeFireEvent(group_, "bomb_planted", &Record, &probe), 0U);
    Events().ClearRecords();
    void* manager = Events().Manager();
    void* event =
        sdk::CallVirtual<void*>(manager, sdk::game_event_manager_slot::kCreateEvent, "bomb_planted",
                                true, static_cast<std::int32_t*>(nullptr));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(
        sdk::CallVirtual<bool>(manager, sdk::game_event_manager_slot::kFireEvent, event, true));
    ASSERT_EQ(Events().Fired().size(), 1U);
    // The true passed to FireEvent means do not broadcast, so the record has to show false.
    EXPECT_FALSE(Events().Fired()[0].broadcast);
    EXPECT_EQ(seen.size(), 1U);
    // Zero covers both objects, the game's event and the duplicate made for the subscriber.
    EXPECT_EQ(Events().LiveEvents(), 0U);
    // The game refuses an event it did not make; the hook answers the same.
    EXPECT_FALSE(sdk::CallVirtual<bool>(manager, sdk::game_event_manager_slot::kFireEvent,
                                        static_cast<void*>(nullptr), false));
    EXPECT_EQ(seen.size(), 1U);
}

// A listener inside the game's broadcast counts the events alive there: a duplicate would be
// one more.
std::vector<std::size_t> g_liveInBroadcast;
// Runs as an owned listener, which the game calls during its broadcast and so before the service
// walks its subscribers.
void CountLive(void*, void* user) noexcept {
    g_liveInBroadcast.push_back(static_cast<sim::server::SimGameEvents*>(user)->LiveEvents());
}

TEST_F(GameEventServiceSimTest, EventsWithoutAnArmedSubscriptionAreNeverDuplicated) {
    Install();
    g_liveInBroadcast.clear();
    hooks::HookGroup other(registry_, "test.other");
    ASSERT_NE(service_.SubscribeOwned(other, "player_team", &CountLive, &Events()), 0U);
    ASSERT_NE(service_.SubscribeOwned(other, "player_death", &CountLive, &Events()), 0U);
    std::vector<Seen> seen;
    Probe probe{this, &Events(), &seen, ""};
    // Subscribed, then cancelled: disarmed in the list until the next prune.
    const std::uint64_t death =
        service_.SubscribeFireEvent(group_, "player_death", &Record, &probe);
    ASSERT_NE(death, 0U);
    ASSERT_TRUE(group_.Remove(death));
    // An armed subscription for another event keeps the service busy, so the decision to duplicate
    // has to depend on the event's name and not just on there being subscribers.
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_hurt", &Record, &probe), 0U);

    EXPECT_TRUE(Events().Fire("player_team", {{"userid", "1"}}));
    EXPECT_TRUE(Events().Fire("player_death", {{"userid", "1"}}));
    // One live event in each broadcast is the game's own, for the event nobody subscribed to and
    // for the one whose subscription was cancelled.
    EXPECT_EQ(g_liveInBroadcast, (std::vector<std::size_t>{1, 1}));
    EXPECT_TRUE(seen.empty());

    // With a subscription the duplicate exists while the game broadcasts.
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_team", &Record, &probe), 0U);
    EXPECT_TRUE(Events().Fire("player_team", {{"userid", "1"}}));
    // Two now: the game's event and the duplicate, which is made before the game gets the event
    // because the game frees its own.
    EXPECT_EQ(g_liveInBroadcast.back(), 2U);
    EXPECT_EQ(seen.size(), 1U);
    other.ReleaseAll();
}

struct TypedSeen {
    std::vector<std::int32_t> spawns;
    std::vector<std::int32_t> bounces;
    std::vector<std::string> chat;
    std::vector<std::string> weapons;
};

TEST_F(GameEventServiceSimTest, TypedSubscriptionsReadTheirShapes) {
    Install();
    TypedSeen seen;
    ASSERT_NE(service_.SubscribePlayerSpawn(
                  group_,
                  [](const PlayerSpawnEvent& e, void* user) noexcept {
                      static_cast<TypedSeen*>(user)->spawns.push_back(e.playerSlot);
                  },
                  &seen),
              0U);
    ASSERT_NE(service_.SubscribeWeaponFire(
                  group_,
                  [](const WeaponFireEvent& e, void* user) noexcept {
                      // The weapon is a view into the event, which is gone after the walk, so it
                      // is copied. A silenced shot gets "/s" added: "usp" with silenced 1 is
                      // stored as "usp/s".
                      static_cast<TypedSeen*>(user)->weapons.emplace_back(std::string(e.weapon) +
                                                                          (e.silenced ? "/s" : ""));
                  },
                  &seen),
              0U);
    // grenade_bounce by kind, as the grenade modules subscribe: a spawn shape with the slot.
    auto bounce = std::make_shared<TypedEventHandler<PlayerSpawnEvent>>();
    bounce->callback = [](const PlayerSpawnEvent& e, void* user) noexcept {
        static_cast<TypedSeen*>(user)->bounces.push_back(e.playerSlot);
    };
    bounce->user = &seen;
    // Taken before the call because the order in which arguments are evaluated is not fixed:
    // bounce could already be moved from when get() ran. The shared pointer passed as owner keeps
    // the handler alive for as long as the subscription needs it.
    void* const raw = bounce.get();
    ASSERT_NE(
        service_.SubscribeFireEvent(group_, GameEventKindName(game_event_kind::kGrenadeBounce),
                                    &AdaptPlayerSpawnEvent, raw, std::move(bounce)),
        0U);

    const std::uint64_t before = engine_->StringTokens().Registrations();
    // Five spawns try the slot rule from end to end: 0 and 63 are kept, while 64, -1 and an absent
    // userid each arrive as -1.
    const GameEventValues userids[] = {
        {{"userid", "0"}}, {{"userid", "63"}}, {{"userid", "64"}}, {{"userid", "-1"}}, {}};
    for (const GameEventValues& values : userids) {
        EXPECT_TRUE(Events().Fire("player_spawn", values));
    }
    EXPECT_TRUE(Events().Fire("grenade_bounce", {{"userid", "12"}, {"x", "3"}}));
    EXPECT_TRUE(
        Events().Fire("weapon_fire", {{"userid", "2"}, {"weapon", "usp"}, {"silenced", "1"}}));
    EXPECT_EQ(seen.spawns, (std::vector<std::int32_t>{0, 63, -1, -1, -1}));
    EXPECT_EQ(seen.bounces, std::vector<std::int32_t>{12});
    EXPECT_EQ(seen.weapons, std::vector<std::string>{"usp/s"});
    // Every key read was registered with tier0 under the game's hash.
    EXPECT_GT(engine_->StringTokens().Registrations(), before);
    EXPECT_EQ(engine_->StringTokens().Text(sdk::StringTokenHash("silenced")), "silenced");
    // A conflict would mean that two different texts were registered under one hash.
    EXPECT_EQ(engine_->StringTokens().Conflicts(), 0U);
}

// Releasing the group from inside the first callback stops the group's later subscriptions for
// the same event; another group's still run.
struct ReleaseProbe {
    // Group to release from inside the callback; null makes the callback only log its tag.
    hooks::HookGroup* group = nullptr;
    std::vector<std::string>* calls = nullptr;
    std::string tag;
};
void ReleaseGroup(void*, void* user) noexcept {
    auto* probe = static_cast<ReleaseProbe*>(user);
    probe->calls->push_back(probe->tag);
    if (probe->group != nullptr) {
        probe->group->ReleaseAll();
    }
}

// The order of subscribing matters: the releasing entry runs first, its sibling in the same group
// comes next and the other group's entry last. The sibling must be skipped although the walk had
// already begun, and the walk must still reach the last one.
TEST_F(GameEventServiceSimTest, ReleaseFromInsideACallbackStopsLaterSubscriptionsOfTheGroup) {
    Install();
    std::vector<std::string> calls;
    hooks::HookGroup other(registry_, "test.other");
    ReleaseProbe releasing{&group_, &calls, "releasing"};
    ReleaseProbe sibling{nullptr, &calls, "sibling"};
    ReleaseProbe foreign{nullptr, &calls, "foreign"};
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_death", &ReleaseGroup, &releasing), 0U);
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_death", &ReleaseGroup, &sibling), 0U);
    ASSERT_NE(service_.SubscribeFireEvent(other, "player_death", &ReleaseGroup, &foreign), 0U);
    EXPECT_EQ(Events().ListenerCount(), 3U);

    EXPECT_TRUE(Events().Fire("player_death"));
    EXPECT_EQ(calls, (std::vector<std::string>{"releasing", "foreign"}));
    EXPECT_EQ(Events().ListenerCount(), 1U);  // the released group's registrations are gone
    EXPECT_TRUE(Events().Fire("player_death"));
    EXPECT_EQ(calls, (std::vector<std::string>{"releasing", "foreign", "foreign"}));
    other.ReleaseAll();
    EXPECT_EQ(Events().ListenerCount(), 0U);
}

// A subscriber that cancels an entry ahead of the walk, subscribes (which prunes) and fires a
// nested event from inside the outer walk: the outer walk still calls each remaining subscriber
// exactly once, in order, and the one added waits for the next event.
struct NestedProbe {
    GameEventService* service = nullptr;
    hooks::HookGroup* group = nullptr;
    sim::server::SimGameEvents* events = nullptr;
    std::vector<std::string>* calls = nullptr;
    std::string tag;
    // Id of the subscription to cancel from inside the walk; 0 means there is nothing left to do
    // but log.
    std::uint64_t cancel = 0;
    NestedProbe* added = nullptr;
};
// Logs the tag with the event's name, such as "first:player_hurt", so calls from the nested event
// can be told from those of the outer one.
void Note(void* event, void* user) noexcept {
    auto* probe = static_cast<NestedProbe*>(user);
    probe->calls->push_back(probe->tag + ":" +
                            sdk::CallVirtual<const char*>(event, sdk::game_event_slot::kGetName));
}
void Reenter(void*, void* user) noexcept {
    auto* probe = static_cast<NestedProbe*>(user);
    probe->calls->push_back("reenter");
    // Makes the disturbance happen once. The id is cleared below, so the second player_hurt only
    // logs "reenter" and adds no further subscriber.
    if (probe->cancel == 0) {
        return;
    }
    // Cancel, subscribe and fire run in this order on purpose: the first leaves a dead entry, the
    // second asks for a prune and the third starts and ends an inner walk, all while the outer
    // walk is under way.
    probe->group->Remove(std::exchange(probe->cancel, 0));
    probe->service->SubscribeFireEvent(*probe->group, "player_hurt", &Note, probe->added);
    probe->events->Fire("player_blind");
}

TEST_F(GameEventServiceSimTest, PrunesWaitUntilTheOutermostWalkEnds) {
    Install();
    std::vector<std::string> calls;
    NestedProbe early{&service_, &group_, &Events(), &calls, "early"};
    NestedProbe added{&service_, &group_, &Events(), &calls, "added"};
    NestedProbe first{&service_, &group_, &Events(), &calls, "first"};
    NestedProbe second{&service_, &group_, &Events(), &calls, "second"};
    NestedProbe reenter{&service_, &group_, &Events(), &calls, "reenter"};
    reenter.added = &added;
    // Subscribed first, so its entry stands before the ones being walked: early, reenter, first,
    // second. Were it erased at once, the rest would move down one place, and a walk going by
    // position would step from reenter straight to second.
    reenter.cancel = service_.SubscribeFireEvent(group_, "player_blind", &Note, &early);
    ASSERT_NE(reenter.cancel, 0U);
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_hurt", &Reenter, &reenter), 0U);
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_hurt", &Note, &first), 0U);
    ASSERT_NE(service_.SubscribeFireEvent(group_, "player_hurt", &Note, &second), 0U);

    EXPECT_TRUE(Events().Fire("player_hurt"));
    // The blind event found its only subscriber cancelled, so it was fired without a duplicate.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"reenter", "first:player_hurt", "second:player_hurt"}));
    EXPECT_EQ(Events().LiveEvents(), 0U);
    calls.clear();
    // The added subscriber joins from this event on, at the end of the order, because it was
    // subscribed last.
    EXPECT_TRUE(Events().Fire("player_hurt"));
    EXPECT_EQ(calls, (std::vector<std::string>{"reenter", "first:player_hurt", "second:player_hurt",
                                               "added:player_hurt"}));
}

void Unused(void*, void*) noexcept {}

// Goes through the reasons for refusal: not installed yet, an empty name, no callback, and a
// manager that will not take the listener. Each must return 0 and leave nothing behind, neither a
// listener nor an entry in the group.
TEST_F(GameEventServiceSimTest, RefusedSubscriptionsReturnZeroAndDropTheOwner) {
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    // Before install.
    EXPECT_EQ(service_.SubscribeFireEvent(group_, "player_spawn", &Unused, nullptr, owner), 0U);
    EXPECT_EQ(service_.SubscribeOwned(group_, "round_start", &Unused, nullptr), 0U);
    Install();
    EXPECT_EQ(service_.SubscribeFireEvent(group_, "", &Unused, nullptr, owner), 0U);
    EXPECT_EQ(service_.SubscribeFireEvent(group_, "player_spawn", nullptr, nullptr, owner), 0U);
    Events().RefuseListenersFor("player_spawn");
    EXPECT_EQ(service_.SubscribeFireEvent(group_, "player_spawn", &Unused, nullptr, owner), 0U);
    EXPECT_EQ(service_.SubscribeOwned(group_, "player_spawn", &Unused, nullptr), 0U);
    EXPECT_EQ(service_.SubscribePlayerSpawn(group_, nullptr, nullptr), 0U);
    // This drops the last reference the test holds, so a copy kept by one of the refused calls
    // would stop the weak pointer from expiring.
    owner.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Events().ListenerCount(), 0U);
    EXPECT_EQ(group_.LiveCount(), 0U);
}

// The owner is moved in, which leaves the subscription as its only holder. Remove must let go of
// both the owner and the listener before it returns, since no event is fired here that could do it
// later.
TEST_F(GameEventServiceSimTest, CancellingDropsTheOwnerAndTheListenerRegistration) {
    Install();
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    const std::uint64_t id =
        service_.SubscribeFireEvent(group_, "player_spawn", &Unused, nullptr, std::move(owner));
    ASSERT_NE(id, 0U);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Events().ListenerCount(), 1U);
    EXPECT_TRUE(group_.Remove(id));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Events().ListenerCount(), 0U);
}

// The two kinds of subscription end differently. Shutdown drops the fire subscription and its
// owner, while the owned listener is called by the game's manager and keeps working until its
// group is released.
TEST_F(GameEventServiceSimTest, ShutdownStopsFireSubscriptionsButNotOwnedListeners) {
    Install();
    std::vector<Seen> seen;
    Probe fired{this, &Events(), &seen, "fired"};
    Probe owned{this, &Events(), &seen, "owned"};
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owner;
    ASSERT_NE(service_.SubscribeFireEvent(group_, "round_end", &Record, &fired, std::move(owner)),
              0U);
    ASSERT_NE(service_.SubscribeOwned(group_, "round_end", &Record, &owned), 0U);
    service_.Shutdown();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Events().ListenerCount(), 2U);  // both registrations stay with the manager
    EXPECT_TRUE(Events().Fire("round_end"));
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].tag, "owned");
    // Releasing the group must still work after Shutdown, and it takes away both registrations,
    // the one left over from the fire subscription included.
    group_.ReleaseAll();
    EXPECT_EQ(Events().ListenerCount(), 0U);
}

// In a debug build the hook reports an event fired off the thread of Install, and so does each
// listener the game's broadcast reaches (the owned one and the fire subscription's own).
TEST_F(GameEventServiceSimTest, AnEventFiredOffTheInstallThreadIsReported) {
    if (!runtime::kGameThreadChecks) {
        GTEST_SKIP() << "release build: the thread check is compiled out";
    }
    Install();
    std::vector<Seen> seen;
    Probe fired{this, &Events(), &seen, "fired"};
    Probe owned{this, &Events(), &seen, "owned"};
    ASSERT_NE(service_.SubscribeFireEvent(group_, "round_end", &Record, &fired), 0U);
    ASSERT_NE(service_.SubscribeOwned(group_, "round_end", &Record, &owned), 0U);
    // Created after the subscriptions, so that the reports counted below come from firing alone.
    runtime::testing::GameThreadReports record;

    const os::ThreadId other =
        runtime::testing::RunOnAnotherThread([this] { Events().Fire("round_end"); });
    // Counts the reports from one place that name the other thread as the caller and this thread,
    // which ran Install, as the bound one.
    const auto reported = [&](const char* where) {
        return std::count_if(record.reports().begin(), record.reports().end(),
                             [&](const runtime::testing::GameThreadReport& report) {
                                 return report.where == where && report.caller == other &&
                                        report.bound == os::CurrentThreadId();
                             });
    };
    EXPECT_EQ(reported("GameEventService"), 1);
    EXPECT_EQ(reported("GameEventListener"), 2);
    // One from the hook and two from the listeners make 3, so no other place reported anything.
    EXPECT_EQ(record.reports().size(), 3U);
    EXPECT_EQ(seen.size(), 2U);  // reported, not refused

    record.reports().clear();
    // The same event from the install thread must leave the cleared list empty.
    EXPECT_TRUE(Events().Fire("round_end"));
    EXPECT_TRUE(record.reports().empty());
}

}  // namespace
}  // namespace vorelix::events
