/*
 * Exercises the minidump writer on descriptors and on paths. One test reads the written content
 * back through the parser, and another compares raw bytes at fixed offsets, so an error common to
 * both sides cannot cancel out. The rest cover refused content, file creation and replacement,
 * symbolic links and failed writes. Results are numbers, with 0 for success, and the error text is
 * checked beside them. Tests that create files work in a folder that the fixture makes and removes
 * around each of them.
 */
#include "os/debug/minidump_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "os/debug/minidump_reader.h"
#include "unit/os/debug/minidump_test_support.h"

namespace vorelix::os::debug {
namespace {

using testing::FindStream;
using testing::ReadLittle;
using testing::SampleContent;
using testing::WriteToBytes;

TEST(MinidumpWriterTest, ReadsBackEveryStreamOfTheContent) {
    const MinidumpContent content = SampleContent();
    const std::vector<std::uint8_t> bytes = WriteToBytes(content);
    ASSERT_FALSE(bytes.empty());

    MinidumpFile file;
    std::string error;
    ASSERT_TRUE(ParseMinidump(bytes, file, error)) << error;
    EXPECT_EQ(file.flags, 6501U);
    EXPECT_EQ(file.content, content);
    // Texts that are not UTF-8 come back with U+FFFD in place of the stray byte.
    MinidumpContent stray = content;
    // The 'z' also ends the hex escape; a letter from a to f in its place would be read as part of
    // it.
    stray.modules[0].name = "/tmp/a\xFFz";
    // Parses into the `file` used above, so the earlier modules must be replaced and not added to.
    ASSERT_TRUE(ParseMinidump(WriteToBytes(stray), file, error)) << error;
    EXPECT_EQ(file.content.modules[0].name, "/tmp/a\xEF\xBF\xBDz");
}

// The published layout, checked on the raw bytes so that a fault the reader shares with the
// writer still shows: the header, the directory's order and each structure's size and fields.
TEST(MinidumpWriterTest, LaysTheStreamsOutAsPublished) {
    const MinidumpContent content = SampleContent();
    const std::vector<std::uint8_t> bytes = WriteToBytes(content);
    ASSERT_GE(bytes.size(), 32U);
    EXPECT_EQ(std::memcmp(bytes.data(), "MDMP", 4), 0);
    EXPECT_EQ(ReadLittle(bytes, 4, 2), 42899U);
    EXPECT_EQ(ReadLittle(bytes, 8, 4), 10U);
    EXPECT_EQ(ReadLittle(bytes, 20, 4), content.timeDateStamp);
    EXPECT_EQ(ReadLittle(bytes, 24, 8), 6501U);

    const std::size_t directory = ReadLittle(bytes, 12, 4);
    // The writer's stream order by type number. The reader's test of an unknown stream relies on
    // 12 being last.
    const std::uint32_t order[] = {7, 15, 3, 17, 4, 14, 5, 6, 16, 12};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(ReadLittle(bytes, directory + 12 * i, 4), order[i]) << "entry " << i;
    }

    // A stream's size is a fixed part plus, for lists, count times entry size: two threads make 4
    // + 2 * 48 = 100 bytes. With no unloaded modules only that list's 12-byte header is left.
    struct Size {
        std::uint32_t type;
        std::size_t size;
    };
    // Stack descriptors of both threads go into the MemoryList with the three ranges.
    for (const Size& expected :
         {Size{7, 56}, Size{15, 24}, Size{3, 4 + 2 * 48}, Size{17, 12 + 2 * 64},
          Size{4, 4 + 3 * 108}, Size{14, 12}, Size{5, 4 + 5 * 16}, Size{6, 168},
          Size{16, 16 + 2 * 48}, Size{12, 16 + 2 * 32}}) {
        EXPECT_EQ(FindStream(bytes, expected.type).size, expected.size) << expected.type;
    }

    const std::size_t system = FindStream(bytes, 7).data;
    EXPECT_EQ(ReadLittle(bytes, system, 2), 9U);            // AMD64
    EXPECT_EQ(ReadLittle(bytes, system + 6, 1), 8U);        // processors
    EXPECT_EQ(ReadLittle(bytes, system + 20, 4), 0x8201U);  // the platform
    EXPECT_EQ(ReadLittle(bytes, system + 32, 4), 0x756E6547U);
    const std::size_t csd = ReadLittle(bytes, system + 24, 4);
    // The length in front of a text counts UTF-16 bytes without the terminator; this ASCII text
    // takes two for each character.
    EXPECT_EQ(ReadLittle(bytes, csd, 4), content.systemInfo.csdVersion.size() * 2);
    EXPECT_EQ(ReadLittle(bytes, csd + 4, 2), 'L');

    const std::size_t misc = FindStream(bytes, 15).data;
    EXPECT_EQ(ReadLittle(bytes, misc + 4, 4), 3U);  // process id and times
    EXPECT_EQ(ReadLittle(bytes, misc + 8, 4), 4242U);

