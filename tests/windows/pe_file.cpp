#include "windows/pe_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace vorelix::tests::windows {
namespace {

class FileBytes {
  public:
    explicit FileBytes(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    template <class T>
    std::optional<T> Read(std::uint64_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    // A zero-terminated name that ends inside the file.
    std::optional<std::string> Name(std::uint64_t offset) const {
        if (offset >= bytes_.size()) {
            return std::nullopt;
        }
        const char* begin = bytes_.data() + offset;
        const void* end = std::memchr(begin, 0, bytes_.size() - offset);
        if (end == nullptr) {
            return std::nullopt;
        }
        return std::string(begin, static_cast<const char*>(end));
    }

  private:
    std::vector<char> bytes_;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

struct Image {
    const FileBytes& file;
    std::vector<Section> sections;

    std::optional<std::uint64_t> Offset(std::uint32_t rva) const {
        for (const Section& s : sections) {
            const std::uint32_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
            if (rva >= s.virtualAddress && rva - s.virtualAddress < span &&
                rva - s.virtualAddress < s.rawSize) {
                return std::uint64_t{s.rawOffset} + (rva - s.virtualAddress);
            }
        }
        return std::nullopt;
    }
    template <class T>
    std::optional<T> ReadRva(std::uint32_t rva) const {
        const auto offset = Offset(rva);
        return offset ? file.Read<T>(*offset) : std::nullopt;
    }
    std::optional<std::string> NameAt(std::uint32_t rva) const {
        const auto offset = Offset(rva);
        return offset ? file.Name(*offset) : std::nullopt;
    }
};

constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;

bool Fail(std::string& error, const std::filesystem::path& path, const char* what) {
    error = path.string() + ": " + what;
    return false;
}

bool ReadExports(const Image& image, std::uint32_t rva, PeTables& tables) {
    // IMAGE_EXPORT_DIRECTORY: NumberOfFunctions at 20, NumberOfNames at 24, AddressOfNames at 32.
    const auto functions = image.ReadRva<std::uint32_t>(rva + 20);
    const auto names = image.ReadRva<std::uint32_t>(rva + 24);
    const auto nameTable = image.ReadRva<std::uint32_t>(rva + 32);
    if (!functions || !names || !nameTable || *names > *functions) {
        return false;
    }
    for (std::uint32_t i = 0; i < *names; ++i) {
        const auto nameRva = image.ReadRva<std::uint32_t>(*nameTable + i * 4);
        const auto name = nameRva ? image.NameAt(*nameRva) : std::nullopt;
        if (!name) {
            return false;
        }
        tables.exportNames.push_back(*name);
    }
    tables.unnamedExports = *functions - *names;
    return true;
}

bool ReadImports(const Image& image, std::uint32_t rva, PeTables& tables) {
    // IMAGE_IMPORT_DESCRIPTOR: 20 bytes each, the DLL's name RVA at 12; an all-zero one ends it.
    for (std::uint32_t entry = rva;; entry += 20) {
        const auto lookup = image.ReadRva<std::uint32_t>(entry);
        const auto nameRva = image.ReadRva<std::uint32_t>(entry + 12);
        if (!lookup || !nameRva) {
            return false;
        }
        if (*lookup == 0 && *nameRva == 0) {
            return true;
        }
        const auto name = image.NameAt(*nameRva);
        if (!name) {
            return false;
        }
        tables.importedLibraries.push_back(*name);
    }
}

}  // namespace

bool ReadPeTables(const std::filesystem::path& path, PeTables& tables, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fail(error, path, "cannot be opened.");
    }
    const FileBytes file(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    const auto mz = file.Read<std::uint16_t>(0);
    const auto peOffset = file.Read<std::uint32_t>(0x3C);
    if (!mz || *mz != 0x5A4D || !peOffset || file.Read<std::uint32_t>(*peOffset) != 0x4550U) {
        return Fail(error, path, "is not a PE image.");
    }
    // The COFF header follows the signature; the optional header follows the COFF header.
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = file.Read<std::uint16_t>(coff + 2);
    const auto optionalSize = file.Read<std::uint16_t>(coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = file.Read<std::uint16_t>(optional);
    const auto directoryCount = file.Read<std::uint32_t>(optional + 108);
    if (!sectionCount || !optionalSize || magic != kPe32PlusMagic || !directoryCount ||
        *directoryCount <= kImportDirectory) {
        return Fail(error, path, "is not a PE32+ image with export and import directories.");
    }
    Image image{file, {}};
    const std::uint64_t sectionTable = optional + *optionalSize;
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t header = sectionTable + i * 40ULL;
        const auto virtualSize = file.Read<std::uint32_t>(header + 8);
        const auto virtualAddress = file.Read<std::uint32_t>(header + 12);
        const auto rawSize = file.Read<std::uint32_t>(header + 16);
        const auto rawOffset = file.Read<std::uint32_t>(header + 20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            return Fail(error, path, "has a section table that ends past the file.");
        }
        image.sections.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    tables = {};
    const auto directory = [&](std::uint32_t index) {
        return file.Read<std::uint32_t>(optional + 112 + index * 8ULL);
    };
    const auto exports = directory(kExportDirectory);
    const auto imports = directory(kImportDirectory);
    if (!exports || !imports) {
        return Fail(error, path, "has a data directory that ends past the file.");
    }
    if (*exports != 0 && !ReadExports(image, *exports, tables)) {
        return Fail(error, path, "has an export table that does not lie in the file.");
    }
    if (*imports != 0 && !ReadImports(image, *imports, tables)) {
        return Fail(error, path, "has an import table that does not lie in the file.");
    }
    error.clear();
    return true;
}

}  // namespace vorelix::tests::windows
