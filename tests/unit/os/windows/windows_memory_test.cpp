// What only the Windows backend has: guard pages, and the system loader's own modules and
// library search.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "os/executable_memory.h"
#include "os/library.h"
#include "os/memory_query.h"
#include "os/module_registry.h"

namespace vorelix::os {
namespace {

TEST(WindowsMemoryTest, GuardAndNoAccessPagesAreRefusedWithoutDisarmingTheGuard) {
    const std::size_t page = PageSize();
    auto* base = static_cast<std::uint8_t*>(
        ::VirtualAlloc(nullptr, 3 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    std::memset(base, 0x5A, 3 * page);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(base + page, page, PAGE_READWRITE | PAGE_GUARD, &old));
    ASSERT_TRUE(::VirtualProtect(base + 2 * page, page, PAGE_NOACCESS, &old));

    const struct {
        const char* what;
        const std::uint8_t* address;
        bool readable;
    } cases[] = {
        {"plain page", base, true},
        {"guard page", base + page, false},
        {"into the guard page", base + page - 4, false},
        {"no-access page", base + 2 * page, false},
    };
    for (const auto& c : cases) {
        std::uint64_t word = 0;
        EXPECT_EQ(TryReadMemory(c.address, &word, sizeof word), c.readable) << c.what;
    }
    const MemoryRegion guard = QueryMemory(base + page);
    EXPECT_TRUE(guard.guard) << "the refused reads left the guard armed";
    EXPECT_EQ(guard.state, MemoryState::kCommitted);
    const MemoryRegion closed = QueryMemory(base + 2 * page);
    EXPECT_EQ(closed.state, MemoryState::kCommitted);
    EXPECT_FALSE(closed.readable);
    ::VirtualFree(base, 0, MEM_RELEASE);

    auto* reserved = ::VirtualAlloc(nullptr, page, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(QueryMemory(reserved).state, MemoryState::kReserved);
    std::uint64_t word = 0;
    EXPECT_FALSE(TryReadMemory(reserved, &word, sizeof word));
    ::VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(WindowsModulesTest, FindsTheLoadersModulesWithTheirImageSize) {
    const auto program = FindModuleByAddress(reinterpret_cast<const void*>(&RegisterModule));
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(program->base, reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)));
    EXPECT_GT(program->size, reinterpret_cast<std::uintptr_t>(&RegisterModule) - program->base);
    EXPECT_EQ(program->name, "vorelix_os_test.exe");
    EXPECT_EQ(program->path.filename(), "vorelix_os_test.exe");

    const auto byName = FindModuleByName("KERNEL32");
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->base, reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(L"kernel32.dll")));
    const auto inside = FindModuleByAddress(reinterpret_cast<const void*>(byName->base + 16));
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->base, byName->base);
    EXPECT_EQ(inside->size, byName->size);

    for (const char* missing : {"no_such_module", "kernel32.", "C:\\windows\\kernel32.dll"}) {
        EXPECT_FALSE(FindModuleByName(missing).has_value()) << missing;
    }
    EXPECT_FALSE(FindModuleByAddress(reinterpret_cast<const void*>(0x10)).has_value());
}

TEST(WindowsLibraryTest, LoadsResolvesAndReportsTheSystemsErrorNumbers) {
    std::string error;
    std::uint32_t number = 1;
    std::optional<Library> kernel = Library::Open("kernel32.dll", error, number);
    ASSERT_TRUE(kernel.has_value()) << error;
    EXPECT_EQ(number, 0u);
    EXPECT_NE(kernel->Resolve("GetTickCount", error), nullptr) << error;
    EXPECT_EQ(kernel->Resolve("NoSuchExportHere", error), nullptr);
    EXPECT_NE(error.find("NoSuchExportHere"), std::string::npos) << error;
    EXPECT_NE(error.find("(error 127)"), std::string::npos) << error;

    // A missing file in a folder: the folder rule applies, and the number says why.
    EXPECT_FALSE(Library::Open("C:\\nonexistent\\nothing.dll", error, number).has_value());
    EXPECT_EQ(number, static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(error.find("nothing.dll"), std::string::npos) << error;
    EXPECT_NE(error.find("(error 126)"), std::string::npos) << error;
}

}  // namespace
}  // namespace vorelix::os
