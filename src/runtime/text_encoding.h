#pragma once
// Small text-encoding helpers shared by every reader of outside text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::runtime {

// The value of one hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character a one-letter JSON escape ("\\n", "\\t", "\\\"" ...) stands for, or -1 for any
// other letter ("u" included: its four hex digits are the caller's).
constexpr int SimpleEscapeValue(char kind) noexcept {
    switch (kind) {
        case '"':
        case '/':
        case '\\':
            return kind;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return -1;
    }
}

// Appends the UTF-8 form of `code_point` (at most 0x10FFFF; callers refuse surrogates).
inline void AppendUtf8(std::uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
        return;
    }
    char bytes[4];
    std::size_t length = 0;
    if (code_point < 0x800) {
        bytes[length++] = static_cast<char>(0xC0 | (code_point >> 6));
    } else if (code_point < 0x10000) {
        bytes[length++] = static_cast<char>(0xE0 | (code_point >> 12));
        bytes[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    } else {
        bytes[length++] = static_cast<char>(0xF0 | (code_point >> 18));
        bytes[length++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    }
    bytes[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    out.append(bytes, length);
}

// Decodes the one UTF-8 sequence at `i` strictly (no overlong forms, surrogates or values above
// U+10FFFF): true with `code_point` set and `i` past the sequence, or false with `i` unmoved.
// `i` must be below text.size().
inline bool DecodeUtf8(std::string_view text, std::size_t& i, std::uint32_t& code_point) noexcept {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        code_point = lead;
        ++i;
        return true;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (text.size() - i < length) {
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) {
            return false;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    code_point = value;
    i += length;
    return true;
}

}  // namespace vorelix::runtime
