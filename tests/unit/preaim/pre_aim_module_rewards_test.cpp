// The Prefire kill rewards on the simulated server, staged on the module's own operation queue:
// health by player rule D0-D5, then the primary and the secondary refilled, each on a drain pass
// of its own; a reward captured for a plan, practice or player that moved on does nothing; an
// unbound queue rewards at once. The clock is a manual one, so each drain pass is one frame.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "os/clock.h"
#include "players/player_entities.h"
#include "training/loadout/weapon_catalog.h"
#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

struct PreAimRewardManualClock {
    os::ManualClock rewardClock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride rewardClockOverride_{rewardClock_};
};

// What a reward changes on the player: health and both clips.
struct PreAimRewardReadout {
    std::int32_t health = 0;
    std::int32_t primaryClip = 0;
    std::int32_t secondaryClip = 0;
    friend bool operator==(const PreAimRewardReadout&, const PreAimRewardReadout&) = default;
};

class PreAimRewardSimTest : protected PreAimRewardManualClock, public PreAimModuleSimTest {
  protected:
    // A session with rule `rule`, the human on CT bound as its ready player holding the rifle
    // and the pistol of his loadout, both nearly empty, at `health`.
    void StartWithPlayer(std::int64_t rule, std::int32_t health) {
        training::StartTrainingPayload payload = Payload();
        payload.playerRule = rule;
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, ++session_, error)) << error;
        if (!player_.IsComplete()) {
            player_ = players::IdentityOf(JoinSpawned("ann", false, 3));
            rifle_ = players_.GiveNamedItem(player_, "weapon_ak47", error).value_or(-1);
            pistol_ = players_.GiveNamedItem(player_, "weapon_deagle", error).value_or(-1);
            ASSERT_GE(rifle_, 0) << error;
            ASSERT_GE(pistol_, 0) << error;
        }
        PreAimModuleAccess::BindReadyPlayer(*module_, player_);
        PreAimModuleAccess::SetLoadout(*module_, "weapon_ak47", "weapon_deagle",
                                       {rifle_, pistol_, -1});
        ASSERT_TRUE(players_.SetHealth(player_, health, error)) << error;
        ASSERT_TRUE(players_.SetWeaponAmmo(player_, rifle_, 1, 0, error)) << error;
        ASSERT_TRUE(players_.SetWeaponAmmo(player_, pistol_, 1, 0, error)) << error;
    }

    PreAimRewardReadout Readout() {
        players::PlayerEntities entities;
        std::string error;
        EXPECT_TRUE(players_.ResolvePlayerEntities(player_, players::PlayerEntityMode::kPawn,
                                                   entities, error))
            << error;
        return {Read<std::int32_t>(entities.pawn, "CBaseEntity", "m_iHealth"),
                Read<std::int32_t>(Memory(static_cast<std::uint32_t>(rifle_)), "CBasePlayerWeapon",
                                   "m_iClip1"),
                Read<std::int32_t>(Memory(static_cast<std::uint32_t>(pistol_)), "CBasePlayerWeapon",
                                   "m_iClip1")};
    }

    // A frame 1 ms after the last: the main scheduler's pass (one drain of the queue).
    void DrainFrame() {
        ASSERT_TRUE(rewardClock_.Advance(1'000'000));
        registry_.mainScheduler.TakeQueued();
        registry_.mainScheduler.Run(os::SteadyNowNs(),
                                    runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    // Frames until `changed` holds, at most 16; false when it never did.
    bool DrainUntil(const std::function<bool(const PreAimRewardReadout&)>& changed) {
        for (int frame = 0; frame < 16; ++frame) {
            DrainFrame();
            if (changed(Readout())) {
                return true;
            }
        }
        return false;
    }

    static std::int32_t CatalogClip(training::WeaponSlot slot, std::string_view weapon) {
        return training::WeaponCatalog::FindRow(slot, weapon).value().clip;
    }

    std::uint64_t session_ = 0;
    players::PlayerIdentity player_;
    std::int32_t rifle_ = -1;
    std::int32_t pistol_ = -1;
};

TEST_F(PreAimRewardSimTest, EachRuleGivesItsHealthThenBothRefillsOnThreeDrainPasses) {
    const struct {
        std::int64_t rule;
        std::int32_t health;
        std::int32_t after;
    } cases[] = {
        {0, 60, 60},   {1, 60, 60},  {2, 60, 85},   {2, 80, 100},
        {2, 100, 100}, {3, 40, 100}, {4, 100, 200}, {5, 500, 1000},
    };
    const std::int32_t rifle_clip = CatalogClip(training::WeaponSlot::kPrimary, "weapon_ak47");
    const std::int32_t pistol_clip = CatalogClip(training::WeaponSlot::kSecondary, "weapon_deagle");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "D" << c.rule << " at " << c.health);
        StartWithPlayer(c.rule, c.health);
        const std::uint64_t drains = PreAimModuleAccess::Queue(*module_).Statistics().drains;
        PreAimModuleAccess::ScheduleKillReward(*module_);
        EXPECT_EQ(PreAimModuleAccess::Queue(*module_).PendingCount(), 3U);
        EXPECT_EQ(Readout(), (PreAimRewardReadout{c.health, 1, 1})) << "nothing before a drain";

        if (c.after != c.health) {
            ASSERT_TRUE(
                DrainUntil([&](const PreAimRewardReadout& r) { return r.health == c.after; }));
            EXPECT_EQ(Readout(), (PreAimRewardReadout{c.after, 1, 1})) << "health first, alone";
        }
        ASSERT_TRUE(DrainUntil([](const PreAimRewardReadout& r) { return r.primaryClip != 1; }));
        EXPECT_EQ(Readout(), (PreAimRewardReadout{c.after, rifle_clip, 1})) << "then the rifle";
        ASSERT_TRUE(DrainUntil([](const PreAimRewardReadout& r) { return r.secondaryClip != 1; }));
        EXPECT_EQ(Readout(), (PreAimRewardReadout{c.after, rifle_clip, pistol_clip}));
        EXPECT_EQ(PreAimModuleAccess::Queue(*module_).Statistics().drains, drains + 3);
        EXPECT_EQ(PreAimModuleAccess::Queue(*module_).PendingCount(), 0U);
    }
}

