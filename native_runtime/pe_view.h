#pragma once
// PeView: the section layout of a PE32+ image loaded in memory, read through guarded reads, and
// copies of its bytes.
//
// Opening reads only the headers; nothing of the image is trusted beyond what the guarded reads
// return, so an image that is not PE32+ or not wholly readable is refused, never faulted on.
// A view is a snapshot of the layout: it stays meaningful while the image stays loaded. Any
// thread; no state beyond the snapshot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "os/memory_query.h"
#include "os/module_registry.h"

namespace vorelix::native_runtime {

struct PeSection {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;  // max(VirtualSize, SizeOfRawData), cut at the image's end
    std::uint32_t characteristics = 0;

    bool IsExecutable() const noexcept { return (characteristics & 0x20000000) != 0; }
};

class PeView {
  public:
    // The view of `module`; empty when its headers are not a readable PE32+ image.
    static std::optional<PeView> Open(const os::ModuleInfo& module);

    std::uintptr_t Base() const noexcept { return base_; }
    std::size_t Size() const noexcept { return size_; }
    const std::vector<PeSection>& Sections() const noexcept { return sections_; }

    // `address` lies inside an executable section.
    bool IsCode(std::uintptr_t address) const noexcept;
    // The bytes of `section`; empty when any of them cannot be read.
    std::optional<std::vector<std::uint8_t>> Copy(const PeSection& section) const;

  private:
    std::uintptr_t base_ = 0;
    std::size_t size_ = 0;
    std::vector<PeSection> sections_;
};

// Reads a `T` from `address` without faulting.
template <class T>
std::optional<T> ReadValue(std::uintptr_t address) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (address == 0 ||
        !os::TryReadMemory(reinterpret_cast<const void*>(address), &value, sizeof value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vorelix::native_runtime
