/*
 * Turns one chat line into a LogoDebugCommand by cutting string views out of it and testing them
 * against fixed words. ParseLogoDebugLine strips the line, splits it into a command word and
 * trimmed arguments, then tries output, nudge, mark and clear in turn. ReadNudge finds the axis
 * and the sign and leaves the number to ReadMagnitude. The views point into the caller's text, so
 * that text must stay alive during the call; the result holds no view.
 */
#include "plugin/branding/logo_debug_command.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <system_error>

#include "runtime/text_trim.h"

namespace vorelix::plugin::branding {
namespace {

// Blanks here are every byte up to 0x20, controls included.
constexpr bool IsBlank(char c) noexcept {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would turn
    // negative and count as blanks.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Expects text without leading blanks, else the word is empty. The word starts at offset 0, so
// callers cut the rest off by its size.
std::string_view FirstWord(std::string_view text) noexcept {
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) {
        ++end;
    }
    return text.substr(0, end);
}

bool HasBlank(std::string_view text) noexcept {
    for (const char c : text) {
        if (IsBlank(c)) {
            return true;
        }
    }
    return false;
}

bool CommandStartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           runtime::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsAnyOf(std::string_view word, std::initializer_list<std::string_view> names) noexcept {
    for (const std::string_view name : names) {
        if (runtime::EqualsIgnoreCase(word, name)) {
            return true;
        }
    }
    return false;
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Digits with an optional decimal point and an optional exponent, and nothing else: no sign, no
// blank, no "inf", "nan" or hexadecimal form. At least one digit before the exponent.
bool IsPlainDecimal(std::string_view text) noexcept {
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && IsDigit(text[at])) {
            ++at;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." fails.
    if (digits == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        std::size_t exponent_digits = 0;
        while (at < text.size() && IsDigit(text[at])) {
            ++at;
            ++exponent_digits;
        }
        if (exponent_digits == 0) {
            return false;
        }
    }
    return at == text.size();
}

// The nudge's size: one plain decimal word above 0 and at most 4096 (as the line reads it, and
// still above 0 once it is a float).
bool ReadMagnitude(std::string_view word, float& magnitude) noexcept {
    if (word.empty() || HasBlank(word) || !IsPlainDecimal(word)) {
        return false;
    }
    double value = 0.0;
    const auto [stop, status] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The limit is checked on the double, so 4096.00000001 is refused although it would round to
    // 4096 as a float. Numbers too large for a double, such as 1e999, come back with an error
    // status.
    if (status != std::errc() || stop != word.data() + word.size() || !std::isfinite(value) ||
        value <= 0.0 || value > static_cast<double>(kMaxLogoNudge)) {
        return false;
    }
    magnitude = static_cast<float>(value);
    // 1e-60 is above 0 as a double but becomes 0 as a float, and is refused here.
    return magnitude > 0.0f;
}

// The nudge family: an axis token, then a sign and a number, in the token or in the words after.
bool ReadNudge(std::string_view command, std::string_view arguments,
               LogoDebugCommand& nudge) noexcept {
    std::string_view token;
    std::string_view further;
    if (!arguments.empty() && IsAnyOf(command, {"logo", "lg"})) {
        token = FirstWord(arguments);
        further = Trim(arguments.substr(token.size()));
    } else {
        // Glued form: for "lg_yaw-90" the prefix is "lg" and the token "_yaw-90", whose underscore
        // the loop below drops.
        std::size_t prefix = 0;
        for (const std::string_view candidate : {"logo_", "logo", "lg"}) {
            if (CommandStartsWithIgnoreCase(command, candidate)) {
                prefix = candidate.size();
                break;
            }
        }
        if (prefix == 0) {
            return false;
        }
        token = command.substr(prefix);
        further = arguments;
    }
    while (!token.empty() && token.front() == '_') {
        token.remove_prefix(1);
    }
    char axis = 0;
    // Tested before the single letters, because 'y' is an axis too: "yaw-90" would otherwise leave
    // "aw-90", which has no sign in front.
    if (CommandStartsWithIgnoreCase(token, "yaw")) {
        axis = 'a';
        token.remove_prefix(3);
    } else if (!token.empty()) {
        axis = runtime::AsciiLower(token.front());
        if (axis != 'x' && axis != 'y' && axis != 'z' && axis != 'a') {
            return false;
        }
        token.remove_prefix(1);
    } else {
        return false;
    }

    const std::string_view remainder = Trim(token);
    const std::string_view delta = remainder.empty() ? further : remainder;
    if (delta.empty() || (delta.front() != '+' && delta.front() != '-')) {
        return false;
    }
    const bool negative = delta.front() == '-';
    std::string_view number = Trim(delta.substr(1));
    if (!remainder.empty()) {
        if (number.empty()) {
            // The sign ended the token: the number is the words after it.
            number = further;
        } else if (!further.empty()) {
            // In "x+16 extra" the token already holds its number. For "x +16 extra" the extra word
            // stays in number and ReadMagnitude refuses the blank.
            return false;
        }
    }
    float magnitude = 0.0f;
    if (!ReadMagnitude(number, magnitude)) {
        return false;
    }
    // Written only once everything has passed, so a refused line leaves the result at its defaults
    // for the rules that follow.
    nudge.action = LogoDebugAction::kNudge;
    nudge.axis = axis;
    nudge.delta = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

LogoDebugCommand ParseLogoDebugLine(std::string_view text) noexcept {
    text = Trim(text);
    if (!text.empty() && (text.front() == '!' || text.front() == '.' || text.front() == '/')) {
        text.remove_prefix(1);
    }
    // Blanks may follow the marker, as in ". logo_mark". Only one marker goes: "..logo" keeps a
    // dot and matches no rule.
    text = Trim(text);
    const std::string_view command = FirstWord(text);
    const std::string_view arguments = Trim(text.substr(command.size()));
    const std::string_view first_argument = FirstWord(arguments);
    const bool short_form = IsAnyOf(command, {"logo", "lg"});

    LogoDebugCommand result;
    // Words after a matched command are not looked at here, nor for "logo_mark" and "logo_clear",
    // so "logo_out now" is still output.
    if (IsAnyOf(command, {"lgout", "lg_out", "logoout", "logo_out", "lgoutput", "lg_output",
                          "logooutput", "logo_output"}) ||
        (short_form && IsAnyOf(first_argument, {"output", "out"}))) {
        result.action = LogoDebugAction::kOutput;
        return result;
    }
    if (ReadNudge(command, arguments, result)) {
        return result;
    }
    if (IsAnyOf(command, {"logo_mark", "logomark"}) ||
        (runtime::EqualsIgnoreCase(command, "logo") && arguments.empty())) {
        result.action = LogoDebugAction::kMark;
        return result;
    }
    if (IsAnyOf(command, {"logo_clear", "logoclear"}) ||
        (short_form && runtime::EqualsIgnoreCase(first_argument, "clear"))) {
        result.action = LogoDebugAction::kClear;
    }
    return result;
}

}  // namespace vorelix::plugin::branding