// A reward staged for one plan, practice and player drains after they moved on: nothing.
TEST_F(PreAimRewardSimTest, AStaleCaptureDrainsWithoutRewarding) {
    const struct {
        const char* name;
        void (*move_on)(PreAimModule& module);
    } cases[] = {
        {"the practice re-planned",
         [](PreAimModule& m) {
             std::string error;
             ASSERT_TRUE(PreAimModuleAccess::Replan(m, true, true, error)) << error;
         }},
        {"the practice completed by that kill",
         [](PreAimModule& m) { PreAimModuleAccess::CompletePractice(m); }},
        {"another training player",
         [](PreAimModule& m) {
             PreAimModuleAccess::BindReadyPlayer(m, {5, -1, 4242});
         }},
        {"no training player", [](PreAimModule& m) { PreAimModuleAccess::UnbindPlayer(m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithPlayer(5, 100);
        const std::uint64_t run = PreAimModuleAccess::Queue(*module_).Statistics().run;
        PreAimModuleAccess::ScheduleKillReward(*module_);
        c.move_on(*module_);
        for (int frame = 0; frame < 8; ++frame) {
            DrainFrame();
        }
        EXPECT_EQ(PreAimModuleAccess::Queue(*module_).Statistics().run, run + 3);
        EXPECT_EQ(Readout(), (PreAimRewardReadout{100, 1, 1}));
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

// Without a bound queue the kill rewards at once, the completing kill included.
TEST_F(PreAimRewardSimTest, AnUnboundQueueRewardsAtOnce) {
    StartWithPlayer(4, 100);
    PreAimModuleAccess::Queue(*module_).Unbind();
    PreAimModuleAccess::ScheduleKillReward(*module_);
    EXPECT_EQ(Readout(), (PreAimRewardReadout{
                             200, CatalogClip(training::WeaponSlot::kPrimary, "weapon_ak47"),
                             CatalogClip(training::WeaponSlot::kSecondary, "weapon_deagle")}));
}

}  // namespace
}  // namespace vorelix::preaim
