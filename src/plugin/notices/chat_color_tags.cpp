#include "plugin/notices/chat_color_tags.h"

#include <array>

namespace vorelix::plugin::notices {
namespace {

struct ColorTag {
    std::string_view tag;
    char byte;
};

// Applied in this order: the left column of the table, then the right one. Longer names that
// contain a shorter one ("[lightyellow]" and "[yellow]") are safe because each tag is matched
// whole, brackets included.
constexpr std::array<ColorTag, 23> kColorTags = {{
    {"[default]", '\x01'},   {"[/]", '\x01'},           {"[white]", '\x01'},
    {"[darkred]", '\x02'},   {"[lightpurple]", '\x03'}, {"[green]", '\x04'},
    {"[olive]", '\x05'},     {"[lime]", '\x06'},        {"[red]", '\x07'},
    {"[gray]", '\x08'},      {"[grey]", '\x08'},        {"[lightyellow]", '\x09'},
    {"[yellow]", '\x09'},    {"[silver]", '\x0A'},      {"[bluegrey]", '\x0A'},
    {"[lightblue]", '\x0B'}, {"[blue]", '\x0B'},        {"[darkblue]", '\x0C'},
    {"[purple]", '\x0E'},    {"[magenta]", '\x0E'},     {"[lightred]", '\x0F'},
    {"[gold]", '\x10'},      {"[orange]", '\x10'},
}};

void ReplaceAll(std::string& text, const ColorTag& row) {
    std::size_t at = text.find(row.tag);
    while (at != std::string::npos) {
        text.replace(at, row.tag.size(), 1, row.byte);
        at = text.find(row.tag, at + 1);
    }
}

}  // namespace

std::string FormatChatColorTags(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 1);
    if (!text.empty() && text.front() == '[') {
        result.push_back(' ');
    }
    result.append(text);
    for (const ColorTag& row : kColorTags) {
        ReplaceAll(result, row);
    }
    return result;
}

}  // namespace vorelix::plugin::notices
