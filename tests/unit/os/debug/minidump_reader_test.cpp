/*
 * Exercises the minidump parser and the two functions that look into a dump's memory by address or
 * by pattern. The parser tests turn a sample content into bytes, damage a copy at one known offset
 * or cut it short, and expect a refusal with a matching error text. Offsets come from the
 * directory of the written bytes, so they follow the writer's layout. The memory tests need no
 * file and work on a content held in memory.
 */
#include "os/debug/minidump_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "unit/os/debug/minidump_test_support.h"

namespace vorelix::os::debug {
namespace {

using testing::FindStream;
using testing::ReadLittle;
using testing::SampleContent;
using testing::WriteLittle;
using testing::WriteToBytes;

TEST(MinidumpReaderTest, RefusesEveryCutOfAGoodFile) {
    const std::vector<std::uint8_t> bytes = WriteToBytes(SampleContent());
    ASSERT_FALSE(bytes.empty());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        MinidumpFile file;
        // A marker that differs from the 6501 these dumps carry, so a parser that stored the
        // header before it failed would show here.
        file.flags = 1;
        std::string error;
        ASSERT_FALSE(ParseMinidump(std::span(bytes).first(size), file, error)) << size;
        ASSERT_FALSE(error.empty()) << size;
        ASSERT_EQ(file.flags, 1U) << "a refused file leaves the output as it was";
    }
}

TEST(MinidumpReaderTest, RefusesCorruptFilesWithASentence) {
    const std::vector<std::uint8_t> good = WriteToBytes(SampleContent());
    ASSERT_FALSE(good.empty());
    // Searches the undamaged bytes, so no overwritten type or directory offset can mislead the
    // lookup.
    const auto stream = [&good](std::uint32_t type) { return FindStream(good, type); };
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::uint64_t value;
        const char* error;
    };
    const std::size_t threads = stream(3).data;
    const std::size_t system = stream(7).data;
    // The file offset of the first module's name: past the list's 4-byte count, then 20 bytes into
    // the entry. The text there begins with its length in bytes.
    const std::size_t module_name = ReadLittle(good, stream(4).data + 4 + 20, 4);
    // Several values lie just past a limit: SystemInfo takes 56 bytes and gets 55, and three
    // threads need 4 + 3 * 48 = 148 bytes where the stream has 100. The memory info count times
    // its 48-byte entry wraps to 48 in 64 bits, which would seem to fit. The text length
    // 0x7FFFFFF0 is even, so it reaches the bounds check. Memory descriptors 0 and 1 are the
    // thread stacks, so 2 * 16 leads to the content's first range.
    const Case cases[] = {
        {"signature", 0, 4, 0x504D4450, "does not start with the minidump signature"},
        {"version", 4, 2, 42898, "format version 42898 is not 42899"},
        {"directory past the end", 12, 4, good.size() - 4, "stream directory"},
        {"directory count", 8, 4, 0xFFFFFFFF, "stream directory of 4294967295 entries"},
        {"stream past the end", stream(7).entry + 8, 4, good.size() - 8,
         "The SystemInfo stream lies outside the file."},
        {"stream size", stream(15).entry + 4, 4, 0xFFFFFFF0, "The MiscInfo stream lies outside"},
        {"two SystemInfo streams", stream(15).entry, 4, 7, "two SystemInfo streams"},
        {"short SystemInfo", stream(7).entry + 4, 4, 55, "The SystemInfo stream is too short."},
        {"thread count", threads, 4, 3, "The ThreadList stream is too short."},
        {"huge thread count", threads, 4, 0xFFFFFFFF, "The ThreadList stream is too short."},
        {"stack past the end", threads + 4 + 36, 4, good.size() - 16,
         "The stack of the ThreadList stream lies outside the file."},
        {"context size", threads + 4 + 40, 4, 1000, "has 1000 bytes, not 1232"},
        {"text of odd length", module_name, 4, 3, "odd length"},
        {"text past the end", module_name, 4, 0x7FFFFFF0, "A text of the ModuleList stream"},
        {"text offset", system + 24, 4, good.size(), "A text of the SystemInfo stream"},
        {"memory wraps", stream(5).data + 4 + 2 * 16, 8, 0xFFFFFFFFFFFFFFF0,
         "past the end of the address space"},
        {"memory past the end", stream(5).data + 4 + 2 * 16 + 12, 4, good.size() - 4,
         "The memory of the MemoryList stream lies outside the file."},
        // One range over most of the file: its bytes are also the stacks' and the others'.
        {"memory over the file", stream(5).data + 4 + 3 * 16 + 8, 8,
         (good.size() - 100) | (std::uint64_t{32} << 32), "overlap each other"},
        {"sixteen parameters", stream(6).data + 32, 4, 16, "16 parameters"},
        {"thread info entry size", stream(17).data + 4, 4, 60,
         "ThreadInfoList stream gives sizes below"},
        {"memory info count", stream(16).data + 8, 8, 0x8000000000000001,
         "The MemoryInfoList stream is too short."},
        {"handle header size", stream(12).data, 4, 0xFFFFFFF0,
         "The HandleData stream is too short."},
        {"unloaded modules listed", stream(14).data + 8, 4, 1,
         "The UnloadedModuleList stream is too short."},
        {"misc info size", stream(15).data, 4, 20, "gives a size below its own"},
    };
    for (const Case& test : cases) {
        // Each case starts from a fresh copy, so its error comes from one overwrite alone.
        std::vector<std::uint8_t> bytes = good;
        WriteLittle(bytes, test.offset, test.size, test.value);
        MinidumpFile file;
        std::string error;
        EXPECT_FALSE(ParseMinidump(bytes, file, error)) << test.name;
        EXPECT_NE(error.find(test.error), std::string::npos) << test.name << ": " << error;
    }
}

