#include "engine/hooks/native_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/game_abi.h"
#include "unit/hookkit/read_only_code.h"

extern "C" {
int VORELIX_GAME_CALL vx_game_add(void* self, int x);
int VORELIX_GAME_CALL vx_game_based(void* self, int x);
}

namespace vorelix::engine {
namespace {

using NativeGameFn = int(VORELIX_GAME_CALL*)(void*, int);
using Bytes = std::vector<std::uint8_t>;

// The hook the detour serves, as a service publishes it.
const NativeHook* g_hook = nullptr;

int VORELIX_GAME_CALL NativeDetour(void* self, int x) {
    if (g_hook == nullptr || g_hook->CallThrough() == nullptr) {
        return -1;
    }
    return g_hook->Original<NativeGameFn>()(self, x) + 1000;
}

void* DetourAddress() {
    return reinterpret_cast<void*>(&NativeDetour);
}
void* Address(NativeGameFn function) {
    return reinterpret_cast<void*>(function);
}

Bytes Snapshot(NativeGameFn function) {
    const auto* code = reinterpret_cast<const std::uint8_t*>(function);
    return Bytes(code, code + 16);
}

// Stands in for the native runtime: slot 42 answers with the function the slot holds, or
// with what a test sets.
struct FakeRuntime {
    static std::int32_t VORELIX_GAME_CALL InstallTrampoline(void* self, void* slot, void** out) {
        auto* runtime = static_cast<FakeRuntime*>(self);
        ++runtime->calls;
        if (runtime->status != 0) {
            return runtime->status;
        }
        *out = runtime->replaceTrampoline ? runtime->trampoline : *static_cast<void**>(slot);
        return 0;
    }

    FakeRuntime() {
        table[NativeHook::kInstallTrampolineSlot] = reinterpret_cast<void*>(&InstallTrampoline);
        vtable = table.data();
    }

    void** vtable = nullptr;
    std::array<void*, 63> table{};
    std::int32_t status = 0;
    bool replaceTrampoline = false;
    void* trampoline = nullptr;
    int calls = 0;
};

// A game object whose virtual slot 3 is vx_game_add.
struct FakeObject {
    static constexpr std::size_t kSlot = 3;
    FakeObject() {
        table[kSlot] = reinterpret_cast<void*>(&vx_game_add);
        vtable = table.data();
    }
    void** vtable = nullptr;
    std::array<void*, 8> table{};
};

class NativeHookTest : public ::testing::Test {
  protected:
    void SetUp() override { g_hook = &hook; }
    void TearDown() override {
        hook.Remove();
        g_hook = nullptr;
    }

    void ExpectEmpty() const {
        EXPECT_FALSE(hook.IsInstalled());
        EXPECT_FALSE(hook.IsEnabled());
        EXPECT_EQ(hook.CallThrough(), nullptr);
        EXPECT_EQ(hook.Target(), nullptr);
        EXPECT_EQ(hook.RuntimeTrampoline(), nullptr);
    }

