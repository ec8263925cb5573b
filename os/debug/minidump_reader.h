#pragma once
// Reads a minidump file back into a `MinidumpContent`: the header, the stream directory and the
// streams this system writes (os/debug/minidump_content.h). Every offset, size and count is
// checked against the file before it is followed, so a truncated or corrupt file is refused with
// a sentence (vorelix_dump prints it after "error: ") and never read out of bounds. Streams of
// other types are listed in the directory and otherwise skipped; a stream this reader knows
// that is absent leaves its part of the content empty.
//
// Also the lookups a dump reader needs in the process's memory: bytes at an address, and the
// first place a byte pattern occurs (how vorelix_dump finds the plug-in's status block: its
// magic word followed by its layout version).

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/debug/minidump_content.h"

namespace vorelix::os::debug {

// MINIDUMP_DIRECTORY: one stream's type and where it lies in the file.
struct MinidumpStreamEntry {
    std::uint32_t type = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t rva = 0;

    bool operator==(const MinidumpStreamEntry&) const = default;
};

struct MinidumpFile {
    std::uint32_t version = 0;  // MINIDUMP_VERSION (42899) in the low 16 bits
    std::uint64_t flags = 0;    // the minidump type
    std::vector<MinidumpStreamEntry> directory;
    // The streams' data. A thread's stack is also listed in the file's MemoryList (as other
    // tools expect); it is kept with its thread here and not repeated in `content.memory`.
    MinidumpContent content;
};

// Reads and parses the file at `path` (not followed when it is a link). False with a sentence
// in `error` when it cannot be read or is not a sound minidump.
bool ReadMinidump(const std::filesystem::path& path, MinidumpFile& out, std::string& error);

// Parses a minidump held in memory.
bool ParseMinidump(std::span<const std::uint8_t> bytes, MinidumpFile& out, std::string& error);

// Copies `out.size()` bytes of the process's memory from `address`: from the memory ranges and
// the threads' stacks, a read may run across ranges that adjoin. False when any byte of it is
// not in the dump.
bool ReadDumpMemory(const MinidumpContent& content, std::uint64_t address,
                    std::span<std::uint8_t> out);

// The lowest address in [begin, end), a multiple of `alignment` (0 counts as 1), where the dump's
// memory holds `pattern` whole (across adjoining ranges too). None for an empty pattern.
std::optional<std::uint64_t> FindDumpMemory(
    const MinidumpContent& content, std::span<const std::uint8_t> pattern, std::uint64_t alignment,
    std::uint64_t begin = 0, std::uint64_t end = std::numeric_limits<std::uint64_t>::max());

}  // namespace vorelix::os::debug
