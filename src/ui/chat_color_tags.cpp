#include "ui/chat_color_tags.h"

namespace vorelix::ui {

const std::array<ChatColorTag, 23> kChatColorTags = {{
    {"[default]", '\x01'},   {"[/]", '\x01'},           {"[white]", '\x01'},
    {"[darkred]", '\x02'},   {"[lightpurple]", '\x03'}, {"[green]", '\x04'},
    {"[olive]", '\x05'},     {"[lime]", '\x06'},        {"[red]", '\x07'},
    {"[gray]", '\x08'},      {"[grey]", '\x08'},        {"[lightyellow]", '\x09'},
    {"[yellow]", '\x09'},    {"[silver]", '\x0A'},      {"[bluegrey]", '\x0A'},
    {"[lightblue]", '\x0B'}, {"[blue]", '\x0B'},        {"[darkblue]", '\x0C'},
    {"[purple]", '\x0E'},    {"[magenta]", '\x0E'},     {"[lightred]", '\x0F'},
    {"[gold]", '\x10'},      {"[orange]", '\x10'},
}};

namespace {

void ReplaceAll(std::string& text, const ChatColorTag& row) {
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
    for (const ChatColorTag& row : kChatColorTags) {
        ReplaceAll(result, row);
    }
    return result;
}

}  // namespace vorelix::ui
