/*
 * Recognises the position command in raw chat text and writes the pose as one console line.
 * Matching trims a view and compares it in place, so it allocates nothing.
 */
#include "plugin/players/position_chat_text.h"

#include <cstddef>
#include <cstdio>

namespace vorelix::plugin {
namespace {

// The chat line as typed may carry blanks and control bytes around the command; bytes of 0x80
// and above belong to text and stay.
constexpr bool IsTrimmedByte(char byte) noexcept {
    // Where char is signed, byte 0xC3 is -61 and would pass as a blank without the cast.
    return static_cast<unsigned char>(byte) <= 32;
}

constexpr char LowerAscii(char byte) noexcept {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) noexcept {
    // Equal sizes keep lower[i] in range and refuse ".gp x". Only `text` is folded, so `lower`
    // must already be lower case.
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (LowerAscii(text[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsGetPosCommand(std::string_view text) noexcept {
    while (!text.empty() && IsTrimmedByte(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrimmedByte(text.back())) {
        text.remove_suffix(1);
    }
    return EqualsIgnoringAsciiCase(text, ".gp") || EqualsIgnoringAsciiCase(text, ".getpos");
}

std::optional<std::string> FormatPlayerPose(const players::PlayerVector& position,
                                            const players::PlayerVector& angles) {
    char buffer[160];
    const int length =
        std::snprintf(buffer, sizeof(buffer), "setpos %.6f %.6f %.6f;setang %.6f %.6f %.6f",
                      static_cast<double>(position[0]), static_cast<double>(position[1]),
                      static_cast<double>(position[2]), static_cast<double>(angles[0]),
                      static_cast<double>(angles[1]), static_cast<double>(angles[2]));
    // snprintf returns the length the full text needs, so 159 fits beside the terminator and 160
    // means it was cut. Six values near the float maximum, at 46 characters or more each, end
    // here.
    if (length < 1 || length >= static_cast<int>(sizeof(buffer))) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace vorelix::plugin
