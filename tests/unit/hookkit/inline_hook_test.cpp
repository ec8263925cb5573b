/*
 * Hooks small functions of the running test program and checks results, code bytes and page
 * protection before, during and after each hook. A call to a patched target lands in Detour, which
 * counts it, runs the target's own behaviour through g_original and adds 1000, so a result of 1005
 * in place of 5 shows that both parts ran. g_original must hold the hook's call-through before a
 * patched target is called. The targets are shared by the tests of this program, so each test has
 * to leave their bytes as it found them.
 */
#include "hookkit/inline_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hookkit/code_writer.h"
#include "hookkit/jump_encoding.h"
#include "hookkit/memory_map.h"
#include "os/executable_memory.h"
#include "unit/hookkit/read_only_code.h"

extern "C" {
// The common signature lets one Detour and one table of cases serve these functions.
int vx_rip_load(int x, int y);
int vx_sign(int x, int y);
int vx_skip(int x, int y);
int vx_count(int x, int y);
int vx_calls(int x, int y);
int vx_tiny(int x, int y);
int vx_victim(int x, int y);
int vx_jrcxz(int x, int y);
}

namespace vorelix::hookkit {
namespace {

using Fn = int (*)(int, int);
using Bytes = std::vector<std::uint8_t>;

// Detour is handed no context, so it finds the call-through here. There is one slot: with two
// hooks installed, only the target whose call-through is stored may be called.
Fn g_original = nullptr;
int g_detour_calls = 0;

// Calling the patched target by its own name would enter Detour again without end, hence the
// detour through g_original, which must not be null here. For vx_victim(9, 4) it gives 5 and the
// caller sees 1005.
int Detour(int x, int y) {
    ++g_detour_calls;
    return g_original(x, y) + 1000;
}

void* Address(Fn function) {
    return reinterpret_cast<void*>(function);
}

// Copies the bytes, so a later patch does not change an earlier snapshot. The 32 bytes reach well
// past a 5-byte jump and so also show stray writes behind it; they must be readable even where the
// function is shorter.
Bytes Snapshot(Fn function) {
    const auto* code = reinterpret_cast<const std::uint8_t*>(function);
    return Bytes(code, code + 32);
}

// Looks up the one-byte range at the function's address. -1 stands for an address that no region
// covers.
int ProtectionOf(Fn function) {
    const auto address = reinterpret_cast<std::uintptr_t>(function);
    const auto regions = MemoryMap::Query(address, address + 1);
    return regions.empty() ? -1 : regions.front().protection;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and an
// empty hook returned. Callers that depend on the hook must check it themselves.
InlineHook MustCreate(Fn target, InlineHook::Start start = InlineHook::Start::kEnabled) {
    auto created = InlineHook::Create(Address(target), reinterpret_cast<void*>(&Detour), start);
    EXPECT_TRUE(created) << "error=" << ErrorNumber(created.Error());
    return created ? std::move(created).TakeValue() : InlineHook();
}

// Clearing the globals before each test keeps a call-through left by an earlier test, whose hook
// is already gone, from being used. The leading :: picks GoogleTest, since vorelix::testing would
// otherwise be found first.
class HookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_original = nullptr;
        g_detour_calls = 0;
    }
};

// `expected` is the result without a hook; the test adds Detour's 1000 itself.
struct LiveCase {
    const char* name;
    Fn function;
    int x;
    int y;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const LiveCase& c, std::ostream* os) {
    *os << c.name;
}

// TestWithParam would bring in a second ::testing::Test base beside HookTest's; WithParamInterface
// adds only the parameter.
class LiveHookTest : public ::testing::WithParamInterface<LiveCase>, public HookTest {};

TEST_P(LiveHookTest, DetourCallThroughDisableAndRemoval) {
    const LiveCase& c = GetParam();
    // Run unhooked first, so that a wrong `expected` is not blamed on the hook.
    ASSERT_EQ(c.function(c.x, c.y), c.expected);
    const Bytes before = Snapshot(c.function);
    const int protection = ProtectionOf(c.function);
    {
        InlineHook hook = MustCreate(c.function);
        ASSERT_TRUE(hook.Enabled());
        g_original = hook.Original<Fn>();
        EXPECT_EQ(c.function(c.x, c.y), c.expected + 1000);
        EXPECT_EQ(g_detour_calls, 1);
        // Calling the trampoline directly must bypass Detour; the count checked further down would
        // otherwise exceed 1.
        EXPECT_EQ(g_original(c.x, c.y), c.expected);
        EXPECT_EQ(Snapshot(c.function)[0], 0xE9) << "near memory is free: a rel32 jump";
        EXPECT_EQ(ProtectionOf(c.function), protection);

        ASSERT_EQ(hook.Disable(), HookError::kOk);
        EXPECT_EQ(Snapshot(c.function), before);
        EXPECT_EQ(c.function(c.x, c.y), c.expected);
        // The trampoline has to outlive Disable(), because a thread may still hold its address.
        EXPECT_EQ(g_original(c.x, c.y), c.expected);
        EXPECT_EQ(g_detour_calls, 1);

        ASSERT_EQ(hook.Enable(), HookError::kOk);
        // g_original was not fetched again, so this also shows that the call-through from before
        // Disable() still works after Enable().
        EXPECT_EQ(c.function(c.x, c.y), c.expected + 1000);
    }
    // The hook was still enabled when its scope ended, so its destructor has put the bytes back.
    EXPECT_EQ(Snapshot(c.function), before);
    EXPECT_EQ(ProtectionOf(c.function), protection);
    EXPECT_EQ(c.function(c.x, c.y), c.expected);
}

// vx_sign appears twice, with -3 and 5, so that the same moved branch runs both taken and not
// taken. The names become part of the test names and must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Functions, LiveHookTest,
                         ::testing::Values(LiveCase{"RipRelativeLoad", vx_rip_load, 2, 0, 42},
                                           LiveCase{"WidenedJccTaken", vx_sign, -3, 0, -1},
                                           LiveCase{"WidenedJccNotTaken", vx_sign, 5, 0, 10},
                                           LiveCase{"WidenedJmp", vx_skip, 1, 0, 8},
                                           LiveCase{"LoopInsideMovedBytes", vx_count, 0b1011, 0, 4},
                                           LiveCase{"CallRel32", vx_calls, 4, 0, 13},
                                           LiveCase{"ShortFunctionAndPadding", vx_tiny, 9, 0, 10}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(HookTest, CreatedDisabledLeavesTargetUntilEnabled) {
    const Bytes before = Snapshot(vx_victim);
    InlineHook hook = MustCreate(vx_victim, InlineHook::Start::kDisabled);
    ASSERT_TRUE(hook.Installed());
    EXPECT_FALSE(hook.Enabled());
    EXPECT_EQ(Snapshot(vx_victim), before);
    g_original = hook.Original<Fn>();
    // The trampoline already works while the target is unpatched: 9 - 4 gives 5 with no detour
    // call.
    EXPECT_EQ(g_original(9, 4), 5);
    EXPECT_EQ(vx_victim(9, 4), 5);
    EXPECT_EQ(g_detour_calls, 0);

    ASSERT_EQ(hook.Enable(), HookError::kOk);
    const Bytes enabled = Snapshot(vx_victim);
    // A second Enable() succeeds without changing the code. Were the jump itself taken for the
    // target's own bytes, the call-through would lead back into the detour.
    EXPECT_EQ(hook.Enable(), HookError::kOk);
    EXPECT_EQ(Snapshot(vx_victim), enabled);
    EXPECT_EQ(vx_victim(9, 4), 1005);
}

TEST_F(HookTest, RefusalsLeaveTargetUntouched) {
    static std::array<std::uint8_t, 64> data{};
    struct Refusal {
        const char* name;
        void* target;
        void* detour;
        HookError error;
    };
    void* const detour = reinterpret_cast<void*>(&Detour);
    const Refusal refusals[] = {
        {"null target", nullptr, detour, HookError::kNullArgument},
        {"null detour", Address(vx_victim), nullptr, HookError::kNullArgument},
        {"data, not code", data.data(), detour, HookError::kBadTarget},
        {"unmapped", reinterpret_cast<void*>(0x10), detour, HookError::kBadTarget},
        {"jrcxz first", Address(vx_jrcxz), detour, HookError::kUnsupportedInstruction},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Bytes before;
        // Only targets expected to be readable code are copied; reading 32 bytes at null or at
        // 0x10 would crash the test.
        if (r.target != nullptr && r.error != HookError::kBadTarget) {
            before.assign(static_cast<std::uint8_t*>(r.target),
                          static_cast<std::uint8_t*>(r.target) + 32);
        }
        // The refusal address is the target even when the detour is the null argument, and zero
        // for a null target.
        const auto created = InlineHook::Create(r.target, r.detour);
        EXPECT_EQ(created.Error(), r.error);
        // Each refusal here concerns the target itself (jrcxz is its first instruction).
        EXPECT_EQ(created.ErrorAddress(), reinterpret_cast<std::uintptr_t>(r.target));
        if (!before.empty()) {
            EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(r.target),
                            static_cast<std::uint8_t*>(r.target) + 32),
                      before);
        }
    }
}

