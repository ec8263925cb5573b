#pragma once
// The XPRESS Huffman (LZ77+Huffman) encoder for the pack writer: the raw stream that
// os::DecompressXpressHuffman reads back, without any framing header. Writer side only: the
// plug-in never links it.
//
// Each 65,536-byte block of input gets its own length-limited (15-bit) code over the 512
// symbols, from a greedy hash-chain match search over the last 65,535 bytes. The stream ends
// with the end-of-stream symbol in a block of its own when the input is a whole number of
// blocks (so an empty input is one block holding only that symbol). Reentrant, any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace vorelix::content {

// The encoded stream of `input` (any length). Throws std::bad_alloc when memory runs out.
std::vector<std::uint8_t> CompressXpressHuffman(std::span<const std::uint8_t> input);

}  // namespace vorelix::content
