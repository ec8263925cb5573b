// Hooks on the generated game code: inline hooks on pattern functions and virtual hooks through
// the sibling runtime reach their detours, call through to the game's own code, and leave the
// images exactly as generated once removed and released.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/hooks/native_hook.h"
#include "engine/hooks/native_runtime.h"
#include "engine/pe/module_image.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"
#include "sim/game/game_call_recorder.h"
#include "unit/engine/audit/generated_game.h"
#include "unit/sim/game/image_scan.h"

namespace vorelix::engine {
namespace {

namespace fs = std::filesystem;
using sim::game::GameCall;
using sim::game::GameCallRecorder;
using testing::GeneratedGame;

const fs::path kHookedRuntimeFolder = fs::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();
constexpr std::uint64_t kDetourMark = 0x100;

using GameFn = std::uint64_t(VORELIX_GAME_CALL*)(std::uint64_t, std::uint64_t, std::uint64_t,
                                                 std::uint64_t);

// The hook the detour calls through; one hooked call at a time.
NativeHook* g_activeHook = nullptr;
std::vector<std::uint64_t> g_detourFirstArguments;

std::uint64_t VORELIX_GAME_CALL Detour(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                       std::uint64_t d) {
    g_detourFirstArguments.push_back(a);
    return g_activeHook->Original<GameFn>()(a, b, c, d) + kDetourMark;
}

std::vector<GameCall> CallsOf(std::string_view name) {
    std::vector<GameCall> calls;
    for (const GameCall& call : GameCallRecorder::Calls()) {
        if (call.name == name) {
            calls.push_back(call);
        }
    }
    return calls;
}

struct InlineCase {
    std::string_view id;
    std::string_view import;  // what the function calls with its first argument
};
// Prologues of several shapes, among them a short conditional jump inside the replaced bytes
// (Remove) and engine2 code.
constexpr InlineCase kInlineCases[] = {
    {"server.CCSPlayerPawn.GetCustomCamera", "CCSPlayerPawn_GetCustomCamera"},
    {"server.CCSPlayerController.SwitchTeam", "CCSPlayerController_SwitchTeam"},
    {"server.UTIL.CreateEntityByName", "UTIL_CreateEntityByName"},
    {"server.UTIL.Remove", "UTIL_Remove"},
    {"engine2.INetworkMessageProcessingPreFilter.FilterMessage",
     "CNetworkMessagePreFilter_FilterMessage"},
};

struct VirtualCase {
    const char* module;
    const char* className;
    std::size_t slot;
    std::string_view import;
};
constexpr VirtualCase kVirtualCases[] = {
    {"server", "CSource2Server", 19, "CSource2Server_GameFrame"},
    {"server", "CCSPlayerController", 274, "CCSPlayerController_Respawn"},
    {"engine2", "CServerSideClientBase", 61, "CServerSideClientBase_SetName"},
};

class GameHookTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        game_ = std::make_unique<GeneratedGame>();
        for (const char* module : {"server.dll", "engine2.dll"}) {
            const auto& image = game_->Image(module);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.Base());
            snapshots_[module].assign(bytes, bytes + image.Size());
        }
    }
    static void TearDownTestSuite() {
        snapshots_.clear();
        game_.reset();
    }

    void SetUp() override {
        EngineInterfaces interfaces;
        interfaces.Set(EngineInterfaceId::kServerGameDll,
                       game_->Global("server.dll", "g_Source2Server"));
        interfaces.Set(EngineInterfaceId::kEngineServer,
                       game_->Global("engine2.dll", "g_EngineServer"));
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kHookedRuntimeFolder, interfaces, error)) << error;
        GameCallRecorder::Clear();
        g_detourFirstArguments.clear();
    }
    void TearDown() override { g_activeHook = nullptr; }

    static void* PatternFunction(std::string_view id) {
        for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
            if (row.id == id) {
                std::string error;
                const auto image = ModuleImage::FromName(std::string(row.module), error);
                std::uintptr_t address = 0;
                std::uint64_t count = 0;
                if (image &&
                    CompatibilityDescriptor::ResolvePattern(*image, row, address, count, error) ==
                        PatternResolveResult::Resolved) {
                    return reinterpret_cast<void*>(address);
                }
            }
        }
        return nullptr;
    }

    void** Table(const VirtualCase& c) {
        void** table = nullptr;
        const std::int32_t status = sdk::CallVirtual<std::int32_t>(
            runtime_.Runtime(), sdk::native_runtime_slot::kFindVtable, c.module, c.className,
            reinterpret_cast<void**>(&table));
        return status == 0 ? table : nullptr;
    }

    static inline std::unique_ptr<GeneratedGame> game_;
    static inline std::map<std::string, std::vector<std::uint8_t>> snapshots_;
    NativeRuntime runtime_;
};

