#pragma once
// The XPRESS Huffman (LZ77+Huffman) decoder: a raw stream without any framing header, decoded to
// an output whose exact length the caller knows. The same portable decoder serves Linux and
// Windows, so the plug-in reads its content pack the same way on both.
//
// The stream is a run of blocks, each a 256-byte table of 4-bit code lengths for 512 symbols
// (256 literals, 256 match symbols) followed by a bit stream of 16-bit little-endian words read
// from their most significant bit; every block but the last carries 65,536 bytes of output. A
// match copies from up to 65,535 bytes back and may cross a block's end; a match whose length
// escape is 0 takes a 32-bit length.
//
// Any malformed stream is an error, never a read or a write outside the input or the output: a
// table whose lengths do not form a complete prefix code (a table of one code is accepted), a
// symbol with no code, a match reaching before the start of the output, a match or literal past
// the expected length, input that ends before the output is complete. Bytes left in the input
// after the last symbol the output needs are allowed (the encoder pads to whole 16-bit words and
// may end with the end-of-stream symbol). Nothing throws; reentrant, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "os/export.h"

namespace vorelix::os {

// The largest output the decoder produces (4 MiB, the content pack's bound on an entry).
inline constexpr std::size_t kXpressHuffmanMaxOutput = 4194304;

enum class XpressHuffmanError : std::uint8_t {
    kNone,
    kLengthOutOfRange,  // the expected length is 0 or above kXpressHuffmanMaxOutput
    kAllocationFailed,  // the output buffer could not be sized
    kTruncated,         // the input ended before the output was complete
    kBadTable,          // a block's code lengths do not form a prefix code
    kBadSymbol,         // the bits name no symbol of the block's code
    kBadLength,         // a match's length escape is malformed
    kBadDistance,       // a match reaches before the start of the output
    kOverrun,           // a literal or a match runs past the expected length
};

// "none", "length-out-of-range", "allocation-failed", "truncated", "bad-table", "bad-symbol",
// "bad-length", "bad-distance", "overrun"; "invalid" for any other value.
VORELIX_OS_API std::string_view XpressHuffmanErrorName(XpressHuffmanError error) noexcept;

// Decodes `compressed` into exactly `expected_length` bytes (1 to kXpressHuffmanMaxOutput) in
// `output`, which is replaced. On failure `output` is zero-filled, emptied and its storage freed,
// and `error` says why; on success `error` is kNone.
VORELIX_OS_API bool DecompressXpressHuffman(std::span<const std::uint8_t> compressed,
                                            std::size_t expected_length,
                                            std::vector<std::uint8_t>& output,
                                            XpressHuffmanError& error) noexcept;

}  // namespace vorelix::os
