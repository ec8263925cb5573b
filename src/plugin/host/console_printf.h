#pragma once
// ConsolePrintf: the console print a part's lines go out with (host::Print in the plug-in, a
// capturing function in tests).

namespace vorelix::plugin {

// printf-style. A typedef, because the compiler checks the formats only with the attribute in
// this form.
typedef void (*ConsolePrintf)(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorelix::plugin
