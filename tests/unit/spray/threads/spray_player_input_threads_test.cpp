// The Spray training player's input across threads: his commands come through the two
// user-command slots on their own thread while the game thread flips the flow state (and with
// it the gates), takes the latches with one exchange each and reads the command count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "spray/spray_control_module.h"
#include "unit/spray/spray_control_module_access.h"

namespace vorelix::spray {
namespace {

using ThreadsAccess = SprayControlModuleAccess;

constexpr std::uint64_t kSprayThreadsIdentity = 0x7f00'2000;
constexpr int kSprayThreadsPresses = 2000;

// A module never prepared, with a session and the training player's identity, in `state`.
class SprayPlayerInputThreadsTest : public ::testing::Test {
  protected:
    void Arm(SprayFlowState state) {
        ThreadsAccess::BeginSession(module_, 1);
        ThreadsAccess::SetTrainingIdentity(module_, kSprayThreadsIdentity);
        ThreadsAccess::SetFlowState(module_, state);
    }
    // One command through slots 13 and 14, as the hook runs them.
    void Command(std::uint64_t buttons) {
        movement::UserCmdSnapshot snapshot;
        snapshot.buttons = {buttons, 0, 0};
        if (module_.WantsUserCmdSnapshot(kSprayThreadsIdentity)) {
            module_.ObserveUserCmdSnapshot(kSprayThreadsIdentity, snapshot);
        }
    }
    SprayPlayerInput& Input() { return ThreadsAccess::PlayerInput(module_); }

    runtime::MainScheduler mainScheduler_;
    runtime::TickScheduler tickScheduler_;
    hooks::HookRegistry hookRegistry_;
    SprayControlModule module_{mainScheduler_, tickScheduler_, hookRegistry_};
};

// Each press (a movement key in Ready, an attack release in the wave) waits for the game thread
// to take it: every one is latched and taken exactly once, and every command is counted.
TEST_F(SprayPlayerInputThreadsTest, EveryLatchedEventIsTakenOnceByTheGameThread) {
    struct Case {
        SprayFlowState state;
        std::uint64_t first;
        std::uint64_t second;
        std::atomic<bool> SprayPlayerInput::*latch;
    };
    for (const Case& c :
         {Case{SprayFlowState::kReady, 0x8, 0x0, &SprayPlayerInput::movementKeyPressed},
          Case{SprayFlowState::kWaveActive, 0x1, 0x0, &SprayPlayerInput::attackReleased}}) {
        SCOPED_TRACE(SprayFlowStateName(c.state));
        Arm(c.state);
        const std::uint64_t before = Input().commandCount.load();
        std::atomic<int> taken{0};
        std::thread commands([&]() {
            for (int i = 0; i < kSprayThreadsPresses; ++i) {
                Command(c.first);
                Command(c.second);
                while (taken.load() <= i) {
                    std::this_thread::yield();
                }
            }
        });
        while (taken.load() < kSprayThreadsPresses) {
            if ((Input().*c.latch).exchange(false)) {
                taken.fetch_add(1);
            }
        }
        commands.join();
        EXPECT_FALSE((Input().*c.latch).exchange(false));
        EXPECT_EQ(Input().commandCount.load() - before, std::uint64_t{2} * kSprayThreadsPresses);
    }
}

// The game thread moves the flow between Ready and Countdown while movement keys keep coming:
// never more presses taken than commands that carried one, the count exact, and once the flow
// stays in Countdown and the commands stop, nothing is left to take after one last drain.
TEST_F(SprayPlayerInputThreadsTest, GatesFlippingWhileCommandsRunNeverInventAPress) {
    Arm(SprayFlowState::kReady);
    std::atomic<bool> done{false};
    std::thread commands([&]() {
        for (int i = 0; i < kSprayThreadsPresses * 4; ++i) {
            Command((i % 2) != 0 ? 0x200 : 0x0);
        }
        done.store(true);
    });
    int taken = 0;
    int rounds = 0;
    std::uint64_t seen = 0;
    while (!done.load()) {
        if (Input().movementKeyPressed.exchange(false)) {
            ++taken;
        }
        const std::uint64_t count = Input().commandCount.load();
        EXPECT_GE(count, seen);
        seen = count;
        if (++rounds % 64 == 0) {
            ThreadsAccess::SetFlowState(module_, (rounds / 64) % 2 != 0 ? SprayFlowState::kCountdown
                                                                        : SprayFlowState::kReady);
        }
    }
    commands.join();
    ThreadsAccess::SetFlowState(module_, SprayFlowState::kCountdown);
    if (Input().movementKeyPressed.exchange(false)) {
        ++taken;
    }
    EXPECT_LE(taken, kSprayThreadsPresses * 2);
    EXPECT_FALSE(Input().movementKeyPressed.load());
    EXPECT_EQ(Input().commandCount.load(), std::uint64_t{4} * kSprayThreadsPresses);
    EXPECT_FALSE(Input().watchMovementKeys.load());
}

}  // namespace
}  // namespace vorelix::spray
