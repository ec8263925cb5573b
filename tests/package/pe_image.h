#pragma once
// A PE32+ file as the package test reads it: its COFF symbol count, its sections by name (long
// names resolved through the string table, as ".gnu_debuglink" needs), the DLLs its import
// directory names, and the data of one resource by type and id. Every read is bounds-checked; a
// damaged file is refused with a sentence, never read past.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorelix::tests::package {

class PeImage {
  public:
    // False, with a sentence in `error`, when the file cannot be read or is not a PE32+ image
    // whose section table lies in the file.
    static bool Read(const std::filesystem::path& path, PeImage& image, std::string& error);

    // Entries of the COFF symbol table: 0 once the file is stripped.
    std::uint32_t SymbolCount() const noexcept { return symbolCount_; }
    std::vector<std::string> SectionNames() const;
    // The file bytes of the named section; nullopt when there is none.
    std::optional<std::span<const std::uint8_t>> Section(const std::string& name) const;
    // The file names of the DLLs the import directory names, in its order; nullopt, with a
    // sentence in `error`, when the directory does not lie in the file.
    std::optional<std::vector<std::string>> ImportedLibraries(std::string& error) const;
    // The data of the first language of resource `type`/`id` (RT_VERSION is type 16, id 1);
    // nullopt, with a sentence in `error`, when the resource tree does not hold it.
    std::optional<std::span<const std::uint8_t>> Resource(std::uint32_t type, std::uint32_t id,
                                                          std::string& error) const;

  private:
    struct SectionEntry {
        std::string name;
        std::uint32_t virtualAddress = 0;
        std::uint32_t virtualSize = 0;
        std::uint32_t rawSize = 0;
        std::uint32_t rawOffset = 0;
    };

    // The file bytes from `rva` to the end of its section's raw data.
    std::optional<std::span<const std::uint8_t>> AtRva(std::uint32_t rva) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<SectionEntry> sections_;
    std::uint32_t symbolCount_ = 0;
    std::uint32_t importRva_ = 0;
    std::uint32_t resourceRva_ = 0;
};

}  // namespace vorelix::tests::package
