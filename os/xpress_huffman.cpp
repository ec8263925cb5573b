#include "os/xpress_huffman.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace vorelix::os {
namespace {

constexpr std::size_t kTableBytes = 256;
constexpr std::size_t kSymbols = 512;
constexpr unsigned kMaxCodeBits = 15;
constexpr std::size_t kDecodeEntries = std::size_t{1} << kMaxCodeBits;
constexpr std::size_t kBlockOutput = 65536;
constexpr unsigned kEndSymbol = 256;

// One decode entry per 15-bit prefix: the symbol in the low 9 bits, its code length above.
using DecodeTable = std::array<std::uint16_t, kDecodeEntries>;

// Canonical code: symbols by (length, value), each filling 2^(15 - length) consecutive entries.
// The lengths must fill the code space exactly, so every 15-bit prefix names one symbol.
bool BuildDecodeTable(const std::uint8_t* lengths_packed, DecodeTable& table) noexcept {
    std::array<std::uint8_t, kSymbols> lengths{};
    for (std::size_t i = 0; i < kTableBytes; ++i) {
        lengths[2 * i] = static_cast<std::uint8_t>(lengths_packed[i] & 0x0F);
        lengths[2 * i + 1] = static_cast<std::uint8_t>(lengths_packed[i] >> 4);
    }
    std::size_t next = 0;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
        const std::size_t span = std::size_t{1} << (kMaxCodeBits - bits);
        for (std::size_t symbol = 0; symbol < kSymbols; ++symbol) {
            if (lengths[symbol] != bits) {
                continue;
            }
            if (kDecodeEntries - next < span) {
                return false;
            }
            std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(next), span,
                        static_cast<std::uint16_t>(symbol | bits << 9));
            next += span;
        }
    }
    return next == kDecodeEntries;
}

// The bit stream of one block: 16-bit little-endian words read from their top bit. `bits_` holds
// 16 + `extra_` unread bits at its top. A refill past the end of the input pads with zeros and
// marks the reader starved: then only the `extra_` real bits left may still be taken.
class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> input, std::size_t position) noexcept
        : input_(input), position_(position) {}

    bool Start() noexcept {
        if (input_.size() - position_ < 4) {
            return false;
        }
        bits_ = std::uint32_t{Word(position_)} << 16 | Word(position_ + 2);
        position_ += 4;
        extra_ = 16;
        return true;
    }

    std::size_t position() const noexcept { return position_; }
    std::uint32_t Peek15() const noexcept { return bits_ >> (32 - kMaxCodeBits); }

    // Takes `count` (1 to 15) bits from the top, which the caller has peeked at. False when
    // they reach into the padding of a starved reader.
    bool Skip(unsigned count) noexcept {
        if (starved_ && count > static_cast<unsigned>(extra_)) {
            return false;
        }
        bits_ <<= count;
        extra_ -= static_cast<int>(count);
        if (extra_ < 0) {
            if (input_.size() - position_ >= 2) {
                bits_ |= std::uint32_t{Word(position_)} << -extra_;
                position_ += 2;
            } else {
                starved_ = true;
            }
            extra_ += 16;
        }
        return true;
    }

    // `count` (0 to 15) bits as a number.
    bool Take(unsigned count, std::uint32_t& value) noexcept {
        value = count == 0 ? 0 : bits_ >> (32 - count);
        return count == 0 || Skip(count);
    }

    // Whole bytes from the input at the current position (the length escapes).
    bool ReadBytes(std::size_t count, std::uint32_t& value) noexcept {
        if (starved_ || input_.size() - position_ < count) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value |= std::uint32_t{input_[position_ + i]} << (8 * i);
        }
        position_ += count;
        return true;
    }

  private:
    std::uint16_t Word(std::size_t at) const noexcept {
        return static_cast<std::uint16_t>(input_[at] | input_[at + 1] << 8);
    }

    std::span<const std::uint8_t> input_;
    std::size_t position_;
    std::uint32_t bits_ = 0;
    int extra_ = 0;
    bool starved_ = false;
};

