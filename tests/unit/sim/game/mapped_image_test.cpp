#include "sim/game/mapped_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "hookkit/inline_hook.h"
#include "image_scan.h"
#include "os/memory_query.h"
#include "os/module_registry.h"
#include "sdk/game_abi.h"
#include "sim/game/game_call_recorder.h"
#include "sim/game/game_image_generator.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::game {
namespace {

using testing::FindAll;
using testing::ReadAt;
using testing::SectionNamed;

using Call6 = std::uint64_t(VORELIX_GAME_CALL*)(std::uint64_t, std::uint64_t, std::uint64_t,
                                                std::uint64_t, std::uint64_t, std::uint64_t);

constexpr std::uint64_t kCaptured = 0x5EED;
std::array<std::uint64_t, 6> g_arguments;
int g_calls = 0;

std::uint64_t VORELIX_GAME_CALL Capture(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                        std::uint64_t d, std::uint64_t e, std::uint64_t f) {
    g_arguments = {a, b, c, d, e, f};
    ++g_calls;
    return kCaptured;
}

struct TrapReport {
    std::string className;
    int slot = -1;
};
TrapReport g_trap;

void VORELIX_GAME_CALL RecordTrap(const char* class_name, int slot) {
    g_trap = {class_name, slot};
}

// All four images written to a temporary game folder and mapped once for the suite.
class MappedGameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("vorelix_mapped_game_" + std::to_string(getpid())));
        std::string error;
        ASSERT_TRUE(GameImageGenerator::WriteGameFolder(*folder_, {}, error)) << error;
        ASSERT_TRUE(GameImageGenerator::GenerateAll({}, *layouts_, error)) << error;
        GameImportTable imports;
        for (const AuditedPattern& row : AuditedPatterns()) {
            imports.Bind(row.module, row.symbol, &Capture);
        }
        imports.Bind("server.dll", "CNavPhysicsInterface_TraceShape", &Capture);
        imports.Bind("tier0.dll", "LoadKV3FromFile", &Capture);
        imports.Bind("server.dll", std::string(kUnusedSlotImport), &RecordTrap);
        for (const GameModule& module : GameModules()) {
            auto image = MappedImage::Map(*folder_ / module.relativePath, imports, error);
            ASSERT_TRUE(image.has_value()) << error;
            images_->emplace(std::string(module.name), std::move(*image));
        }
    }

    static void TearDownTestSuite() {
        images_->clear();
        std::filesystem::remove_all(*folder_);
        delete folder_;
    }

    static const MappedImage& Image(const std::string& name) { return images_->at(name); }
    static const GameImage& Layout(const std::string& name) {
        for (const GameImage& layout : *layouts_) {
            if (layout.name == name) {
                return layout;
            }
        }
        throw std::out_of_range(name);
    }
    static const std::uint8_t* Bytes(const std::string& name) {
        return reinterpret_cast<const std::uint8_t*>(Image(name).Base());
    }
    static std::uint64_t Address(const std::string& module, std::uint64_t rva) {
        return Image(module).Base() + rva;
    }
    static Call6 Function(const std::string& module, const std::string& symbol) {
        return reinterpret_cast<Call6>(Address(module, Layout(module).symbols.at(symbol)));
    }

    static inline std::filesystem::path* folder_ = nullptr;
    static inline auto* images_ = new std::map<std::string, MappedImage>();
    static inline auto* layouts_ = new std::vector<GameImage>();
};