TEST(MinidumpReaderTest, SkipsStreamsItDoesNotKnow) {
    std::vector<std::uint8_t> bytes = WriteToBytes(SampleContent());
    ASSERT_FALSE(bytes.empty());
    // HandleData becomes a type of the format this reader does not take, its sizes garbage.
    const auto handles = FindStream(bytes, 12);
    // The place has to be looked up before this, as a search for type 12 finds nothing afterwards.
    WriteLittle(bytes, handles.entry, 4, 0x4761);
    WriteLittle(bytes, handles.data, 4, 0xFFFFFFFF);
    MinidumpFile file;
    std::string error;
    ASSERT_TRUE(ParseMinidump(bytes, file, error)) << error;
    EXPECT_TRUE(file.content.handles.empty());
    // The unknown stream stays listed with its type although its data is not parsed. It is last
    // because the writer puts HandleData last.
    ASSERT_EQ(file.directory.size(), 10U);
    EXPECT_EQ(file.directory.back().type, 0x4761U);
    EXPECT_EQ(file.content.modules, SampleContent().modules);
}

TEST(MinidumpReaderTest, RefusesWhatIsNotAReadableFile) {
    MinidumpFile file;
    std::string error;
    EXPECT_FALSE(ReadMinidump("/nonexistent/crash.dmp", file, error));
    EXPECT_NE(error.find("could not be opened"), std::string::npos) << error;
    EXPECT_FALSE(ReadMinidump(::testing::TempDir(), file, error));
    EXPECT_NE(error.find("regular file"), std::string::npos) << error;
}

