// Tokens released on other threads while the game thread drains: every entity is queued once
// and removed once, whichever thread released it and however often.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "unit/entities/sim/entity_lifecycle_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityCallKind;
using sim_fixture::EntityLifecycleSimTest;

// Four threads release 160 tokens while the game thread drains the queue, and the removals are
// counted from three sides: the drain results, the recorded remove calls and the handles no longer
// live. Tokens are created and drained on the game thread only; the workers just release them.
// Draining goes on until every worker has finished and the queue is empty.
TEST_F(EntityLifecycleSimTest, TokensReleasedOnOtherThreadsAreEachRemovedOnce) {
    constexpr std::size_t kThreads = 4;
    constexpr std::size_t kPerThread = 40;
    std::vector<std::vector<EntityToken>> batches(kThreads);
    std::vector<EntityHandle> handles;
    for (auto& batch : batches) {
        for (std::size_t i = 0; i < kPerThread; ++i) {
            batch.push_back(Create());
            // The handle is copied out now because the workers move the tokens away, and the final
            // liveness check still needs it.
            handles.push_back(batch.back().Handle());
        }
    }
    std::atomic<bool> go{false};
    std::atomic<std::size_t> done{0};
    std::vector<std::thread> threads;
    for (auto& batch : batches) {
        // The captured reference names the element inside batches, not the loop step, so it stays
        // valid while the threads run.
        threads.emplace_back([&batch, &go, &done] {
            // Workers spin until all threads exist, so that their releases overlap with each other
            // and with the draining.
            while (!go.load()) {
            }
            for (EntityToken& token : batch) {
                EXPECT_TRUE(token.IsActive());
                // Released, then destroyed: one request.
                EntityToken moved = std::move(token);
                moved.Release();
            }
            done.fetch_add(1);
        });
    }
    go.store(true);
    std::size_t removed = 0;
    while (done.load() < kThreads) {
        removed += service_.DrainReleaseQueue();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A release queued after the last drain of the loop above is still pending here, so the queue
    // is emptied once more after the joins.
    while (service_.PendingReleases() != 0) {
        removed += service_.DrainReleaseQueue();
    }
    EXPECT_EQ(removed, kThreads * kPerThread);
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove).size(), kThreads * kPerThread);
    for (const EntityHandle handle : handles) {
        EXPECT_FALSE(Live(handle));
    }
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

TEST_F(EntityLifecycleSimTest, ATokenReadOnAnotherThreadSeesTheGameThreadsRemoval) {
    EntityToken token = Create();
    std::atomic<bool> removed{false};
    std::atomic<bool> sawInactive{false};
    EntityToken* shared = &token;
    // Another thread polls IsActive while the game thread ends the map (ReleaseAll).
    std::thread reader([&] {
        while (!removed.load()) {
            static_cast<void>(shared->IsActive());
        }
        sawInactive.store(!shared->IsActive());
    });
    service_.ReleaseAll();
    // Set only after ReleaseAll has returned, so the reader's last IsActive call, made once it
    // sees the flag, must find the token inactive.
    removed.store(true);
    reader.join();
    EXPECT_TRUE(sawInactive.load());
}

}  // namespace
}  // namespace vorelix::entities
