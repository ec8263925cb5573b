#include "content/writer/xpress_huffman_encoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace vorelix::content {
namespace {

constexpr std::size_t kBlockBytes = 65536;
constexpr std::size_t kMaxDistance = 65535;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kSymbols = 512;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kEndSymbol = 256;
constexpr unsigned kHashBits = 15;
constexpr int kMaxChain = 48;
// A match this long is taken at once, without looking further down the chain or one byte on.
constexpr std::size_t kGoodEnough = 258;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A literal (distance 0, the byte in `length`) or a match.
struct Token {
    std::uint32_t length;
    std::uint32_t distance;
};

// Greedy LZ77 with one step of lazy evaluation over hash chains of 3-byte prefixes; the window
// spans earlier blocks, a match never runs past the end of its block.
class MatchFinder {
  public:
    explicit MatchFinder(std::span<const std::uint8_t> input)
        : input_(input), head_(std::size_t{1} << kHashBits, kNone), previous_(kBlockBytes, kNone) {}

    // Every position before `end` joins the chains, once.
    void InsertUpTo(std::size_t end) {
        for (; inserted_ < end && input_.size() - inserted_ >= kMinMatch; ++inserted_) {
            const std::size_t hash = Hash(inserted_);
            previous_[inserted_ % kBlockBytes] = head_[hash];
            head_[hash] = inserted_;
        }
    }

    // The longest match for `position` ending at `end`, at most kMaxChain candidates back.
    std::pair<std::size_t, std::size_t> Longest(std::size_t position, std::size_t end) const {
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        if (end - position < kMinMatch) {
            return {0, 0};
        }
        std::size_t candidate = head_[Hash(position)];
        for (int chain = 0; chain < kMaxChain && candidate != kNone && candidate < position;
             ++chain) {
            const std::size_t distance = position - candidate;
            if (distance > kMaxDistance) {
                break;
            }
            std::size_t length = 0;
            while (position + length < end &&
                   input_[candidate + length] == input_[position + length]) {
                ++length;
            }
            if (length > best_length) {
                best_length = length;
                best_distance = distance;
                if (length >= kGoodEnough || position + length == end) {
                    break;
                }
            }
            const std::size_t next = previous_[candidate % kBlockBytes];
            if (next == kNone || next >= candidate) {
                break;
            }
            candidate = next;
        }
        if (best_length < kMinMatch) {
            return {0, 0};
        }
        return {best_length, best_distance};
    }

  private:
    std::size_t Hash(std::size_t position) const {
        const std::uint32_t value = std::uint32_t{input_[position]} |
                                    std::uint32_t{input_[position + 1]} << 8 |
                                    std::uint32_t{input_[position + 2]} << 16;
        return (value * 2654435761U) >> (32 - kHashBits);
    }

