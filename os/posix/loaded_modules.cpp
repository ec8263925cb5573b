// The system loader's modules on Linux: the dynamic linker's objects (dl_iterate_phdr), the
// shared libraries and the program.
#include "os/memory_detail.h"

#include <link.h>

#include <algorithm>
#include <system_error>

namespace vorelix::os::detail {
namespace {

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
        if (module.size != 0 && ModuleNameMatches(module.name, query.name)) {
            query.found = std::move(module);
            return 1;
        }
    } catch (...) {
    }
    return 0;
}

}  // namespace

std::optional<ModuleInfo> FindLoadedModuleByAddress(std::uintptr_t address) noexcept {
    LinkerQuery query;
    query.address = address;
    dl_iterate_phdr(VisitForAddress, &query);
    return std::move(query.found);
}

std::optional<ModuleInfo> FindLoadedModuleByName(std::string_view name) noexcept {
    LinkerQuery query;
    query.name = name;
    dl_iterate_phdr(VisitForName, &query);
    return std::move(query.found);
}

}  // namespace vorelix::os::detail
