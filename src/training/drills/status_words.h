#pragma once
// The words of a module's status line (`vorelix_sim module NAME`): key=value, one blank apart.
// A text value is shown console-safe (runtime/console_safe_text.h), in double quotes when it
// holds a blank, and as `none` when it is empty, so that one word never splits into two and no
// outside text can break the line. Pure; any thread; lets std::bad_alloc pass.

#include <string>
#include <string_view>

namespace vorelix::training {

// The value of a text word: `none`, the console-safe text, or the console-safe text in quotes.
std::string StatusTextWord(std::string_view text);

// Appends " key=value" (no blank before the first word of an empty line).
void AppendStatusWord(std::string& line, std::string_view key, std::string_view value);
void AppendStatusTextWord(std::string& line, std::string_view key, std::string_view text);

}  // namespace vorelix::training
