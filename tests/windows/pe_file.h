#pragma once
// The export and import tables of a PE32+ file on disk, read from its bytes the way a
// loader's reader sees them: each table's RVA is mapped through the section table to its
// place in the file. Every read is bounds-checked; a damaged file is refused with a sentence,
// never read past.

#include <filesystem>
#include <string>
#include <vector>

namespace vorelix::tests::windows {

struct PeTables {
    // Exported names, in the order of the name table.
    std::vector<std::string> exportNames;
    // Exports reachable by ordinal alone: the address table is longer than the name table.
    std::size_t unnamedExports = 0;
    // The file names of the DLLs the file imports from, as the import directory spells them.
    std::vector<std::string> importedLibraries;
};

// False, with a sentence in `error`, when the file cannot be read or is not a PE32+ image with
// readable tables.
bool ReadPeTables(const std::filesystem::path& path, PeTables& tables, std::string& error);

}  // namespace vorelix::tests::windows
