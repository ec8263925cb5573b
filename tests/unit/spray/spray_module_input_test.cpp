// The Spray module's input from the training player: his user commands through the two
// user-command slots (the count, the movement-key and attack-release latches as the flow state
// arms them, other pawns ignored), and, on the simulated server with a real player and rifle,
// the attack lock the input drain keeps in step with the flow and the controls restored at the
// round start.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "players/player_weapons.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayInputAccess = SprayControlModuleAccess;

constexpr std::uint64_t kSprayInputIdentity = 0x7f00'1000;
constexpr std::uint64_t kSprayInputAttack = 0x1;

class SprayModuleInputTest : public SprayModuleSimTest {
  protected:
    // A session with the training player's commands known by kSprayInputIdentity.
    void Arm(SprayFlowState state) {
        SprayInputAccess::BeginSession(*module_, 1);
        SprayInputAccess::SetTrainingIdentity(*module_, kSprayInputIdentity);
        SprayInputAccess::SetFlowState(*module_, state);
    }
    // One command of `pawn` holding `buttons`, through both slots as the hook calls them.
    void Command(std::uint64_t buttons, std::uint64_t pawn = kSprayInputIdentity) {
        movement::UserCmdSnapshot snapshot;
        snapshot.buttons = {buttons, 0, 0};
        if (module_->WantsUserCmdSnapshot(pawn)) {
            module_->ObserveUserCmdSnapshot(pawn, snapshot);
        }
    }
    // The drain's read of a latch: one exchange.
    bool TakeMovementKey() { return Input().movementKeyPressed.exchange(false); }
    bool TakeAttackRelease() { return Input().attackReleased.exchange(false); }
    SprayPlayerInput& Input() { return SprayInputAccess::PlayerInput(*module_); }
};

// Jump and duck latch nothing; forward, back, the turns and the strafes latch a press, but only
// while the flow waits in Ready. Every command of the player is counted in every state.
TEST_F(SprayModuleInputTest, OnlyMovementKeysLatchAPressAndOnlyInReady) {
    const std::vector<std::uint64_t> keys = {0x8, 0x10, 0x80, 0x100, 0x200, 0x400};
    for (const SprayFlowState state :
         {SprayFlowState::kPreparing, SprayFlowState::kReady, SprayFlowState::kCountdown,
          SprayFlowState::kWaveActive, SprayFlowState::kRestartScheduled}) {
        SCOPED_TRACE(SprayFlowStateName(state));
        Arm(state);
        const std::uint64_t before = Input().commandCount.load();
        Command(0x2);
        Command(0x4);
        Command(0x2 | 0x4 | kSprayInputAttack);
        EXPECT_FALSE(TakeMovementKey());
        for (const std::uint64_t key : keys) {
            Command(key | 0x2);
            EXPECT_EQ(TakeMovementKey(), state == SprayFlowState::kReady) << key;
        }
        EXPECT_EQ(Input().commandCount.load() - before, 3 + keys.size());
    }
}

// Holding attack through the wave latches nothing; each release during WaveActive latches once,
// whatever else changes; a release outside the wave latches nothing.
TEST_F(SprayModuleInputTest, AnAttackReleaseLatchesOncePerReleaseOnlyDuringTheWave) {
    Arm(SprayFlowState::kWaveActive);
    Command(kSprayInputAttack);
    Command(kSprayInputAttack | 0x8);
    Command(kSprayInputAttack);
    EXPECT_FALSE(TakeAttackRelease());
    Command(0x8);
    EXPECT_TRUE(TakeAttackRelease());
    Command(0x8);
    Command(0);
    EXPECT_FALSE(TakeAttackRelease());
    Command(kSprayInputAttack);
    Command(0);
    Command(0);
    EXPECT_TRUE(TakeAttackRelease());
    EXPECT_FALSE(TakeAttackRelease());

    for (const SprayFlowState state :
         {SprayFlowState::kReady, SprayFlowState::kCountdown, SprayFlowState::kRestartScheduled}) {
        SCOPED_TRACE(SprayFlowStateName(state));
        SprayInputAccess::SetFlowState(*module_, state);
        Command(kSprayInputAttack);
        Command(0);
        EXPECT_FALSE(TakeAttackRelease());
    }
}

// Only the training player's identity is wanted: another pawn, or any pawn while no identity is
// known, is neither counted nor latched.
TEST_F(SprayModuleInputTest, OtherPawnsAndAnUnknownIdentityAreIgnored) {
    SprayInputAccess::BeginSession(*module_, 1);
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(0));
    Arm(SprayFlowState::kReady);
    EXPECT_TRUE(module_->WantsUserCmdSnapshot(kSprayInputIdentity));
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(0));
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(kSprayInputIdentity + 1));
    movement::UserCmdSnapshot snapshot;
    snapshot.buttons = {0x8 | kSprayInputAttack, 0, 0};
    module_->ObserveUserCmdSnapshot(kSprayInputIdentity + 1, snapshot);
    module_->ObserveUserCmdSnapshot(0, snapshot);
    EXPECT_EQ(Input().commandCount.load(), 0u);
    EXPECT_EQ(Input().lastButtons.load(), 0u);
    EXPECT_FALSE(TakeMovementKey());
}

