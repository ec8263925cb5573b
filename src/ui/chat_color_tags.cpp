#include "ui/chat_color_tags.h"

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
constexpr std::size_t kLongestTag = 13;
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);
constexpr std::size_t kWindowBytes = 2 * kWordBytes;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Nonzero when the word holds the byte `c`; the lowest set bit is the high bit of its first
// occurrence (the bits above it may be false, and only the first is ever read).
constexpr std::uint64_t ByteBits(std::uint64_t word, char c) noexcept {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
}

// The index of the first byte that ByteBits flagged.
constexpr std::size_t FirstByte(std::uint64_t bits) noexcept {
    return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
}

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

// A run of text from a '[' as two words: bytes 0-7 and 8-15, zero past the text's end.
struct TagWindow {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

constexpr TagWindow PackWindow(std::string_view bytes) noexcept {
    return {PackBytes(bytes.substr(0, kWordBytes)),
            bytes.size() > kWordBytes ? PackBytes(bytes.substr(kWordBytes)) : 0};
}

// The rows by a tag's length (brackets included) and the low five bits of its first letter:
// `first` holds a bucket's first row plus one (0: none), `next` the row after it in the same
// bucket plus one; `packed` is each row's tag as a window. Three rows at most share a bucket
// ("[gray]", "[grey]", "[gold]"), so a match compares one to three windows.
struct ChatColorTagIndex {
    std::array<std::array<std::uint8_t, 32>, kLongestTag + 1> first{};
    std::array<std::uint8_t, kChatColorTags.size()> next{};
    std::array<TagWindow, kChatColorTags.size()> packed{};
};

constexpr std::size_t BucketLetter(char letter) noexcept {
    return static_cast<unsigned char>(letter) & 31u;
}

constexpr ChatColorTagIndex BuildChatColorTagIndex() {
    ChatColorTagIndex index;
    // Built from the last row to the first, so a bucket lists its rows in the table's order.
    for (std::size_t row = kChatColorTags.size(); row-- > 0;) {
        const std::string_view tag = kChatColorTags[row].tag;
        std::uint8_t& head = index.first[tag.size()][BucketLetter(tag[1])];
        index.next[row] = head;
        head = static_cast<std::uint8_t>(row + 1);
        index.packed[row] = PackWindow(tag);
    }
    return index;
}

constexpr ChatColorTagIndex kTagIndex = BuildChatColorTagIndex();

// The row whose tag the window (from a '[') begins with, or null. A tag holds no bracket
// inside, so an occurrence ends at the first ']' after its '[': at most one row can match
// there, and two occurrences never overlap. A window cut short by the text's end holds zeros,
// which no tag does.
const ChatColorTag* MatchTag(const TagWindow& window) noexcept {
    std::size_t close = 0;
    if (const std::uint64_t bits = ByteBits(window.low, ']')) {
        close = FirstByte(bits);
    } else if (const std::uint64_t high_bits = ByteBits(window.high, ']')) {
        close = kWordBytes + FirstByte(high_bits);
    }
    const std::size_t size = close + 1;
    if (close < 2 || size > kLongestTag) {
        return nullptr;
    }
    const std::uint64_t low_mask = LowBytesMask(size);
    const std::uint64_t high_mask = size > kWordBytes ? LowBytesMask(size - kWordBytes) : 0;
    const char letter = static_cast<char>(window.low >> 8);
    for (std::size_t entry = kTagIndex.first[size][BucketLetter(letter)]; entry != 0;
         entry = kTagIndex.next[entry - 1]) {
        const TagWindow& tag = kTagIndex.packed[entry - 1];
        if ((window.low & low_mask) == tag.low && (window.high & high_mask) == tag.high) {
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