TEST_F(GameHookTest, InlineHookOnPatternFunctionReachesDetourAndCallsThrough) {
    std::uint64_t message = 0x77;  // FilterMessage reads its second argument's first word
    const auto second = reinterpret_cast<std::uint64_t>(&message);
    for (const InlineCase& c : kInlineCases) {
        SCOPED_TRACE(std::string(c.id));
        GameCallRecorder::Clear();
        g_detourFirstArguments.clear();
        void* target = PatternFunction(c.id);
        ASSERT_NE(target, nullptr);
        NativeHook hook;
        g_activeHook = &hook;
        std::string error;
        ASSERT_TRUE(hook.Create(target, reinterpret_cast<void*>(&Detour), error)) << error;
        ASSERT_TRUE(hook.Enable(error)) << error;

        const auto function = reinterpret_cast<GameFn>(target);
        EXPECT_EQ(function(0x1111, second, 0x3333, 0x4444), kDetourMark);
        EXPECT_EQ(g_detourFirstArguments, std::vector<std::uint64_t>{0x1111});
        auto calls = CallsOf(c.import);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments[0], 0x1111u);

        hook.Remove();
        EXPECT_EQ(function(0x2222, second, 0, 0), 0u);
        EXPECT_EQ(g_detourFirstArguments.size(), 1u);
        calls = CallsOf(c.import);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].arguments[0], 0x2222u);
    }
}

// Called on an object whose first word is the table, as the game calls it; the server object
// is the image's own IServerGameDLL.
TEST_F(GameHookTest, VirtualHookOnGeneratedSlotReachesDetourAndCallsThrough) {
    for (const VirtualCase& c : kVirtualCases) {
        SCOPED_TRACE(std::string(c.className));
        GameCallRecorder::Clear();
        g_detourFirstArguments.clear();
        void** table = Table(c);
        ASSERT_NE(table, nullptr);
        void* stand = table;
        void* object = std::string_view(c.className) == "CSource2Server"
                           ? game_->Global("server.dll", "g_Source2Server")
                           : static_cast<void*>(&stand);
        ASSERT_EQ(*static_cast<void***>(object), table);
        const auto self = reinterpret_cast<std::uint64_t>(object);

        NativeHook hook;
        g_activeHook = &hook;
        std::string error;
        ASSERT_TRUE(hook.InstallOnTable(runtime_.Runtime(), table, c.slot,
                                        reinterpret_cast<void*>(&Detour), error))
            << error;
        EXPECT_EQ(hook.Target(), &table[c.slot]);
        EXPECT_EQ(sdk::CallVirtual<std::uint64_t>(object, c.slot, 0x5555ull, 0x6666ull, 0ull),
                  kDetourMark);
        EXPECT_EQ(g_detourFirstArguments, std::vector<std::uint64_t>{self});
        auto calls = CallsOf(c.import);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments[0], self);
        EXPECT_EQ(calls[0].arguments[1], 0x5555u);

        // Removed, the slot still runs the game's function (through the runtime's trampoline
        // until release) and no longer the detour.
        hook.Remove();
        EXPECT_EQ(sdk::CallVirtual<std::uint64_t>(object, c.slot, 0x7777ull, 0ull, 0ull), 0u);
        EXPECT_EQ(g_detourFirstArguments.size(), 1u);
        calls = CallsOf(c.import);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].arguments[1], 0x7777u);
    }
}

// All hooks at once, then removed and the runtime released: every code byte matches the file
// and every read-only byte (virtual tables, RTTI, bound imports) the mapping before any hook.
TEST_F(GameHookTest, RemovalAndReleaseLeaveTheImagesAsGenerated) {
    std::vector<std::unique_ptr<NativeHook>> hooks;
    std::string error;
    for (const InlineCase& c : kInlineCases) {
        auto& hook = *hooks.emplace_back(std::make_unique<NativeHook>());
        ASSERT_TRUE(hook.Create(PatternFunction(c.id), reinterpret_cast<void*>(&Detour), error))
            << error;
        ASSERT_TRUE(hook.Enable(error)) << error;
    }
    for (const VirtualCase& c : kVirtualCases) {
        auto& hook = *hooks.emplace_back(std::make_unique<NativeHook>());
        ASSERT_TRUE(hook.InstallOnTable(runtime_.Runtime(), Table(c), c.slot,
                                        reinterpret_cast<void*>(&Detour), error))
            << error;
    }
    hooks.clear();
    runtime_.Unload();

    for (const char* module : {"server.dll", "engine2.dll"}) {
        SCOPED_TRACE(module);
        std::ifstream in(game_->File(module), std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const auto* mapped = reinterpret_cast<const std::uint8_t*>(game_->Image(module).Base());
        const std::vector<std::uint8_t>& before = snapshots_.at(module);
        for (const auto& section : sim::game::testing::Sections(mapped)) {
            SCOPED_TRACE(section.name);
            const bool writable = (section.flags & 0x80000000u) != 0;
            if (section.Executable()) {
                ASSERT_LE(section.rawOffset + section.rawSize, file.size());
                const std::size_t length = std::min(section.rawSize, section.virtualSize);
                EXPECT_EQ(
                    std::memcmp(mapped + section.rva, file.data() + section.rawOffset, length), 0);
            }
            if (!writable) {
                EXPECT_EQ(std::memcmp(mapped + section.rva, before.data() + section.rva,
                                      section.virtualSize),
                          0);
            }
        }
    }
}

}  // namespace
}  // namespace vorelix::engine
