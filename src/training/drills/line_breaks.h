#pragma once
// ReplaceLineBreaks: a HUD or centre text made one line, for the displays that show a line
// break as a box or drop what follows it. Every paragraph separator (U+2029, the bytes E2 80 A9)
// becomes one space, then every LF and every CR byte becomes one space; nothing else changes, so
// "Starting Prefire training" U+2029 "3" reads "Starting Prefire training 3". Texts of any
// length, the short ones included. Other bytes, invalid UTF-8 among them, pass untouched.
//
// Pure; any thread. Nothing throws and nothing allocates.

#include <string>

namespace vorelix::training {

void ReplaceLineBreaks(std::string& text) noexcept;

}  // namespace vorelix::training
