// TrainingAttackLock against a fake of the player and engine services: which weapons the lock
// pushes ahead and to what, what a refresh keeps and takes afresh, what a release restores and
// what it leaves to the game, the player, tick and inventory refusals, and a lock that moves to
// another player or Pawn.

#include "spray/training_attack_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vorelix::spray {
namespace {

constexpr players::PlayerRef kAttackLockAnn{3, 1003};
constexpr players::PlayerRef kAttackLockBob{4, 1004};
constexpr std::int32_t kAttackLockAnnPawn = 0x0201'0100;
constexpr std::int32_t kAttackLockBobPawn = 0x0201'0101;
constexpr std::uint64_t kAttackLockMap = 7;

// The services as the lock sees them: players by slot, weapons with their next primary attack
// tick and the map they live on, the server tick, and a failure to inject per operation.
class AttackLockFakePort final : public TrainingAttackLockPort {
  public:
    struct Player {
        bool bot = false;
        bool alive = true;
        std::int32_t playerPawn = -1;
        std::vector<std::int32_t> weapons;
    };
    struct Weapon {
        std::int32_t tick = 0;
        std::uint64_t map = kAttackLockMap;
        bool live = true;
    };

    bool IsBot(const players::PlayerRef& player) override { return players[player.slot].bot; }
    bool IsAlive(const players::PlayerRef& player, bool& alive, std::string& error) override {
        if (aliveError) {
            error = *aliveError;
            return false;
        }
        alive = players[player.slot].alive;
        return true;
    }
    bool GetPlayerPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                             std::string&) override {
        handle = players[player.slot].playerPawn;
        return true;
    }
    bool LookupEntity(std::int32_t handle) override {
        if (handle == kAttackLockAnnPawn || handle == kAttackLockBobPawn) {
            return !deadPawns;
        }
        const auto found = weapons.find(handle);
        return found != weapons.end() && found->second.live;
    }
    bool ServerTick(std::int32_t& out) override {
        out = tick;
        return tickValid;
    }
    bool ListWeaponHandles(const players::PlayerRef& player, std::vector<std::int32_t>& handles,
                           std::string& error) override {
        if (throwOnList) {
            throw std::bad_alloc();
        }
        handles.clear();
        if (listError) {
            error = *listError;
            return false;
        }
        handles = players[player.slot].weapons;
        return true;
    }
    bool GetWeaponCooldown(std::int32_t weapon, players::WeaponCooldown& cooldown,
                           std::string& error) override {
        if (failRead == weapon) {
            error = "Weapon cooldown rejected a stale weapon handle.";
            return false;
        }
        cooldown = {weapons.at(weapon).tick, weapons.at(weapon).map};
        return true;
    }
    bool SetWeaponCooldown(std::int32_t weapon, const players::WeaponCooldown& cooldown,
                           std::string& error) override {
        if (failWrite == weapon) {
            error = "Weapon primary attack cooldown Schema field is unavailable.";
            return false;
        }
        Weapon& w = weapons.at(weapon);
        if (cooldown.mapToken != w.map) {
            error = "Weapon cooldown rejected an inactive or different map.";
            return false;
        }
        w.tick = cooldown.nextPrimaryAttackTick;
        ++writes;
        return true;
    }

    // Ann carrying `ticks`, one weapon 100, 101... each.
    void GiveAnn(const std::vector<std::int32_t>& ticks) {
        Player& ann = players[kAttackLockAnn.slot];
        for (const std::int32_t t : ticks) {
            const auto handle = static_cast<std::int32_t>(100 + weapons.size());
            weapons[handle] = Weapon{.tick = t, .map = kAttackLockMap, .live = true};
            ann.weapons.push_back(handle);
        }
    }
    std::int32_t Tick(std::int32_t weapon) const { return weapons.at(weapon).tick; }

