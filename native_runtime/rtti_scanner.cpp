#include "native_runtime/rtti_scanner.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "os/memory_query.h"

namespace vorelix::native_runtime {
namespace {

constexpr std::uint32_t kLocatorSignature = 1;
constexpr std::size_t kLocatorSize = 24;
constexpr std::size_t kDescriptorNameOffset = 16;
// Longer than any decorated class name the game has; bounds the read of a damaged record.
constexpr std::size_t kLongestName = 1024;

template <class T>
T Load(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

RttiScanner::RttiScanner(const PeView& image) : image_(image) {
    for (const PeSection& section : image.Sections()) {
        if (section.IsExecutable()) {
            continue;
        }
        if (auto bytes = image.Copy(section)) {
            data_.push_back(DataSection{section, std::move(*bytes)});
        }
    }
}

std::optional<std::uintptr_t> RttiScanner::FindVtable(std::string_view decorated_name) const {
    if (decorated_name.empty()) {
        return std::nullopt;
    }
    // With its terminator, so that ".?AVCFoo@@" does not match inside ".?AVCFoo@@x".
    std::string needle(decorated_name);
    needle.push_back('\0');
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (const DataSection& data : data_) {
        auto from = data.bytes.begin();
        while (true) {
            const auto hit = std::search(from, data.bytes.end(), searcher);
            if (hit == data.bytes.end()) {
                break;
            }
            from = hit + 1;
            const auto offset = static_cast<std::size_t>(hit - data.bytes.begin());
            if (offset < kDescriptorNameOffset) {
                continue;
            }
            const auto descriptorRva =
                static_cast<std::uint32_t>(data.section.rva + offset - kDescriptorNameOffset);
            const auto locatorRva = FindLocator(descriptorRva);
            if (!locatorRva) {
                continue;
            }
            if (const auto table = FindTableAfter(*locatorRva)) {
                return table;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> RttiScanner::FindLocator(std::uint32_t descriptor_rva) const {
    for (const DataSection& data : data_) {
        for (std::size_t at = 0; at + kLocatorSize <= data.bytes.size(); at += 4) {
            if (Load<std::uint32_t>(data.bytes, at + 12) != descriptor_rva ||
                Load<std::uint32_t>(data.bytes, at) != kLocatorSignature ||
                Load<std::uint32_t>(data.bytes, at + 4) != 0) {
                continue;
            }
            const auto rva = static_cast<std::uint32_t>(data.section.rva + at);
            if (Load<std::uint32_t>(data.bytes, at + 20) == rva) {
                return rva;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uintptr_t> RttiScanner::FindTableAfter(std::uint32_t locator_rva) const {
    const std::uint64_t locator = image_.Base() + locator_rva;
    for (const DataSection& data : data_) {
        const std::uintptr_t sectionStart = image_.Base() + data.section.rva;
        // Pointers in the table are 8-byte aligned in memory, whatever the section's offset.
        std::size_t at = (8 - sectionStart % 8) % 8;
        for (; at + 16 <= data.bytes.size(); at += 8) {
            if (Load<std::uint64_t>(data.bytes, at) != locator) {
                continue;
            }
            // A redirected slot holds a trampoline outside the image: still code.
            const auto first = static_cast<std::uintptr_t>(Load<std::uint64_t>(data.bytes, at + 8));
            if (image_.IsCode(first) ||
                os::QueryMemory(reinterpret_cast<const void*>(first)).executable) {
                return sectionStart + at + 8;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> RttiScanner::DecoratedNameOf(const PeView& image,
                                                        std::uintptr_t vtable) {
    const std::uintptr_t base = image.Base();
    if (vtable < base + 8 || vtable - base >= image.Size() || vtable % 8 != 0) {
        return std::nullopt;
    }
    const auto locator = ReadValue<std::uint64_t>(vtable - 8);
    if (!locator || *locator < base || *locator - base > image.Size() - kLocatorSize) {
        return std::nullopt;
    }
    const auto signature = ReadValue<std::uint32_t>(*locator);
    const auto offset = ReadValue<std::uint32_t>(*locator + 4);
    const auto descriptorRva = ReadValue<std::uint32_t>(*locator + 12);
    const auto selfRva = ReadValue<std::uint32_t>(*locator + 20);
    if (!signature || *signature != kLocatorSignature || !offset || *offset != 0 ||
        !descriptorRva || !selfRva || *selfRva != *locator - base ||
        *descriptorRva >= image.Size() - kDescriptorNameOffset) {
        return std::nullopt;
    }
    std::string name;
    std::uintptr_t at = base + *descriptorRva + kDescriptorNameOffset;
    for (; name.size() < kLongestName && at - base < image.Size(); ++at) {
        const auto c = ReadValue<char>(at);
        if (!c) {
            return std::nullopt;
        }
        if (*c == '\0') {
            return name;
        }
        name.push_back(*c);
    }
    return std::nullopt;
}

}  // namespace vorelix::native_runtime
