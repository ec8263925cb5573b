#pragma once
// EscapedText: what vorelix_sim prints of text it was given (script words, command-line
// arguments, names it passes on), so that no input can break or forge a printed line: the
// plug-in's console-safe form (runtime/console_safe_text.h) without its cut.

#include <string>
#include <string_view>

namespace vorelix::sim::program {

std::string EscapedText(std::string_view text);

}  // namespace vorelix::sim::program