TEST_F(MappedGameTest, ImagesAreRegisteredRelocatedAndProtected) {
    for (const GameModule& module : GameModules()) {
        const std::string name(module.name);
        const MappedImage& image = Image(name);
        const auto byName = os::FindModuleByName(name);
        ASSERT_TRUE(byName.has_value()) << name;
        EXPECT_EQ(byName->base, image.Base());
        EXPECT_EQ(byName->path, std::filesystem::absolute(*folder_ / module.relativePath));
        const auto byAddress = os::FindModuleByAddress(reinterpret_cast<void*>(image.Base() + 5));
        ASSERT_TRUE(byAddress.has_value()) << name;
        EXPECT_EQ(byAddress->name, name);

        const std::pair<const char*, std::array<bool, 3>> protections[] = {
            {".text", {true, false, true}},
            {".rdata", {true, false, false}},
            {".data", {true, true, false}}};
        for (const auto& [section, rwx] : protections) {
            const auto found = SectionNamed(Bytes(name), section);
            ASSERT_TRUE(found.has_value());
            const os::MemoryRegion region = os::QueryMemory(Bytes(name) + found->rva);
            EXPECT_EQ(region.readable, rwx[0]) << name << section;
            EXPECT_EQ(region.writable, rwx[1]) << name << section;
            EXPECT_EQ(region.executable, rwx[2]) << name << section;
        }
        // Every virtual-table entry was relocated to the mapped base.
        for (const auto& [prefix, rvas] : Layout(name).vtableEntries) {
            const std::uint64_t table = Layout(name).vtables.at(prefix);
            for (std::size_t slot = 0; slot < rvas.size(); ++slot) {
                ASSERT_EQ(ReadAt<std::uint64_t>(Bytes(name), table + slot * 8),
                          Address(name, rvas[slot]))
                    << prefix << " slot " << slot;
            }
        }
    }
    const GameImage& server = Layout("server.dll");
    EXPECT_EQ(ReadAt<std::uint64_t>(Bytes("server.dll"), server.globals.at("g_pGameEventManager")),
              Address("server.dll", server.globals.at("g_GameEventManager")));
}

// Scans the mapped image: each audited pattern once, in .text, where the audit header says.
TEST_F(MappedGameTest, AuditedPatternsOccurOnceInCodeAtTheAuditedPlace) {
    for (const auto& site : game_audit::kPatternSites) {
        const std::string module(site.module);
        const std::uint8_t* base = Bytes(module);
        std::vector<std::uint64_t> matches;
        for (const auto& section : testing::Sections(base)) {
            const std::size_t extent = std::max(section.virtualSize, section.rawSize);
            for (const std::size_t offset : FindAll(base + section.rva, extent, site.pattern)) {
                EXPECT_TRUE(section.Executable()) << site.id << " found in " << section.name;
                matches.push_back(section.rva + offset);
            }
        }
        ASSERT_EQ(matches.size(), site.expectedMatches) << site.id;
        EXPECT_EQ(matches[0], site.rva) << site.id;
    }
    for (const auto& site : game_audit::kSlotSites) {
        EXPECT_EQ(Layout(std::string(site.module)).SlotRva(std::string(site.className), site.slot),
                  site.rva)
            << site.id;
    }
}

struct CallCase {
    std::string module;
    std::string symbol;
    std::array<std::uint64_t, 6> arguments;
    std::size_t forwarded;  // leading arguments the simulator must see; 0: no call
};

