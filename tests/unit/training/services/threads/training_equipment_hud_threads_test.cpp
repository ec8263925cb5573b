// Clicks delivered on several threads at once while the game thread drains: every click is
// either posted or counted undelivered, and each posted one runs once on the game thread.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/thread.h"
#include "runtime/main_thread_dispatcher.h"
#include "training/services/training_equipment_hud.h"
#include "ui/custom_hud_click.h"

namespace vorelix::training {
namespace {

TEST(TrainingEquipmentHudThreads, ClicksFromManyThreadsArePostedOrCountedAndRunOnce) {
    runtime::MainThreadDispatcher dispatcher;
    TrainingEquipmentHud hud;
    TrainingEquipmentHudServices services;
    services.dispatcher = &dispatcher;
    services.gameThread = os::CurrentThreadId();
    hud.Prepare(std::move(services), {});

    constexpr int kThreads = 4;
    constexpr int kClicksEach = 600;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&hud, &done, t] {
            const std::string button = "weapon_" + std::to_string(t);
            for (int i = 0; i < kClicksEach; ++i) {
                ui::CustomHudClick click;
                click.slot = t;
                click.handle = 0x8000U + static_cast<std::uint32_t>(t);
                click.buttonId = button;
                hud.HandleClick(click);
            }
            done.fetch_add(1);
        });
    }
    std::size_t ran = 0;
    while (done.load() < kThreads) {
        ran += dispatcher.Drain();
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    while (dispatcher.QueuedCount() > 0) {
        ran += dispatcher.Drain();
    }
    EXPECT_EQ(hud.ClicksPosted() + hud.ClicksUndelivered(),
              static_cast<std::uint64_t>(kThreads * kClicksEach));
    EXPECT_EQ(ran, hud.ClicksPosted());
    // No panel is open: each one that ran was dropped on the game thread.
    EXPECT_EQ(hud.ClicksIgnored(), hud.ClicksPosted());
    hud.Reset();
}

}  // namespace
}  // namespace vorelix::training
