/*
 * Works in code points: both converters turn their input into a `char32_t`, check it, and only
 * then append it in the other encoding, so bad input is refused rather than replaced. Wide text is
 * treated as UTF-16 or UTF-32 by the size of `wchar_t`, decided at compile time. The JSON
 * escaping, hexadecimal and image-name functions work unit by unit and validate nothing. No state
 * is shared between calls.
 */
#include "crash_capture/capture_text.h"

namespace vorelix::crash_capture {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// The caller has already ruled out surrogates and values above U+10FFFF; nothing is checked here.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsSurrogate(char32_t c) noexcept {
    return c >= 0xD800 && c <= 0xDFFF;
}

wchar_t FoldAscii(wchar_t c) noexcept {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

std::string EscapeJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHexLower[(static_cast<unsigned char>(c) >> 4) & 0xF];
                    out += kHexLower[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string FormatHexValue(std::uint64_t value) {
    std::string digits;
    // Digits come out lowest first, hence the insert at the front. The body runs once even for
    // zero, which gives the single digit "0".
    do {
        digits.insert(digits.begin(), kHexUpper[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                    // increment skips the low half, which is already used.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // A joined pair is at least 0x10000 by now, so a surrogate here had no partner. The text
        // converted so far is dropped too.
        if (IsSurrogate(c) || c > 0x10FFFF) {
            return {};
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool Utf8ToWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    wide.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // Must precede the loop below, which reads `length - 1` bytes past the lead without
        // checking the end.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || IsSurrogate(c) || c > 0x10FFFF) {
            return false;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                // The reverse of the join in WideToUtf8: 0x1F600 leaves 0xF600, whose upper bits
                // 0x3D give D83D and lower ten bits 0x200 give DE00.
                c -= 0x10000;
                wide += static_cast<wchar_t>(0xD800 + (c >> 10));
                wide += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
                i += length;
                continue;
            }
        }
        wide += static_cast<wchar_t>(c);
        i += length;
    }
    return true;
}

bool ImageNameMatches(std::wstring_view image_path, std::wstring_view expected) noexcept {
    // A path without a separator is compared whole; one ending in a separator has an empty name.
    const std::size_t separator = image_path.find_last_of(L"\\/");
    const std::wstring_view name =
        separator == std::wstring_view::npos ? image_path : image_path.substr(separator + 1);
    if (name.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (FoldAscii(name[i]) != FoldAscii(expected[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::crash_capture