    const std::size_t thread = FindStream(bytes, 3).data + 4;
    EXPECT_EQ(ReadLittle(bytes, thread, 4), 4242U);
    EXPECT_EQ(ReadLittle(bytes, thread + 16, 8), content.threads[0].teb);
    EXPECT_EQ(ReadLittle(bytes, thread + 24, 8), content.threads[0].stackStart);
    EXPECT_EQ(ReadLittle(bytes, thread + 32, 4), 0x100U);
    const std::size_t stack = ReadLittle(bytes, thread + 36, 4);
    EXPECT_EQ(std::memcmp(bytes.data() + stack, content.threads[0].stack.data(), 0x100), 0);
    EXPECT_EQ(ReadLittle(bytes, thread + 40, 4), 1232U);
    const std::size_t context = ReadLittle(bytes, thread + 44, 4);
    EXPECT_EQ(std::memcmp(bytes.data() + context, content.threads[0].context.data(), 1232), 0);
    // 48 leads to the second thread and 40 to its context descriptor. The 8-byte read takes size
    // and offset together, so both must be zero.
    EXPECT_EQ(ReadLittle(bytes, thread + 48 + 40, 8), 0U);  // the worker has no context

    const std::size_t module = FindStream(bytes, 4).data + 4 + 108;
    EXPECT_EQ(ReadLittle(bytes, module, 8), 0x7F1000000000U);
    EXPECT_EQ(ReadLittle(bytes, module + 8, 4), 0x8000U);
    const std::size_t name = ReadLittle(bytes, module + 20, 4);
    EXPECT_EQ(ReadLittle(bytes, name, 4), content.modules[1].name.size() * 2);
    EXPECT_EQ(ReadLittle(bytes, name + 4 + content.modules[1].name.size() * 2, 2), 0U);

    // The first listed range is the game thread's stack, on the same bytes as its thread.
    const std::size_t memory = FindStream(bytes, 5).data;
    EXPECT_EQ(ReadLittle(bytes, memory + 4, 8), content.threads[0].stackStart);
    EXPECT_EQ(ReadLittle(bytes, memory + 16, 4), stack);
    // The two stacks fill the first two 16-byte descriptors, so the content's own ranges begin at
    // the third.
    EXPECT_EQ(ReadLittle(bytes, memory + 4 + 2 * 16, 8), content.memory[0].start);

    const std::size_t exception = FindStream(bytes, 6).data;
    EXPECT_EQ(ReadLittle(bytes, exception, 4), 4242U);
    EXPECT_EQ(ReadLittle(bytes, exception + 8, 4), 0xC0000005U);
    EXPECT_EQ(ReadLittle(bytes, exception + 24, 8), 0x555500001234U);
    EXPECT_EQ(ReadLittle(bytes, exception + 32, 4), 2U);
    EXPECT_EQ(ReadLittle(bytes, exception + 40 + 8, 8), 0x10U);
    // The record keeps room for 15 parameters however many are used: 40 + 15 * 8 = 160, where the
    // context descriptor begins.
    EXPECT_EQ(ReadLittle(bytes, exception + 160, 4), 1232U);

    const std::size_t regions = FindStream(bytes, 16).data;
    EXPECT_EQ(ReadLittle(bytes, regions + 8, 8), 2U);
    EXPECT_EQ(ReadLittle(bytes, regions + 16 + 48 + 24, 8), 0x21000U);  // RegionSize
    EXPECT_EQ(ReadLittle(bytes, regions + 16 + 48 + 36, 4), 0x04U);     // Protect