// One call per pattern function with simulator imports, including the guarded early returns.
std::vector<CallCase> CallCases() {
    alignas(16) static std::uint8_t object[0x220] = {};
    static std::uint64_t message = 0;
    const auto self = reinterpret_cast<std::uint64_t>(object);
    const auto text = reinterpret_cast<std::uint64_t>("models/box.vmdl");
    return {
        {"server.dll", "CCSPlayerPawn_GetCustomCamera", {self}, 1},
        {"server.dll", "CCSPlayerPawn_GetCustomCamera", {0}, 0},
        {"server.dll", "CCSPlayerController_SwitchTeam", {self, 3}, 2},
        {"server.dll", "CBasePlayerController_SetPawn", {self, 0x1234, 1, 1}, 4},
        {"server.dll", "CCSCustomPlayerCamera_SetMode", {self, 2}, 2},
        {"server.dll", "CCSCustomPlayerCamera_SetFollowConfig", {self, 11, 12, 13}, 4},
        {"server.dll", "CEntityInstance_AcceptInput", {self, text, 21, 22, 23, 24}, 6},
        {"server.dll", "UTIL_CreateEntityByName", {text, 0xFFFFFFFF}, 2},
        {"server.dll", "CBaseEntity_DispatchSpawn", {self, 31}, 2},
        {"server.dll", "CBaseEntity_DispatchSpawn", {0, 31}, 0},
        {"server.dll", "UTIL_Remove", {self}, 1},
        {"server.dll", "UTIL_Remove", {0}, 0},
        {"server.dll", "CBaseModelEntity_SetModel", {self, text}, 2},
        {"server.dll", "CEntityIOOutput_FireOutputInternal", {self, 41, 42, 43, 44, 45}, 6},
        {"server.dll", "CCSCustomHudLayout_SetInputCaptureEnabled", {self, 5, 1}, 3},
        {"server.dll", "CCSCustomHudLayout_SetInputCaptureEnabled", {self, 0xFFFFFFFF, 1}, 0},
        {"server.dll",
         "CCSCustomHudLayout_SetDialogVariableStringForPlayer",
         {self, 7, text, 51, 52},
         5},
        {"server.dll", "CCSCustomHudLayout_SetHasClassForPlayer", {self, 63, text, 51, 1}, 5},
        {"server.dll", "CCSCustomHudLayout_SetHasClassForPlayer", {self, 0x80000000, text, 1}, 0},
        {"server.dll", "CNavPhysicsInterface_TraceShape", {self, 61, 62, 63, 64, 65}, 6},
        {"engine2.dll",
         "CNetworkMessagePreFilter_FilterMessage",
         {self, reinterpret_cast<std::uint64_t>(&message), 71, 72},
         4},
    };
}

void ExpectForwarded(const CallCase& c, Call6 function) {
    g_calls = 0;
    g_arguments = {};
    const auto& a = c.arguments;
    const std::uint64_t result = function(a[0], a[1], a[2], a[3], a[4], a[5]);
    if (c.forwarded == 0) {
        EXPECT_EQ(g_calls, 0) << c.symbol;
        return;
    }
    ASSERT_EQ(g_calls, 1) << c.symbol;
    EXPECT_EQ(result, kCaptured) << c.symbol;
    for (std::size_t i = 0; i < c.forwarded; ++i) {
        EXPECT_EQ(g_arguments[i], a[i]) << c.symbol << " argument " << i;
    }
}

// Each pattern function, called in the game convention, runs its prologue and hands its own
// arguments to the simulator's function, whose result it returns; guarded calls do not.
TEST_F(MappedGameTest, PatternFunctionsReachTheSimulatorWithTheirArguments) {
    for (const CallCase& c : CallCases()) {
        ExpectForwarded(c, Function(c.module, c.symbol));
    }
    // A null pawn has no camera, without asking the simulator.
    EXPECT_EQ(Function("server.dll", "CCSPlayerPawn_GetCustomCamera")(0, 0, 0, 0, 0, 0), 0u);
}

Call6 g_original = nullptr;
int g_detours = 0;

std::uint64_t VORELIX_GAME_CALL PassThrough(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                            std::uint64_t d, std::uint64_t e, std::uint64_t f) {
    ++g_detours;
    return g_original(a, b, c, d, e, f);
}

// The plug-in hooks these functions inline: the relocated prologue bytes must still work.
TEST_F(MappedGameTest, PatternFunctionsWorkThroughAnInlineHook) {
    for (const CallCase& c : CallCases()) {
        const Call6 target = Function(c.module, c.symbol);
        auto hook = hookkit::InlineHook::Create(reinterpret_cast<void*>(target),
                                                reinterpret_cast<void*>(&PassThrough));
        ASSERT_TRUE(hook.HasValue()) << c.symbol << " error " << static_cast<int>(hook.Error());
        g_original = hook.Value().Original<Call6>();
        g_detours = 0;
        ExpectForwarded(c, target);
        EXPECT_EQ(g_detours, 1) << c.symbol;
    }
}

