/*
 * Gives the minidump tests a fixed dump content, its bytes as the writer produces them, and
 * little-endian access to those bytes by offset. A test passes the content through the writer,
 * finds a stream by its type in the directory, then reads or overwrites single fields. None of
 * this goes through the reader, so the offsets found do not depend on the parser.
 */
#pragma once
// A small dump's content with something in every stream, and the raw reads the layout checks use.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "os/debug/minidump_content.h"
#include "os/debug/minidump_writer.h"

namespace vorelix::os::debug::testing {

// Steps by 7, which is odd, so 256 bytes pass before the values repeat; seed 1 gives 1, 8, 15.
// Different seeds differ at each index, so a swapped stack or context shows.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

inline MinidumpContent SampleContent() {
    MinidumpContent content;
    content.timeDateStamp = 1767225600;
    content.systemInfo.processorLevel = 6;
    content.systemInfo.processorRevision = 0x9A03;
    content.systemInfo.numberOfProcessors = 8;
    content.systemInfo.majorVersion = 6;
    content.systemInfo.minorVersion = 1;
    content.systemInfo.buildNumber = 0;
    content.systemInfo.csdVersion = "Linux 6.1.0 #1 SMP x86_64";
    content.systemInfo.vendorId = {0x756E6547, 0x49656E69, 0x6C65746E};  // "GenuineIntel"
    content.systemInfo.versionInformation = 0x906A3;
    content.systemInfo.featureInformation = 0xBFEBFBFF;
    content.miscInfo = {4242, true, 1767225000, 12, 3};

    MinidumpThread game{4242,
                        0,
                        0x20,
                        0,
                        0x7F0000001000,
                        0x7FFE00000F00,
                        Pattern(0x100, 1),
                        Pattern(kX64ContextSize, 2)};
    MinidumpThread worker{4243, 0, 0x20, 0, 0x7F0000002000, 0x7F0000100000, Pattern(0x40, 3),
                          {}};  // its context could not be read
    content.threads = {game, worker};
    content.threadInfos = {{4242, 0, 0, 0, 1, 0, 2, 3, 0x401000, 0xFF},
                           {4243, 0, 0, 0, 4, 0, 5, 6, 0x402000, 0x0F}};
    // The last name has a two-byte and a four-byte UTF-8 character; the second needs a surrogate
    // pair in UTF-16, so conversion is tried beyond ASCII.
    content.modules = {{0x555500000000, 0x20000, 0, 0, "/opt/server/vorelix_sim"},
                       {0x7F1000000000, 0x8000, 0, 0, "/opt/server/addons/vorelix_mm.so"},
                       {0x7F2000000000, 0x1000, 0, 0, "/tmp/g\xC3\xA9nie/\xF0\x9F\x8E\xAF.so"}};
    // Two ranges that adjoin, then one apart.
    content.memory = {{0x7F1000010000, Pattern(0x30, 4)},
                      {0x7F1000010030, Pattern(0x1D, 5)},
                      {0x7F1000020000, Pattern(0x10, 6)}};
    content.exception = MinidumpException{
        4242, 0xC0000005, 0, 0, 0x555500001234, {1, 0x10}, Pattern(kX64ContextSize, 7)};
    content.memoryInfo = {{0x555500000000, 0x555500000000, 0x02, 0x1000, 0x1000, 0x20, 0x1000000},
                          {0x7FFE00000000, 0x7FFE00000000, 0x04, 0x21000, 0x1000, 0x04, 0x20000}};
    content.handles = {{0, "File", "/dev/null", 0, 0, 1, 1}, {3, "Socket", "", 0, 0, 1, 1}};
    return content;
}

// The bytes of a dump written to an anonymous file.
inline std::vector<std::uint8_t> WriteToBytes(const MinidumpContent& content) {
    // mkstemp writes the final name into this array, so it must be writable. The name is unlinked
    // at once and the file goes when fd is closed.
    char name[] = "/tmp/vorelix_minidump_XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    std::string error;
    std::vector<std::uint8_t> bytes;
    if (fd >= 0 && WriteMinidump(content, fd, error) == 0) {
        bytes.resize(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
        // A short read gives an empty vector, as a failed write does, and never part of a dump.
        if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            bytes.clear();
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bytes;
}

// The caller keeps `size` at 8 or less and the range inside `bytes`; neither is checked. The bytes
// 93 A7 give 0x93 + 0xA700 = 42899.
inline std::uint64_t ReadLittle(std::span<const std::uint8_t> bytes, std::size_t offset,
                                std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    }
    return value;
}

inline void WriteLittle(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size,
                        std::uint64_t value) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Where the stream of `type` lies: {offset of its directory entry, its data's offset}.
struct StreamPlace {
    std::size_t entry = 0;
    std::size_t data = 0;
    std::size_t size = 0;
};

// Takes the entry count from header offset 8 and the directory's place from 12. Of two streams
// with one type the first is returned. An absent type gives zeros, and offset 0 is the file
// header, not a stream.
inline StreamPlace FindStream(std::span<const std::uint8_t> bytes, std::uint32_t type) {
    const std::size_t count = ReadLittle(bytes, 8, 4);
    const std::size_t directory = ReadLittle(bytes, 12, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + i * 12;
        if (ReadLittle(bytes, entry, 4) == type) {
            // An entry stores type, size, offset in that order, so the last two change places
            // here.
            return {entry, ReadLittle(bytes, entry + 8, 4), ReadLittle(bytes, entry + 4, 4)};
        }
    }
    return {};
}

}  // namespace vorelix::os::debug::testing
