#include "os/module_registry.h"

#include "os/memory_detail.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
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

bool NameMatches(std::string_view candidate, std::string_view wanted) {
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

// One object of the dynamic linker: its loadable segments' span and its file.
ModuleInfo DescribeLoadedObject(const dl_phdr_info& info) {
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = info.dlpi_addr + header.p_vaddr;
        low = std::min(low, start);
        high = std::max(high, start + header.p_memsz);
    }
    ModuleInfo module;
    if (high > low) {
        module.base = low;
        module.size = high - low;
    }
    const bool isProgram = info.dlpi_name == nullptr || info.dlpi_name[0] == '\0';
    if (isProgram) {
        std::error_code ignored;
        module.path = std::filesystem::read_symlink("/proc/self/exe", ignored);
    } else {
        module.path = info.dlpi_name;
    }
    module.name = module.path.filename().string();
    return module;
}

struct LinkerQuery {
    std::uintptr_t address = 0;
    std::string_view name;
    std::optional<ModuleInfo> found;
};

// The visitors run inside the C loader's iteration, so nothing may leave them by exception.
int VisitForAddress(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto& query = *static_cast<LinkerQuery*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && query.address >= start &&
            query.address - start < header.p_memsz) {
            try {
                query.found = DescribeLoadedObject(*info);
            } catch (...) {
            }
            return 1;
        }
    }
    return 0;
}

int VisitForName(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto& query = *static_cast<LinkerQuery*>(data);
    try {
        ModuleInfo module = DescribeLoadedObject(*info);
        if (module.size != 0 && NameMatches(module.name, query.name)) {
            query.found = std::move(module);
            return 1;
        }
    } catch (...) {
    }
    return 0;
}

}  // namespace

bool RegisterModule(const ModuleInfo& module) {
    if (module.base == 0 || module.size == 0 || module.name.empty() ||
        module.base + module.size < module.base) {
        return false;
    }
    try {
        RegisteredImage image{module,
                              detail::ReadableRangesWithin(module.base, module.base + module.size)};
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
        LinkerQuery query;
        query.address = value;
        dl_iterate_phdr(VisitForAddress, &query);
        return std::move(query.found);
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
                if (NameMatches(image.info.name, name)) {
                    return image.info;
                }
            }
        }
        LinkerQuery query;
        query.name = name;
        dl_iterate_phdr(VisitForName, &query);
        return std::move(query.found);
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