    const std::size_t handles = FindStream(bytes, 12).data;
    EXPECT_EQ(ReadLittle(bytes, handles + 8, 4), 2U);
    EXPECT_EQ(ReadLittle(bytes, handles + 16 + 32, 8), 3U);
    EXPECT_EQ(ReadLittle(bytes, handles + 16 + 32 + 12, 4), 0U);  // no object name
}

TEST(MinidumpWriterTest, WritesNoExceptionStreamWithoutAContext) {
    MinidumpContent content = SampleContent();
    content.exception->context.clear();
    const std::vector<std::uint8_t> bytes = WriteToBytes(content);
    ASSERT_FALSE(bytes.empty());
    // One fewer than the full sample's ten: the exception is left out whole, although its code and
    // address are set.
    EXPECT_EQ(ReadLittle(bytes, 8, 4), 9U);
    MinidumpFile file;
    std::string error;
    ASSERT_TRUE(ParseMinidump(bytes, file, error)) << error;
    EXPECT_FALSE(file.content.exception.has_value());
}

TEST(MinidumpWriterTest, RefusesContentTheFormatCannotHold) {
    struct Case {
        const char* name;
        void (*change)(MinidumpContent&);
        const char* error;
    };
    // Each change breaks one limit: a context that is present has exactly 1232 bytes, and there
    // are at most 15 parameters. The lambdas capture nothing, which lets them convert to the plain
    // function pointer in Case.
    const Case cases[] = {
        {"short thread context", [](MinidumpContent& c) { c.threads[0].context.resize(1000); },
         "Thread 4242's context has 1000 bytes"},
        {"long exception context", [](MinidumpContent& c) { c.exception->context.resize(1300); },
         "The exception's context has 1300 bytes"},
        {"sixteen parameters", [](MinidumpContent& c) { c.exception->parameters.resize(16); },
         "at most 15"},
    };
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "vorelix_refused.dmp";
    for (const Case& test : cases) {
        MinidumpContent content = SampleContent();
        test.change(content);
        std::string error;
        // The descriptor -1 cannot be written to, so getting the content's own error shows that
        // the check comes before the first write.
        EXPECT_EQ(WriteMinidump(content, -1, error), 87U) << test.name;
        EXPECT_NE(error.find(test.error), std::string::npos) << error;
        EXPECT_EQ(WriteMinidumpFile(content, path, MinidumpFileOpen::kReplace, error), 87U);
        EXPECT_FALSE(std::filesystem::exists(path)) << test.name << ": refused before the open";
    }
}

class MinidumpFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. What an earlier run with the same id left behind is removed first.
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("vorelix_minidump_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
        // empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path folder_;
};

TEST_F(MinidumpFileTest, CreatesTheFileOwnerOnlyAndReplacesOnlyWhenAsked) {
    const std::filesystem::path dump = folder_ / "crash.dmp";
    std::string error;
    ASSERT_EQ(WriteMinidumpFile(SampleContent(), dump, MinidumpFileOpen::kCreateNew, error), 0U)
        << error;
    struct stat status {};
    ASSERT_EQ(::stat(dump.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    MinidumpFile file;
    ASSERT_TRUE(ReadMinidump(dump, file, error)) << error;
    EXPECT_EQ(file.content, SampleContent());

    // Offers an empty content, so an overwritten dump would differ from the sample in the read
    // below. 80 is the result when the file already exists.
    EXPECT_EQ(WriteMinidumpFile({}, dump, MinidumpFileOpen::kCreateNew, error), 80U);
    ASSERT_TRUE(ReadMinidump(dump, file, error)) << "the existing dump is kept";
    EXPECT_EQ(file.content, SampleContent());

    ASSERT_EQ(WriteMinidumpFile({}, dump, MinidumpFileOpen::kReplace, error), 0U) << error;
    ASSERT_TRUE(ReadMinidump(dump, file, error)) << error;
    // The old dump held ten streams of sample data; an empty content read back shows that nothing
    // of it remains.
    EXPECT_EQ(file.content, MinidumpContent{});
}

TEST_F(MinidumpFileTest, WritesNothingThroughALink) {
    const std::filesystem::path target = folder_ / "target";
    const std::filesystem::path link = folder_ / "crash.dmp";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the link is tried.
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, link);
    // Both ways of opening must refuse a link at the end of the path, neither writing to its
    // target nor putting a new file in its place.
    for (const MinidumpFileOpen open : {MinidumpFileOpen::kCreateNew, MinidumpFileOpen::kReplace}) {
        std::string error;
        EXPECT_NE(WriteMinidumpFile(SampleContent(), link, open, error), 0U);
        EXPECT_NE(error.find("could not be opened"), std::string::npos) << error;
        EXPECT_EQ(Text(target), "kept");
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is left as it was";
    }
    MinidumpFile file;
    std::string error;
    EXPECT_FALSE(ReadMinidump(link, file, error)) << "nor read through one";
}

TEST_F(MinidumpFileTest, AFullDiskGives112) {
    // On Linux this device opens normally but fails each write for lack of space, so the error
    // arises in the writing.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    std::string error;
    EXPECT_EQ(WriteMinidump(SampleContent(), fd, error), 112U);
    EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
    ::close(fd);
}

// A write that fails part-way (here at the file size limit) removes the file it started.
TEST_F(MinidumpFileTest, AFailedWriteRemovesTheFile) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored the
    // write fails with EFBIG instead, so this comes before the limit is lowered.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so the saved value can be set again without privileges. The two
    // contexts alone take 2464 bytes, so the dump cannot fit in 1024.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::filesystem::path dump = folder_ / "crash.dmp";
    std::string error;
    // The result is kept and checked later, because the limit holds for the whole process and is
    // lifted first.
    const std::uint32_t result =
        WriteMinidumpFile(SampleContent(), dump, MinidumpFileOpen::kReplace, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Comes after the limit is lifted, so no write meets the low limit with the default action in
    // force.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 223U) << error;
    EXPECT_FALSE(std::filesystem::exists(dump));
}

}  // namespace
}  // namespace vorelix::os::debug