TEST_F(HookTest, EmptyHookRefusesEnableAndHasNoCallThrough) {
    InlineHook hook;
    EXPECT_FALSE(hook.Installed());
    EXPECT_EQ(hook.Enable(), HookError::kNotInstalled);
    // An empty hook is already in the state Disable() asks for, so this is success, unlike
    // Enable(), which has nothing to patch in.
    EXPECT_EQ(hook.Disable(), HookError::kOk);
    EXPECT_EQ(hook.CallThrough(), nullptr);
}

// Covers a target changed by someone else, first before Enable() and then after it. In both cases
// the hook reports kTargetModified, keeps its state and writes nothing.
TEST_F(HookTest, ForeignBytesAreNeitherHookedNorRestored) {
    const Bytes before = Snapshot(vx_victim);
    const std::array<std::uint8_t, 5> foreign{0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    {
        // Changed between creation and enabling: the trampoline no longer matches.
        InlineHook hook = MustCreate(vx_victim, InlineHook::Start::kDisabled);
        ASSERT_EQ(CodeWriter::Write(Address(vx_victim), foreign), HookError::kOk);
        EXPECT_EQ(hook.Enable(), HookError::kTargetModified);
        EXPECT_FALSE(hook.Enabled());
        EXPECT_EQ(Snapshot(vx_victim)[0], 0xCC);
        // The target must be whole again before the next block hooks it, or that hook would be
        // built from the 0xCC bytes.
        ASSERT_EQ(CodeWriter::Write(Address(vx_victim), before), HookError::kOk);
    }
    {
        // Patched over while enabled: removal must not cut the other patch off.
        InlineHook hook = MustCreate(vx_victim);
        ASSERT_EQ(CodeWriter::Write(Address(vx_victim), foreign), HookError::kOk);
        EXPECT_EQ(hook.Disable(), HookError::kTargetModified);
        EXPECT_TRUE(hook.Enabled());
    }
    // The hook's destructor has run by now and must have left the foreign bytes too. Until
    // `before` is written back, calling vx_victim would hit int3.
    const Bytes after = Snapshot(vx_victim);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 5), Bytes(foreign.begin(), foreign.end()));
    ASSERT_EQ(CodeWriter::Write(Address(vx_victim), before), HookError::kOk);
    EXPECT_EQ(vx_victim(3, 1), 2);
}

