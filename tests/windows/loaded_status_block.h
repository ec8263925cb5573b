#pragma once
// The plug-in's crash-visible status block found in its loaded image the way a dump reader
// finds it: the block is not exported, so the image's writable sections are scanned for its
// magic word followed by its layout version.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace vorelix::tests::windows {

struct LoadedStatusBlock {
    static constexpr std::size_t kWordCount = 16;
    static constexpr std::size_t kMagic = 0;
    static constexpr std::size_t kLayoutVersion = 1;
    static constexpr std::size_t kLifecycleState = 2;
    static constexpr std::size_t kBuildHash = 3;
    static constexpr std::size_t kLastStatusCode = 10;
    static constexpr std::size_t kSequenceCounter = 11;

    // "VORELIX1" read from the most significant byte down.
    static constexpr std::uint64_t kExpectedMagic = 0x564F52454C495831ULL;
    static constexpr std::uint64_t kExpectedLayoutVersion = 1;

    std::array<std::uint64_t, kWordCount> words{};
    // The section the block lies in (".data", ".bss", ...).
    std::string section;
};

// False, with a sentence in `error`, when `module` holds no block in its writable sections.
bool FindLoadedStatusBlock(HMODULE module, LoadedStatusBlock& block, std::string& error);

}  // namespace vorelix::tests::windows
