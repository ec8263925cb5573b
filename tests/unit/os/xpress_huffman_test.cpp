#include "os/xpress_huffman.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os::xpress_huffman_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// A block's 256-byte length table: zero but for runs of bytes (in hex) at the given offsets.
Bytes Table(std::initializer_list<std::pair<std::size_t, std::string_view>> runs) {
    Bytes table(256, 0);
    for (const auto& [offset, hex] : runs) {
        const Bytes run = FromHex(hex);
        std::copy(run.begin(), run.end(), table.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return table;
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string Text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The published format's two worked examples, and a stream from the system's own compressor
// whose single block carries 65,537 bytes (one match across the block's end).
const Bytes kAlphabet =
    Concat(Table({{0x30, "50 55 55 55 55 55 55 55 55 55 55 45 44 04"}, {0x80, "04"}}),
           FromHex("d8 52 3e d7 94 11 5b e9 19 5f f9 d6 7c df 8d 04 00 00 00 00"));
const Bytes kAbcRepeated =
    Concat(Table({{0x30, "30 23"}, {0x80, "02"}, {0x8f, "20"}}), FromHex("a8 dc 00 00 ff 26 01"));
const Bytes kZeros65537 =
    Concat(Table({{0x00, "02"}, {0x80, "02"}, {0x87, "10"}}), FromHex("00 98 00 00 ff fd ff"));

std::string Repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(XpressHuffmanTest, GoldenStreamsDecodeToTheirText) {
    const struct {
        const char* name;
        const Bytes& stream;
        std::string text;
    } cases[] = {
        {"alphabet as literals", kAlphabet, "abcdefghijklmnopqrstuvwxyz"},
        {"abc a hundred times", kAbcRepeated, Repeat("abc", 100)},
        {"65,537 zeros in one block", kZeros65537, std::string(65537, '\0')},
    };
    for (const auto& c : cases) {
        Bytes output{1, 2, 3};
        XpressHuffmanError error = XpressHuffmanError::kTruncated;
        ASSERT_TRUE(DecompressXpressHuffman(c.stream, c.text.size(), output, error)) << c.name;
        EXPECT_EQ(error, XpressHuffmanError::kNone) << c.name;
        EXPECT_EQ(Text(output), c.text) << c.name;
    }
}

// Two-symbol tables for hand-made streams: 'a' (code 0) and one match symbol (code 1).
Bytes ATableWithMatch(unsigned match_symbol) {
    Bytes table(256, 0);
    table[0x61 / 2] = 0x10;  // 'a' is odd: high nibble
    table[match_symbol / 2] |= static_cast<std::uint8_t>(match_symbol % 2 == 0 ? 0x01 : 0x10);
    return table;
}

// 'a' (code 0), the end-of-stream symbol (10) and the match of length escape 15 and distance 1
// (11): the bits "0 11 10" are 'a', the match, then after its escape bytes the end.
const Bytes kARunHead =
    Concat(Table({{0x30, "10"}, {0x80, "02"}, {0x87, "20"}}), FromHex("00 70 00 00"));

TEST(XpressHuffmanTest, EachMalformedStreamIsRefusedWithItsErrorAndAnEmptyOutput) {
    const Bytes& a_then_long_match = kARunHead;
    const Bytes oversubscribed =
        Concat(Table({{0x30, "11"}, {0x80, "01"}}), FromHex("00 00 00 00"));
    const Bytes single_code = Concat(Table({{0x80, "01"}}), FromHex("00 00 00 00"));
    const struct {
        const char* name;
        Bytes stream;
        std::size_t length;
        XpressHuffmanError error;
    } cases[] = {
        {"expected length 0", kAlphabet, 0, XpressHuffmanError::kLengthOutOfRange},
        {"expected length above 4 MiB", kAlphabet, 4194305, XpressHuffmanError::kLengthOutOfRange},
        {"empty input", {}, 1, XpressHuffmanError::kTruncated},
        {"input shorter than a table", Bytes(kAlphabet.begin(), kAlphabet.begin() + 255), 26,
         XpressHuffmanError::kTruncated},
        {"table without its first two words", Bytes(kAlphabet.begin(), kAlphabet.begin() + 259), 26,
         XpressHuffmanError::kTruncated},
        {"bit stream cut short", Bytes(kAlphabet.begin(), kAlphabet.begin() + 264), 26,
         XpressHuffmanError::kTruncated},
        {"stream ends before the expected length", kAlphabet, 65537,
         XpressHuffmanError::kTruncated},
        {"all lengths zero", Concat(Bytes(256, 0), FromHex("00 00 00 00")), 1,
         XpressHuffmanError::kBadTable},
        {"three codes of one bit", oversubscribed, 1, XpressHuffmanError::kBadTable},
        {"one code alone", single_code, 1, XpressHuffmanError::kBadTable},
        {"code space not filled",
         Concat(Table({{0x30, "50 55 55 55 55 55 55 55 55 55 55 45 44 00"}, {0x80, "04"}}),
                FromHex("d8 52 3e d7 94 11 5b e9 19 5f f9 d6 7c df 8d 04 00 00 00 00")),
         26, XpressHuffmanError::kBadTable},
        {"match before any output", Concat(ATableWithMatch(256), FromHex("00 80 00 00")), 3,
         XpressHuffmanError::kBadDistance},
        {"match past the expected length", Concat(ATableWithMatch(256), FromHex("00 40 00 00")), 3,
         XpressHuffmanError::kOverrun},
        {"no end-of-stream symbol after the last byte", kAlphabet, 25,
         XpressHuffmanError::kOverrun},
        {"repeats past a shorter expected length", kAbcRepeated, 299, XpressHuffmanError::kOverrun},
        {"length byte missing", a_then_long_match, 100, XpressHuffmanError::kTruncated},
        {"16-bit length missing", Concat(a_then_long_match, FromHex("ff 26")), 100,
         XpressHuffmanError::kTruncated},
        {"16-bit length below 15", Concat(a_then_long_match, FromHex("ff 0e 00")), 100,
         XpressHuffmanError::kBadLength},
        {"32-bit length missing", Concat(a_then_long_match, FromHex("ff 00 00 70 11 01")), 100,
         XpressHuffmanError::kTruncated},
        {"32-bit length below 15", Concat(a_then_long_match, FromHex("ff 00 00 0e 00 00 00")), 100,
         XpressHuffmanError::kBadLength},
    };
    for (const auto& c : cases) {
        Bytes output{7, 7, 7};
        XpressHuffmanError error = XpressHuffmanError::kNone;
        EXPECT_FALSE(DecompressXpressHuffman(c.stream, c.length, output, error)) << c.name;
        EXPECT_EQ(XpressHuffmanErrorName(error), XpressHuffmanErrorName(c.error)) << c.name;
        EXPECT_TRUE(output.empty()) << c.name;
        EXPECT_EQ(output.capacity(), 0U) << c.name;
    }
}

TEST(XpressHuffmanTest, LengthEscapesOfEachWidthCopyTheRun) {
    // 'a', then a match of distance 1 whose length comes from a byte, 16 bits or 32 bits.
    const Bytes& head = kARunHead;
    const struct {
        const char* escape;
        std::size_t length;  // of the whole output
    } cases[] = {
        {"00", 1 + 18},
        {"fe", 1 + 254 + 18},
        {"ff 0f 00", 1 + 15 + 3},
        {"ff ff ff", 1 + 65535 + 3},
        {"ff 00 00 70 11 01 00", 1 + 70000 + 3},
    };
    for (const auto& c : cases) {
        Bytes output;
        XpressHuffmanError error = XpressHuffmanError::kNone;
        ASSERT_TRUE(
            DecompressXpressHuffman(Concat(head, FromHex(c.escape)), c.length, output, error))
            << c.escape << ": " << XpressHuffmanErrorName(error);
        EXPECT_EQ(Text(output), std::string(c.length, 'a')) << c.escape;
    }
}

TEST(XpressHuffmanTest, AfterAFullLastBlockOnlyABlockHoldingTheEndMayFollow) {
    // 65,536 times 'a' fill the first block exactly.
    const Bytes full_block = Concat(kARunHead, FromHex("ff fc ff"));
    // 'a' (code 0) and the end-of-stream symbol (code 1): the bit "1".
    const Bytes end_block = Concat(Table({{0x30, "10"}, {0x80, "01"}}), FromHex("00 80 00 00"));
    const struct {
        const char* name;
        Bytes stream;
        bool accepted;
    } cases[] = {
        {"nothing after it", full_block, true},
        {"a few padding bytes", Concat(full_block, Bytes(255, 0)), true},
        {"a block holding only the end", Concat(full_block, end_block), true},
        {"a block holding more bytes", Concat(full_block, kAlphabet), false},
    };
    for (const auto& c : cases) {
        Bytes output;
        XpressHuffmanError error = XpressHuffmanError::kNone;
        EXPECT_EQ(DecompressXpressHuffman(c.stream, 65536, output, error), c.accepted) << c.name;
        EXPECT_EQ(error, c.accepted ? XpressHuffmanError::kNone : XpressHuffmanError::kOverrun)
            << c.name;
        EXPECT_EQ(output.size(), c.accepted ? 65536U : 0U) << c.name;
    }
}

TEST(XpressHuffmanTest, ErrorNamesCoverEveryValue) {
    EXPECT_EQ(XpressHuffmanErrorName(XpressHuffmanError::kNone), "none");
    EXPECT_EQ(XpressHuffmanErrorName(XpressHuffmanError::kBadDistance), "bad-distance");
    EXPECT_EQ(XpressHuffmanErrorName(static_cast<XpressHuffmanError>(200)), "invalid");
}

}  // namespace
}  // namespace vorelix::os::xpress_huffman_test
