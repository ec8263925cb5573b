#include "engine/pe/module_export.h"

#include <cstdint>
#include <optional>
#include <type_traits>

#include "runtime/assign_error.h"
#include "os/memory_query.h"
#include "os/module_registry.h"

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
        const ImageReader image(info->base, info->size);
        const auto ntOffset = image.At<std::uint32_t>(0x3C);
        const auto mz = image.At<std::uint16_t>(0);
        const auto signature = ntOffset ? image.At<std::uint32_t>(*ntOffset) : std::nullopt;
        const auto magic = ntOffset ? image.At<std::uint16_t>(*ntOffset + 24ULL) : std::nullopt;
        if (!mz || *mz != 0x5A4D || !signature || *signature != 0x00004550 || !magic ||
            *magic != 0x20B) {
            runtime::AssignErrorJoined(error, "The module ", module, " is not a readable PE32+ image.");
            return nullptr;
        }
        // Data directory 0 of the PE32+ optional header.
        const std::uint64_t directoryEntry = *ntOffset + 24ULL + 112;
        const auto directoryRva = image.At<std::uint32_t>(directoryEntry);
        const auto directorySize = image.At<std::uint32_t>(directoryEntry + 4);
        const auto count =
            directoryRva ? image.At<std::uint32_t>(*directoryRva + 24ULL) : std::nullopt;
        const auto functions =
            directoryRva ? image.At<std::uint32_t>(*directoryRva + 20ULL) : std::nullopt;
        const auto functionTable =
            directoryRva ? image.At<std::uint32_t>(*directoryRva + 28ULL) : std::nullopt;
        const auto nameTable =
            directoryRva ? image.At<std::uint32_t>(*directoryRva + 32ULL) : std::nullopt;
        const auto ordinalTable =
            directoryRva ? image.At<std::uint32_t>(*directoryRva + 36ULL) : std::nullopt;
        if (!directoryRva || *directoryRva == 0 || !directorySize ||
            *directorySize < kExportDirectorySize || !count || !functions || !functionTable ||
            !nameTable || !ordinalTable) {
            runtime::AssignErrorJoined(error, "The module ", module, " has no readable export directory.");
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
            const bool forwarded = functionRva && *functionRva >= *directoryRva &&
                                   *functionRva - *directoryRva < *directorySize;
            if (!functionRva || *functionRva == 0 || forwarded || *functionRva >= info->size) {
                break;
            }
            return reinterpret_cast<void*>(info->base + *functionRva);
        }
        runtime::AssignErrorJoined(error, "The module ", module, " does not export ", name, ".");
        return nullptr;
    } catch (...) {
        error.clear();
        return nullptr;
    }
}

}  // namespace vorelix::engine
