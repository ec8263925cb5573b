/*
 * Builds JSON string content and decimal digits by appending to a std::string. The text functions
 * all end in one scan, AppendEscapedContent, and differ only in whether they add quotes, return or
 * append, and which hex table they pass. No state is kept between calls.
 */
#include "json/json_writer.h"

namespace vorelix::json {
namespace {

constexpr bool NeedsEscape(unsigned char byte) noexcept {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// Copies runs of plain bytes whole: almost every text written is plain.
void AppendEscapedContent(std::string_view text, std::string& out, const char* hex_digits) {
    // Everything before `run_start` is already in `out`, copied or escaped.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!NeedsEscape(byte)) {
            continue;
        }
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (byte) {
            case '\b':
                out.append("\\b", 2);
                break;
            case '\t':
                out.append("\\t", 2);
                break;
            case '\n':
                out.append("\\n", 2);
                break;
            case '\f':
                out.append("\\f", 2);
                break;
            case '\r':
                out.append("\\r", 2);
                break;
            case '"':
                out.append("\\\"", 2);
                break;
            case '\\':
                out.append("\\\\", 2);
                break;
            default: {
                const char escape[6] = {
                    '\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
                out.append(escape, sizeof escape);
                break;
            }
        }
    }
    // Flushes the last run; a text with nothing to escape is copied whole here.
    out.append(text.data() + run_start, text.size() - run_start);
}

constexpr const char* kUpperHex = "0123456789ABCDEF";
constexpr const char* kLowerHex = "0123456789abcdef";

}  // namespace

std::string EscapeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscapedContent(text, out, kUpperHex);
    return out;
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
    AppendEscapedContent(text, out, kUpperHex);
}

std::string AppendJsonEscaped(std::string_view text) {
    return EscapeJsonText(text);
}

std::string JsonQuoteString(std::string_view text) {
    std::string out;
    // Two more than in EscapeJsonText, for the quotes.
    out.reserve(text.size() + 10);
    out.push_back('"');
    AppendEscapedContent(text, out, kUpperHex);
    out.push_back('"');
    return out;
}

void AppendQuotedJsonString(std::string_view text, std::string& out) {
    out.push_back('"');
    AppendEscapedContent(text, out, kLowerHex);
    out.push_back('"');
}

void AppendUnsignedDecimal(std::uint64_t value, std::string& out) {
    // The largest value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    std::size_t length = 0;
    // Fills from the back: 305 puts 5, 0 and 3 at indexes 19, 18 and 17. Testing last gives zero
    // its one digit.
    do {
        digits[sizeof digits - 1 - length] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++length;
    } while (value != 0);
    out.append(digits + sizeof digits - length, length);
}

}  // namespace vorelix::json
