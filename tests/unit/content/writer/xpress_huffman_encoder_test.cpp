#include "content/writer/xpress_huffman_encoder.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/xpress_huffman.h"

namespace vorelix::content {
namespace {

using EncoderBytes = std::vector<std::uint8_t>;

EncoderBytes RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    EncoderBytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(engine());
    }
    return bytes;
}

// JSON-like text from a small vocabulary: compressible the way the pack's entries are.
EncoderBytes Text(std::size_t size) {
    static const char* const kWords[] = {"{\"name\": ", "\"position\": [",
                                         "1024.5, ",    "-77.25, ",
                                         "\"angle\"",   "}, ",
                                         "\n    ",      "\"de_dust2\"",
                                         "true, ",      "\"scenario\": ",
                                         "3, ",         "\"replays/0001.json.gz\""};
    std::mt19937 engine(19);
    EncoderBytes text;
    while (text.size() < size) {
        const std::string word = kWords[engine() % std::size(kWords)];
        text.insert(text.end(), word.begin(), word.end());
    }
    text.resize(size);
    return text;
}

EncoderBytes Repeated(const EncoderBytes& piece, std::size_t times) {
    EncoderBytes bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

TEST(XpressHuffmanEncoderTest, EveryInputComesBackExactlyAndNoLongerOrShorter) {
    const struct {
        const char* name;
        EncoderBytes input;
        double max_ratio;  // encoded size over input size
    } cases[] = {
        {"one byte", EncoderBytes{0x7f}, 300.0},
        {"one byte below a block", Text(65535), 0.5},
        {"one block", Text(65536), 0.5},
        {"one byte past a block", Text(65537), 0.5},
        {"two blocks", Text(131072), 0.5},
        {"two blocks and one byte", RandomBytes(131073, 1), 1.01},
        {"4 MiB of text", Text(4194304), 0.5},
        {"incompressible", RandomBytes(262144, 2), 1.01},
        {"4 MiB of one byte", EncoderBytes(4194304, 0), 0.01},
        {"a short period", Repeated({'a', 'b', 'c', 'd', 'e'}, 20000), 0.02},
        {"a repeat at the window's far edge", Repeated(RandomBytes(65535, 3), 2), 0.55},
    };
    for (const auto& c : cases) {
        const EncoderBytes encoded = CompressXpressHuffman(c.input);
        EXPECT_LE(static_cast<double>(encoded.size()),
                  c.max_ratio * static_cast<double>(c.input.size()))
            << c.name;
        EncoderBytes output;
        os::XpressHuffmanError error = os::XpressHuffmanError::kNone;
        ASSERT_TRUE(os::DecompressXpressHuffman(encoded, c.input.size(), output, error))
            << c.name << ": " << os::XpressHuffmanErrorName(error);
        EXPECT_TRUE(output == c.input) << c.name;
        for (const std::size_t wrong : {c.input.size() - 1, c.input.size() + 1}) {
            EXPECT_FALSE(wrong != 0 && os::DecompressXpressHuffman(encoded, wrong, output, error))
                << c.name << " as " << wrong << " bytes";
        }
    }
}

TEST(XpressHuffmanEncoderTest, AnEmptyInputIsOneBlockHoldingTheEnd) {
    const EncoderBytes encoded = CompressXpressHuffman({});
    ASSERT_GE(encoded.size(), 260U);
    EXPECT_LE(encoded.size(), 262U);
    EXPECT_EQ(encoded[128] & 0x0F, 1) << "the end-of-stream symbol has a one-bit code";
}

}  // namespace
}  // namespace vorelix::content
