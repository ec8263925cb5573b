#include "sim/program/status_block_text.h"

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vorelix::sim::program {
namespace {

using Block = host::StatusBlockSnapshot;

// Indexed by the lifecycle state's value, as the plug-in numbers its states.
constexpr std::array<std::string_view, 6> kStateNames = {
    "unloaded", "loading", "loaded", "ready", "unloading", "failed",
};

std::string Hex(std::uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// The eight bytes of the magic word from the most significant down.
std::string MagicText(std::uint64_t magic) {
    std::string text;
    for (int shift = 56; shift >= 0; shift -= 8) {
        const auto byte = static_cast<char>((magic >> shift) & 0xFF);
        text.push_back(byte >= 0x21 && byte <= 0x7E ? byte : '?');
    }
    return text;
}

std::string StateText(std::uint64_t state) {
    return state < kStateNames.size() ? std::string(kStateNames[state])
                                      : "invalid(" + std::to_string(state) + ")";
}

}  // namespace

std::string StatusBlockText(const Block& block) {
    const auto& words = block.words;
    const std::uint64_t operation = words[Block::kOperationMarker];
    const std::uint64_t thread = words[Block::kOperationThread];
    return "[sim] status block magic=" + MagicText(words[Block::kMagic]) +
           " layout=" + std::to_string(words[Block::kLayoutVersion]) +
           " state=" + StateText(words[Block::kLifecycleState]) +
           " build=" + Hex(words[Block::kBuildHash]) +
           " operation=" + (operation == 0 ? std::string("none") : Hex(operation)) +
           " thread=" + (thread == 0 ? std::string("none") : std::to_string(thread)) +
           " code=" + std::to_string(words[Block::kLastStatusCode]) +
           " sequence=" + std::to_string(words[Block::kSequenceCounter]) + "\n";
}

}  // namespace vorelix::sim::program
