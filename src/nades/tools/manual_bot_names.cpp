/*
 * Builds a manual bot's name from its number, reads the number back from a name, and picks a free
 * one. Zero stands for no number when reading, which works because the numbers picked start at 1.
 */
#include "nades/tools/manual_bot_names.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <new>

#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

// The offset of the first occurrence of the prefix, ASCII case ignored; npos when none.
std::size_t FindPrefix(std::string_view name) noexcept {
    const std::size_t length = kManualBotNamePrefix.size();
    // Adding the length on the left avoids the unsigned wrap that name.size() - length would have
    // on a name shorter than the prefix.
    for (std::size_t at = 0; at + length <= name.size(); ++at) {
        if (runtime::EqualsIgnoreCase(name.substr(at, length), kManualBotNamePrefix)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The whole of `text` as a decimal int32; 0 when it is not one.
std::int32_t ParseWhole(std::string_view text) noexcept {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Trailing bytes, a leading '+' or space, an empty text and overflow all give 0.
    return ec == std::errc() && ptr == end ? value : 0;
}

bool IsDigit(char ch) noexcept {
    return ch >= '0' && ch <= '9';
}

}  // namespace

std::string FormatManualBotName(std::int32_t number) noexcept {
    // An exception leaving a noexcept function would end the process, so a failed allocation
    // becomes an empty name.
    try {
        std::string name(kManualBotNamePrefix);
        name.push_back('[');
        name.append(std::to_string(number));
        name.push_back(']');
        return name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::int32_t ParseManualBotNumber(std::string_view name) noexcept {
    const std::size_t at = FindPrefix(name);
    if (at == std::string_view::npos) {
        return 0;
    }
    std::string_view rest = name.substr(at + kManualBotNamePrefix.size());
    std::int32_t value = 0;
    if (!rest.empty() && rest.front() == '[') {
        rest.remove_prefix(1);
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close == 0) {
            return 0;
        }
        value = ParseWhole(rest.substr(0, close));
    } else {
        // "VORELIX-BOT12abc" has a run of two digits and gives 12, while the bracketed form
        // refuses "[12abc]".
        const std::size_t digits = static_cast<std::size_t>(
            std::find_if_not(rest.begin(), rest.end(), IsDigit) - rest.begin());
        if (digits == 0) {
            return 0;
        }
        value = ParseWhole(rest.substr(0, digits));
    }
    // "[-3]" parses as -3 and becomes 0 here.
    return value > 0 ? value : 0;
}

std::int32_t PickManualBotNumber(std::span<const std::int32_t> used) noexcept {
    // With 1, 2 and 4 in use the answer is 3.
    for (std::int32_t number = 1; number < kMaxManualBotNumber; ++number) {
        if (std::find(used.begin(), used.end(), number) == used.end()) {
            return number;
        }
    }
    return kMaxManualBotNumber;
}

}  // namespace vorelix::nades
