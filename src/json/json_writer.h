#pragma once
// The one escaping rule of hand-written JSON, and the small appenders built on it.
//
// Escaping maps backspace, TAB, LF, FF and CR to \b \t \n \f \r, the quote and the backslash to \"
// and \\, every other byte below 0x20 to \u00XX, and copies every other byte unchanged: "/" is
// not escaped and UTF-8 is not validated. Every text value written into JSON goes through it.
// Pure functions on the caller's data; they fail only by std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::json {

// The content of a JSON string literal for `text`, without the quotes; \u00XX in upper case.
std::string EscapeJsonText(std::string_view text);

// Appends the content of `EscapeJsonText(text)` to `out` (upper-case \u00XX).
void AppendJsonEscaped(std::string& out, std::string_view text);
// The same content returned as a new text; equal to `EscapeJsonText(text)`.
std::string AppendJsonEscaped(std::string_view text);

// A quote, `text` escaped as AppendJsonEscaped escapes it (upper-case \u00XX), and a quote: the
// JSON string literal of `text`.
std::string JsonQuoteString(std::string_view text);

// Appends a quote, `text` escaped with lower-case \u00xx, and a closing quote.
void AppendQuotedJsonString(std::string_view text, std::string& out);

// Appends the decimal digits of `value`: no sign, no leading zeros, "0" for zero.
void AppendUnsignedDecimal(std::uint64_t value, std::string& out);

}  // namespace vorelix::json
