#include "windows/loaded_status_block.h"

#include <cstring>

namespace vorelix::tests::windows {

bool FindLoadedStatusBlock(HMODULE module, LoadedStatusBlock& block, std::string& error) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (module == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        error = "The module is not a loaded PE image.";
        return false;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    constexpr std::size_t kBlockBytes = LoadedStatusBlock::kWordCount * sizeof(std::uint64_t);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& section = sections[i];
        if ((section.Characteristics & IMAGE_SCN_MEM_WRITE) == 0) {
            continue;
        }
        const unsigned char* begin = base + section.VirtualAddress;
        const std::size_t size = section.Misc.VirtualSize;
        // The block is 8-aligned; sections start page-aligned.
        for (std::size_t at = 0; at + kBlockBytes <= size; at += sizeof(std::uint64_t)) {
            std::uint64_t pair[2];
            std::memcpy(pair, begin + at, sizeof pair);
            if (pair[0] == LoadedStatusBlock::kExpectedMagic &&
                pair[1] == LoadedStatusBlock::kExpectedLayoutVersion) {
                std::memcpy(block.words.data(), begin + at, kBlockBytes);
                block.section.assign(
                    reinterpret_cast<const char*>(section.Name),
                    strnlen(reinterpret_cast<const char*>(section.Name), IMAGE_SIZEOF_SHORT_NAME));
                return true;
            }
        }
    }
    error = "The plug-in's status block was not found in its writable sections.";
    return false;
}

}  // namespace vorelix::tests::windows
