#pragma once
// The XPRESS Huffman (LZ77+Huffman) decoder: a raw stream without any framing header, decoded to
// an output whose exact length the caller knows. The same portable decoder serves Linux and
// Windows, so the plug-in reads its content pack the same way on both.
//
// The stream is a run of blocks, each a 256-byte table of 4-bit code lengths for 512 symbols
// (256 literals, 256 match symbols) followed by a bit stream of 16-bit little-endian words read
// from their most significant bit; a block ends once 65,536 bytes of output are written since its
// start (a match may cross that point). A match copies from up to 65,535 bytes back; a match
// whose 16-bit length escape is 0 takes a 32-bit length.
//
// Any malformed stream is an error, never a read or a write outside the input or the output: a
// table whose lengths do not fill the code space exactly, a length escape below its bound, a
// match reaching before the start of the output, input that ends before the output is complete,
// and a stream holding more than the expected length (a match past it, or no end-of-stream symbol
// next where the output ends inside a block, or in a block that follows the last full one).
// Fewer than 256 bytes after a block that completes the output, and bytes after the end-of-stream
// symbol, are not read (the encoder pads to whole 16-bit words). Nothing throws;
// reentrant, any thread.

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
    kBadTable,          // a block's code lengths do not fill the code space exactly
    kBadLength,         // a match's length escape is malformed
    kBadDistance,       // a match reaches before the start of the output
    kOverrun,           // the stream holds more than the expected length
};

// "none", "length-out-of-range", "allocation-failed", "truncated", "bad-table", "bad-length",
// "bad-distance", "overrun"; "invalid" for any other value.
VORELIX_OS_API std::string_view XpressHuffmanErrorName(XpressHuffmanError error) noexcept;

// Decodes `compressed` into exactly `expected_length` bytes (1 to kXpressHuffmanMaxOutput) in
// `output`, which is replaced. On failure `output` is zero-filled, emptied and its storage freed,
// and `error` says why; on success `error` is kNone.
VORELIX_OS_API bool DecompressXpressHuffman(std::span<const std::uint8_t> compressed,
                                            std::size_t expected_length,
                                            std::vector<std::uint8_t>& output,
                                            XpressHuffmanError& error) noexcept;

}  // namespace vorelix::os
