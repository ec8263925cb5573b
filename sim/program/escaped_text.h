#pragma once
// EscapedText: what vorelix_sim prints of text it was given (script words, command-line
// arguments, names it passes on), so that no input can break or forge a printed line. Bytes
// below 0x20 and 0x7F become "\xNN" (upper-case hex), the backslash becomes "\\", so that a
// literal "\x0A" in the input cannot pass for an escaped byte; every other byte stands as it
// is. The same form as the plug-in's console-safe text, without its cut.

#include <string>
#include <string_view>

namespace vorelix::sim::program {

std::string EscapedText(std::string_view text);

}  // namespace vorelix::sim::program
