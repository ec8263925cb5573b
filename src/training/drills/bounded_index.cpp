/*
 * Strips an optional sign, then builds the magnitude digit by digit, checking the range before
 * each step.
 */
#include "training/drills/bounded_index.h"

namespace vorelix::training {

std::optional<std::uint64_t> ParseBoundedIndex(std::string_view text,
                                               std::uint64_t maximum) noexcept {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Magnitudes up to 2^63 fit a signed 64-bit value once negated; positive ones up to 2^63 - 1.
    constexpr std::uint64_t kPositiveLimit = 0x7FFF'FFFF'FFFF'FFFFULL;
    const std::uint64_t limit = negative ? kPositiveLimit + 1 : kPositiveLimit;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying so that value cannot wrap. For the positive limit
        // 9223372036854775807, value 922337203685477580 accepts a final 7, because (limit - 7) /
        // 10 equals it, but refuses an 8, where the quotient is one lower.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if ((negative && value != 0) || value > maximum) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vorelix::training
