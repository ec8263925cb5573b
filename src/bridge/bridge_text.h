#pragma once
// Text helpers of the desktop link: strict UTF-8 to UTF-16, the query encoder of the request
// target, and the one form in which outside text may reach a console line.
//
// Pure functions; any thread. They fail only by std::bad_alloc.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::bridge {

// True when `utf8` is non-empty, shorter than 2^31 bytes and strictly valid UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF); `wide` then holds its UTF-16 form. On false
// `wide` is empty.
bool Utf8ToWide(std::string_view utf8, std::u16string& wide);

// Every byte except ASCII letters, digits and "-" "." "_" "~" as "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(std::string_view text);

// Outside text (names and fields from the desktop application) for a console line: bytes below
// 0x20 and 0x7F as \xNN, cut to at most `limit` bytes without splitting an escape, so that no
// input can end a line early or forge a "[VORELIX] " line of its own.
inline constexpr std::size_t kConsoleTextLimit = 256;
std::string ConsoleSafeText(std::string_view text, std::size_t limit = kConsoleTextLimit);

}  // namespace vorelix::bridge
