#pragma once
// ConsolePrintf: the console print a part's lines go out with (host::Print in the plug-in, a
// capturing function in tests).

#include "runtime/printf_format.h"

namespace vorelix::plugin {

// printf-style. A typedef, because the compiler checks the formats only with the attribute in
// this form.
typedef void (*ConsolePrintf)(const char* format, ...) VORELIX_PRINTF_FORMAT(1, 2);

}  // namespace vorelix::plugin
