// vorelix_native_runtime.dll loaded as the plug-in's Load loads it: by file name, its one
// export asked for the runtime's interface.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "engine/hooks/native_runtime.h"
#include "sdk/native_runtime.h"
#include "windows/deliverable_path.h"

namespace vorelix::tests::windows {
namespace {

// The sibling runtime answers its one interface name, as the plug-in's Load asks for it.
TEST(NativeRuntimeLibrary, FactoryAnswersItsInterfaceNameOnly) {
    HMODULE library = LoadLibraryW(DeliverablePath(L"vorelix_native_runtime.dll").c_str());
    ASSERT_NE(library, nullptr) << "LoadLibraryW failed: " << GetLastError();
    const auto create = reinterpret_cast<sdk::NativeRuntimeFactoryFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "S2BinLib_CreateInterface")));
    ASSERT_NE(create, nullptr);
    EXPECT_NE(create(sdk::kNativeRuntimeInterfaceName), nullptr);
    EXPECT_EQ(create("S2BINLIB003"), nullptr);
    EXPECT_EQ(create(nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

// The plug-in's Load looks beside itself for the file that the build puts there.
TEST(NativeRuntimeLibrary, ThePlugInLooksForTheFileBuiltBesideIt) {
    EXPECT_EQ(engine::NativeRuntime::kLibraryFileName, "vorelix_native_runtime.dll");
    EXPECT_TRUE(std::filesystem::is_regular_file(DeliverablePath(L"vorelix_mm.dll").parent_path() /
                                                 engine::NativeRuntime::kLibraryFileName));
}

}  // namespace
}  // namespace vorelix::tests::windows
