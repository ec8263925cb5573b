#include "os/xpress_huffman.h"

namespace vorelix::os {

std::string_view XpressHuffmanErrorName(XpressHuffmanError error) noexcept {
    switch (error) {
        case XpressHuffmanError::kNone:
            return "none";
        case XpressHuffmanError::kLengthOutOfRange:
            return "length-out-of-range";
        case XpressHuffmanError::kAllocationFailed:
            return "allocation-failed";
        case XpressHuffmanError::kTruncated:
            return "truncated";
        case XpressHuffmanError::kBadTable:
            return "bad-table";
        case XpressHuffmanError::kBadSymbol:
            return "bad-symbol";
        case XpressHuffmanError::kBadLength:
            return "bad-length";
        case XpressHuffmanError::kBadDistance:
            return "bad-distance";
        case XpressHuffmanError::kOverrun:
            return "overrun";
    }
    return "invalid";
}

bool DecompressXpressHuffman(std::span<const std::uint8_t> compressed, std::size_t expected_length,
                             std::vector<std::uint8_t>& output,
                             XpressHuffmanError& error) noexcept {
    static_cast<void>(compressed);
    static_cast<void>(expected_length);
    std::vector<std::uint8_t>().swap(output);
    error = XpressHuffmanError::kTruncated;
    return false;
}

}  // namespace vorelix::os
