#include "ui/chat_color_tags.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vorelix::ui {

constexpr std::array<ChatColorTag, 23> kChatColorTags = {{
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

// Every tag is '[', one to eleven letters or '/', then ']': it fits in a window of two words.
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);
constexpr std::size_t kWindowBytes = 2 * kWordBytes;
static_assert(std::all_of(kChatColorTags.begin(), kChatColorTags.end(),
                          [](const ChatColorTag& row) { return row.tag.size() <= kWindowBytes; }));

// The bytes of the first `size` places of a word, the rest cleared.
constexpr std::uint64_t LowBytesMask(std::size_t size) noexcept {
    return size >= kWordBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// Up to eight bytes as a little-endian word, zero past their end.
constexpr std::uint64_t PackBytes(std::string_view bytes) noexcept {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size() && i < kWordBytes; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return word;
}

// Sixteen bytes as two words: bytes 0-7 and 8-15, zero past the end of what was there.
struct TagWindow {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

constexpr TagWindow PackWindow(std::string_view bytes) noexcept {
    return {PackBytes(bytes.substr(0, std::min(bytes.size(), kWordBytes))),
            bytes.size() > kWordBytes ? PackBytes(bytes.substr(kWordBytes)) : 0};
}

// The rows by the low five bits of the two bytes after the '[': `first` holds a bucket's first
// row plus one (0: none), `next` the row after it in the same bucket plus one. Each row's tag
// is kept as a window with the masks of its length, so that a candidate is checked with two
// comparisons. The largest bucket holds the five "[li...]" rows.
constexpr std::size_t kBuckets = 32 * 32;

struct ChatColorTagIndex {
    std::array<std::uint8_t, kBuckets> first{};
    std::array<std::uint8_t, kChatColorTags.size()> next{};
    std::array<TagWindow, kChatColorTags.size()> tags{};
    std::array<TagWindow, kChatColorTags.size()> masks{};
};

constexpr std::size_t BucketOf(std::uint64_t low_word) noexcept {
    return ((low_word >> 8) & 31u) * 32 + ((low_word >> 16) & 31u);
}

constexpr ChatColorTagIndex BuildChatColorTagIndex() {
    ChatColorTagIndex index;
    // Built from the last row to the first, so a bucket lists its rows in the table's order.
    for (std::size_t row = kChatColorTags.size(); row-- > 0;) {
        const std::string_view tag = kChatColorTags[row].tag;
        index.tags[row] = PackWindow(tag);
        index.masks[row] = {LowBytesMask(tag.size()),
                            tag.size() > kWordBytes ? LowBytesMask(tag.size() - kWordBytes) : 0};
        std::uint8_t& head = index.first[BucketOf(index.tags[row].low)];
        index.next[row] = head;
        head = static_cast<std::uint8_t>(row + 1);
    }
    return index;
}

constexpr ChatColorTagIndex kTagIndex = BuildChatColorTagIndex();

// The row whose tag the window (the text from a '[') begins with, or null. A tag holds no
// bracket inside, so at most one row can match there and two occurrences never overlap. A
// window cut short by the text's end holds zeros, which no tag does.
const ChatColorTag* MatchTag(const TagWindow& window) noexcept {
    for (std::size_t entry = kTagIndex.first[BucketOf(window.low)]; entry != 0;
         entry = kTagIndex.next[entry - 1]) {
        const TagWindow& tag = kTagIndex.tags[entry - 1];
        const TagWindow& mask = kTagIndex.masks[entry - 1];
        if ((window.low & mask.low) == tag.low && (window.high & mask.high) == tag.high) {
            return &kChatColorTags[entry - 1];
        }
    }
    return nullptr;
}

// Eight bytes as one little-endian word.
std::uint64_t LoadWord(const char* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// What a '[' at `text[at]` becomes: its row's byte when a tag starts there, else the bracket
// itself, and where the text goes on after it. Returned by value, so that the caller's output
// position stays in a register.
struct OpenBracket {
    char byte;
    std::size_t next;
};

OpenBracket ReadOpenBracket(std::string_view text, std::size_t at) noexcept {
    TagWindow window;
    if (text.size() - at >= kWindowBytes) {
        window = {LoadWord(text.data() + at), LoadWord(text.data() + at + kWordBytes)};
    } else {
        window = PackWindow(text.substr(at));
    }
    if (const ChatColorTag* row = MatchTag(window)) {
        return {row->byte, at + row->tag.size()};
    }
    return {'[', at + 1};
}

}  // namespace

std::string FormatChatColorTags(std::string_view text) {
    static_assert(std::endian::native == std::endian::little,
                  "a window's first byte is read as the lowest of its word");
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
        const OpenBracket bracket = ReadOpenBracket(text, open);
        *out++ = bracket.byte;
        at = bracket.next;
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

}  // namespace vorelix::ui
