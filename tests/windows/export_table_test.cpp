// The export and import tables of the Windows deliverables as the files carry them: each
// exports its entry point and nothing else, and imports only from the system, so it needs no
// DLL of the C or C++ runtime beside it.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows/deliverable_path.h"
#include "windows/pe_file.h"

namespace vorelix::tests::windows {
namespace {

struct Deliverable {
    const wchar_t* file;
    std::vector<std::string> exports;
};

const Deliverable kDeliverables[] = {
    {L"vorelix_mm.dll", {"CreateInterface"}},
    {L"vorelix_native_runtime.dll", {"S2BinLib_CreateInterface"}},
};

// The game's own libraries that the plug-in may import from besides the system's; they lie in
// the game's folder, not beside the plug-in.
const char* const kGameLibraries[] = {"tier0.dll", "steam_api64.dll"};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsSystemLibrary(const std::string& name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length != 0 && length < MAX_PATH &&
           std::filesystem::is_regular_file(std::filesystem::path(folder) / name);
}

TEST(ExportTables, EachDeliverableExportsItsEntryPointOnly) {
    for (const Deliverable& d : kDeliverables) {
        const std::filesystem::path path = DeliverablePath(d.file);
        SCOPED_TRACE(path.string());
        PeTables tables;
        std::string error;
        ASSERT_TRUE(ReadPeTables(path, tables, error)) << error;
        EXPECT_EQ(tables.exportNames, d.exports);
        EXPECT_EQ(tables.unnamedExports, 0u);
    }
}

TEST(ExportTables, EachDeliverableImportsFromTheSystemOnly) {
    for (const Deliverable& d : kDeliverables) {
        const std::filesystem::path path = DeliverablePath(d.file);
        SCOPED_TRACE(path.string());
        PeTables tables;
        std::string error;
        ASSERT_TRUE(ReadPeTables(path, tables, error)) << error;
        EXPECT_FALSE(tables.importedLibraries.empty());
        for (const std::string& library : tables.importedLibraries) {
            const bool game = std::find(std::begin(kGameLibraries), std::end(kGameLibraries),
                                        Lower(library)) != std::end(kGameLibraries);
            EXPECT_TRUE(game || IsSystemLibrary(library))
                << library << " is neither a system library nor one of the game's";
        }
    }
}

// The reader sees a whole table, not only the names expected above: a system DLL exports
// hundreds of names and imports from others.
TEST(ExportTables, ReaderListsASystemLibrarysWholeTables) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    ASSERT_TRUE(length != 0 && length < MAX_PATH);
    PeTables tables;
    std::string error;
    ASSERT_TRUE(ReadPeTables(std::filesystem::path(folder) / L"kernel32.dll", tables, error))
        << error;
    EXPECT_GT(tables.exportNames.size(), 500u);
    EXPECT_NE(std::find(tables.exportNames.begin(), tables.exportNames.end(), "LoadLibraryW"),
              tables.exportNames.end());
    EXPECT_FALSE(tables.importedLibraries.empty());
}

TEST(ExportTables, DamagedFilesAreRefusedWithASentence) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vorelix-pe-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    std::string original;
    {
        std::ifstream in(DeliverablePath(L"vorelix_mm.dll"), std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(original.size(), 0x400u);
    const auto word = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, original.data() + offset, sizeof value);
        return value;
    };
    // The optional header follows the 4-byte signature and the 20-byte file header; the section
    // table follows the 240-byte PE32+ optional header; SizeOfHeaders is at 60 in the latter.
    const std::size_t optionalHeader = word(0x3C) + 24;
    const std::size_t sectionTable = optionalHeader + 240;
    const std::size_t headers = word(optionalHeader + 60);
    ASSERT_LT(headers, original.size());
    const struct {
        const char* name;
        std::size_t keep;
        const char* error;
    } cases[] = {
        {"empty", 0, "is not a PE image."},
        {"DOS header only", 0x40, "is not a PE image."},
        {"cut in the optional header", optionalHeader + 100, "is not a PE32+ image"},
        {"cut in the section table", sectionTable + 20, "section table that ends past the file."},
        {"headers without sections", headers, "table that does not lie in the file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder / "cut.dll";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << original.substr(0, c.keep);
        PeTables tables;
        std::string error;
        EXPECT_FALSE(ReadPeTables(path, tables, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    PeTables tables;
    std::string error;
    EXPECT_FALSE(ReadPeTables(folder / "missing.dll", tables, error));
    EXPECT_NE(error.find("cannot be opened."), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorelix::tests::windows
