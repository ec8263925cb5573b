// The sibling library itself, loaded as the plug-in loads it, against test game images.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hooks/native_hook.h"
#include "os/memory_query.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"
#include "unit/engine/hooks/test_game_world.h"
#include "unit/engine/hooks/test_runtime.h"

namespace vorelix::native_runtime {
namespace {

using sdk::NativeRuntimeStatus;
using testing::GameFn;
using testing::GameWorld;
using testing::Runtime;
using testing::Status;
class RuntimeLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(runtime.Object(), nullptr);
        ASSERT_EQ(runtime.Initialize(), 0);
    }

    int CallSlot(const std::string& decorated, std::size_t index, int x) {
        return sdk::CallVirtual<int>(world.server->Object(decorated), index, x);
    }

    GameWorld world;
    Runtime runtime;
};

struct LookupCase {
    const char* module;
    const char* className;
    std::string expectedTable;  // decorated name of the table in server.dll; empty: none
    NativeRuntimeStatus status;
};

TEST_F(RuntimeLibraryTest, FindsVirtualTablesByClassNameThroughRtti) {
    const LookupCase cases[] = {
        {"server", "CNavPhysicsInterface", testing::kNav, NativeRuntimeStatus::kOk},
        {"server.dll", "CGameRulesGameSystem", testing::kRules, NativeRuntimeStatus::kOk},
        // A name that is only the start of another class's name.
        {"server", "CGameRules", "", NativeRuntimeStatus::kNotFound},
        // Only a secondary table (locator offset 8) exists.
        {"server", "CSecondaryOnly", "", NativeRuntimeStatus::kNotFound},
        {"server", "CUnknownClass", "", NativeRuntimeStatus::kNotFound},
        // Nested classes are found only as nested ones.
        {"server", "NetworkVar_m_pWeaponServices", "", NativeRuntimeStatus::kNotFound},
        {"engine2", "CNavPhysicsInterface", "", NativeRuntimeStatus::kNotFound},
        {"client", "CNavPhysicsInterface", "", NativeRuntimeStatus::kModuleNotFound},
        {"server", "", "", NativeRuntimeStatus::kInvalidArgument},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.className);
        void* table = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(runtime.FindVtable(c.module, c.className, &table), Status(c.status));
        if (c.expectedTable.empty()) {
            EXPECT_EQ(table, reinterpret_cast<void*>(0x1234));
        } else {
            EXPECT_EQ(table, world.server->Table(c.expectedTable));
        }
    }
    void* table = nullptr;
    ASSERT_EQ(runtime.FindVtable("engine2", "CNetworkServerService", &table), 0);
    EXPECT_EQ(table, world.engine2->Table(testing::kService));
}

TEST_F(RuntimeLibraryTest, FindsNestedNetworkVarClassAndItsStateChangedIndex) {
    void* table = nullptr;
    ASSERT_EQ(
        runtime.FindNested("server", "CBasePlayerPawn", "NetworkVar_m_pWeaponServices", &table), 0);
    EXPECT_EQ(table, world.server->Table(testing::kWeaponVar));
    EXPECT_EQ(runtime.FindNested("server", "CCSPlayerPawn", "NetworkVar_m_pWeaponServices", &table),
              Status(NativeRuntimeStatus::kNotFound));

    std::uint64_t index = 99;
    ASSERT_EQ(runtime.StateChangedIndex(table, &index), 0);
    EXPECT_EQ(index, sdk::kNetworkVarStateChangedIndex);

    const struct {
        const void* table;
        NativeRuntimeStatus status;
    } refused[] = {
        {world.server->Table(testing::kNav), NativeRuntimeStatus::kNotNetworkVar},
        // The state-changed slot is not code of the module.
        {world.server->Table(testing::kBrokenVar), NativeRuntimeStatus::kNotNetworkVar},
        {world.server->Table(testing::kNav) + 1, NativeRuntimeStatus::kNotFound},
        {&index, NativeRuntimeStatus::kModuleNotFound},
    };
    for (const auto& c : refused) {
        index = 99;
        EXPECT_EQ(runtime.StateChangedIndex(c.table, &index), Status(c.status));
        EXPECT_EQ(index, 99u);
    }
}

