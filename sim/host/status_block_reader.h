#pragma once
// Reads the plug-in's crash-visible status block the way a dump reader does: the block is not
// exported, so the writable segments of the loaded library are scanned for its magic word
// followed by its layout version.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorelix::sim::host {

struct StatusBlockSnapshot {
    static constexpr std::size_t kWordCount = 16;
    static constexpr std::size_t kMagic = 0;
    static constexpr std::size_t kLayoutVersion = 1;
    static constexpr std::size_t kLifecycleState = 2;
    static constexpr std::size_t kBuildHash = 3;
    static constexpr std::size_t kOperationMarker = 8;
    static constexpr std::size_t kOperationThread = 9;
    static constexpr std::size_t kLastStatusCode = 10;
    static constexpr std::size_t kSequenceCounter = 11;

    // "VORELIX1" read from the most significant byte down.
    static constexpr std::uint64_t kExpectedMagic = 0x564F52454C495831ULL;
    static constexpr std::uint64_t kExpectedLayoutVersion = 1;

    std::array<std::uint64_t, kWordCount> words{};
    // The sequence counter was even, and unchanged across the read.
    bool consistent = false;
    const void* address = nullptr;
};

// Finds the block inside the library opened with dlopen as `library_handle` and copies it.
// False, with a sentence in `error`, when the library is not loaded or holds no block (the
// block carries its magic only from the first Load on); success leaves `error` as it was. Game
// thread; never faults.
bool ReadStatusBlock(void* library_handle, StatusBlockSnapshot* out, std::string& error);

}  // namespace vorelix::sim::host
