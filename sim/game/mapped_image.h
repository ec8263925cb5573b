#pragma once
// A game library image mapped the way the game's platform loader maps it: the file's sections
// at their RVAs in memory that the operating system placed (so base relocations are always
// applied), each section with its own protection, and every import bound through a
// GameImportTable. While it lives the image is registered with os/ (module look-ups by address
// and by name find it); the destructor unregisters and unmaps it.
//
// Move-only. Map refuses, with one sentence, a file that is not a well-formed PE32+ x86-64
// image, a relocation or import it cannot apply, an import without a binding, or an image
// whose name or address range is already registered.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/game/game_import_table.h"

namespace vorelix::sim::game {

class MappedImage {
  public:
    static std::optional<MappedImage> Map(const std::filesystem::path& path,
                                          const GameImportTable& imports, std::string& error);

    MappedImage(MappedImage&& other) noexcept;
    MappedImage& operator=(MappedImage&& other) noexcept;
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;
    ~MappedImage();

    std::uintptr_t Base() const { return base_; }
    std::size_t Size() const { return size_; }
    const std::filesystem::path& Path() const { return path_; }
    const std::string& Name() const { return name_; }

    // base + rva, or null when rva is outside the image.
    void* At(std::uint64_t rva) const;
    // The address of an export by name, from the mapped export directory; null when absent.
    void* Export(std::string_view name) const;

  private:
    MappedImage() = default;
    void Release() noexcept;

    std::uintptr_t base_ = 0;
    std::size_t size_ = 0;        // SizeOfImage
    std::size_t mappedSize_ = 0;  // page-rounded
    std::filesystem::path path_;
    std::string name_;
    bool registered_ = false;
};

}  // namespace vorelix::sim::game
