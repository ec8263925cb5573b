// Modules the Windows loader mapped (the test program and a system DLL) are PE images, found by
// address and by name as the system reports them, with their export tables readable as
// GetProcAddress reads them.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/pe/module_export.h"
#include "engine/pe/module_image.h"

namespace vorelix::engine {
namespace {

int CodeOfTheTestProgram() {
    return 1;
}

std::filesystem::path FileOf(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

TEST(SystemModuleTest, TheProgramAndASystemDllAreDescribedByTheLoader) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    // Exported as code on Windows and under wine alike (not forwarded to another module).
    const auto* query =
        reinterpret_cast<const void*>(::GetProcAddress(ntdll, "NtQueryVirtualMemory"));
    ASSERT_NE(query, nullptr);
    const struct {
        const char* what;
        const void* address;
        HMODULE module;
    } cases[] = {
        {"the test program", reinterpret_cast<const void*>(&CodeOfTheTestProgram),
         ::GetModuleHandleW(nullptr)},
        {"ntdll.dll", query, ntdll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto byAddress = ModuleImage::FromAddress(c.address, error);
        ASSERT_TRUE(byAddress.has_value()) << error;
        const auto byName = ModuleImage::FromName(FileOf(c.module).filename(), error);
        ASSERT_TRUE(byName.has_value()) << error;
        for (const ModuleImage& image : {*byAddress, *byName}) {
            EXPECT_EQ(image.base, reinterpret_cast<std::uintptr_t>(c.module));
            EXPECT_EQ(image.path, FileOf(c.module));
            EXPECT_TRUE(ModuleImage::ContainsExecutable(
                image, reinterpret_cast<std::uintptr_t>(c.address)));
            EXPECT_FALSE(ModuleImage::ContainsExecutable(image, image.base));
        }
        EXPECT_EQ(byAddress->size, byName->size);
    }

    std::string error;
    EXPECT_EQ(FindModuleExport("ntdll.dll", "NtQueryVirtualMemory", error), query) << error;
    EXPECT_EQ(FindModuleExport("ntdll.dll", "NoSuchExportAnywhere", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vorelix::engine
