#include "content/writer/xpress_huffman_encoder.h"

namespace vorelix::content {

std::vector<std::uint8_t> CompressXpressHuffman(std::span<const std::uint8_t> input) {
    static_cast<void>(input);
    return {};
}

}  // namespace vorelix::content
