// NativeRuntime: loading the sibling library beside the plug-in and binding it to the game.

#include "engine/hooks/native_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/pe/module_export.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"
#include "unit/engine/hooks/test_game_world.h"

namespace vorelix::engine {
namespace {

namespace fs = std::filesystem;
using testing::GameWorld;
using testing::GameWorldOptions;

const fs::path kLoaderRuntimeFolder = fs::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

// A scratch folder removed with the object.
class ScratchFolder {
  public:
    ScratchFolder() {
        static int counter = 0;
        path_ =
            fs::temp_directory_path() / ("vorelix-native-runtime-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

EngineInterfaces InterfacesOf(const GameWorld& world) {
    EngineInterfaces interfaces;
    interfaces.Set(EngineInterfaceId::kServerGameDll, world.server->DataAddress());
    if (world.engine2) {
        interfaces.Set(EngineInterfaceId::kEngineServer, world.engine2->DataAddress());
    }
    return interfaces;
}

void ExpectUnloaded(const NativeRuntime& runtime) {
    EXPECT_EQ(runtime.Runtime(), nullptr);
    EXPECT_TRUE(runtime.Path().empty());
    EXPECT_FALSE(runtime.IsLibraryLoaded());
    EXPECT_FALSE(runtime.IsInterfaceCreated());
    EXPECT_FALSE(runtime.IsInitialized());
    EXPECT_FALSE(runtime.AreEngineCrossReferencesCached());
    EXPECT_FALSE(runtime.AreModulesBound());
}

TEST(PluginModulePathTest, IsTheFileOfTheModuleHoldingTheCode) {
    std::string error;
    const fs::path path = GetPluginModulePath(error);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(fs::canonical(path), fs::canonical("/proc/self/exe"));
}

TEST(NativeRuntimeTest, MissingLibraryNamesItsFullPathAndUnloadStaysHarmless) {
    GameWorld world;
    NativeRuntime runtime;
    std::string error;
    // Beside this test program, as beside the plug-in, there is no runtime library.
    ASSERT_FALSE(runtime.Load(InterfacesOf(world), error));
    std::string ignored;
    const fs::path expected =
        GetPluginModulePath(ignored).parent_path() / "vorelix_native_runtime.so";
    EXPECT_EQ(error, "Pinned native binary runtime is missing beside vorelix_mm.dll: " +
                         expected.string());

    ScratchFolder scratch;
    fs::create_directory(scratch.Path() / "vorelix_native_runtime.so");
    ASSERT_FALSE(runtime.LoadFrom(scratch.Path(), InterfacesOf(world), error));
    EXPECT_EQ(error, "Pinned native binary runtime is missing beside vorelix_mm.dll: " +
                         (scratch.Path() / "vorelix_native_runtime.so").string());

    EXPECT_EQ(NativeRuntime::Current(), nullptr);
    ExpectUnloaded(runtime);
    runtime.Unload();
    runtime.Unload();
    ExpectUnloaded(runtime);
}

TEST(NativeRuntimeTest, LibrariesThatCannotServeAreRefused) {
    GameWorld world;
    NativeRuntime runtime;
    std::string error;

    ScratchFolder notALibrary;
    std::ofstream(notALibrary.Path() / "vorelix_native_runtime.so") << "not an ELF file";
    ASSERT_FALSE(runtime.LoadFrom(notALibrary.Path(), InterfacesOf(world), error));
    EXPECT_TRUE(error.starts_with("Unable to load the pinned native binary runtime; win32Error="))
        << error;
    EXPECT_TRUE(error.ends_with(".")) << error;
    // The loader's own reason stays behind the fixed sentence.
    EXPECT_EQ(runtime.LastFailure().Kind(), runtime::StatusKind::kUnavailable);
    EXPECT_FALSE(runtime.LastFailure().Message().empty());
    EXPECT_EQ(runtime.LastFailure().File(),
              (notALibrary.Path() / "vorelix_native_runtime.so").string());
    ExpectUnloaded(runtime);

    ScratchFolder withoutFactory;
    fs::copy_file(VORELIX_OS_LIBRARY_PATH, withoutFactory.Path() / "vorelix_native_runtime.so");
    ASSERT_FALSE(runtime.LoadFrom(withoutFactory.Path(), InterfacesOf(world), error));
    EXPECT_EQ(error, "The native binary runtime is missing its required interface.");
    EXPECT_NE(runtime.LastFailure().Message().find("S2BinLib_CreateInterface"), std::string::npos)
        << runtime.LastFailure().Describe();
    ExpectUnloaded(runtime);
}

TEST(NativeRuntimeTest, BindsAndPublishesTheInterface) {
    GameWorld world;
    NativeRuntime first;
    std::string error = "stale";
    ASSERT_TRUE(first.LoadFrom(kLoaderRuntimeFolder, InterfacesOf(world), error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(first.LastFailure().IsOk());
    EXPECT_EQ(first.Path(), kLoaderRuntimeFolder / "vorelix_native_runtime.so");
    EXPECT_TRUE(first.IsLibraryLoaded() && first.IsInterfaceCreated() && first.IsInitialized() &&
                first.AreEngineCrossReferencesCached() && first.AreModulesBound());
    ASSERT_NE(first.Runtime(), nullptr);
    EXPECT_EQ(NativeRuntime::Current(), first.Runtime());

    void* table = nullptr;
    ASSERT_EQ(sdk::CallVirtual<std::int32_t>(NativeRuntime::Current(),
                                             sdk::native_runtime_slot::kFindVtable, "tier0",
                                             "CCvar", &table),
              0);
    EXPECT_EQ(table, world.tier0->Table(".?AVCCvar@@"));

    // Another runtime publishes its own interface; the first one's Unload leaves it alone.
    NativeRuntime second;
    ASSERT_TRUE(second.LoadFrom(kLoaderRuntimeFolder, InterfacesOf(world), error)) << error;
    ASSERT_NE(second.Runtime(), first.Runtime());
    EXPECT_EQ(NativeRuntime::Current(), second.Runtime());
    first.Unload();
    ExpectUnloaded(first);
    EXPECT_EQ(NativeRuntime::Current(), second.Runtime());
    second.Unload();
    EXPECT_EQ(NativeRuntime::Current(), nullptr);
}

struct BindFailure {
    const char* what;
    GameWorldOptions options;
    std::function<void(const GameWorld&, EngineInterfaces&)> adjust;
    const char* message;
};

TEST(NativeRuntimeTest, EachBindingStepFailsWithItsOwnMessage) {
    const BindFailure cases[] = {
        {"tier0 without Plat_GetGameDirectory",
         {.gameDirectoryExport = false},
         {},
         "S2BINLIB004 initialization failed for the csgo game root."},
        {"no engine2 image",
         {.engine2 = false},
         [](const GameWorld& world, EngineInterfaces& interfaces) {
             interfaces.Set(EngineInterfaceId::kEngineServer, world.tier0->DataAddress());
         },
         "S2BINLIB004 could not cache engine2 cross-references."},
        {"no IServerGameDLL",
         {},
         [](const GameWorld&, EngineInterfaces& interfaces) {
             interfaces.Set(EngineInterfaceId::kServerGameDll, nullptr);
         },
         "S2BINLIB004 could not bind the live server/engine2 modules."},
        {"IVEngineServer2 outside engine2",
         {},
         [](const GameWorld& world, EngineInterfaces& interfaces) {
             interfaces.Set(EngineInterfaceId::kEngineServer, world.server->DataAddress());
         },
         "S2BINLIB004 could not bind the live server/engine2 modules."},
    };
    for (const BindFailure& c : cases) {
        SCOPED_TRACE(c.what);
        GameWorld world(c.options);
        EngineInterfaces interfaces = InterfacesOf(world);
        if (c.adjust) {
            c.adjust(world, interfaces);
        }
        NativeRuntime runtime;
        std::string error;
        EXPECT_FALSE(runtime.LoadFrom(kLoaderRuntimeFolder, interfaces, error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(runtime.LastFailure().IsOk());
        EXPECT_EQ(NativeRuntime::Current(), nullptr);
        ExpectUnloaded(runtime);
    }
}

TEST(ModuleExportTest, FindsNamedExportsOnly) {
    GameWorld world;
    std::string error;
    auto* directory = reinterpret_cast<const char*(VORELIX_GAME_CALL*)()>(
        FindModuleExport("tier0.dll", "Plat_GetGameDirectory", error));
    ASSERT_NE(directory, nullptr) << error;
    EXPECT_STREQ(directory(), testing::kGameRoot);

    const struct {
        const char* module;
        const char* name;
        const char* message;
    } missing[] = {
        {"tier0.dll", "Plat_GetGame", "The module tier0.dll does not export Plat_GetGame."},
        {"tier0.dll", "Plat_Forwarded", "The module tier0.dll does not export Plat_Forwarded."},
        {"server.dll", "CreateInterface",
         "The module server.dll has no readable export directory."},
        {"client.dll", "CreateInterface", "The module client.dll is not loaded."},
    };
    for (const auto& c : missing) {
        EXPECT_EQ(FindModuleExport(c.module, c.name, error), nullptr) << c.name;
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
}  // namespace vorelix::engine