TEST(MinidumpMemoryTest, ReadsAcrossRangesThatAdjoin) {
    const MinidumpContent content = SampleContent();
    struct Case {
        std::uint64_t address;
        std::size_t size;
        bool found;
    };
    const std::uint64_t first = content.memory[0].start;
    const std::uint64_t stack = content.threads[0].stackStart;
    // The two ranges at `first` hold 0x30 and 0x1D bytes, 0x4D together, so 0x4D can be read and
    // 0x4E cannot. Stacks are kept with their threads, not in content.memory, yet a read must find
    // them too. In the last case address plus size wraps past zero and must not pass for a small
    // end.
    const Case cases[] = {
        {first, 0x30, true},            // one range whole
        {first + 0x28, 0x10, true},     // across into the next
        {first, 0x4D, true},            // both whole
        {first, 0x4E, false},           // one byte past them
        {first - 1, 2, false},          // one byte before
        {stack + 0xF8, 8, true},        // a thread's stack
        {0x7F1000020000, 0x10, true},   // the range apart
        {0x7F1000010040, 0x20, false},  // across the gap
        {0xFFFFFFFFFFFFFFF8, 16, false},
    };
    for (const Case& test : cases) {
        std::vector<std::uint8_t> out(test.size);
        EXPECT_EQ(ReadDumpMemory(content, test.address, out), test.found)
            << std::hex << test.address << " +" << test.size;
    }
    std::array<std::uint8_t, 8> across{};
    // Offsets 0x2C to 0x2F are the last four bytes of the first range; the other four open the
    // second, which has a different fill.
    ASSERT_TRUE(ReadDumpMemory(content, first + 0x2C, across));
    EXPECT_EQ(across[3], content.memory[0].bytes[0x2F]);
    EXPECT_EQ(across[4], content.memory[1].bytes[0]);
}

TEST(MinidumpMemoryTest, FindsAPatternWhereItIsWholeAndAligned) {
    MinidumpContent content;
    // The status block's magic and version, once unaligned and once aligned, the second across
    // two ranges that adjoin; and once more in a range apart.
    const std::array<std::uint8_t, 16> block = {'1', 'X', 'I', 'L', 'E', 'R', 'O', 'V',
                                                1,   0,   0,   0,   0,   0,   0,   0};
    std::vector<std::uint8_t> low(0x40, 0);
    std::copy(block.begin(), block.end(), low.begin() + 3);
    // This match starts at 0x1034: 12 bytes fill the low range up to 0x1040 and the last 4 open
    // the next one.
    std::copy(block.begin(), block.begin() + 12, low.begin() + 0x34);
    std::vector<std::uint8_t> high(0x20, 0);
    std::copy(block.begin() + 12, block.end(), high.begin());
    std::vector<std::uint8_t> apart(0x20, 0);
    std::copy(block.begin(), block.end(), apart.begin() + 8);
    // Listed from the highest address down, yet the lowest match has to be the one returned.
    content.memory = {{0x2000, apart}, {0x1040, high}, {0x1000, low}};

    struct Case {
        std::uint64_t alignment;
        std::uint64_t begin;
        std::uint64_t end;
        std::optional<std::uint64_t> found;
    };
    // 0x1003 suits only alignment 1, and 0, which acts like 1. 0x1034 is a multiple of 4 but not
    // of 8, and 0x2008 is one of 8. The whole match must end by `end`: 0x1034 + 16 = 0x1044, so
    // 0x1043 is one too low.
    const Case cases[] = {
        {1, 0, UINT64_MAX, 0x1003},   {0, 0, UINT64_MAX, 0x1003},
        {8, 0, UINT64_MAX, 0x2008},  // neither match in the low ranges is 8-aligned
        {4, 0, UINT64_MAX, 0x1034},   {4, 0x1035, UINT64_MAX, 0x2008},
        {4, 0, 0x1043, std::nullopt},  // the window cuts the match short
        {4, 0, 0x1044, 0x1034},       {8, 0x2009, UINT64_MAX, std::nullopt},
    };
    for (const Case& test : cases) {
        const auto found = FindDumpMemory(content, block, test.alignment, test.begin, test.end);
        EXPECT_EQ(found, test.found) << test.alignment << " " << std::hex << test.begin;
    }
    EXPECT_EQ(FindDumpMemory(content, std::span<const std::uint8_t>(), 1), std::nullopt);
}

}  // namespace
}  // namespace vorelix::os::debug
