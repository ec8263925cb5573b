#include "os/module_registry.h"

#include "os/memory_detail.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vorelix::os {
namespace {

struct RegisteredImage {
    ModuleInfo info;
    // What was readable at registration; the loader keeps it so until it unregisters, which is
    // what lets reads inside images skip the kernel.
    std::vector<detail::AddressRange> readable;
};

struct Registry {
    std::shared_mutex mutex;
    std::map<std::uintptr_t, RegisteredImage> byBase;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

}  // namespace

namespace detail {

bool ModuleNameMatches(std::string_view candidate, std::string_view wanted) {
    if (EqualsIgnoringCase(candidate, wanted)) {
        return true;
    }
    if (wanted.find('.') != std::string_view::npos) {
        return false;
    }
    for (const std::string_view extension : {std::string_view(".dll"), std::string_view(".so")}) {
        if (candidate.size() == wanted.size() + extension.size() &&
            EqualsIgnoringCase(candidate.substr(0, wanted.size()), wanted) &&
            EqualsIgnoringCase(candidate.substr(wanted.size()), extension)) {
            return true;
        }
    }
    return false;
}

}  // namespace detail

bool RegisterModule(const ModuleInfo& module) {
    if (module.base == 0 || module.size == 0 || module.name.empty() ||
        module.base + module.size < module.base) {
        return false;
    }
    try {
        RegisteredImage image{
            module, ProcessMemoryProbe().ReadableRanges(module.base, module.base + module.size)};
        Registry& registry = TheRegistry();
        std::unique_lock lock(registry.mutex);
        for (const auto& [base, known] : registry.byBase) {
            const bool overlaps =
                module.base < base + known.info.size && base < module.base + module.size;
            if (overlaps || EqualsIgnoringCase(known.info.name, module.name)) {
                return false;
            }
        }
        registry.byBase.emplace(module.base, std::move(image));
        return true;
    } catch (...) {
        return false;
    }
}

bool UnregisterModule(std::uintptr_t base) {
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    return registry.byBase.erase(base) != 0;
}

std::optional<ModuleInfo> FindModuleByAddress(const void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    if (value == 0) {
        return std::nullopt;
    }
    try {
        {
            Registry& registry = TheRegistry();
            std::shared_lock lock(registry.mutex);
            auto it = registry.byBase.upper_bound(value);
            if (it != registry.byBase.begin()) {
                --it;
                if (value - it->first < it->second.info.size) {
                    return it->second.info;
                }
            }
        }
        return detail::FindLoadedModuleByAddress(value);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ModuleInfo> FindModuleByName(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    try {
        {
            Registry& registry = TheRegistry();
            std::shared_lock lock(registry.mutex);
            for (const auto& [base, image] : registry.byBase) {
                if (detail::ModuleNameMatches(image.info.name, name)) {
                    return image.info;
                }
            }
        }
        return detail::FindLoadedModuleByName(name);
    } catch (...) {
        return std::nullopt;
    }
}

namespace detail {

bool TryReadRegisteredImage(std::uintptr_t address, void* out, std::size_t size) noexcept {
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    auto image = registry.byBase.upper_bound(address);
    if (image == registry.byBase.begin()) {
        return false;
    }
    --image;
    const std::vector<AddressRange>& readable = image->second.readable;
    auto range = std::upper_bound(readable.begin(), readable.end(), address,
                                  [](std::uintptr_t value, const AddressRange& candidate) {
                                      return value < candidate.start;
                                  });
    if (range == readable.begin()) {
        return false;
    }
    --range;
    if (address >= range->end || range->end - address < size) {
        return false;
    }
    // Held under the shared lock, so the image cannot be unregistered (and then unmapped)
    // while the bytes are copied.
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}

}  // namespace detail

}  // namespace vorelix::os
