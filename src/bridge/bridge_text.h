#pragma once
// Text helpers of the desktop link: strict UTF-8 to UTF-16 and the query encoder of the request
// target. (Outside text for a console line: runtime/console_safe_text.h.)
//
// Pure functions; any thread. They fail only by std::bad_alloc.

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

}  // namespace vorelix::bridge
