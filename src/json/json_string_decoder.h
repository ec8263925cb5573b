#pragma once
// The one decoding rule of JSON string literals, shared by the tree reader and the scanner so that
// both accept and refuse exactly the same texts. Internal to the json area.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::json {

enum class JsonStringError : std::uint8_t {
    None = 0,
    MissingClosingQuote,
    ControlCharacter,
    EscapeIncomplete,
    EscapeInvalid,
    UnicodeIncomplete,
    UnicodeNonHex,
    UnicodeSurrogate,
};

// Decodes the literal whose opening quote stands at `position` (the caller has checked it) and
// appends the decoded bytes to `out`. On success `position` is just past the closing quote. UTF-8
// is not validated; unicode escapes outside D800-DFFF are written as UTF-8; surrogates are refused.
// On failure `position` and `out` hold whatever was reached. Never throws except std::bad_alloc.
JsonStringError DecodeJsonString(std::string_view text, std::size_t& position, std::string& out);

// The index of the first byte at or after `from` that ends a plain run of a literal (a quote, a
// backslash or a control byte), or the size of `text` when there is none. A literal whose run
// from just past its opening quote ends at a quote holds exactly the bytes of that run.
std::size_t ScanJsonPlainRun(std::string_view text, std::size_t from) noexcept;

}  // namespace vorelix::json