// Two hooks exist at once, but g_original belongs to vx_tiny, so vx_victim is compared by bytes
// and not called.
TEST_F(HookTest, MoveTransfersOwnership) {
    const Bytes victimBefore = Snapshot(vx_victim);
    InlineHook victim = MustCreate(vx_victim);
    InlineHook tiny = MustCreate(vx_tiny);
    g_original = tiny.Original<Fn>();

    InlineHook moved(std::move(tiny));
    EXPECT_FALSE(tiny.Installed());  // NOLINT(bugprone-use-after-move)
    // Resetting the moved-from hook must not remove the patch that `moved` now owns: 1 + 1 + 1000
    // still gives 1002.
    tiny.Reset();
    EXPECT_EQ(vx_tiny(1, 0), 1002);

    // Assigning over an installed hook removes that one first.
    victim = std::move(moved);
    EXPECT_EQ(Snapshot(vx_victim), victimBefore);
    EXPECT_EQ(vx_tiny(1, 0), 1002);
    victim.Reset();
    EXPECT_EQ(vx_tiny(1, 0), 2);
}

// A page near a fixed address far above wherever the test program is loaded, given back at
// the end.
class FarPage {
  public:
    static constexpr std::uintptr_t kAround = 0x600000000000;

    FarPage() : data_(os::MapPagesNear(kAround, os::PageSize(), std::uint64_t{1} << 30)) {}
    // A copy would unmap the same page a second time.
    FarPage(const FarPage&) = delete;
    FarPage& operator=(const FarPage&) = delete;
    ~FarPage() { os::UnmapPages(data_, os::PageSize()); }

