#pragma once
// The training menu's chat word: ".menu" and its kin. Pure; any thread.

#include <string_view>

namespace vorelix::plugin::menu {

// `text` (a chat line as the command service hands it, already trimmed) asks for the training
// menu: after leading blanks (' ' only) and at most one prefix character ('!', '.' or '/'),
// the word up to the next blank or the end is "menu" in any ASCII letter case. Words after a
// blank do not matter; a second prefix, a longer word ("menus") or no word does not match.
bool IsTrainingMenuCommand(std::string_view text) noexcept;

}  // namespace vorelix::plugin::menu
