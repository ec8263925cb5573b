#include "sim/program/escaped_text.h"

#include <limits>

#include "runtime/console_safe_text.h"

namespace vorelix::sim::program {

std::string EscapedText(std::string_view text) {
    // The plug-in's form, uncut: a script line is echoed whole.
    return runtime::ConsoleSafeText(text, std::numeric_limits<std::size_t>::max());
}

}  // namespace vorelix::sim::program
