#pragma once
// The words of a chat or console command line such as "  !menu now". White space here is any
// byte up to 0x20; a word is a run of bytes above it. Pure functions; any thread; they fail only
// by std::bad_alloc.

#include <string>
#include <string_view>

namespace vorelix::runtime {

// `text` trimmed at both ends; what follows its first word, trimmed again; empty when there is
// only one word.
std::string TextAfterFirstWord(std::string_view text);

// `text` trimmed, without one leading "!", "." or "/"; its first word ("  !menu now" gives
// "menu"). A white-space byte right after the marker leaves no word: "! menu" gives "".
std::string CommandWord(std::string_view text);

// `text` trimmed, without one leading "!", "." or "/", then TextAfterFirstWord: "  !menu now"
// gives "now", and "! menu" gives "" (its first word is "menu").
std::string CommandArguments(std::string_view text);

}  // namespace vorelix::runtime
