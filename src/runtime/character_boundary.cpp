#include "runtime/character_boundary.h"

#include <cstdint>

namespace vorelix::runtime {
namespace {

bool IsContinuation(char c) noexcept {
    return (static_cast<std::uint8_t>(c) & 0xC0U) == 0x80U;
}

// The length a lead byte announces; 0 for a byte that starts no sequence.
std::size_t SequenceLength(char c) noexcept {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80U) {
        return 1;
    }
    if ((byte & 0xE0U) == 0xC0U) {
        return 2;
    }
    if ((byte & 0xF0U) == 0xE0U) {
        return 3;
    }
    if ((byte & 0xF8U) == 0xF0U) {
        return 4;
    }
    return 0;
}

}  // namespace

std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t limit) noexcept {
    if (text.size() <= limit) {
        return text;
    }
    // The byte at `limit` is the first one left out: when it continues a sequence, that
    // sequence's lead lies at most three bytes back and the cut moves before it.
    std::size_t cut = limit;
    std::size_t back = 0;
    while (back < 3 && cut - back > 0 && IsContinuation(text[cut - back])) {
        ++back;
    }
    if (back > 0 && cut - back < cut && !IsContinuation(text[cut - back])) {
        const std::size_t lead = cut - back;
        if (SequenceLength(text[lead]) > back) {
            cut = lead;
        }
    }
    return text.substr(0, cut);
}

}  // namespace vorelix::runtime
