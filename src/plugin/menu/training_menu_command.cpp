/*
 * Recognises the menu word in a chat line by narrowing views of the caller's text, without copying
 * it.
 */
#include "plugin/menu/training_menu_command.h"

#include <cstddef>

#include "runtime/text_trim.h"

namespace vorelix::plugin::menu {

bool IsTrainingMenuCommand(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at < text.size() && (text[at] == '!' || text[at] == '.' || text[at] == '/')) {
        ++at;
    }
    const std::string_view rest = text.substr(at);
    // Without a blank, find gives npos and substr runs to the end, so "!menu" leaves "menu"; an
    // empty rest stays empty.
    const std::string_view word = rest.substr(0, rest.find(' '));
    return runtime::EqualsIgnoreCase(word, "menu");
}

}  // namespace vorelix::plugin::menu