TEST_F(RuntimeLibraryTest, BindsModulesOnlyByAnAddressInsideThem) {
    EXPECT_EQ(runtime.Bind("server", world.server->DataAddress()), 0);
    EXPECT_EQ(runtime.Bind("engine2", world.engine2->Object(testing::kService)), 0);
    EXPECT_EQ(runtime.Bind("server", world.engine2->DataAddress()),
              Status(NativeRuntimeStatus::kModuleNotFound));
    int local = 0;
    EXPECT_EQ(runtime.Bind("server", &local), Status(NativeRuntimeStatus::kModuleNotFound));
    EXPECT_EQ(runtime.Bind("server", nullptr), Status(NativeRuntimeStatus::kInvalidArgument));

    EXPECT_EQ(runtime.CacheCrossReferences("engine2"), 0);
    EXPECT_EQ(runtime.CacheCrossReferences("client"), Status(NativeRuntimeStatus::kModuleNotFound));
}

TEST(RuntimeLibraryStateTest, RefusesLookupsUntilInitializedAndAfterRelease) {
    GameWorld world;
    Runtime runtime;
    ASSERT_NE(runtime.Object(), nullptr);
    EXPECT_EQ(runtime.Initialize("", "csgo"), Status(NativeRuntimeStatus::kInvalidArgument));
    EXPECT_EQ(runtime.Initialize(testing::kGameRoot, nullptr),
              Status(NativeRuntimeStatus::kInvalidArgument));
    void** table = world.server->Table(testing::kNav);
    auto refusesAll = [&] {
        void* out = nullptr;
        std::uint64_t index = 0;
        const auto kNot = Status(NativeRuntimeStatus::kNotInitialized);
        EXPECT_EQ(runtime.FindVtable("server", "CNavPhysicsInterface", &out), kNot);
        EXPECT_EQ(
            runtime.FindNested("server", "CBasePlayerPawn", "NetworkVar_m_pWeaponServices", &out),
            kNot);
        EXPECT_EQ(runtime.Bind("server", world.server->DataAddress()), kNot);
        EXPECT_EQ(runtime.CacheCrossReferences("engine2"), kNot);
        EXPECT_EQ(runtime.Trampoline(table, &out), kNot);
        EXPECT_EQ(runtime.StateChangedIndex(world.server->Table(testing::kWeaponVar), &index),
                  kNot);
    };
    refusesAll();
    ASSERT_EQ(runtime.Initialize(), 0);
    runtime.Release();
    refusesAll();
}

TEST_F(RuntimeLibraryTest, TrampolineStandsInTheSlotAndCallsTheOriginal) {
    void** table = world.server->Table(testing::kNav);
    void* const original = table[1];
    void* trampoline = nullptr;
    ASSERT_EQ(runtime.Trampoline(&table[1], &trampoline), 0);
    ASSERT_NE(trampoline, nullptr);
    EXPECT_NE(trampoline, original);
    EXPECT_EQ(table[1], trampoline);
    EXPECT_EQ(CallSlot(testing::kNav, 1, 21), 42);
    EXPECT_EQ(reinterpret_cast<GameFn>(trampoline)(nullptr, 5), 10);
    // The table's page keeps its read-only protection.
    EXPECT_FALSE(os::QueryMemory(&table[1]).writable);

    // Asking again for the same slot hands back the same trampoline.
    void* again = nullptr;
    ASSERT_EQ(runtime.Trampoline(&table[1], &again), 0);
    EXPECT_EQ(again, trampoline);

    void* out = nullptr;
    void* nullSlot = nullptr;
    const auto misaligned = reinterpret_cast<std::uintptr_t>(&table[0]) + 4;
    EXPECT_EQ(runtime.Trampoline(nullptr, &out), Status(NativeRuntimeStatus::kInvalidArgument));
    EXPECT_EQ(runtime.Trampoline(reinterpret_cast<void*>(misaligned), &out),
              Status(NativeRuntimeStatus::kInvalidArgument));
    EXPECT_EQ(runtime.Trampoline(&nullSlot, &out), Status(NativeRuntimeStatus::kInvalidArgument));
    EXPECT_EQ(out, nullptr);
}