    void* Data() const { return data_; }

  private:
    void* data_;
};

TEST_F(HookTest, FarDetourIsReachedThroughStub) {
    // A detour more than 2 GiB away: a jump to Detour placed in a far page.
    const FarPage farPage;
    // The displacement counts from the end of the 5-byte jump, hence + 5. If the page is missing
    // or a rel32 jump can reach it, the stub would not be exercised, so the test is skipped.
    if (farPage.Data() == nullptr || Rel32(reinterpret_cast<std::uintptr_t>(Address(vx_victim)) + 5,
                                           reinterpret_cast<std::uintptr_t>(farPage.Data()))) {
        GTEST_SKIP() << "no far address space here";
    }
    const auto jump = AbsoluteJump(reinterpret_cast<std::uintptr_t>(&Detour));
    // The copy must precede ProtectPages, which takes write access away. farPage is declared
    // outside the inner block so that the hook is gone before its detour is unmapped.
    std::memcpy(farPage.Data(), jump.data(), jump.size());
    ASSERT_TRUE(
        os::ProtectPages(farPage.Data(), os::PageSize(), os::kReadAccess | os::kExecuteAccess));
    os::FlushInstructionCache(farPage.Data(), jump.size());
    {
        auto created = InlineHook::Create(Address(vx_victim), farPage.Data());
        ASSERT_TRUE(created) << ErrorNumber(created.Error());
        g_original = created.Value().Original<Fn>();
        // The detour is out of rel32 reach, so this 5-byte jump goes to the stub.
        EXPECT_EQ(Snapshot(vx_victim)[0], 0xE9);
        EXPECT_EQ(vx_victim(7, 2), 1005);
    }
    EXPECT_EQ(vx_victim(7, 2), 5);
}

TEST_F(HookTest, UnwritableTargetFailsToEnable) {
    const std::uint8_t code[] = {0x8D, 0x47, 0x01, 0xC3};  // lea eax,[rdi+1]; ret
    const testing::ReadOnlyCode page(code);
    ASSERT_NE(page.Data(), nullptr);
    const Bytes before(page.Data(), page.Data() + 16);
    void* const detour = reinterpret_cast<void*>(&Detour);

    // Starting enabled needs a write to the target and fails at once. Starting disabled only
    // builds the trampoline, so there the same error appears at Enable().
    EXPECT_EQ(InlineHook::Create(page.Data(), detour).Error(), HookError::kProtectionFailed);
    auto created = InlineHook::Create(page.Data(), detour, InlineHook::Start::kDisabled);
    ASSERT_TRUE(created);
    EXPECT_EQ(created.Value().Enable(), HookError::kProtectionFailed);
    EXPECT_FALSE(created.Value().Enabled());
    EXPECT_EQ(Bytes(page.Data(), page.Data() + 16), before);
}

}  // namespace
}  // namespace vorelix::hookkit
