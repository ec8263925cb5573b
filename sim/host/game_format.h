#pragma once
// printf-style formatting of arguments passed in the game's variadic calling convention.
//
// No C library formatter takes a Windows x64 va_list, so the format is walked here and each
// conversion is read from the list and formatted on its own with snprintf. Supported: the
// flags "-+ #0", width and precision (digits or `*`), the length modifiers hh h l ll z j t,
// and the conversions d i u x X o c s p f F e E g G a and %%. Integer lengths follow this
// platform's types (the plug-in is compiled here), `l` is accepted and ignored on floating
// conversions, and a null `%s` prints "(null)".
//
// A conversion outside that set (including %n, %lc, %ls and %L...) ends the formatting: the
// rest of the format is copied as it stands and no further argument is read, because the size
// of every later argument would be guessed.

#include <string>

namespace vorelix::sim::host {

// Formats `format` with the arguments of `args`, advancing `args` past what it read. A null
// format gives the empty text.
std::string FormatGameArgs(const char* format, __builtin_ms_va_list& args);

}  // namespace vorelix::sim::host
