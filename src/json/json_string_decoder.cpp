/*
 * Decodes JSON string literals by alternating between two steps: a scan that finds the end of a
 * stretch of ordinary bytes, and a handler for the one byte that stopped it. The scan takes 16
 * bytes at a time where SSE2 is present and single bytes elsewhere, with the same result. The scan
 * is also offered on its own, so a caller can take an escape-free literal straight from its text.
 * No state is kept between calls.
 */
#include "json/json_string_decoder.h"

#include <bit>

#include "runtime/text_encoding.h"

#if defined(__SSE2__) || defined(_M_X64)
#define VORELIX_JSON_SSE2 1
#include <emmintrin.h>
#endif

namespace vorelix::json {
namespace {

// Bytes that end a plain run: the quote, the backslash and every control byte.
constexpr bool IsPlain(unsigned char byte) noexcept {
    return byte >= 0x20 && byte != '"' && byte != '\\';
}

// Index of the first byte at or after `from` that is not plain, or `size`. Most strings hold no
// escape at all, so finding their end fast is most of the reader's string cost.
std::size_t ScanPlainRun(const unsigned char* data, std::size_t from, std::size_t size) noexcept {
    std::size_t i = from;
#if defined(VORELIX_JSON_SSE2)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    // `from` must not exceed `size`, or this unsigned difference wraps and the load reads past the
    // text. Fewer than 16 remaining bytes are left to the byte loop below.
    while (size - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // max(chunk, 0x1F) == 0x1F exactly for the unsigned bytes below 0x20.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, control_max), control_max);
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
            // Bit k of the mask stands for byte k of the chunk, so the lowest set bit is the first
            // stop: five plain bytes and then a quote give bit 5 and the result i + 5.
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        i += 16;
    }
#endif
    while (i < size && IsPlain(data[i])) {
        ++i;
    }
    return i;
}

}  // namespace

std::size_t ScanJsonPlainRun(std::string_view text, std::size_t from) noexcept {
    return ScanPlainRun(reinterpret_cast<const unsigned char*>(text.data()), from, text.size());
}

JsonStringError DecodeJsonString(std::string_view text, std::size_t& position, std::string& out) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = position + 1;
    for (;;) {
        const std::size_t run_end = ScanPlainRun(data, i, size);
        // Appends the whole run at once; it is empty when two escapes adjoin or the literal is
        // empty.
        out.append(text.data() + i, run_end - i);
        i = run_end;
        if (i >= size) {
            position = i;
            return JsonStringError::MissingClosingQuote;
        }
        const unsigned char byte = data[i];
        if (byte == '"') {
            position = i + 1;
            return JsonStringError::None;
        }
        if (byte < 0x20) {
            position = i;
            return JsonStringError::ControlCharacter;
        }
        // A backslash.
        if (i + 1 >= size) {
            position = i;
            return JsonStringError::EscapeIncomplete;
        }
        const unsigned char escape = data[i + 1];
        if (escape != 'u') {
            const int decoded = runtime::SimpleEscapeValue(static_cast<char>(escape));
            if (decoded < 0) {
                position = i;
                return JsonStringError::EscapeInvalid;
            }
            out.push_back(static_cast<char>(decoded));
            i += 2;
            continue;
        }
        // The check above guarantees i + 2 <= size, so this subtraction cannot wrap.
        if (size - (i + 2) < 4) {
            position = i;
            return JsonStringError::UnicodeIncomplete;
        }
        std::uint32_t code_point = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int digit = runtime::HexDigitValue(static_cast<char>(data[i + 2 + k]));
            if (digit < 0) {
                position = i;
                return JsonStringError::UnicodeNonHex;
            }
            code_point = (code_point << 4) | static_cast<std::uint32_t>(digit);
        }
        // Each escape is judged alone, so a well-formed high and low pair is refused at its first
        // half.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            position = i;
            return JsonStringError::UnicodeSurrogate;
        }
        runtime::AppendUtf8(code_point, out);
        // Six bytes are the backslash, the u and four digits.
        i += 6;
    }
}

}  // namespace vorelix::json
