#pragma once
// The text forms of the crash helper's files: JSON string escaping, hexadecimal numbers and the
// conversions between the wide text of the platform's paths and UTF-8. None throws except for
// memory.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::crash_capture {

// Bytes copied through, except '"' and '\\' (backslash-escaped), backspace, form feed, line
// feed, carriage return and tab (\b \f \n \r \t) and any other byte below 0x20 (\u00XX, lower
// case). Bytes from 0x80 up pass unchanged, so UTF-8 stays UTF-8.
std::string EscapeJsonString(std::string_view text);

// "0x" and upper-case hexadecimal digits without leading zeros ("0x0" for zero).
std::string FormatHexValue(std::uint64_t value);

// Wide text (UTF-16 where wchar_t has 16 bits, UTF-32 where it has 32) as UTF-8; the empty text
// when it holds an unpaired surrogate or a value beyond U+10FFFF.
std::string WideToUtf8(std::wstring_view text);

// UTF-8 as wide text; false (and `wide` unspecified) when it is not well-formed UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included).
bool Utf8ToWide(std::string_view text, std::wstring& wide);

// Whether the file-name part of `image_path` (after its last '\\' or '/') is `expected`,
// ASCII letters compared without regard to case.
bool ImageNameMatches(std::wstring_view image_path, std::wstring_view expected) noexcept;

}  // namespace vorelix::crash_capture
