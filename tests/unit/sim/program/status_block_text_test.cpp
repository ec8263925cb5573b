// The plug-in's status block decoded by vorelix_sim's `status`: its words read by their places
// in the block's layout, the state by name.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/host/status_block_reader.h"
#include "sim/program/status_block_text.h"

namespace vorelix::sim::program {
namespace {

using Block = host::StatusBlockSnapshot;

// Builds a block with the expected magic and layout version and a fixed build hash, so that a case
// states only the words it varies. The parameter order differs from the order in which the words
// are stored and printed: code comes second here, but after thread in the line.
Block Words(std::uint64_t state, std::uint64_t code, std::uint64_t operation, std::uint64_t thread,
            std::uint64_t sequence) {
    Block block;
    // The fill has to come before the assignments, which overwrite the named words. A reserved
    // word that slipped into the line would show up as a value no case expects.
    block.words.fill(0xEEEE);  // the reserved words, which the line leaves out
    block.words[Block::kMagic] = Block::kExpectedMagic;
    block.words[Block::kLayoutVersion] = Block::kExpectedLayoutVersion;
    block.words[Block::kLifecycleState] = state;
    block.words[Block::kBuildHash] = 0x7b1c5a90e2f6aa01;
    block.words[Block::kOperationMarker] = operation;
    block.words[Block::kOperationThread] = thread;
    block.words[Block::kLastStatusCode] = code;
    block.words[Block::kSequenceCounter] = sequence;
    return block;
}

// A zero operation or thread prints as "none". Otherwise the operation is hexadecimal padded to 16
// digits, as in 0x00cbf29ce4842223, while the thread, code and sequence are decimal. States 0 to 5
// have names, and 6 falls through to invalid(6).
TEST(StatusBlockText, DecodesEachWordByItsPlace) {
    const std::string build = " build=0x7b1c5a90e2f6aa01";
    const struct {
        const char* name;
        Block block;
        std::string line;
    } cases[] = {
        {"loading, nothing running", Words(1, 0, 0, 0, 2),
         "magic=VORELIX1 layout=1 state=loading" + build +
             " operation=none thread=none code=0 sequence=2"},
        {"ready inside an operation", Words(3, 0, 0x00cbf29ce4842223, 4242, 18),
         "magic=VORELIX1 layout=1 state=ready" + build +
             " operation=0x00cbf29ce4842223 thread=4242 code=0 sequence=18"},
        {"failed with a code", Words(5, 1901, 0, 0, 7),
         "magic=VORELIX1 layout=1 state=failed" + build +
             " operation=none thread=none code=1901 sequence=7"},
        {"every other state by name", Words(0, 0, 0, 0, 0),
         "magic=VORELIX1 layout=1 state=unloaded" + build +
             " operation=none thread=none code=0 sequence=0"},
        {"", Words(2, 0, 0, 0, 0),
         "magic=VORELIX1 layout=1 state=loaded" + build +
             " operation=none thread=none code=0 sequence=0"},
        {"", Words(4, 0, 0, 0, 0),
         "magic=VORELIX1 layout=1 state=unloading" + build +
             " operation=none thread=none code=0 sequence=0"},
        {"a state beyond the plug-in's", Words(6, 0, 0, 0, 0),
         "magic=VORELIX1 layout=1 state=invalid(6)" + build +
             " operation=none thread=none code=0 sequence=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusBlockText(c.block), "[sim] status block " + c.line + "\n");
    }
}

TEST(StatusBlockText, AMagicOfOtherBytesReadsWithoutBreakingTheLine) {
    Block block = Words(1, 0, 0, 0, 0);
    block.words[Block::kMagic] = 0x0A00'4142'7F20'FF5A;
    block.words[Block::kLayoutVersion] = 9;
    // The first 42 characters end right after "layout=9", which keeps the state and later words
    // out of this check.
    EXPECT_EQ(StatusBlockText(block).substr(0, 42), "[sim] status block magic=??AB???Z layout=9");
}

}  // namespace
}  // namespace vorelix::sim::program
