/*
 * Checks a bounded queue that any thread may post to and one thread drains. Post accepts a task
 * while fewer than 1024 wait and otherwise refuses it; Drain runs up to 128 of the tasks that were
 * waiting when it began, in posting order. Counters for posted, rejected, executed and failed
 * tasks are compared with what the tasks themselves recorded, first on one thread and then with
 * producers racing.
 */
#include "runtime/main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorelix::runtime {
namespace {

TEST(MainThreadDispatcherTest, QueueIsBoundedAndDrainsInPostingOrderInSlicesOf128) {
    MainThreadDispatcher dispatcher;
    std::vector<int> ran;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(dispatcher.Post([&ran, i] { ran.push_back(i); }));
    }
    bool refused_ran = false;
    EXPECT_FALSE(dispatcher.Post([&] { refused_ran = true; }));
    EXPECT_FALSE(dispatcher.Post(MainThreadDispatcher::Task{}));
    EXPECT_EQ(dispatcher.Rejected(), 2u);
    // Posted counts attempts, refused ones included: 1024 accepted plus the full-queue and
    // empty-task refusals.
    EXPECT_EQ(dispatcher.Posted(), 1026u);

    EXPECT_EQ(dispatcher.Drain(), 128u);
    EXPECT_TRUE(dispatcher.Post([&ran] { ran.push_back(1024); }));  // room again
    std::vector<std::size_t> slices;
    while (const std::size_t n = dispatcher.Drain()) {
        slices.push_back(n);
    }
    // After the first drain 896 tasks remain and one is added, so 897 split into seven slices of
    // 128 and a last one of 1.
    EXPECT_EQ(slices, (std::vector<std::size_t>{128, 128, 128, 128, 128, 128, 128, 1}));
    ASSERT_EQ(ran.size(), 1025u);
    for (int i = 0; i <= 1024; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_FALSE(refused_ran);
    EXPECT_EQ(dispatcher.Executed(), 1025u);
}

TEST(MainThreadDispatcherTest, TaskPostedByATaskWaitsForTheNextDrain) {
    MainThreadDispatcher dispatcher;
    std::vector<int> ran;
    dispatcher.Post([&] {
        ran.push_back(0);
        // Posted while the drain is running, so it waits although the slice has plenty of room;
        // the first drain reports 2, not 3.
        dispatcher.Post([&] { ran.push_back(2); });
    });
    dispatcher.Post([&] { ran.push_back(1); });
    EXPECT_EQ(dispatcher.Drain(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(MainThreadDispatcherTest, ThrowingTaskIsCountedAndTheDrainGoesOn) {
    MainThreadDispatcher dispatcher;
    int after = 0;
    dispatcher.Post([] { throw std::runtime_error("x"); });
    dispatcher.Post([] { throw 42; });
    dispatcher.Post([&] { ++after; });
    EXPECT_EQ(dispatcher.Drain(), 3u);
    EXPECT_EQ(dispatcher.Failed(), 2u);
    // Tasks that threw count as executed as well as failed, so the two counters overlap.
    EXPECT_EQ(dispatcher.Executed(), 3u);
    EXPECT_EQ(after, 1);

    dispatcher.Post([&] { ++after; });
    // Drops the waiting task without running it, which is why the count stays at 1 afterwards.
    dispatcher.Clear();
    EXPECT_EQ(dispatcher.Drain(), 0u);
    EXPECT_EQ(after, 1);
}

// Producers race to fill the queue with no drain running: exactly the limit is accepted.
TEST(MainThreadDispatcherThreadsTest, ConcurrentProducersFillExactlyTheLimit) {
    MainThreadDispatcher dispatcher;
    constexpr int kProducers = 4;
    constexpr int kPostsEach = 500;
    std::atomic<int> accepted{0};
    std::atomic<int> runs{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kPostsEach; ++i) {
                if (dispatcher.Post([&runs] { runs.fetch_add(1); })) {
                    accepted.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : producers) {
        t.join();
    }
    // The producers make 2000 attempts in total, so 1024 are accepted and 976 rejected however the
    // threads interleave.
    EXPECT_EQ(accepted.load(), 1024);
    EXPECT_EQ(dispatcher.Posted(), std::uint64_t{kProducers * kPostsEach});
    EXPECT_EQ(dispatcher.Rejected(), std::uint64_t{kProducers * kPostsEach - 1024});
    // Eight full slices of 128 make up the 1024 accepted tasks; the ninth drain must find nothing.
    for (int drain = 0; drain < 8; ++drain) {
        EXPECT_EQ(dispatcher.Drain(), 128u);
    }
    EXPECT_EQ(dispatcher.Drain(), 0u);
    EXPECT_EQ(runs.load(), 1024);
}

// Producers post while the game thread drains: every accepted task runs exactly once, in each
// producer's posting order, never more than 128 per drain.
TEST(MainThreadDispatcherThreadsTest, DrainWhileProducersPost) {
    MainThreadDispatcher dispatcher;
    constexpr int kProducers = 4;
    constexpr int kPostsEach = 3000;
    std::vector<std::vector<int>> seen(kProducers);  // touched by the draining thread only
    std::atomic<int> accepted{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPostsEach; ++i) {
                if (dispatcher.Post(
                        [&seen, p, i] { seen[static_cast<std::size_t>(p)].push_back(i); })) {
                    accepted.fetch_add(1);
                }
            }
            finished.fetch_add(1);
        });
    }
    std::size_t largest_drain = 0;
    for (;;) {
        // Read before draining, and the order matters: once all producers are seen as finished, an
        // empty drain proves that the queue is empty. Read afterwards, a producer could post its
        // last task and finish between the two steps, and the loop would leave that task behind.
        const bool done = finished.load() == kProducers;
        const std::size_t n = dispatcher.Drain();
        largest_drain = std::max(largest_drain, n);
        if (done && n == 0) {
            break;
        }
        std::this_thread::yield();
    }
    for (std::thread& t : producers) {
        t.join();
    }
    EXPECT_LE(largest_drain, 128u);
    std::size_t total = 0;
    for (const std::vector<int>& list : seen) {
        total += list.size();
        for (std::size_t k = 1; k < list.size(); ++k) {
            // Values must rise but need not be consecutive, because a post refused on a full queue
            // leaves a gap in its producer's sequence.
            ASSERT_LT(list[k - 1], list[k]);
        }
    }
    EXPECT_EQ(total, static_cast<std::size_t>(accepted.load()));
    EXPECT_EQ(dispatcher.Executed(), static_cast<std::uint64_t>(accepted.load()));
    EXPECT_EQ(dispatcher.Posted() - dispatcher.Rejected(),
              static_cast<std::uint64_t>(accepted.load()));
}

}  // namespace
}  // namespace vorelix::runtime
