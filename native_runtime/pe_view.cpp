#include "native_runtime/pe_view.h"

#include <algorithm>

namespace vorelix::native_runtime {

namespace {

constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSectionHeaderSize = 40;
// More sections than any real image has: a header claiming more is damaged.
constexpr std::uint16_t kMostSections = 96;

}  // namespace

std::optional<PeView> PeView::Open(const os::ModuleInfo& module) {
    if (module.base == 0 || module.size < 0x200) {
        return std::nullopt;
    }
    const std::uintptr_t base = module.base;
    const auto mz = ReadValue<std::uint16_t>(base);
    const auto ntOffset = ReadValue<std::uint32_t>(base + 0x3C);
    if (!mz || *mz != 0x5A4D || !ntOffset || *ntOffset > module.size - 24) {
        return std::nullopt;
    }
    const std::uintptr_t nt = base + *ntOffset;
    const auto signature = ReadValue<std::uint32_t>(nt);
    const auto sectionCount = ReadValue<std::uint16_t>(nt + 6);
    const auto optionalSize = ReadValue<std::uint16_t>(nt + 20);
    const auto magic = ReadValue<std::uint16_t>(nt + 24);
    const auto imageSize = ReadValue<std::uint32_t>(nt + 24 + 56);
    if (!signature || *signature != 0x00004550 || !sectionCount || *sectionCount > kMostSections ||
        !optionalSize || !magic || *magic != kPe32PlusMagic || !imageSize) {
        return std::nullopt;
    }
    PeView view;
    view.base_ = base;
    // The registry's span is what is mapped; the header's claim never widens it.
    view.size_ = std::min<std::size_t>(module.size, *imageSize);
    const std::uintptr_t table = nt + 24 + *optionalSize;
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
        const std::uintptr_t header = table + kSectionHeaderSize * i;
        const auto virtualSize = ReadValue<std::uint32_t>(header + 8);
        const auto rva = ReadValue<std::uint32_t>(header + 12);
        const auto rawSize = ReadValue<std::uint32_t>(header + 16);
        const auto characteristics = ReadValue<std::uint32_t>(header + 36);
        if (!virtualSize || !rva || !rawSize || !characteristics) {
            return std::nullopt;
        }
        if (*rva >= view.size_) {
            continue;
        }
        const std::size_t length =
            std::min<std::size_t>(std::max(*virtualSize, *rawSize), view.size_ - *rva);
        if (length != 0) {
            view.sections_.push_back(
                PeSection{*rva, static_cast<std::uint32_t>(length), *characteristics});
        }
    }
    return view;
}

bool PeView::IsCode(std::uintptr_t address) const noexcept {
    if (address < base_ || address - base_ >= size_) {
        return false;
    }
    const std::uintptr_t rva = address - base_;
    return std::any_of(sections_.begin(), sections_.end(), [rva](const PeSection& section) {
        return section.IsExecutable() && rva >= section.rva && rva - section.rva < section.size;
    });
}

std::optional<std::vector<std::uint8_t>> PeView::Copy(const PeSection& section) const {
    std::vector<std::uint8_t> bytes(section.size);
    if (!os::TryReadMemory(reinterpret_cast<const void*>(base_ + section.rva), bytes.data(),
                           bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace vorelix::native_runtime
