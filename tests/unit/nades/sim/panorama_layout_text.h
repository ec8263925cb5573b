#pragma once
// Reading our own Panorama layouts and styles as text: the checks that every panel id and class
// the Nades panels write stands in the files they ship with.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::nades::panorama_text {

// The text of the element that carries `id="<id>"` in `xml`, from its '<' to its '>'; empty when
// there is none.
inline std::string_view ElementWithId(std::string_view xml, std::string_view id) {
    const std::string attribute = "id=\"" + std::string(id) + "\"";
    const std::size_t at = xml.find(attribute);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t open = xml.rfind('<', at);
    const std::size_t close = xml.find('>', at);
    return open == std::string_view::npos || close == std::string_view::npos
               ? std::string_view()
               : xml.substr(open, close - open + 1);
}

// Whether `css` has a selector for the class `class_name` (not only for a longer class name).
inline bool HasStyleFor(std::string_view css, std::string_view class_name) {
    const std::string selector = "." + std::string(class_name);
    for (std::size_t at = css.find(selector); at != std::string_view::npos;
         at = css.find(selector, at + 1)) {
        const std::size_t end = at + selector.size();
        const char next = end < css.size() ? css[end] : ' ';
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_' && next != '-') {
            return true;
        }
    }
    return false;
}

}  // namespace vorelix::nades::panorama_text