// The legacy listener accessor is game code of its own: slot entries of a table in .data.
TEST_F(MappedGameTest, LegacyListenerAccessorIndexesItsTable) {
    const GameImage& server = Layout("server.dll");
    const std::uint64_t table =
        Address("server.dll", server.globals.at("g_LegacyGameEventListeners"));
    const Call6 forSlot = Function("server.dll", "LegacyGameEventListener_ForSlot");
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {0, table + 4 * 16}, {1, table + 5 * 16}, {63, table + 67 * 16}, {64, 0},
        {0xFFFFFFFF, 0},     {0x80000000, 0}};
    for (const auto& [slot, expected] : cases) {
        EXPECT_EQ(forSlot(slot, 0, 0, 0, 0, 0), expected) << slot;
    }
}

// Used slots and exports forward to their imports; unbound ones fall to the recording default.
TEST_F(MappedGameTest, StubsForwardToTheirImports) {
    GameCallRecorder::Clear();
    const GameImage& server = Layout("server.dll");
    const auto gameFrame =
        reinterpret_cast<Call6>(Address("server.dll", server.SlotRva("CSource2Server", 19)));
    gameFrame(0xAB, 1, 0, 1, 0, 0);
    const auto calls = GameCallRecorder::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].module, "server.dll");
    EXPECT_EQ(calls[0].name, "CSource2Server_GameFrame");
    EXPECT_EQ(calls[0].arguments, (std::array<std::uint64_t, 4>{0xAB, 1, 0, 1}));

    const auto load =
        reinterpret_cast<Call6>(Image("tier0.dll").Export(game_audit::kLoadKV3FromFileExport));
    ASSERT_NE(load, nullptr);
    g_calls = 0;
    EXPECT_EQ(load(1, 2, 3, 4, 5, 6), kCaptured);
    EXPECT_EQ(g_arguments, (std::array<std::uint64_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Image("tier0.dll").Export("NoSuchExport"), nullptr);
}

// Finds each class's virtual table as a scanner of MSVC RTTI does: the decorated name in
// .rdata, its type descriptor, the complete object locator naming it, and the table after the
// pointer to that locator.
TEST_F(MappedGameTest, VirtualTablesAreFoundByClassNameThroughRtti) {
    for (const GameClass& gameClass : GameClasses()) {
        const std::string module(gameClass.module);
        const std::uint8_t* base = Bytes(module);
        const auto rdata = SectionNamed(base, ".rdata");
        ASSERT_TRUE(rdata.has_value());
        const std::uint8_t* begin = base + rdata->rva;
        std::string wanted = gameClass.DecoratedName();
        std::string hexName;
        for (const char c : wanted) {
            char byte[4];
            std::snprintf(byte, sizeof(byte), "%02X ", static_cast<unsigned char>(c));
            hexName += byte;
        }
        hexName += "00";
        const auto names = FindAll(begin, rdata->virtualSize, hexName);
        ASSERT_EQ(names.size(), 1u) << wanted;
        const std::uint32_t descriptor = rdata->rva + static_cast<std::uint32_t>(names[0]) - 16;

        std::optional<std::uint32_t> locator;
        for (std::uint32_t at = rdata->rva; at + 24 <= rdata->rva + rdata->virtualSize; at += 4) {
            if (ReadAt<std::uint32_t>(base, at) == 1 &&
                ReadAt<std::uint32_t>(base, at + 12) == descriptor &&
                ReadAt<std::uint32_t>(base, at + 20) == at) {
                locator = at;
            }
        }
        ASSERT_TRUE(locator.has_value()) << wanted;
        std::optional<std::uint32_t> table;
        for (std::uint32_t at = rdata->rva; at + 8 <= rdata->rva + rdata->virtualSize; at += 8) {
            if (ReadAt<std::uint64_t>(base, at) == Address(module, *locator)) {
                table = at + 8;
            }
        }
        ASSERT_TRUE(table.has_value()) << wanted;
        EXPECT_EQ(*table, Layout(module).vtables.at(gameClass.CodePrefix())) << wanted;
        // The entries lead into executable code of the same image.
        const auto text = SectionNamed(base, ".text");
        for (std::uint32_t slot = 0; slot < gameClass.slotCount; ++slot) {
            const std::uint64_t entry = ReadAt<std::uint64_t>(base, *table + slot * 8);
            ASSERT_GE(entry, Address(module, text->rva)) << wanted << slot;
            ASSERT_LT(entry, Address(module, text->rva + text->virtualSize)) << wanted << slot;
        }
    }
}

