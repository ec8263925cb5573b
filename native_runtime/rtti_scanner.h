#pragma once
// RttiScanner: finds virtual tables of a loaded image through its MSVC x64 RTTI records.
//
// Layout relied on (RVAs are from the image base): a type descriptor holds two pointers and then
// the decorated name (".?AVCCvar@@"); a complete object locator holds signature 1, the offset of
// the table in the object, the constructor-displacement offset, then the RVAs of the type
// descriptor, of the class hierarchy descriptor and of itself; the entry just before a virtual
// table points at its locator. Only locators of offset 0 (the primary table) count, and a table
// counts only when its first entry is code (of the image, or executable memory such as a slot
// trampoline).
//
// Scanning copies the image's non-executable sections once, at construction, through guarded
// reads; sections that cannot be read are left out. Any thread; const after construction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_runtime/pe_view.h"

namespace vorelix::native_runtime {

class RttiScanner {
  public:
    explicit RttiScanner(const PeView& image);

    // The address of the first entry of the primary virtual table of the class whose type
    // descriptor carries `decoratedName`; the first one in section order when several do.
    std::optional<std::uintptr_t> FindVtable(std::string_view decorated_name) const;

    // The decorated name of the class that `vtable` (inside `image`) belongs to, read through
    // the locator before it; empty when the table has no valid locator.
    static std::optional<std::string> DecoratedNameOf(const PeView& image, std::uintptr_t vtable);

  private:
    struct DataSection {
        PeSection section;
        std::vector<std::uint8_t> bytes;
    };

    std::optional<std::uint32_t> FindLocator(std::uint32_t descriptor_rva) const;
    std::optional<std::uintptr_t> FindTableAfter(std::uint32_t locator_rva) const;

    const PeView& image_;
    std::vector<DataSection> data_;
};

}  // namespace vorelix::native_runtime
