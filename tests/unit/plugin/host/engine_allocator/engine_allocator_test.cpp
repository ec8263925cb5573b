// The routing behind the plug-in's operator new and delete, bound to the simulated tier0: where
// each allocation and release goes inside and outside the binding window, and how a refused
// allocation surfaces in each form.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <ostream>

#include "os/thread.h"
#include "plugin/host/engine_allocator.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::plugin {
namespace {

// Leaves the process allocator in place whatever a test does.
struct Unbinder {
    ~Unbinder() { UnbindEngineAllocator(); }
};

struct Counts {
    std::uint64_t allocations = 0;
    std::uint64_t failed = 0;
    std::uint64_t frees = 0;
    bool operator==(const Counts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Counts& counts) {
        return out << counts.allocations << " allocations, " << counts.failed << " failed, "
                   << counts.frees << " frees";
    }
};

Counts CountsOf(sim::engine::SimEngine& engine) {
    const sim::engine::SimMemory& memory = engine.Memory();
    return {memory.Allocations(), memory.FailedAllocations(), memory.Frees()};
}

TEST(EngineAllocator, BindsOnlyWhileTier0IsLoaded) {
    const Unbinder unbind;
    EXPECT_FALSE(BindEngineAllocator());
    void* block = AllocatePluginMemory(32);
    ASSERT_NE(block, nullptr);
    ReleasePluginMemory(block);
    {
        sim::engine::SimEngine engine;
        EXPECT_TRUE(BindEngineAllocator());
        UnbindEngineAllocator();
    }
    EXPECT_FALSE(BindEngineAllocator());
}

TEST(EngineAllocator, BoundWindowRoutesEveryFormToTier0) {
    const Unbinder unbind;
    sim::engine::SimEngine engine;
    void* before = AllocatePluginMemory(24);
    ASSERT_TRUE(BindEngineAllocator());
    void* first = AllocatePluginMemory(0);
    void* second = AllocatePluginMemory(0, std::nothrow);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    void* inside = AllocatePluginMemory(100);
    EXPECT_EQ(CountsOf(engine), (Counts{3, 0, 0}));
    ReleasePluginMemory(first);
    ReleasePluginMemory(second);
    ReleasePluginMemory(nullptr);
    // A block from before the window goes back through the engine's allocator as well.
    ReleasePluginMemory(before);
    EXPECT_EQ(CountsOf(engine), (Counts{3, 0, 3}));
    UnbindEngineAllocator();
    void* after = AllocatePluginMemory(100, std::nothrow);
    ASSERT_NE(after, nullptr);
    ReleasePluginMemory(after);
    // And one from inside the window goes to the process after it.
    ReleasePluginMemory(inside);
    EXPECT_EQ(CountsOf(engine), (Counts{3, 0, 3}));
}

TEST(EngineAllocator, ARebindFollowsTheNewTier0) {
    const Unbinder unbind;
    {
        sim::engine::SimEngine engine;
        ASSERT_TRUE(BindEngineAllocator());
        ReleasePluginMemory(AllocatePluginMemory(8));
        UnbindEngineAllocator();
    }
    sim::engine::SimEngine engine;
    ASSERT_TRUE(BindEngineAllocator());
    ReleasePluginMemory(AllocatePluginMemory(8));
    EXPECT_EQ(CountsOf(engine), (Counts{1, 0, 1}));
}

TEST(EngineAllocator, RefusedAllocationThrowsOrAnswersNull) {
    const Unbinder unbind;
    sim::engine::SimEngine engine;
    ASSERT_TRUE(BindEngineAllocator());
    engine.Memory().FailAllocations(os::CurrentThreadId(), 64);
    EXPECT_THROW(AllocatePluginMemory(64), std::bad_alloc);
    EXPECT_EQ(AllocatePluginMemory(64, std::nothrow), nullptr);
    void* small = AllocatePluginMemory(63);
    ASSERT_NE(small, nullptr);
    ReleasePluginMemory(small);
    EXPECT_EQ(CountsOf(engine), (Counts{1, 2, 1}));
}

// The new-handler runs once per refusal, and the allocation is tried again after it.
TEST(EngineAllocator, RefusedAllocationRunsTheNewHandlerAndRetries) {
    const Unbinder unbind;
    sim::engine::SimEngine engine;
    ASSERT_TRUE(BindEngineAllocator());
    static sim::engine::SimMemory* memory = nullptr;
    static int calls = 0;
    memory = &engine.Memory();
    calls = 0;
    struct HandlerRestorer {
        std::new_handler previous = std::set_new_handler([] {
            if (++calls == 2) {
                memory->StopFailing();
            }
        });
        ~HandlerRestorer() { std::set_new_handler(previous); }
    };
    memory->FailAllocations(os::CurrentThreadId(), 1);
    {
        const HandlerRestorer restore;
        void* block = AllocatePluginMemory(16);
        ASSERT_NE(block, nullptr);
        ReleasePluginMemory(block);
        EXPECT_EQ(calls, 2);
        memory->FailAllocations(os::CurrentThreadId(), 1);
        calls = 0;
        void* quiet = AllocatePluginMemory(16, std::nothrow);
        EXPECT_NE(quiet, nullptr);
        ReleasePluginMemory(quiet);
    }
    EXPECT_EQ(CountsOf(engine), (Counts{2, 4, 2}));
}

}  // namespace
}  // namespace vorelix::plugin