TEST_F(MappedGameTest, UnusedSlotsReportClassAndSlot) {
    const GameImage& server = Layout("server.dll");
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"CCSPlayerController", 0}, {"CCSPlayerController", 279}, {"CBaseEntity", 27}};
    for (const auto& [className, slot] : cases) {
        g_trap = {};
        reinterpret_cast<Call6>(Address("server.dll", server.SlotRva(className, slot)))(0, 0, 0, 0,
                                                                                        0, 0);
        EXPECT_EQ(g_trap.className, className);
        EXPECT_EQ(g_trap.slot, static_cast<int>(slot));
    }
}

// With the default binding an unused slot stops the process and says where it was.
TEST(MappedImageDeathTest, DefaultTrapAbortsNamingClassAndSlot) {
    // Forked without re-running the test, so the folder is made and removed here only.
    GTEST_FLAG_SET(death_test_style, "fast");
    const auto folder =
        std::filesystem::temp_directory_path() / ("vorelix_trap_game_" + std::to_string(getpid()));
    std::string error;
    ASSERT_TRUE(GameImageGenerator::WriteGameFolder(folder, {}, error)) << error;
    GameImage layout;
    ASSERT_TRUE(GameImageGenerator::Generate(*FindGameModule("tier0.dll"), {}, layout, error));
    const std::uint32_t rva = layout.SlotRva("CCvar", 3);
    EXPECT_DEATH(
        {
            auto image = MappedImage::Map(folder / FindGameModule("tier0.dll")->relativePath,
                                          GameImportTable{}, error);
            reinterpret_cast<Call6>(image->Base() + rva)(0, 0, 0, 0, 0, 0);
        },
        "unused virtual slot 3 of CCvar");
    std::filesystem::remove_all(folder);
}

// The loader refuses what it cannot map faithfully, and a refused image leaves no trace.
TEST(MappedImageTest, RefusesMalformedImagesAndDoubleRegistration) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vorelix_bad_game_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    GameImage good;
    std::string error;
    ASSERT_TRUE(GameImageGenerator::Generate(*FindGameModule("engine2.dll"), {}, good, error));
    const std::uint32_t nt = ReadAt<std::uint32_t>(good.file.data(), 60);
    const auto reloc = *SectionNamed(good.file.data(), ".reloc");
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"no DOS header", [](auto& f) { f[0] = 'X'; }},
        {"another machine",
         [&](auto& f) {
             f[nt + 4] = 0x4C;
             f[nt + 5] = 0x01;
         }},
        {"section past the file", [&](auto& f) { f.resize(reloc.rawOffset + 4); }},
        {"unknown relocation type",
         [&](auto& f) {
             f[reloc.rawOffset + 9] =
                 static_cast<std::uint8_t>(0x30 | (f[reloc.rawOffset + 9] & 0x0F));
         }},
        {"truncated file", [](auto& f) { f.resize(100); }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = good.file;
        c.damage(file);
        const auto path = folder / "engine2.dll";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        EXPECT_FALSE(MappedImage::Map(path, GameImportTable{}, error).has_value()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(os::FindModuleByName("engine2.dll").has_value()) << c.what;
    }

    const auto path = folder / "engine2.dll";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(good.file.data()),
               static_cast<std::streamsize>(good.file.size()));
    {
        auto first = MappedImage::Map(path, GameImportTable{}, error);
        ASSERT_TRUE(first.has_value()) << error;
        EXPECT_FALSE(MappedImage::Map(path, GameImportTable{}, error).has_value());
        EXPECT_NE(error.find("already registered"), std::string::npos) << error;
        MappedImage moved = std::move(*first);
        EXPECT_EQ(os::FindModuleByName("engine2.dll")->base, moved.Base());
    }
    EXPECT_FALSE(os::FindModuleByName("engine2.dll").has_value());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorelix::sim::game
