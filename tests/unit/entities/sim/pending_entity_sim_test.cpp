// PendingEntity on the simulated server: an uncommitted entity is removed at once when its
// holder goes (no release drain needed), a committed one stays with its new owner, and a
// holder that is empty, moved from or committed touches nothing.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "entities/entity_lifecycle_service.h"
#include "entities/pending_entity.h"
#include "unit/entities/sim/entity_lifecycle_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityCallKind;
using sim_fixture::EntityLifecycleSimTest;

using PendingEntitySimTest = EntityLifecycleSimTest;

TEST_F(PendingEntitySimTest, AnUncommittedEntityIsRemovedAtOnceWhenItsHolderGoes) {
    EntityHandle handle = kNoEntityHandle;
    {
        PendingEntity pending(service_, Create());
        handle = pending.Handle();
        ASSERT_TRUE(Live(handle));
        EXPECT_TRUE(pending.Token().IsActive());
    }
    EXPECT_FALSE(Live(handle));
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove), std::vector<EntityHandle>{handle});
    EXPECT_EQ(service_.OwnedCount(), 0U);
    EXPECT_EQ(service_.PendingReleases(), 0U);
    EXPECT_EQ(service_.Counters().refusedCalls, 0U);
}

TEST_F(PendingEntitySimTest, ACommittedEntityStaysWithTheTokenItWasHandedTo) {
    EntityToken kept;
    EntityHandle handle = kNoEntityHandle;
    {
        PendingEntity pending(service_, Create());
        handle = pending.Handle();
        kept = pending.Commit();
        EXPECT_TRUE(pending.Empty());
        EXPECT_EQ(pending.Handle(), kNoEntityHandle);
    }
    EXPECT_TRUE(kept.IsActive());
    EXPECT_EQ(kept.Handle(), handle);
    EXPECT_TRUE(Live(handle));
    EXPECT_TRUE(CallsOf(EntityCallKind::kRemove).empty());
    // The committed holder counted nothing: not even a refused removal of its empty token.
    EXPECT_EQ(service_.Counters().removeCalls, 0U);
    EXPECT_EQ(service_.Counters().refusedCalls, 0U);
    EXPECT_EQ(service_.OwnedCount(), 1U);
}

TEST_F(PendingEntitySimTest, MovingHandsTheEntityOnAndOverwritingDiscardsTheOldOne) {
    PendingEntity first(service_, Create());
    PendingEntity second(service_, Create());
    const EntityHandle firstHandle = first.Handle();
    const EntityHandle secondHandle = second.Handle();

    // A moved-from holder is empty and removes nothing when it goes.
    PendingEntity moved(std::move(first));
    EXPECT_TRUE(first.Empty());
    EXPECT_EQ(moved.Handle(), firstHandle);
    { PendingEntity gone(std::move(first)); }
    EXPECT_TRUE(Live(firstHandle));

    // Assignment removes the entity it overwrites, at once, and keeps the one it takes.
    second = std::move(moved);
    EXPECT_TRUE(moved.Empty());
    EXPECT_FALSE(Live(secondHandle));
    EXPECT_TRUE(Live(firstHandle));
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove), std::vector<EntityHandle>{secondHandle});

    // Self-assignment keeps it.
    PendingEntity& alias = second;
    second = std::move(alias);
    EXPECT_EQ(second.Handle(), firstHandle);
    EXPECT_TRUE(Live(firstHandle));

    { PendingEntity last(std::move(second)); }
    EXPECT_FALSE(Live(firstHandle));
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove),
              (std::vector<EntityHandle>{secondHandle, firstHandle}));
    EXPECT_EQ(service_.Counters().refusedCalls, 0U);
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

TEST_F(PendingEntitySimTest, AnEmptyHolderTouchesNothing) {
    { PendingEntity none; }
    { PendingEntity emptyToken(service_, EntityToken()); }
    EXPECT_EQ(service_.Counters().removeCalls, 0U);
    EXPECT_EQ(service_.Counters().refusedCalls, 0U);
}

}  // namespace
}  // namespace vorelix::entities
