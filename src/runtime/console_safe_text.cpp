#include "runtime/console_safe_text.h"

#include <cstdint>

#include "runtime/text_encoding.h"

namespace vorelix::runtime {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Code points that a console viewer may take for a line break, or that reorder the text around
// them on display.
bool IsEscapedCodePoint(std::uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x2028 ||
           code_point == 0x2029 || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

void AppendByteEscape(unsigned char byte, std::string& out) {
    const char escape[] = {'\\', 'x', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
    out.append(escape, sizeof(escape));
}

// Only code points up to U+FFFF are escaped this way.
void AppendCodePointEscape(std::uint32_t code_point, std::string& out) {
    const char escape[] = {'\\',
                           'u',
                           '{',
                           kUpperHex[(code_point >> 12) & 0xF],
                           kUpperHex[(code_point >> 8) & 0xF],
                           kUpperHex[(code_point >> 4) & 0xF],
                           kUpperHex[code_point & 0xF],
                           '}'};
    out.append(escape, sizeof(escape));
}

// The walk both forms share: each character of `text` in its console-safe form, escaped or
// dropped as `escape` says, until the next one would cross `limit`.
std::string SafeText(std::string_view text, std::size_t limit, bool escape) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    std::string piece;
    std::size_t i = 0;
    while (i < text.size()) {
        piece.clear();
        const std::size_t start = i;
        std::uint32_t code_point = 0;
        if (!DecodeUtf8(text, i, code_point)) {
            if (escape) {
                AppendByteEscape(static_cast<unsigned char>(text[i]), piece);
            }
            ++i;
        } else if (code_point < 0x20 || code_point == 0x7F) {
            if (escape) {
                AppendByteEscape(static_cast<unsigned char>(code_point), piece);
            }
        } else if (code_point == '\\' && escape) {
            piece = "\\\\";
        } else if (IsEscapedCodePoint(code_point)) {
            if (escape) {
                AppendCodePointEscape(code_point, piece);
            }
        } else {
            piece.assign(text.substr(start, i - start));
        }
        if (piece.size() > limit - out.size()) {
            break;
        }
        out += piece;
    }
    return out;
}

}  // namespace

std::string ConsoleSafeText(std::string_view text, std::size_t limit) {
    return SafeText(text, limit, true);
}

std::string ConsoleSafePlainText(std::string_view text, std::size_t limit) {
    return SafeText(text, limit, false);
}

}  // namespace vorelix::runtime