    std::map<std::int32_t, Player> players{
        {kAttackLockAnn.slot, {.playerPawn = kAttackLockAnnPawn, .weapons = {}}},
        {kAttackLockBob.slot, {.playerPawn = kAttackLockBobPawn, .weapons = {}}}};
    std::map<std::int32_t, Weapon> weapons;
    std::int32_t tick = 1000;
    bool tickValid = true;
    bool deadPawns = false;
    bool throwOnList = false;
    std::optional<std::string> aliveError;
    std::optional<std::string> listError;
    std::int32_t failRead = -1;
    std::int32_t failWrite = -1;
    int writes = 0;
};

class TrainingAttackLockTest : public ::testing::Test {
  protected:
    bool Apply(const players::PlayerRef& player = kAttackLockAnn) {
        return lock_.Apply(port_, player, error_);
    }
    bool Release() { return lock_.Release(port_, error_); }

    AttackLockFakePort port_;
    TrainingAttackLock lock_;
    std::string error_;
};

// A weapon due within 12 ticks of T (T + 12 included) is pushed to T + 24; one due later is left
// alone and stays the game's.
TEST_F(TrainingAttackLockTest, OnlyWeaponsDueWithinTwelveTicksArePushedToTwentyFourAhead) {
    struct Case {
        std::int32_t tick;
        std::int32_t after;
        bool locked;
    };
    const std::vector<Case> cases = {
        {0, 1024, true},      // long ready
        {1012, 1024, true},   // exactly T + 12
        {1013, 1013, false},  // T + 13: the game's own cooldown holds it
        {1024, 1024, false},  // T + 24 as the game set it: beyond T + 12 too
        {5000, 5000, false},  // reloading
    };
    std::vector<std::int32_t> ticks;
    for (const Case& c : cases) {
        ticks.push_back(c.tick);
    }
    port_.GiveAnn(ticks);
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_TRUE(lock_.active);
    EXPECT_EQ(port_.writes, 2);
    ASSERT_EQ(lock_.LockedWeapons().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LockedWeapon& entry = lock_.LockedWeapons()[i];
        SCOPED_TRACE(cases[i].tick);
        EXPECT_EQ(port_.Tick(entry.weapon), cases[i].after);
        EXPECT_EQ(entry.locked, cases[i].locked);
        EXPECT_EQ(entry.savedTick, cases[i].tick);
        EXPECT_EQ(entry.generation, kAttackLockMap);
    }
    EXPECT_EQ(lock_.Player(), kAttackLockAnn);
    EXPECT_EQ(lock_.PlayerPawnHandle(), kAttackLockAnnPawn);
}

// Each refresh moves the lock along with the tick and keeps the weapon's own value to restore;
// a value the game set meanwhile becomes the one to restore.
TEST_F(TrainingAttackLockTest, RefreshesKeepTheSavedTickUnlessTheGameChangedTheValue) {
    port_.GiveAnn({40});
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 1024);
    port_.tick = 1006;  // 1024 is not yet within 12 ticks: untouched
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 1024);
    port_.tick = 1012;
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 1036);
    EXPECT_EQ(lock_.LockedWeapons()[0].savedTick, 40);

    port_.weapons[100].tick = 1030;  // the game fired it somehow: its own tick now
    port_.tick = 1020;
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 1044);
    EXPECT_EQ(lock_.LockedWeapons()[0].savedTick, 1030);

    ASSERT_TRUE(Release()) << error_;
    EXPECT_EQ(port_.Tick(100), 1030);
    EXPECT_FALSE(lock_.active);
    EXPECT_TRUE(lock_.LockedWeapons().empty());
}

// A release gives a weapon back its tick only while it shows the tick the lock wrote; a weapon
// on another map or no longer resolving is nothing to restore, and no error.
TEST_F(TrainingAttackLockTest, AReleaseRestoresOnlyWeaponsStillShowingTheLockTick) {
    port_.GiveAnn({10, 20, 30, 40, 50});
    ASSERT_TRUE(Apply()) << error_;
    port_.weapons[101].tick = 777;    // changed by the game
    port_.weapons[102].map = 8;       // the map changed under it
    port_.weapons[103].live = false;  // gone
    port_.writes = 0;
    ASSERT_TRUE(Release()) << error_;
    EXPECT_EQ(port_.Tick(100), 10);
    EXPECT_EQ(port_.Tick(101), 777);
    EXPECT_EQ(port_.Tick(102), 1024);
    EXPECT_EQ(port_.Tick(103), 1024);
    EXPECT_EQ(port_.Tick(104), 50);
    EXPECT_EQ(port_.writes, 2);
    EXPECT_FALSE(lock_.active);
    // Nothing left to do: a second release is a success that touches nothing.
    ASSERT_TRUE(Release());
    EXPECT_EQ(port_.writes, 2);
}

