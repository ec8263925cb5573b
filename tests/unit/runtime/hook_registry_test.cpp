/*
 * Checks the lifetime of registered hooks, seen through the order in which their release callbacks
 * run. A HookGroup adds entries to a shared HookRegistry under an owner name, and an entry can end
 * through its id, its handle or holder, its group or the registry. The tests record releases by
 * name, then compare the log, the ids and the live counts. The rule behind them is that a callback
 * runs once, whichever side lets go first and even when it changes its own group while running.
 */
#include "runtime/hook_registry.h"
#include "runtime/hook_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorelix::hooks {
namespace {

class HookRegistryTest : public ::testing::Test {
  protected:
    // The returned callback writes to the fixture through `this`. Groups are locals of the test
    // body, so the releases run by their destruction still find `released` alive.
    HookReleaseCallback Record(std::string name) {
        return [this, name] { released.push_back(name); };
    }

    HookRegistry registry;
    std::vector<std::string> released;
};

TEST_F(HookRegistryTest, IdsAreSharedAcrossGroupsAndRefusalsConsumeNone) {
    HookGroup core(registry, "framework.core");
    HookGroup module(registry, "nades");
    HookGroup unnamed(registry, "");
    EXPECT_EQ(core.Add(Record("a")), 1u);
    // A refusal returns 0 or an empty handle and takes no number, so the next accepted hook gets 2
    // although two groups and the registry refused in between.
    EXPECT_EQ(module.Add(HookReleaseCallback{}), 0u);
    EXPECT_EQ(unnamed.Add(Record("x")), 0u);
    EXPECT_TRUE(registry.Register("", Record("y")).Empty());
    EXPECT_EQ(module.Add(Record("b")), 2u);
    EXPECT_EQ(core.Add(Record("c")), 3u);
    EXPECT_EQ(module.LiveCount(), 1u);
    EXPECT_EQ(unnamed.LiveCount(), 0u);
    EXPECT_TRUE(released.empty());

    HookRegistry wrapping(std::numeric_limits<std::uint64_t>::max());
    HookHandle last = wrapping.Register("w", [] {});
    EXPECT_EQ(last.Id(), std::numeric_limits<std::uint64_t>::max());
    // After the largest id the count goes on at 1, skipping 0, which stands for no registration.
    EXPECT_EQ(wrapping.Register("w", [] {}).Id(), 1u);
}

TEST_F(HookRegistryTest, ReleaseRunsOnceAndDropsTheKeepAliveOnlyThen) {
    auto subject = std::make_shared<int>(7);
    std::weak_ptr<int> watch = subject;
    bool alive_during_release = false;
    // Moving `subject` in leaves the registration as the sole owner, so `watch` shows when it lets
    // go: after the callback, not before.
    HookHandle handle = registry.Register(
        "owner", [&] { alive_during_release = !watch.expired(); }, std::move(subject));
    EXPECT_FALSE(watch.expired());

    handle.Release();
    handle.Release();
    EXPECT_TRUE(alive_during_release);
    EXPECT_TRUE(watch.expired());

    int count = 0;
    HookHandle assigned = registry.Register("owner", [&] { ++count; });
    assigned = registry.Register("owner", [] {});  // assigning over releases the old entry
    EXPECT_EQ(count, 1);
    { HookHandle moved = std::move(assigned); }
    EXPECT_EQ(assigned.Id(), 0u);
}

TEST_F(HookRegistryTest, GroupRemovesByIdAndReleasesTheRestInOrder) {
    HookGroup group(registry, "owner");
    const std::uint64_t a = group.Add(Record("a"));
    const std::uint64_t b = group.Add(Record("b"));
    group.Add(Record("c"));
    EXPECT_TRUE(group.Remove(b));
    EXPECT_FALSE(group.Remove(b));
    EXPECT_EQ(released, (std::vector<std::string>{"b"}));

    group.ReleaseAll();
    EXPECT_EQ(released, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(group.LiveCount(), 0u);
    EXPECT_FALSE(group.Remove(a));
    // Ids are not reused: three were given out, so the next is 4, and the emptied group accepts
    // hooks again.
    EXPECT_EQ(group.Add(Record("d")), 4u);
    EXPECT_EQ(group.LiveCount(), 1u);
}

TEST_F(HookRegistryTest, AHeldRegistrationIsRemovedOnceByWhicheverOwnerLetsGoFirst) {
    HookGroup group(registry, "owner");
    {
        HookGroupRegistration held = group.AddHeld(Record("dropped"));
        EXPECT_EQ(held.Id(), 1u);
        EXPECT_EQ(group.LiveCount(), 1u);
    }
    EXPECT_EQ(released, (std::vector<std::string>{"dropped"}));
    EXPECT_EQ(group.LiveCount(), 0u);

    // Moved, the new holder alone removes it; assigning over a holder removes what it held.
    HookGroupRegistration first = group.AddHeld(Record("moved"));
    HookGroupRegistration second = std::move(first);
    EXPECT_TRUE(first.Empty());
    first.Reset();
    EXPECT_EQ(released.size(), 1u);
    // The right side is registered first, then the assignment releases "moved", which `second`
    // held.
    second = group.AddHeld(Record("assigned"));
    EXPECT_EQ(released, (std::vector<std::string>{"dropped", "moved"}));

    // Released by the group or the registry first: letting go later releases nothing again.
    HookGroupRegistration other = group.AddHeld(Record("registry"));
    group.ReleaseAll();
    registry.ReleaseAll();
    second.Reset();
    other.Reset();
    EXPECT_EQ(released, (std::vector<std::string>{"dropped", "moved", "assigned", "registry"}));
    EXPECT_TRUE(second.Empty());

    // A callback that resets its own holder while being released.
    HookGroupRegistration self;
    // `self` is captured by reference since it is still empty while the callback is built. The
    // inner Reset must find nothing left to release, or the name would be logged twice.
    self = group.AddHeld([this, &self] {
        released.push_back("self");
        self.Reset();
    });
    self.Reset();
    EXPECT_EQ(released.back(), "self");
    EXPECT_EQ(released.size(), 5u);

    EXPECT_TRUE(HookGroup(registry, "").AddHeld(Record("refused")).Empty());
}

// Release callbacks that reach back into their own group, as a handler that unsubscribes
// itself or a sibling does. Each case must leave every callback run exactly once.
TEST_F(HookRegistryTest, ReleaseCallbacksMayChangeTheirOwnGroup) {
    struct Case {
        std::string name;
        // Builds the group's hooks; `trigger` then starts the release.
        std::function<void(HookGroup&, std::vector<std::string>&, std::vector<std::uint64_t>&)>
            build;
        std::function<void(HookGroup&, const std::vector<std::uint64_t>&)> trigger;
        std::size_t liveAfterTrigger;
        // Every release in order, the group's destruction included.
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"removes a later sibling during ReleaseAll",
         [](HookGroup& g, auto& log, auto& ids) {
             // `ids` is captured by reference because ids[2] does not exist until the third Add.
             // Remove runs "c" at once, inside the callback of "a", so ReleaseAll goes on with "b"
             // alone.
             ids.push_back(g.Add([&g, &log, &ids] {
                 log.push_back("a");
                 EXPECT_TRUE(g.Remove(ids[2]));
             }));
             ids.push_back(g.Add([&log] { log.push_back("b"); }));
             ids.push_back(g.Add([&log] { log.push_back("c"); }));
         },
         [](HookGroup& g, const auto&) { g.ReleaseAll(); },
         0,
         {"a", "c", "b"}},
        {"removes itself",
         [](HookGroup& g, auto& log, auto& ids) {
             ids.push_back(g.Add([&g, &log, &ids] {
                 log.push_back("a");
                 // The entry no longer counts as present when its callback runs, so removing its
                 // own id reports false.
                 EXPECT_FALSE(g.Remove(ids[0]));
             }));
             ids.push_back(g.Add([&log] { log.push_back("b"); }));
         },
         [](HookGroup& g, const auto& ids) { EXPECT_TRUE(g.Remove(ids[0])); },
         1,
         {"a", "b"}},
        {"adds a hook during ReleaseAll",
         [](HookGroup& g, auto& log, auto& ids) {
             ids.push_back(g.Add([&g, &log] {
                 log.push_back("a");
                 // The hook added here is picked up by the ReleaseAll still running, which leaves
                 // a live count of 0.
                 g.Add([&log] { log.push_back("late"); });
             }));
             ids.push_back(g.Add([&log] { log.push_back("b"); }));
         },
         [](HookGroup& g, const auto&) { g.ReleaseAll(); },
         0,
         {"a", "b", "late"}},
        {"releases everything from inside Remove",
         [](HookGroup& g, auto& log, auto& ids) {
             ids.push_back(g.Add([&log] { log.push_back("a"); }));
             ids.push_back(g.Add([&g, &log] {
                 log.push_back("b");
                 // The inner call releases "a" and "c" and passes over "b", which is already being
                 // released; the outer Remove still returns true.
                 g.ReleaseAll();
             }));
             ids.push_back(g.Add([&log] { log.push_back("c"); }));
         },
         [](HookGroup& g, const auto& ids) { EXPECT_TRUE(g.Remove(ids[1])); },
         0,
         {"b", "a", "c"}},
    };
    for (const Case& c : cases) {
        // Declared before the group because callbacks hold references to both, and the group's
        // destruction at the end of the scope may still run some.
        std::vector<std::string> log;
        std::vector<std::uint64_t> ids;
        {
            HookGroup group(registry, "owner");
            c.build(group, log, ids);
            c.trigger(group, ids);
            EXPECT_EQ(group.LiveCount(), c.liveAfterTrigger) << c.name;
        }
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST_F(HookRegistryTest, RegistryReleaseAllReleasesEveryGroupOnceAndKeepsNewEntries) {
    HookGroup first(registry, "first");
    HookGroup second(registry, "second");
    first.Add(Record("1a"));
    second.Add([this, &second] {
        released.push_back("2a");
        second.Add(Record("2-late"));  // registered during the reset: survives it
    });
    first.Add(Record("1b"));
    HookHandle thrower = registry.Register("x", [] { throw 1; });  // swallowed

    registry.ReleaseAll();
    // The order is that of registration across both groups, not group by group: "1b" came after
    // "2a".
    EXPECT_EQ(released, (std::vector<std::string>{"1a", "2a", "1b"}));
    EXPECT_EQ(first.LiveCount(), 0u);
    EXPECT_EQ(second.LiveCount(), 1u);
    EXPECT_EQ(registry.RememberedCount(), 1u);

    first.ReleaseAll();
    second.ReleaseAll();
    // `first` has nothing left, so only "2-late" is added.
    EXPECT_EQ(released, (std::vector<std::string>{"1a", "2a", "1b", "2-late"}));
    registry.PruneExpired();
    EXPECT_EQ(registry.RememberedCount(), 0u);
}

}  // namespace
}  // namespace vorelix::hooks
