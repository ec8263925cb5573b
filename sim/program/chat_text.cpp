#include "sim/program/chat_text.h"

#include <array>
#include <cstddef>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// Indexed by the byte; 0x00 and 0x0D are no colours.
constexpr std::array<std::string_view, 0x11> kColourNames = {
    "",         "default", "darkred", "lightpurple", "green",  "olive",
    "lime",     "red",     "gray",    "lightyellow", "silver", "lightblue",
    "darkblue", "",        "purple",  "lightred",    "gold",
};

}  // namespace

std::string_view ChatColourName(char byte) noexcept {
    const auto index = static_cast<unsigned char>(byte);
    return index < kColourNames.size() ? kColourNames[index] : std::string_view();
}

std::string ChatText(std::string_view text) {
    std::string shown;
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string_view name = ChatColourName(text[at]);
        if (name.empty()) {
            continue;
        }
        shown += EscapedText(text.substr(run, at - run));
        shown.append("{").append(name).append("}");
        run = at + 1;
    }
    shown += EscapedText(text.substr(run));
    return shown;
}

}  // namespace vorelix::sim::program