// A weapon dropped while locked gets its tick back at the next refresh and is forgotten; one
// picked up is locked from then on; an entry saved on another map starts afresh.
TEST_F(TrainingAttackLockTest, DroppedWeaponsAreRestoredAndForgottenAtTheNextRefresh) {
    port_.GiveAnn({10, 20});
    ASSERT_TRUE(Apply()) << error_;
    std::vector<std::int32_t>& carried = port_.players[kAttackLockAnn.slot].weapons;
    carried = {101};
    port_.weapons[102] = {.tick = 30, .map = kAttackLockMap, .live = true};
    carried.push_back(102);
    port_.weapons[101].map = 9;  // 101 read now on map 9: saved again from what it shows
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 10);
    ASSERT_EQ(lock_.LockedWeapons().size(), 2u);
    EXPECT_EQ(lock_.LockedWeapons()[0].weapon, 101);
    EXPECT_EQ(lock_.LockedWeapons()[0].generation, 9u);
    EXPECT_EQ(lock_.LockedWeapons()[0].savedTick, 1024);
    EXPECT_EQ(lock_.LockedWeapons()[1].weapon, 102);
    EXPECT_EQ(port_.Tick(102), 1024);
}

// Refusals: the player must be a live human with a live PlayerPawn, the engine tick valid and
// small enough that T + 24 fits, the inventory listable and at most 64 weapons; a refusal
// before the lock is taken leaves it inactive and every weapon as it was.
TEST_F(TrainingAttackLockTest, RefusalsNameTheFailedPreconditionAndTouchNothing) {
    struct Case {
        const char* name;
        void (*arrange)(AttackLockFakePort&);
        const char* error;
    };
    const std::vector<Case> cases = {
        {"bot", [](AttackLockFakePort& p) { p.players[kAttackLockAnn.slot].bot = true; },
         "Training attack lock requires a live human Pawn."},
        {"dead", [](AttackLockFakePort& p) { p.players[kAttackLockAnn.slot].alive = false; },
         "Training attack lock requires a live human Pawn."},
        {"pawn gone", [](AttackLockFakePort& p) { p.deadPawns = true; },
         "Training attack lock requires a live human Pawn."},
        {"alive query", [](AttackLockFakePort& p) { p.aliveError = "Alive query failed."; },
         "Alive query failed."},
        {"invalid timing", [](AttackLockFakePort& p) { p.tickValid = false; },
         "Training attack lock requires a valid engine tick."},
        {"tick too late", [](AttackLockFakePort& p) { p.tick = 2147483624; },
         "Training attack lock requires a valid engine tick."},
        {"listing", [](AttackLockFakePort& p) { p.listError = "Weapon listing failed."; },
         "Weapon listing failed."},
        {"65 weapons", [](AttackLockFakePort& p) { p.GiveAnn(std::vector<std::int32_t>(64, 0)); },
         "Training attack lock exceeds the weapon inventory bound."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttackLockFakePort port;
        port.GiveAnn({0});
        c.arrange(port);
        TrainingAttackLock lock;
        std::string error;
        EXPECT_FALSE(lock.Apply(port, kAttackLockAnn, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(lock.active);
        EXPECT_EQ(port.writes, 0);
    }
}

// The edges that are allowed: 64 weapons, and the last tick for which T + 24 is an int32.
TEST_F(TrainingAttackLockTest, SixtyFourWeaponsAndTheLatestTickAreLocked) {
    port_.GiveAnn(std::vector<std::int32_t>(64, 0));
    port_.tick = TrainingAttackLock::kLatestTick;
    ASSERT_EQ(TrainingAttackLock::kLatestTick, 2147483623);
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.writes, 64);
    EXPECT_EQ(port_.Tick(163), 2147483647);
}

// A lock held for one player is released (his weapons restored) before another player, or the
// same player with a new PlayerPawn, is locked.
TEST_F(TrainingAttackLockTest, ALockMovesToAnotherPlayerOrPawnOnlyAfterReleasingTheOld) {
    port_.GiveAnn({10});
    ASSERT_TRUE(Apply()) << error_;
    port_.weapons[200] = {.tick = 20, .map = kAttackLockMap, .live = true};
    port_.players[kAttackLockBob.slot].weapons = {200};
    ASSERT_TRUE(Apply(kAttackLockBob)) << error_;
    EXPECT_EQ(port_.Tick(100), 10);
    EXPECT_EQ(port_.Tick(200), 1024);
    EXPECT_EQ(lock_.Player(), kAttackLockBob);
    ASSERT_EQ(lock_.LockedWeapons().size(), 1u);

    // Bob respawned: the lock follows his new PlayerPawn after restoring what it held.
    port_.players[kAttackLockBob.slot].playerPawn = kAttackLockAnnPawn;
    port_.players[kAttackLockBob.slot].weapons = {};
    ASSERT_TRUE(Apply(kAttackLockBob)) << error_;
    EXPECT_EQ(port_.Tick(200), 20);
    EXPECT_EQ(lock_.PlayerPawnHandle(), kAttackLockAnnPawn);
    EXPECT_TRUE(lock_.LockedWeapons().empty());

    // A release that cannot restore the old lock keeps it, and the new player is not locked.
    port_.players[kAttackLockBob.slot].weapons = {200};
    ASSERT_TRUE(Apply(kAttackLockBob)) << error_;
    port_.failRead = 200;
    EXPECT_FALSE(Apply());
    EXPECT_EQ(error_, "Weapon cooldown rejected a stale weapon handle.");
    EXPECT_EQ(lock_.Player(), kAttackLockBob);
}

// A weapon that cannot be restored stays with its error and keeps the lock on; the others are
// restored and forgotten; a later release finishes the job.
TEST_F(TrainingAttackLockTest, AFailedRestoreKeepsItsWeaponForTheNextRelease) {
    port_.GiveAnn({10, 20, 30});
    ASSERT_TRUE(Apply()) << error_;
    port_.failWrite = 101;
    EXPECT_FALSE(Release());
    EXPECT_EQ(error_, "Weapon primary attack cooldown Schema field is unavailable.");
    EXPECT_TRUE(lock_.active);
    ASSERT_EQ(lock_.LockedWeapons().size(), 1u);
    EXPECT_EQ(lock_.LockedWeapons()[0].weapon, 101);
    EXPECT_EQ(port_.Tick(100), 10);
    EXPECT_EQ(port_.Tick(102), 30);

    port_.failWrite = -1;
    ASSERT_TRUE(Release()) << error_;
    EXPECT_EQ(port_.Tick(101), 20);
    EXPECT_FALSE(lock_.active);
}

// Failures while refreshing: a cooldown that cannot be read or written fails the call with the
// service's text, and a list that cannot grow is caught and named.
TEST_F(TrainingAttackLockTest, RefreshFailuresKeepTheServiceTextAndAnAllocationFailureIsCaught) {
    port_.GiveAnn({10, 20});
    port_.failWrite = 101;
    EXPECT_FALSE(Apply());
    EXPECT_EQ(error_, "Weapon primary attack cooldown Schema field is unavailable.");
    port_.failWrite = -1;
    port_.failRead = 100;
    EXPECT_FALSE(Apply());
    EXPECT_EQ(error_, "Weapon cooldown rejected a stale weapon handle.");
    port_.failRead = -1;
    port_.throwOnList = true;
    EXPECT_FALSE(Apply());
    EXPECT_EQ(error_, "Training attack lock could not retain weapon state.");
    port_.throwOnList = false;
    ASSERT_TRUE(Apply()) << error_;
    EXPECT_EQ(port_.Tick(100), 1024);
    EXPECT_EQ(port_.Tick(101), 1024);
}

}  // namespace
}  // namespace vorelix::spray