// A match's length from its symbol's low nibble and the escapes after it: 15 adds a byte; a
// byte of 255 is replaced by a 16-bit length, and a 16-bit 0 by a 32-bit one.
bool ReadMatchLength(BitReader& reader, unsigned nibble, std::uint64_t& length,
                     XpressHuffmanError& error) noexcept {
    if (nibble < 15) {
        length = nibble + 3;
        return true;
    }
    std::uint32_t value = 0;
    if (!reader.ReadBytes(1, value)) {
        error = XpressHuffmanError::kTruncated;
        return false;
    }
    if (value < 255) {
        length = std::uint64_t{value} + 15 + 3;
        return true;
    }
    if (!reader.ReadBytes(2, value)) {
        error = XpressHuffmanError::kTruncated;
        return false;
    }
    if (value == 0 && !reader.ReadBytes(4, value)) {
        error = XpressHuffmanError::kTruncated;
        return false;
    }
    if (value < 15) {
        error = XpressHuffmanError::kBadLength;
        return false;
    }
    length = std::uint64_t{value} + 3;
    return true;
}

// Zero-fills the bytes in a way the compiler keeps although the buffer is freed next.
void WipeAndFree(std::vector<std::uint8_t>& output) noexcept {
    volatile std::uint8_t* bytes = output.data();
    for (std::size_t i = 0; i < output.size(); ++i) {
        bytes[i] = 0;
    }
    std::vector<std::uint8_t>().swap(output);
}

XpressHuffmanError Decode(std::span<const std::uint8_t> input, std::uint8_t* out,
                          std::size_t length, DecodeTable& table) noexcept {
    std::size_t written = 0;
    std::size_t position = 0;
    for (;;) {
        // Output complete at a block's end: the stream may stop here, or go on with a block
        // that holds only the end-of-stream symbol.
        if (input.size() - position < kTableBytes) {
            return written == length ? XpressHuffmanError::kNone : XpressHuffmanError::kTruncated;
        }
        if (!BuildDecodeTable(input.data() + position, table)) {
            return XpressHuffmanError::kBadTable;
        }
        BitReader reader(input, position + kTableBytes);
        if (!reader.Start()) {
            return XpressHuffmanError::kTruncated;
        }
        // A match may carry the output past the block's end; the next block starts there.
        const std::size_t block_end = written + kBlockOutput;
        while (written < block_end && written < length) {
            const std::uint16_t entry = table[reader.Peek15()];
            const unsigned symbol = entry & 0x1FF;
            if (!reader.Skip(entry >> 9)) {
                return XpressHuffmanError::kTruncated;
            }
            if (symbol < 256) {
                out[written++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            // Symbol 256 ends the stream only once the output is complete; before that it is
            // a match like the others (length 3, distance 1).
            const unsigned match = symbol - 256;
            std::uint64_t match_length = 0;
            XpressHuffmanError error = XpressHuffmanError::kNone;
            if (!ReadMatchLength(reader, match & 0x0F, match_length, error)) {
                return error;
            }
            const unsigned distance_bits = match >> 4;
            std::uint32_t distance_low = 0;
            if (!reader.Take(distance_bits, distance_low)) {
                return XpressHuffmanError::kTruncated;
            }
            const std::size_t distance = (std::size_t{1} << distance_bits) + distance_low;
            if (distance > written) {
                return XpressHuffmanError::kBadDistance;
            }
            if (match_length > length - written) {
                return XpressHuffmanError::kOverrun;
            }
            const std::size_t count = static_cast<std::size_t>(match_length);
            std::uint8_t* target = out + written;
            const std::uint8_t* source = target - distance;
            if (distance >= count) {
                std::memcpy(target, source, count);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    target[i] = source[i];
                }
            }
            written += count;
        }
        // Output complete inside a block (or before a block's first symbol): the stream must
        // end here with the end-of-stream symbol, or it holds more than the expected length.
        if (written == length && written < block_end) {
            const std::uint16_t entry = table[reader.Peek15()];
            if (!reader.Skip(entry >> 9)) {
                return XpressHuffmanError::kTruncated;
            }
            return (entry & 0x1FF) == kEndSymbol ? XpressHuffmanError::kNone
                                                 : XpressHuffmanError::kOverrun;
        }
        position = reader.position();
    }
}

}  // namespace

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
    WipeAndFree(output);
    if (expected_length == 0 || expected_length > kXpressHuffmanMaxOutput) {
        error = XpressHuffmanError::kLengthOutOfRange;
        return false;
    }
    std::unique_ptr<DecodeTable> table;
    try {
        table = std::make_unique<DecodeTable>();
        output.resize(expected_length);
    } catch (const std::bad_alloc&) {
        WipeAndFree(output);
        error = XpressHuffmanError::kAllocationFailed;
        return false;
    }
    error = Decode(compressed, output.data(), expected_length, *table);
    if (error != XpressHuffmanError::kNone) {
        WipeAndFree(output);
        return false;
    }
    return true;
}

}  // namespace vorelix::os
