/*
 * Converts UTF-8 text to UTF-16 and percent-encodes text byte by byte, with no state shared
 * between the two functions.
 */
#include "bridge/bridge_text.h"

#include <cstddef>
#include <cstdint>

#include "runtime/text_encoding.h"

namespace vorelix::bridge {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

bool Utf8ToWide(std::string_view utf8, std::u16string& wide) {
    wide.clear();
    if (utf8.empty() || utf8.size() >= (std::size_t{1} << 31)) {
        return false;
    }
    // Built apart from `wide`, which stays empty when a later byte turns out invalid.
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t code_point = 0;
        if (!runtime::DecodeUtf8(utf8, i, code_point)) {
            return false;
        }
        // Past U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper ten
        // bits 0x3D give 0xD83D and lower ten 0x200 give 0xDE00.
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code_point));
        }
    }
    wide = std::move(out);
    return true;
}

std::string PercentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that the shift below yields a table index of 0 to 15: byte 0xE9 becomes
        // "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kUpperHex[byte >> 4]);
            out.push_back(kUpperHex[byte & 0xF]);
        }
    }
    return out;
}

}  // namespace vorelix::bridge
