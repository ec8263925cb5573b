// Any bytes through the decoder: the first three give the expected length (up to 256 KiB, so
// that runs stay fast while spanning several blocks), the rest is the stream. A success leaves
// exactly that many bytes and no error; a failure leaves an empty output and an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "os/xpress_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t length =
        (std::size_t{data[0]} | std::size_t{data[1]} << 8 | std::size_t{data[2]} << 16) % 262145;
    std::vector<std::uint8_t> output{1, 2, 3};
    vorelix::os::XpressHuffmanError error = vorelix::os::XpressHuffmanError::kNone;
    const bool ok =
        vorelix::os::DecompressXpressHuffman(std::span(data + 3, size - 3), length, output, error);
    if (ok != (error == vorelix::os::XpressHuffmanError::kNone) ||
        output.size() != (ok ? length : 0)) {
        std::abort();
    }
    return 0;
}
