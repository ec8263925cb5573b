// Clicks delivered on other threads while the game thread takes clicks and refreshes: the panel
// is the game thread's, so every click from elsewhere is counted and dropped without reading it
// and nothing is posted for it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/main_thread_dispatcher.h"
#include "training/services/training_equipment_hud.h"
#include "ui/custom_hud_click.h"

namespace vorelix::training {
namespace {

TEST(TrainingEquipmentHudThreads, ClicksFromOtherThreadsAreCountedAndNeverPosted) {
    runtime::MainThreadDispatcher dispatcher;
    TrainingEquipmentHud hud;
    // Bound on this thread, which becomes the game thread.
    hud.Prepare(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dispatcher, nullptr,
                nullptr, nullptr);

    constexpr int kThreads = 4;
    constexpr int kClicksEach = 500;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&hud, &done, t] {
            const std::string button = "equipment_primary_" + std::to_string(t);
            for (int i = 0; i < kClicksEach; ++i) {
                hud.HandleClick(ui::CustomHudClick{t, 0x8000U, 1, button});
            }
            done.fetch_add(1);
        });
    }
    std::uint64_t gameClicks = 0;
    while (done.load() < kThreads) {
        hud.HandleClick(ui::CustomHudClick{0, 0x8000U, 1, "equipment_close"});
        hud.Refresh();
        ++gameClicks;
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(hud.ClicksIgnored(), static_cast<std::uint64_t>(kThreads * kClicksEach) + gameClicks);
    EXPECT_EQ(hud.ClicksPosted(), 0U);
    EXPECT_EQ(dispatcher.QueuedCount(), 0U);
    hud.Reset();
}

}  // namespace
}  // namespace vorelix::training
