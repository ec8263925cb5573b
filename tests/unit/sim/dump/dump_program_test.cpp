// vorelix_dump run in-process on minidumps written by the debug layer's writer: the report as a
// golden text, where the plug-in's status block counts as found, and what a bad file gets.

#include "sim/dump/dump_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/debug/minidump_writer.h"
#include "os/debug/x64_context.h"

namespace vorelix::sim::dump {
namespace {

namespace fs = std::filesystem;
using os::debug::MinidumpContent;
using os::debug::MinidumpMemoryRange;

constexpr std::uint64_t kMagic = 0x564F52454C495831ULL;
constexpr std::uint64_t kModuleBase = 0x7f3a00000000ULL;
// The image covers 0x7f3a00000000 up to, but not including, 0x7f3a00005000, so kBss is the first
// byte past it. The expected addresses in the tests are written out as text and must change with
// these two values.
constexpr std::uint32_t kModuleSize = 0x5000;
constexpr std::uint64_t kBss = kModuleBase + kModuleSize;  // the anonymous mapping after it

// The status starts at -1 so that a result nobody filled in does not look like an exit code of 0.
struct DumpRun {
    int status = -1;
    std::string out;
    std::string err;
};

class DumpProgramTest : public ::testing::Test {
  protected:
    DumpProgramTest() {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a mutable
        // string, and the folder's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "vorelix_dump_XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    ~DumpProgramTest() override { fs::remove_all(folder_); }

    // Writes under the default name replace the earlier dump, which lets one test write crash.dmp,
    // run the program, change the content and write again. The writer returns 0 on success, and
    // its error text is shown otherwise.
    fs::path Write(const MinidumpContent& content, const std::string& name = "crash.dmp") {
        const fs::path path = folder_ / name;
        std::string error;
        EXPECT_EQ(os::debug::WriteMinidumpFile(content, path, os::debug::MinidumpFileOpen::kReplace,
                                               error),
                  0u)
            << error;
        return path;
    }

    fs::path WriteBytes(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file is closed before the caller passes the path on. Binary mode keeps the bytes
        // as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static DumpRun Run(const std::vector<std::string>& words) {
        // The views borrow the strings in `words`, which outlive the call. Output and errors go to
        // separate streams so that a test can demand that one of them stays empty.
        const std::vector<std::string_view> arguments(words.begin(), words.end());
        std::ostringstream out;
        std::ostringstream err;
        DumpRun run;
        run.status = RunDumpProgram(arguments, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    fs::path folder_;
};

// Stores the value little-endian: 0x0102 becomes the bytes 02 01 followed by six zeros. It does
// not check the offset, so eight bytes must be available there; Range checks this before calling.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Sixteen words: the magic, `version`, then 0x100 + N in word N (the sequence counter, word 11,
// odd when `writing`).
std::vector<std::uint64_t> BlockWords(std::uint64_t version = 1, bool writing = false) {
    std::vector<std::uint64_t> words = {kMagic, version};
    // Each word gets its own value, 0x102 in word 2 up to 0x10f in word 15, so a word that is
    // skipped or swapped shows in the expected text.
    for (std::uint64_t i = 2; i < 16; ++i) {
        words.push_back(0x100 + i);
    }
    // This must follow the loop, which leaves 0x10b in word 11. That value is odd, so without the
    // overwrite every block would look as if it were being written.
    words[11] = writing ? 7 : 6;
    return words;
}

// A range of `size` zero bytes at `start` with `words` placed from `offset` on.
MinidumpMemoryRange Range(std::uint64_t start, std::size_t size, std::size_t offset = 0,
                          const std::vector<std::uint64_t>& words = {}) {
    MinidumpMemoryRange range{start, std::vector<std::uint8_t>(size)};
    // A whole block takes 16 * 8 = 0x80 bytes. At offset 0x1000 - 0x40 only eight words fit, which
    // is why the tests split a block into halves there. On a misfit the test fails and the range
    // comes back all zero, so PutWord never writes past the end.
    if (offset + 8 * words.size() > size) {
        ADD_FAILURE() << "the words do not fit the range";
        return range;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        PutWord(range.bytes, offset + 8 * i, words[i]);
    }
    return range;
}

std::vector<std::uint8_t> ContextBytes(std::uint64_t rip, std::uint64_t rsp) {
    // Registers other than Rip and Rsp stay zero. The struct is then copied out byte for byte,
    // since a thread in the dump carries its context as raw bytes.
    os::debug::X64Context context{};
    context.ContextFlags = os::debug::kContextAll;
    context.Rip = rip;
    context.Rsp = rsp;
    std::vector<std::uint8_t> bytes(sizeof context);
    std::memcpy(bytes.data(), &context, sizeof context);
    return bytes;
}

// A crashed server: two threads, the plug-in and one more module, the plug-in's data with its
// status block in the .bss after the image.
MinidumpContent CrashedServer() {
    MinidumpContent content;
    content.miscInfo.processId = 4242;
    os::debug::MinidumpThread main;
    main.threadId = 4242;
    main.stackStart = 0x7ffd1000;
    main.stack.assign(0x40, 0xAB);
    // The instruction pointer lies 0x1234 bytes into the plug-in's image and equals the
    // exception's address below.
    main.context = ContextBytes(0x7f3a00001234, 0x7ffd1000);
    // The worker gets no context on purpose: the report has to print "none" for its rip and rsp.
    os::debug::MinidumpThread worker;
    worker.threadId = 4250;
    worker.stackStart = 0x7f0000200000;
    worker.stack.assign(0x20, 0);
    content.threads = {main, worker};
    content.modules = {
        {kModuleBase, kModuleSize, 0, 0, "/srv/cs2/addons/vorelix/bin/linux64/vorelix_mm.so"},
        {0x7f3b00000000, 0x1f000, 0, 0, "/lib/x86_64-linux-gnu/libc.so.6"},
    };
    // The first range ends at 0x7f3a00005000, exactly where the second starts, so the dumped
    // memory runs on from the image without a gap. The block then sits at 0x7f3a00005040.
    content.memory = {Range(kModuleBase + 0x4000, 0x1000), Range(kBss, 0x200, 0x40, BlockWords())};
    os::debug::MinidumpException exception;
    exception.threadId = 4242;
    exception.code = 0xC0000005;
    exception.address = 0x7f3a00001234;
    exception.parameters = {1, 0x7f3a7fff0000};
    exception.context = main.context;
    content.exception = exception;
    return content;
}

std::string StatusWordLines(const std::vector<std::uint64_t>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The longest line, with a two-digit index, takes 36 characters and the terminator, so 64
        // bytes are enough.
        char line[64];
        std::snprintf(line, sizeof line, "status word %zu = 0x%016llx\n", i,
                      static_cast<unsigned long long>(words[i]));
        text += line;
    }
    return text;
}

TEST_F(DumpProgramTest, ReportsTheDumpAndThePluginsStatusBlock) {
    MinidumpContent content = CrashedServer();
    // A name from the dump cannot break a line.
    content.modules[1].name = "/lib/evil\nstatus word 0 = 0x0";
    const DumpRun run = Run({Write(content).string()});
    EXPECT_EQ(run.status, kDumpExitOk);
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so the order of the lines counts and an extra line fails.
    // Sizes of stacks are decimal (0x40 prints as 64), sizes of modules hexadecimal, and the line
    // break in the module's name comes out as \x0A.
    EXPECT_EQ(run.out,
              "dump type=6501 streams=10\n"
              "exception thread=4242 code=0xc0000005 address=0x00007f3a00001234\n"
              "thread id=4242 rip=0x00007f3a00001234 rsp=0x000000007ffd1000 "
              "stack=0x000000007ffd1000 size=64\n"
              "thread id=4250 rip=none rsp=none stack=0x00007f0000200000 size=32\n"
              "module base=0x00007f3a00000000 size=0x5000 "
              "/srv/cs2/addons/vorelix/bin/linux64/vorelix_mm.so\n"
              "module base=0x00007f3b00000000 size=0x1f000 /lib/evil\\x0Astatus word 0 = 0x0\n"
              "status block module=/srv/cs2/addons/vorelix/bin/linux64/vorelix_mm.so "
              "address=0x00007f3a00005040\n" +
                  StatusWordLines(BlockWords()));

    // Without an exception the dump holds one stream fewer, 9 instead of 10, and the report still
    // has an exception line.
    content.exception.reset();
    const DumpRun without = Run({Write(content).string()});
    EXPECT_EQ(without.status, kDumpExitOk);
    EXPECT_TRUE(without.out.starts_with("dump type=6501 streams=9\nexception none\n"))
        << without.out;
}

// The block counts only whole, on a word boundary, with layout version 1, in a module's data:
// its image and the dumped memory that runs on from it. A copy elsewhere (a stack, the heap) is
// not the plug-in's block.
TEST_F(DumpProgramTest, TheStatusBlockIsFoundOnlyWholeInAModulesData) {
    const std::vector<std::uint64_t> block = BlockWords();
    std::vector<std::uint64_t> other = BlockWords();
    // One word differs from `block`, so the printed words show which of the two copies the program
    // took.
    other[5] = 0x5555;
    // Each half is eight words, 0x40 bytes. Placed at the end of the range at +0x4000, the first
    // half starts at 0x7f3a00004fc0 and the second continues at 0x7f3a00005000. In the cut-short
    // case the first range ends at +0x4100, so the half has no continuation and the search must go
    // on to the block at +0x5020.
    const std::vector<std::uint64_t> first_half(block.begin(), block.begin() + 8);
    const std::vector<std::uint64_t> second_half(block.begin() + 8, block.end());
    const struct {
        std::string_view name;
        std::vector<MinidumpMemoryRange> memory;
        std::string found;  // the address line's address, or "" for not found
        std::vector<std::uint64_t> words;
    } cases[] = {
        {"in the image's data",
         {Range(kModuleBase + 0x4000, 0x1000, 0x10, block)},
         "0x00007f3a00004010",
         block},
        {"in the .bss after the image",
         {Range(kBss, 0x1000, 0x800, block)},
         "0x00007f3a00005800",
         block},
        {"across adjoining ranges",
         {Range(kModuleBase + 0x4000, 0x1000, 0x1000 - 0x40, first_half),
          Range(kBss, 0x1000, 0, second_half)},
         "0x00007f3a00004fc0",
         block},
        {"cut short by a range's end, then a whole one",
         {Range(kModuleBase + 0x4000, 0x100, 0x100 - 0x40, first_half),
          Range(kBss, 0x1000, 0x20, other)},
         "0x00007f3a00005020",
         other},
        {"a heap copy far from any module", {Range(0x55aa00000000, 0x1000, 0, block)}, "", {}},
        {"beyond a gap after the image", {Range(kBss + 0x1000, 0x100, 0, block)}, "", {}},
        {"layout version 2", {Range(kBss, 0x1000, 0, BlockWords(2))}, "", {}},
        {"not on a word boundary", {Range(kBss, 0x1000, 4, block)}, "", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        MinidumpContent content = CrashedServer();
        // The row's ranges replace the default ones; otherwise the block from CrashedServer would
        // be found in every case.
        content.memory = row.memory;
        const DumpRun run = Run({Write(content).string()});
        ASSERT_EQ(run.status, kDumpExitOk) << run.err;
        // Comparing everything from the first "status block" to the end also catches a second
        // block or stray words after the expected ones. A dump without a block is still a success,
        // with its own line in the report.
        const std::size_t at = run.out.find("status block");
        ASSERT_NE(at, std::string::npos) << run.out;
        if (row.found.empty()) {
            EXPECT_EQ(run.out.substr(at), "status block not found\n");
        } else {
            EXPECT_EQ(run.out.substr(at),
                      "status block module=/srv/cs2/addons/vorelix/bin/linux64/vorelix_mm.so "
                      "address=" +
                          row.found + "\n" + StatusWordLines(row.words));
        }
    }
}

TEST_F(DumpProgramTest, ABlockBeingWrittenIsMarked) {
    MinidumpContent content = CrashedServer();
    content.memory = {Range(kBss, 0x200, 0, BlockWords(1, true))};
    const DumpRun run = Run({Write(content).string()});
    // The marker comes between the address and the words, and the words are printed even though
    // they may be half updated.
    EXPECT_NE(run.out.find("address=0x00007f3a00005000\n"
                           "status block was being written (sequence counter odd)\n"
                           "status word 0 = 0x564f52454c495831\n"),
              std::string::npos)
        << run.out;
}

TEST_F(DumpProgramTest, BadFilesAndArgumentsAreRefusedWithASentence) {
    const std::string whole = [&] {
        std::ifstream in(Write(CrashedServer(), "whole.dmp"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Makes sure that the 40-byte cut below really shortens the file.
    ASSERT_GT(whole.size(), 64u);
    std::string wrong_magic = whole;
    // Only the first byte changes, so the file is refused for its signature and not for damage
    // elsewhere.
    wrong_magic[0] = 'X';
    const struct {
        std::string name;
        std::vector<std::string> arguments;
    } files[] = {
        {"missing", {(folder_ / "absent.dmp").string()}},
        {"empty", {WriteBytes("empty.dmp", "").string()}},
        {"not a minidump", {WriteBytes("text.dmp", "hello, this is not a dump\n").string()}},
        {"wrong magic", {WriteBytes("magic.dmp", wrong_magic).string()}},
        {"cut after the header", {WriteBytes("cut.dmp", whole.substr(0, 40)).string()}},
        {"cut in the streams",
         {WriteBytes("half.dmp", whole.substr(0, whole.size() / 2)).string()}},
        {"a folder", {folder_.string()}},
    };
    for (const auto& row : files) {
        SCOPED_TRACE(row.name);
        const DumpRun run = Run(row.arguments);
        EXPECT_EQ(run.status, kDumpExitBadFile);
        // Nothing may reach the output for a bad file, even when its beginning is readable, as in
        // the two cut files.
        EXPECT_EQ(run.out, "");
        // The error must be a single line: its first line break is also its last character. The
        // prefix and the ending take 9 characters, so a size above 10 demands some text between
        // them.
        EXPECT_TRUE(run.err.starts_with("error: ") && run.err.size() > 10 &&
                    run.err.ends_with(".\n") && run.err.find('\n') == run.err.size() - 1)
            << run.err;
    }
    // The first element names its type so that the braced lists after it convert to the same
    // vector. The test creates neither a.dmp nor b.dmp, yet two names must give the usage status
    // and not the bad-file one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"a.dmp", "b.dmp"}, {"--bogus"}}) {
        const DumpRun run = Run(arguments);
        EXPECT_EQ(run.status, kDumpExitUsage);
        EXPECT_TRUE(run.err.starts_with("Usage: vorelix_dump FILE\n")) << run.err;
    }
}

}  // namespace
}  // namespace vorelix::sim::dump