// On the simulated server: Ann bound as the training player with a rifle ready to fire.
class SprayModuleInputLockTest : public SprayModuleInputTest {
  protected:
    void SetUp() override {
        SprayModuleInputTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ann_ = JoinSpawned("Ann", false);
        pawn_ = engine_->Server().Players().Entities(ann_.slot).pawn;
        rifle_ = engine_->Server().Weapons().Give(pawn_, "weapon_ak47");
        ASSERT_NE(rifle_, entities::kNoEntityHandle);
        SetField(rifle_, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick", std::int32_t{40});
        engine_->GameServer().tick = 5000;
    }
    void BindAnn() { SprayInputAccess::BindTrainingPlayer(*module_, players::IdentityOf(ann_)); }
    std::int32_t RifleTick() {
        return GetField<std::int32_t>(rifle_, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick");
    }

    players::PlayerRef ann_;
    std::uint32_t pawn_ = entities::kNoEntityHandle;
    std::uint32_t rifle_ = entities::kNoEntityHandle;
};

// The lock holds in every state but the wave and a won round's restart, moving with the server
// tick; the wave, a won round and the end of the session give the rifle its own tick back.
TEST_F(SprayModuleInputLockTest, TheAttackLockFollowsTheFlowState) {
    Arm(SprayFlowState::kReady);
    BindAnn();
    SprayInputAccess::SetWaveTally(*module_, 2, 0);
    std::string error;
    ASSERT_TRUE(SprayInputAccess::SyncPlayerAttackLock(*module_, error)) << error;
    EXPECT_EQ(RifleTick(), 5024);
    engine_->GameServer().tick = 5012;
    ASSERT_TRUE(SprayInputAccess::SyncPlayerAttackLock(*module_, error)) << error;
    EXPECT_EQ(RifleTick(), 5036);

    SprayInputAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);
    ASSERT_TRUE(SprayInputAccess::SyncPlayerAttackLock(*module_, error)) << error;
    EXPECT_EQ(RifleTick(), 40);
    EXPECT_FALSE(SprayInputAccess::AttackLock(*module_).active);

    struct Case {
        std::uint64_t desired;
        std::uint64_t killed;
        std::int32_t tick;
    };
    for (const Case& c : {Case{2, 1, 5036}, Case{2, 2, 40}, Case{0, 0, 5036}}) {
        SCOPED_TRACE(c.killed);
        SprayInputAccess::SetWaveTally(*module_, c.desired, c.killed);
        SprayInputAccess::SetFlowState(*module_, SprayFlowState::kRestartScheduled);
        ASSERT_TRUE(SprayInputAccess::SyncPlayerAttackLock(*module_, error)) << error;
        EXPECT_EQ(RifleTick(), c.tick);
    }
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(RifleTick(), 40);
    EXPECT_FALSE(SprayInputAccess::AttackLock(*module_).active);
}

// The drain keeps the lock once the player's Pawn was prepared, and reports a failure once per
// distinct text rather than on every pass.
TEST_F(SprayModuleInputLockTest, TheDrainAppliesTheLockAndReportsAFailureOnce) {
    Arm(SprayFlowState::kReady);
    SprayInputAccess::RunInputDrain(*module_);
    EXPECT_EQ(RifleTick(), 40);  // nothing prepared, nothing locked

    SprayInputAccess::Status(*module_).playerPawnPrepared = true;
    for (int pass = 0; pass < 3; ++pass) {
        SprayInputAccess::RunInputDrain(*module_);
    }
    EXPECT_EQ(SprayInputAccess::Status(*module_).playerSetupFailures, 1u);
    EXPECT_EQ(SprayInputAccess::Status(*module_).lastPlayerSetupError,
              "Spray player attack lock has no training player.");

    BindAnn();
    SprayInputAccess::RunInputDrain(*module_);
    EXPECT_EQ(RifleTick(), 5024);
    EXPECT_EQ(SprayInputAccess::Status(*module_).playerSetupFailures, 1u);
}

// The round start's clean-up releases both the lock and the freeze: the rifle gets its tick
// back and the Pawn walks again; with nothing held it is a success that touches nothing.
TEST_F(SprayModuleInputLockTest, RestoringControlsReleasesTheLockAndTheFreeze) {
    EXPECT_TRUE(SprayInputAccess::RestorePlayerControls(*module_));
    Arm(SprayFlowState::kCountdown);
    BindAnn();
    std::string error;
    ASSERT_TRUE(SprayInputAccess::SyncPlayerAttackLock(*module_, error)) << error;
    ASSERT_TRUE(SprayInputAccess::MovementFreeze(*module_).Freeze(players_, ann_, error)) << error;
    EXPECT_EQ(GetField<std::uint8_t>(pawn_, "CBaseEntity", "m_MoveType"), 0);

    EXPECT_TRUE(SprayInputAccess::RestorePlayerControls(*module_));
    EXPECT_EQ(RifleTick(), 40);
    EXPECT_EQ(GetField<std::uint8_t>(pawn_, "CBaseEntity", "m_MoveType"), 2);
    EXPECT_FALSE(SprayInputAccess::AttackLock(*module_).active);
    EXPECT_FALSE(SprayInputAccess::MovementFreeze(*module_).frozen);
    EXPECT_EQ(SprayInputAccess::Status(*module_).playerSetupFailures, 0u);
}

}  // namespace
}  // namespace vorelix::spray
