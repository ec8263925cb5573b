#include "ui/chat_color_tags.h"

#include <cstring>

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

// Every tag is '[', one to eleven letters or '/', then ']'.
constexpr std::size_t kLongestTag = 13;

// The row whose tag `text` begins with, or null. A tag holds no bracket inside, so an
// occurrence ends at the first ']' after its '[': at most one row can match there, and two
// occurrences never overlap. Written out byte by byte: the spans are a few bytes long.
const ChatColorTag* MatchTagAt(std::string_view text) noexcept {
    const std::size_t limit = text.size() < kLongestTag ? text.size() : kLongestTag;
    std::size_t close = 1;
    while (close < limit && text[close] != ']') {
        ++close;
    }
    if (close >= limit) {
        return nullptr;
    }
    const std::size_t size = close + 1;
    for (const ChatColorTag& row : kChatColorTags) {
        // Length and first letter turn away nearly every row before the rest is compared.
        if (row.tag.size() != size || row.tag[1] != text[1]) {
            continue;
        }
        std::size_t i = 2;
        while (i < close && row.tag[i] == text[i]) {
            ++i;
        }
        if (i == close) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::string FormatChatColorTags(std::string_view text) {
    // One pass from left to right. It gives what replacing each row's tag in turn gives: the
    // occurrences are fixed and apart, and a control byte never completes a tag. The text only
    // shrinks, so it is written into a buffer of its size (and the leading space) and cut after.
    std::string result(text.size() + 1, '\0');
    char* out = result.data();
    if (!text.empty() && text.front() == '[') {
        *out++ = ' ';
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('[', at);
        const std::size_t plain = (open == std::string_view::npos ? text.size() : open) - at;
        std::memcpy(out, text.data() + at, plain);
        out += plain;
        if (open == std::string_view::npos) {
            break;
        }
        if (const ChatColorTag* row = MatchTagAt(text.substr(open))) {
            *out++ = row->byte;
            at = open + row->tag.size();
        } else {
            *out++ = '[';
            at = open + 1;
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

}  // namespace vorelix::ui