    NativeHook hook;
    std::string error = "stale";
};

TEST_F(NativeHookTest, InlineHookCreatedDisabledThenEnabled) {
    const Bytes before = Snapshot(vx_game_based);
    ASSERT_TRUE(hook.Create(Address(vx_game_based), DetourAddress(), error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(hook.IsInstalled());
    EXPECT_FALSE(hook.IsEnabled());
    EXPECT_EQ(hook.Target(), Address(vx_game_based));
    EXPECT_EQ(vx_game_based(nullptr, 1), 8);

    ASSERT_TRUE(hook.Enable(error)) << error;
    EXPECT_EQ(vx_game_based(nullptr, 1), 1008);
    const Bytes enabled = Snapshot(vx_game_based);
    EXPECT_TRUE(hook.Enable(error));
    EXPECT_EQ(Snapshot(vx_game_based), enabled);
    EXPECT_EQ(vx_game_based(nullptr, 1), 1008);

    hook.Reset();
    EXPECT_FALSE(hook.IsInstalled());
    EXPECT_EQ(hook.Target(), nullptr);
    EXPECT_EQ(Snapshot(vx_game_based), before);
    EXPECT_EQ(vx_game_based(nullptr, 1), 8);
}

TEST_F(NativeHookTest, CreateWithNullDetourRemovesPreviousHookFirst) {
    const Bytes before = Snapshot(vx_game_add);
    ASSERT_TRUE(hook.Create(Address(vx_game_add), DetourAddress(), error));
    ASSERT_TRUE(hook.Enable(error));

    EXPECT_FALSE(hook.Create(Address(vx_game_add), nullptr, error));
    EXPECT_EQ(error, "Function hook received a null target or callback.");
    ExpectEmpty();
    EXPECT_EQ(Snapshot(vx_game_add), before);
    EXPECT_EQ(vx_game_add(nullptr, 1), 101);
}

TEST_F(NativeHookTest, InlineFailuresReportTheirSentence) {
    static std::array<std::uint8_t, 32> data{};
    EXPECT_FALSE(hook.Enable(error));
    EXPECT_EQ(error, "Function hook is not installed.");
    EXPECT_FALSE(hook.Create(nullptr, DetourAddress(), error));
    EXPECT_EQ(error, "Function hook received a null target or callback.");
    EXPECT_FALSE(hook.Create(data.data(), DetourAddress(), error));
    EXPECT_EQ(error, "SafetyHook could not create the function hook; error=10.");
    ExpectEmpty();

    const std::uint8_t code[] = {0x89, 0xD0, 0x83, 0xC0, 0x64, 0xC3};  // the body of vx_game_add
    const testing::ReadOnlyCode page(code);
    ASSERT_NE(page.Data(), nullptr);
    ASSERT_TRUE(hook.Create(page.Data(), DetourAddress(), error));
    EXPECT_FALSE(hook.Enable(error));
    EXPECT_EQ(error, "SafetyHook could not enable the function hook; error=7.");
    EXPECT_TRUE(hook.IsInstalled());
    EXPECT_FALSE(hook.IsEnabled());
}

TEST_F(NativeHookTest, VirtualHookSitsOnRuntimeTrampolineAndRemovesCleanly) {
    FakeRuntime runtime;
    FakeObject object;
    const Bytes before = Snapshot(vx_game_add);
    ASSERT_TRUE(
        hook.InstallOnInstance(&runtime, &object, FakeObject::kSlot, DetourAddress(), error))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(runtime.calls, 1);
    EXPECT_TRUE(hook.IsEnabled());
    EXPECT_EQ(hook.Target(), static_cast<void*>(&object.table[FakeObject::kSlot]));
    EXPECT_EQ(hook.RuntimeTrampoline(), Address(vx_game_add));
    EXPECT_EQ(sdk::CallVirtual<int>(&object, FakeObject::kSlot, 5), 1105);

    hook.Remove();
    ExpectEmpty();
    EXPECT_EQ(Snapshot(vx_game_add), before);
    EXPECT_EQ(sdk::CallVirtual<int>(&object, FakeObject::kSlot, 5), 105);
}

TEST_F(NativeHookTest, FailedVirtualInstallsLeaveHookEmpty) {
    static std::array<std::uint8_t, 32> data{};
    const std::uint8_t code[] = {0x89, 0xD0, 0x83, 0xC0, 0x64, 0xC3};
    const testing::ReadOnlyCode readOnly(code);
    ASSERT_NE(readOnly.Data(), nullptr);

    enum class Via { kInstance, kTable, kSlot };
    struct Refusal {
        const char* name;
        Via via;
        bool nullRuntime;
        bool nullTarget;  // object, table or slot
        bool nullDetour;
        std::int32_t status;
        bool replaceTrampoline;
        void* trampoline;
        const char* message;
    };
    const Refusal refusals[] = {
        {"null instance", Via::kInstance, false, true, false, 0, false, nullptr,
         "VFunction hook received a null instance."},
        {"null table", Via::kTable, false, true, false, 0, false, nullptr,
         "VFunction hook received an invalid vtable or index."},
        {"null slot", Via::kSlot, false, true, false, 0, false, nullptr,
         "VFunction hook received a null slot or callback."},
        {"null detour", Via::kInstance, false, false, true, 0, false, nullptr,
         "VFunction hook received a null slot or callback."},
        {"runtime refuses", Via::kInstance, false, false, false, 5, false, nullptr,
         "S2BINLIB004::InstallTrampoline failed for a vtable slot."},
        {"null trampoline", Via::kInstance, false, false, false, 0, true, nullptr,
         "S2BINLIB004::InstallTrampoline failed for a vtable slot."},
        {"no runtime", Via::kInstance, true, false, false, 0, false, nullptr,
         "S2BINLIB004::InstallTrampoline failed for a vtable slot."},
        {"trampoline not code", Via::kInstance, false, false, false, 0, true, data.data(),
         "SafetyHook could not create the VFunction inline hook; error=10."},
        {"enable fails", Via::kTable, false, false, false, 0, true, readOnly.Data(),
         "SafetyHook could not enable the VFunction hook; error=7."},
    };
    const Bytes before = Snapshot(vx_game_add);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        FakeRuntime runtime;
        runtime.status = r.status;
        runtime.replaceTrampoline = r.replaceTrampoline;
        runtime.trampoline = r.trampoline;
        FakeObject object;
        void* const rt = r.nullRuntime ? nullptr : &runtime;
        void* const detour = r.nullDetour ? nullptr : DetourAddress();
        error = "stale";
        bool installed = true;
        switch (r.via) {
            case Via::kInstance:
                installed = hook.InstallOnInstance(rt, r.nullTarget ? nullptr : &object,
                                                   FakeObject::kSlot, detour, error);
                break;
            case Via::kTable:
                installed = hook.InstallOnTable(rt, r.nullTarget ? nullptr : object.vtable,
                                                FakeObject::kSlot, detour, error);
                break;
            case Via::kSlot:
                installed = hook.InstallVirtual(
                    rt, r.nullTarget ? nullptr : &object.table[FakeObject::kSlot], detour, error);
                break;
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(error, r.message);
        ExpectEmpty();
        EXPECT_EQ(Snapshot(vx_game_add), before);
        EXPECT_EQ(sdk::CallVirtual<int>(&object, FakeObject::kSlot, 2), 102);
    }
}

TEST_F(NativeHookTest, FailuresKeepTheCodeAndTheAddressTheyConcernBehindTheSentence) {
    static std::array<std::uint8_t, 32> data{};
    const std::uint8_t code[] = {0x89, 0xD0, 0x83, 0xC0, 0x64, 0xC3};
    const testing::ReadOnlyCode readOnly(code);
    ASSERT_NE(readOnly.Data(), nullptr);
    const auto expect = [this](runtime::StatusKind kind, std::int64_t expected_code,
                               const void* address) {
        const runtime::Status& failure = hook.LastFailure();
        EXPECT_EQ(failure.Kind(), kind);
        EXPECT_EQ(failure.Message(), error);
        EXPECT_EQ(failure.Code(), expected_code);
        EXPECT_EQ(failure.Address(), reinterpret_cast<std::uintptr_t>(address));
    };

    EXPECT_FALSE(hook.Create(data.data(), DetourAddress(), error));
    expect(runtime::StatusKind::kRefused, 10, data.data());
    ASSERT_TRUE(hook.Create(readOnly.Data(), DetourAddress(), error));
    EXPECT_TRUE(hook.LastFailure());
    EXPECT_FALSE(hook.Enable(error));
    expect(runtime::StatusKind::kRefused, 7, readOnly.Data());

    FakeRuntime runtime;
    FakeObject object;
    runtime.status = 5;
    EXPECT_FALSE(
        hook.InstallOnInstance(&runtime, &object, FakeObject::kSlot, DetourAddress(), error));
    expect(runtime::StatusKind::kRefused, 5, &object.table[FakeObject::kSlot]);
    runtime.status = 0;
    runtime.replaceTrampoline = true;
    runtime.trampoline = data.data();
    EXPECT_FALSE(
        hook.InstallOnInstance(&runtime, &object, FakeObject::kSlot, DetourAddress(), error));
    expect(runtime::StatusKind::kRefused, 10, data.data());

    runtime.replaceTrampoline = false;
    ASSERT_TRUE(
        hook.InstallOnInstance(&runtime, &object, FakeObject::kSlot, DetourAddress(), error));
    EXPECT_TRUE(hook.LastFailure());
}

TEST_F(NativeHookTest, InstallVirtualReplacesAnEarlierHook) {
    const Bytes before = Snapshot(vx_game_based);
    ASSERT_TRUE(hook.Create(Address(vx_game_based), DetourAddress(), error));
    ASSERT_TRUE(hook.Enable(error));

    FakeRuntime runtime;
    FakeObject object;
    ASSERT_TRUE(
        hook.InstallOnTable(&runtime, object.vtable, FakeObject::kSlot, DetourAddress(), error))
        << error;
    EXPECT_EQ(Snapshot(vx_game_based), before);
    EXPECT_EQ(vx_game_based(nullptr, 0), 7);
    EXPECT_EQ(sdk::CallVirtual<int>(&object, FakeObject::kSlot, 0), 1100);
}

}  // namespace
}  // namespace vorelix::engine
