#include "engine/pe/module_export.h"

#include <cstdint>
#include <optional>
#include <type_traits>

#include "engine/pe/module_image.h"
#include "os/memory_query.h"
#include "os/module_registry.h"
#include "runtime/assign_error.h"

namespace vorelix::engine {
namespace {

constexpr std::uint32_t kExportDirectorySize = 40;

class ImageReader {
  public:
    ImageReader(std::uintptr_t base, std::uint64_t size) : base_(base), size_(size) {}

    // The value at `rva`, when the whole of it lies inside the image and can be read.
    template <class T>
    std::optional<T> At(std::uint64_t rva) const noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (rva > size_ || size_ - rva < sizeof value ||
            !os::TryReadMemory(reinterpret_cast<const void*>(base_ + rva), &value, sizeof value)) {
            return std::nullopt;
        }
        return value;
    }

    // The text at `rva` equals `wanted` (with its terminator); reads stop at the first
    // difference, so the scan of a large table stays short.
    bool TextEquals(std::uint64_t rva, std::string_view wanted) const noexcept {
        for (std::size_t i = 0; i <= wanted.size(); ++i) {
            const auto c = At<char>(rva + i);
            const char expected = i < wanted.size() ? wanted[i] : '\0';
            if (!c || *c != expected) {
                return false;
            }
        }
        return true;
    }

  private:
    std::uintptr_t base_;
    std::uint64_t size_;
};

}  // namespace

void* FindModuleExport(std::string_view module, std::string_view name, std::string& error) {
    error.clear();
    try {
        const auto info = os::FindModuleByName(module);
        if (!info) {
            runtime::AssignErrorJoined(error, "The module ", module, " is not loaded.");
            return nullptr;
        }
        // The headers as ModuleImage validated them; its own reason names the Server module,
        // which this look-up serves only sometimes.
        std::string imageError;
        const auto loaded =
            ModuleImage::FromAddress(reinterpret_cast<const void*>(info->base), imageError);
        if (!loaded) {
            runtime::AssignErrorJoined(error, "The module ", module,
                                       " is not a readable PE32+ image.");
            return nullptr;
        }
        const ImageReader image(loaded->base, loaded->size);
        const ModuleDirectory directory = loaded->exports;
        const auto count = image.At<std::uint32_t>(directory.rva + 24ULL);
        const auto functions = image.At<std::uint32_t>(directory.rva + 20ULL);
        const auto functionTable = image.At<std::uint32_t>(directory.rva + 28ULL);
        const auto nameTable = image.At<std::uint32_t>(directory.rva + 32ULL);
        const auto ordinalTable = image.At<std::uint32_t>(directory.rva + 36ULL);
        if (directory.rva == 0 || directory.size < kExportDirectorySize || !count || !functions ||
            !functionTable || !nameTable || !ordinalTable) {
            runtime::AssignErrorJoined(error, "The module ", module,
                                       " has no readable export directory.");
            return nullptr;
        }
        for (std::uint32_t i = 0; i < *count; ++i) {
            const auto nameRva = image.At<std::uint32_t>(*nameTable + 4ULL * i);
            if (!nameRva) {
                break;
            }
            if (!image.TextEquals(*nameRva, name)) {
                continue;
            }
            const auto ordinal = image.At<std::uint16_t>(*ordinalTable + 2ULL * i);
            if (!ordinal || *ordinal >= *functions) {
                break;
            }
            const auto functionRva = image.At<std::uint32_t>(*functionTable + 4ULL * *ordinal);
            const bool forwarded = functionRva && *functionRva >= directory.rva &&
                                   *functionRva - directory.rva < directory.size;
            if (!functionRva || *functionRva == 0 || forwarded || *functionRva >= loaded->size) {
                break;
            }
            return reinterpret_cast<void*>(loaded->base + *functionRva);
        }
        runtime::AssignErrorJoined(error, "The module ", module, " does not export ", name, ".");
        return nullptr;
    } catch (...) {
        error.clear();
        return nullptr;
    }
}

}  // namespace vorelix::engine
