#include "sim/host/status_block_reader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace vorelix::sim::host {
namespace {

struct ScanRequest {
    ElfW(Addr) loadAddress;
    const char* path;
    bool libraryFound = false;
    const std::uint64_t* block = nullptr;
};

// The scan walks the library's data word by word, across objects that sanitizers surround
// with poisoned red zones, so it must not be instrumented.
__attribute__((no_sanitize_address, no_sanitize_thread)) std::uint64_t LoadWord(
    const std::uint64_t* word, int order) {
    return __atomic_load_n(word, order);
}

__attribute__((no_sanitize_address, no_sanitize_thread)) int ScanLibrary(dl_phdr_info* info,
                                                                         std::size_t,
                                                                         void* context) {
    auto& request = *static_cast<ScanRequest*>(context);
    if (info->dlpi_addr != request.loadAddress || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, request.path) != 0) {
        return 0;
    }
    request.libraryFound = true;
    constexpr std::uintptr_t kWordSize = sizeof(std::uint64_t);
    constexpr std::uintptr_t kBlockSize = StatusBlockSnapshot::kWordCount * kWordSize;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) {
            continue;
        }
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        std::uintptr_t word = (begin + kWordSize - 1) & ~(kWordSize - 1);
        for (; word + kBlockSize <= end; word += kWordSize) {
            const auto* candidate = reinterpret_cast<const std::uint64_t*>(word);
            if (LoadWord(candidate, __ATOMIC_RELAXED) == StatusBlockSnapshot::kExpectedMagic &&
                LoadWord(candidate + 1, __ATOMIC_RELAXED) ==
                    StatusBlockSnapshot::kExpectedLayoutVersion) {
                request.block = candidate;
                return 1;
            }
        }
    }
    return 1;
}

bool FailStatusBlock(std::string& error, const char* text) {
    error = text;
    return false;
}

}  // namespace

bool ReadStatusBlock(void* library_handle, StatusBlockSnapshot* out, std::string& error) {
    link_map* map = nullptr;
    if (library_handle == nullptr || out == nullptr ||
        dlinfo(library_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return FailStatusBlock(error, "The plug-in library is not loaded.");
    }
    ScanRequest request{map->l_addr, map->l_name};
    dl_iterate_phdr(&ScanLibrary, &request);
    if (!request.libraryFound) {
        return FailStatusBlock(error, "The plug-in library is not among the loaded modules.");
    }
    if (request.block == nullptr) {
        return FailStatusBlock(error,
                               "The plug-in's status block was not found in its writable data.");
    }
    // A writer keeps the counter odd while inside; the block is whole when the counter was even
    // and did not move while the words were copied.
    const std::uint64_t* counter = request.block + StatusBlockSnapshot::kSequenceCounter;
    const std::uint64_t before = LoadWord(counter, __ATOMIC_ACQUIRE);
    // Acquire loads keep the second counter read from moving ahead of the copied words.
    for (std::size_t i = 0; i < StatusBlockSnapshot::kWordCount; ++i) {
        out->words[i] = LoadWord(request.block + i, __ATOMIC_ACQUIRE);
    }
    const std::uint64_t after = LoadWord(counter, __ATOMIC_ACQUIRE);
    out->consistent = (before & 1U) == 0 && before == after;
    out->address = request.block;
    return true;
}

}  // namespace vorelix::sim::host