    std::span<const std::uint8_t> input_;
    std::vector<std::size_t> head_;
    std::vector<std::size_t> previous_;
    std::size_t inserted_ = 0;
};

void Tokenize(MatchFinder& finder, std::size_t begin, std::size_t end,
              std::span<const std::uint8_t> input, std::vector<Token>& tokens) {
    std::size_t position = begin;
    while (position < end) {
        finder.InsertUpTo(position);
        auto [length, distance] = finder.Longest(position, end);
        if (length > 0 && length < kGoodEnough && position + 1 < end) {
            // One step lazy: a longer match at the next byte wins over this one.
            finder.InsertUpTo(position + 1);
            const auto next = finder.Longest(position + 1, end);
            if (next.first > length) {
                tokens.push_back({input[position], 0});
                ++position;
                length = next.first;
                distance = next.second;
            }
        }
        if (length == 0) {
            tokens.push_back({input[position], 0});
            ++position;
            continue;
        }
        tokens.push_back(
            {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
        position += length;
    }
}

unsigned DistanceBits(std::uint32_t distance) {
    unsigned bits = 0;
    while ((distance >> (bits + 1)) != 0) {
        ++bits;
    }
    return bits;
}

unsigned MatchSymbol(const Token& token) {
    const std::uint32_t excess = token.length - kMinMatch;
    return kEndSymbol + std::min<std::uint32_t>(excess, 15) + 16 * DistanceBits(token.distance);
}

// Huffman code lengths limited to 15 bits: the frequencies are halved (a used symbol keeps at
// least 1) until the tree is shallow enough. At least two symbols are coded, so the lengths fill
// the code space exactly as the decoder requires.
std::array<std::uint8_t, kSymbols> CodeLengths(std::array<std::uint32_t, kSymbols> frequencies) {
    std::size_t used = 0;
    for (const std::uint32_t frequency : frequencies) {
        used += frequency != 0 ? 1 : 0;
    }
    for (std::size_t symbol = 0; used < 2; ++symbol) {
        if (frequencies[symbol] == 0) {
            frequencies[symbol] = 1;
            ++used;
        }
    }
    for (;;) {
        // Nodes: the leaves first, then the merged ones; each knows its parent.
        std::vector<std::size_t> parent(2 * kSymbols, kNone);
        using Entry = std::pair<std::uint64_t, std::size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        for (std::size_t symbol = 0; symbol < kSymbols; ++symbol) {
            if (frequencies[symbol] != 0) {
                queue.emplace(frequencies[symbol], symbol);
            }
        }
        std::size_t next_node = kSymbols;
        while (queue.size() > 1) {
            const Entry first = queue.top();
            queue.pop();
            const Entry second = queue.top();
            queue.pop();
            parent[first.second] = next_node;
            parent[second.second] = next_node;
            queue.emplace(first.first + second.first, next_node);
            ++next_node;
        }
        std::array<std::uint8_t, kSymbols> lengths{};
        bool fits = true;
        for (std::size_t symbol = 0; symbol < kSymbols && fits; ++symbol) {
            if (frequencies[symbol] == 0) {
                continue;
            }
            unsigned depth = 0;
            for (std::size_t node = symbol; parent[node] != kNone; node = parent[node]) {
                ++depth;
            }
            fits = depth <= kMaxCodeBits;
            lengths[symbol] = static_cast<std::uint8_t>(depth);
        }
        if (fits) {
            return lengths;
        }
        for (std::uint32_t& frequency : frequencies) {
            if (frequency != 0) {
                frequency = std::max<std::uint32_t>(1, frequency >> 1);
            }
        }
    }
}

// Canonical codes: by (length, symbol), counting up, one bit longer at each length.
std::array<std::uint16_t, kSymbols> CanonicalCodes(
    const std::array<std::uint8_t, kSymbols>& lengths) {
    std::array<std::uint16_t, kSymbols> codes{};
    std::uint32_t code = 0;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
        for (std::size_t symbol = 0; symbol < kSymbols; ++symbol) {
            if (lengths[symbol] == bits) {
                codes[symbol] = static_cast<std::uint16_t>(code++);
            }
        }
        code <<= 1;
    }
    return codes;
}

// Bits go into 16-bit little-endian words from their top bit. The decoder reads two words ahead
// and reads a match's length escape bytes right after the words it holds, so the writer keeps
// that many word slots reserved ahead of the bytes it appends: after `bits` bits, slots for
// max(2, (bits + 31) / 16) words.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& output) : output_(output) { Reserve(); }

    void Put(std::uint32_t value, unsigned count) {
        pending_ = pending_ << count | value;
        pendingCount_ += count;
        total_ += count;
        while (pendingCount_ >= 16) {
            pendingCount_ -= 16;
            WriteSlot(static_cast<std::uint16_t>(pending_ >> pendingCount_));
        }
        pending_ &= (std::uint32_t{1} << pendingCount_) - 1;
        Reserve();
    }

    void PutByte(std::uint8_t byte) { output_.push_back(byte); }

    // The last partial word, zero-padded; later reserved slots stay zero.
    void Finish() {
        if (pendingCount_ > 0) {
            WriteSlot(static_cast<std::uint16_t>(pending_ << (16 - pendingCount_)));
            pendingCount_ = 0;
        }
    }

  private:
    void Reserve() {
        const std::size_t needed = std::max<std::size_t>(2, (total_ + 31) / 16);
        while (reserved_ < needed) {
            slots_.push_back(output_.size());
            output_.insert(output_.end(), 2, 0);
            ++reserved_;
        }
    }

    void WriteSlot(std::uint16_t word) {
        const std::size_t at = slots_.front();
        slots_.pop_front();
        output_[at] = static_cast<std::uint8_t>(word & 0xFF);
        output_[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }

    std::vector<std::uint8_t>& output_;
    std::deque<std::size_t> slots_;
    std::size_t reserved_ = 0;
    std::size_t total_ = 0;
    std::uint32_t pending_ = 0;
    unsigned pendingCount_ = 0;
};

void PutLittleEndian(BitWriter& writer, std::uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        writer.PutByte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void WriteBlock(const std::vector<Token>& tokens, bool last, std::vector<std::uint8_t>& output) {
    std::array<std::uint32_t, kSymbols> frequencies{};
    for (const Token& token : tokens) {
        ++frequencies[token.distance == 0 ? token.length : MatchSymbol(token)];
    }
    if (last) {
        ++frequencies[kEndSymbol];
    }
    const std::array<std::uint8_t, kSymbols> lengths = CodeLengths(frequencies);
    const std::array<std::uint16_t, kSymbols> codes = CanonicalCodes(lengths);
    for (std::size_t i = 0; i < kSymbols; i += 2) {
        output.push_back(static_cast<std::uint8_t>(lengths[i] | lengths[i + 1] << 4));
    }
    BitWriter writer(output);
    for (const Token& token : tokens) {
        if (token.distance == 0) {
            writer.Put(codes[token.length], lengths[token.length]);
            continue;
        }
        const unsigned symbol = MatchSymbol(token);
        writer.Put(codes[symbol], lengths[symbol]);
        const std::uint32_t excess = token.length - kMinMatch;
        if (excess >= 15) {
            if (excess - 15 < 255) {
                writer.PutByte(static_cast<std::uint8_t>(excess - 15));
            } else {
                writer.PutByte(255);
                if (excess <= 0xFFFF) {
                    PutLittleEndian(writer, excess, 2);
                } else {
                    PutLittleEndian(writer, 0, 2);
                    PutLittleEndian(writer, excess, 4);
                }
            }
        }
        const unsigned bits = DistanceBits(token.distance);
        if (bits > 0) {
            writer.Put(token.distance - (std::uint32_t{1} << bits), bits);
        }
    }
    if (last) {
        writer.Put(codes[kEndSymbol], lengths[kEndSymbol]);
    }
    writer.Finish();
}

}  // namespace

std::vector<std::uint8_t> CompressXpressHuffman(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> output;
    MatchFinder finder(input);
    std::vector<Token> tokens;
    std::size_t begin = 0;
    do {
        const std::size_t end = begin + std::min(kBlockBytes, input.size() - begin);
        tokens.clear();
        Tokenize(finder, begin, end, input, tokens);
        WriteBlock(tokens, end == input.size(), output);
        begin = end;
    } while (begin < input.size());
    return output;
}

}  // namespace vorelix::content
