// Every input must come back unchanged through the encoder and the decoder, and only at its own
// length; the encoded stream with one byte changed, or cut short, must be handled like any other
// input (refused, or decoded to exactly the expected length), never read or written out of
// bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "content/writer/xpress_huffman_encoder.h"
#include "os/xpress_huffman.h"

namespace {

using vorelix::os::DecompressXpressHuffman;
using vorelix::os::XpressHuffmanError;

bool Decode(std::span<const std::uint8_t> stream, std::size_t length,
            std::vector<std::uint8_t>& output) {
    XpressHuffmanError error = XpressHuffmanError::kNone;
    const bool ok = DecompressXpressHuffman(stream, length, output, error);
    if (ok != (error == XpressHuffmanError::kNone) || output.size() != (ok ? length : 0)) {
        std::abort();
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data + 3, size - 3);
    if (input.empty() || input.size() > vorelix::os::kXpressHuffmanMaxOutput) {
        return 0;
    }
    const std::vector<std::uint8_t> packed = vorelix::content::CompressXpressHuffman(input);
    std::vector<std::uint8_t> output;
    if (!Decode(packed, input.size(), output) ||
        !std::equal(output.begin(), output.end(), input.begin(), input.end())) {
        std::abort();
    }
    if (input.size() > 1 && Decode(packed, input.size() - 1, output)) {
        std::abort();
    }
    if (Decode(packed, input.size() + 1, output)) {
        std::abort();
    }
    const std::size_t position = (std::size_t{data[0]} << 8 | data[1]) % packed.size();
    std::vector<std::uint8_t> changed = packed;
    changed[position] = data[2];
    Decode(changed, input.size(), output);
    Decode(std::span(packed).first(position), input.size(), output);
    return 0;
}