// The hook the detour serves.
const engine::NativeHook* g_hook = nullptr;

int VORELIX_GAME_CALL Detour(void* self, int x) {
    const engine::NativeHook* hook = g_hook;
    if (hook == nullptr || hook->CallThrough() == nullptr) {
        return -1;
    }
    return hook->Original<GameFn>()(self, x) + 1000;
}

TEST_F(RuntimeLibraryTest, InlineHookOnTheTrampolineHooksTheSlot) {
    void** table = world.server->Table(testing::kNav);
    void* const original = table[0];
    engine::NativeHook hook;
    g_hook = &hook;
    std::string error;
    ASSERT_TRUE(
        hook.InstallOnTable(runtime.Object(), table, 0, reinterpret_cast<void*>(&Detour), error))
        << error;
    EXPECT_EQ(hook.Target(), static_cast<void*>(&table[0]));
    EXPECT_EQ(hook.RuntimeTrampoline(), table[0]);
    EXPECT_EQ(CallSlot(testing::kNav, 0, 1), 1101);
    // The same function in another slot is not hooked.
    EXPECT_EQ(CallSlot(testing::kNav, 2, 1), 101);
    // The table is still found with its first slot redirected.
    void* found = nullptr;
    EXPECT_EQ(runtime.FindVtable("server", "CNavPhysicsInterface", &found), 0);
    EXPECT_EQ(found, static_cast<void*>(table));

    hook.Remove();
    g_hook = nullptr;
    EXPECT_EQ(CallSlot(testing::kNav, 0, 1), 101);
    runtime.Release();
    EXPECT_EQ(table[0], original);
}

TEST_F(RuntimeLibraryTest, ReleasePutsBackEverySlotStillHoldingItsTrampoline) {
    void** nav = world.server->Table(testing::kNav);
    void** rules = world.server->Table(testing::kRules);
    const std::vector<void**> slots = {&nav[0], &nav[1], &rules[0], &rules[1]};
    std::vector<void*> originals;
    for (void** s : slots) {
        originals.push_back(*s);
        void* trampoline = nullptr;
        ASSERT_EQ(runtime.Trampoline(s, &trampoline), 0);
    }
    // Someone else has since taken one slot over: it is left as they set it.
    void* const foreign = world.server->Function(testing::kTimes2);
    const auto page = reinterpret_cast<std::uintptr_t>(&rules[1]) & ~std::uintptr_t{0xFFF};
    ASSERT_EQ(::mprotect(reinterpret_cast<void*>(page), 0x1000, PROT_READ | PROT_WRITE), 0);
    rules[1] = foreign;
    ASSERT_EQ(::mprotect(reinterpret_cast<void*>(page), 0x1000, PROT_READ), 0);

    runtime.Release();
    EXPECT_EQ(nav[0], originals[0]);
    EXPECT_EQ(nav[1], originals[1]);
    EXPECT_EQ(rules[0], originals[2]);
    EXPECT_EQ(rules[1], foreign);
    EXPECT_EQ(CallSlot(testing::kNav, 1, 4), 8);
    EXPECT_FALSE(os::QueryMemory(&nav[0]).writable);
}

TEST(RuntimeLibraryDeathTest, UnservedSlotsTrap) {
    Runtime runtime;
    ASSERT_NE(runtime.Object(), nullptr);
    EXPECT_DEATH(sdk::CallVirtual<std::int32_t>(runtime.Object(), 1),
                 "reserved slot 1 of S2BINLIB004");
    EXPECT_DEATH(sdk::CallVirtual<std::int32_t>(runtime.Object(), 61),
                 "reserved slot 61 of S2BINLIB004");
}

}  // namespace
}  // namespace vorelix::native_runtime
