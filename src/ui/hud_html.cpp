/*
 * Turns a menu page into the HTML of a centre-screen panel: a title, a window of rows around the
 * cursor and an optional footer between fixed font tags. Page text reaches the output only through
 * Escape, either directly or by way of the status line and marquee code, so it cannot open a tag
 * of its own. Label widths come from decoding UTF-8 one glyph at a time, and the same decoder
 * steps through a scrolling label, so measuring and drawing agree. Helpers append to the caller's
 * string and may throw while it grows; BuildPanel catches that and leaves the string empty.
 */
#include "ui/hud_html.h"

#include <algorithm>
#include <charconv>

#include "runtime/assign_error.h"

namespace vorelix::ui {
namespace {

constexpr std::string_view kStatusSeparator = " | ";
constexpr std::string_view kMarqueeSeparator = "  \xC2\xB7  ";  // two spaces, U+00B7, two spaces
// Counts glyphs, not bytes: the separator is 6 bytes long because U+00B7 takes two. AppendMarquee
// adds it to the text's glyph count, so it must change together with kMarqueeSeparator.
constexpr std::uint64_t kMarqueeSeparatorGlyphs = 5;
constexpr std::string_view kRuleHead = "<font class='fontSize-s' color='#F59E0B'>";
// 26 times U+2500 (box drawings light horizontal).
constexpr std::string_view kRule =
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
static_assert(kRule.size() == 78);
constexpr std::string_view kCursorMark =
    "<font color='#F8FAFC' class='fontSize-sm'>\xE2\x9E\xA4 </font>";  // U+27A4 and a space
// HTML collapses ordinary leading spaces, so the indent of the rows without the cursor uses
// non-breaking ones.
constexpr std::string_view kRowIndent = "\xC2\xA0\xC2\xA0\xC2\xA0";    // three U+00A0
constexpr std::size_t kRowsWithFooter = 5;
constexpr std::size_t kRowsWithoutFooter = 7;

std::uint8_t GlyphWidth(std::uint32_t codePoint) noexcept {
    if (codePoint == ' ') {
        return 5;
    }
    // A stray byte from 0x80 to 0xFF, which DecodeGlyph passes on as its own code point, also
    // lands here and measures 12.
    if (codePoint >= 0x80) {
        const bool wide = (codePoint >= 0x2E80 && codePoint <= 0xA4CF) ||
                          (codePoint >= 0xAC00 && codePoint <= 0xD7AF) ||
                          (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
                          (codePoint >= 0xFF01 && codePoint <= 0xFF60);
        return wide ? 20 : 12;
    }
    if (codePoint >= 'A' && codePoint <= 'Z') {
        return 12;
    }
    if ((codePoint >= 'a' && codePoint <= 'z') || (codePoint >= '0' && codePoint <= '9')) {
        return 10;
    }
    return 8;
}

// The glyph starting at text[at]; at < text.size().
HudGlyph DecodeGlyph(std::string_view text, std::size_t at) noexcept {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be sign-extended
    // into a huge code point.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    std::uint32_t codePoint = lead;
    // The lead byte's high bits give the length and its low bits start the code point. For C2 B7,
    // the lead leaves 2, and (2 << 6) | 0x37 gives U+00B7.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    }
    if (length > 1) {
        // Comparing with the bytes left, and testing `complete` before each read, keeps a sequence
        // cut off at the end of the text from being read past its end.
        bool complete = length <= text.size() - at;
        for (std::size_t i = 1; complete && i < length; ++i) {
            complete = (byte(i) & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (byte(i) & 0x3F);
        }
        // Falling back to one byte lets the caller resume at the very next byte, so a valid
        // character after a broken lead is still decoded. The code point is reset because the loop
        // has already shifted bits into it.
        if (!complete) {
            length = 1;
            codePoint = lead;
        }
    }
    HudGlyph glyph;
    glyph.bytes = text.data() + at;
    glyph.length = static_cast<std::uint8_t>(length);
    glyph.codePoint = codePoint;
    glyph.width = GlyphWidth(codePoint);
    return glyph;
}

void AppendDecimal(std::uint64_t value, std::string& out) {
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, result.ptr);
}

}  // namespace

void HudHtml::Escape(std::string_view text, std::string& out) {
    // Ordinary bytes are copied in runs. For "a<b", the '<' at index 1 flushes "a", writes the
    // entity and moves `plain` to 2; the append after the loop writes "b". The five escaped
    // characters are ASCII, so none can match inside a multi-byte UTF-8 sequence.
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '"':
                entity = "&quot;";
                break;
            case '&':
                entity = "&amp;";
                break;
            case '\'':
                entity = "&#39;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            default:
                continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(entity);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

void HudHtml::AppendStatusLine(std::string_view text, std::string& out) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t separator = text.find(kStatusSeparator, start);
        const std::string_view part =
            text.substr(start, separator == std::string_view::npos ? std::string_view::npos
                                                                   : separator - start);
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) {
            Escape(part, out);
        } else {
            out.append("<font color='#22C55E'>");
            Escape(part.substr(0, colon + 1), out);
            out.append("</font>");
            Escape(part.substr(colon + 1), out);
        }
        if (separator == std::string_view::npos) {
            break;
        }
        start = separator + kStatusSeparator.size();
        // The separator is written only when text follows it. "A: 1 | B" gives a green "A:", then
        // " 1", " | " and "B".
        if (start < text.size()) {
            out.append(kStatusSeparator);
        }
    }
}

void HudHtml::SplitGlyphs(std::string_view text, std::vector<HudGlyph>& out) {
    std::size_t at = 0;
    while (at < text.size()) {
        const HudGlyph glyph = DecodeGlyph(text, at);
        out.push_back(glyph);
        at += glyph.length;
    }
}

bool HudHtml::AppendMarquee(std::string_view text, std::uint64_t offset, std::string& out) {
    // The ring is walked in place, glyph by glyph, and written as whole runs of bytes: no glyph
    // list is kept (the panel builds up to seven of these per render).
    std::uint64_t textGlyphs = 0;
    std::uint64_t total = 0;
    for (std::size_t at = 0; at < text.size();) {
        const HudGlyph glyph = DecodeGlyph(text, at);
        total += glyph.width;
        at += glyph.length;
        ++textGlyphs;
    }
    // A text exactly at the limit, such as 22 lower-case letters (220), is drawn whole and ignores
    // the offset.
    if (total <= kMarqueeWidth) {
        Escape(text, out);
        return false;
    }
    const std::uint64_t ringGlyphs = textGlyphs + kMarqueeSeparatorGlyphs;
    // With 25 lower-case letters the ring has 30 glyphs. Offset 27 falls in the separator with 2
    // glyphs to skip, so drawing starts at the dot: 12 + 5 + 5, then 19 letters, reaching 212; one
    // more would make 222.
    std::uint64_t skip = offset % ringGlyphs;
    bool inText = skip < textGlyphs;
    std::string_view part = inText ? text : kMarqueeSeparator;
    if (!inText) {
        skip -= textGlyphs;
    }
    std::size_t at = 0;
    // Glyphs differ in byte length, so the starting byte can only be found by walking from the
    // front of the part.
    for (; skip > 0; --skip) {
        at += DecodeGlyph(part, at).length;
    }
    std::size_t run = at;  // start of the bytes not yet written
    std::uint32_t width = 0;
    // The text alone is wider than the limit, so the width check stops the loop before a full turn
    // is drawn.
    for (std::uint64_t written = 0; written < ringGlyphs; ++written) {
        // At the end of a part its pending run must be written before `part` switches, since `run`
        // and `at` index into the current part only.
        if (at == part.size()) {
            Escape(part.substr(run), out);
            inText = !inText;
            part = inText ? text : kMarqueeSeparator;
            at = run = 0;
        }
        const HudGlyph glyph = DecodeGlyph(part, at);
        if (width + glyph.width > kMarqueeWidth) {
            break;
        }
        width += glyph.width;
        at += glyph.length;
    }
    // Writes the run left open by the break. It ends on a glyph boundary, so no character is cut,
    // and it is empty if the break came right after a switch.
    Escape(part.substr(run, at - run), out);
    return true;
}

bool HudHtml::BuildPanel(const MenuPage& page, std::uint64_t cursor, std::uint64_t marqueeOffset,
                         std::string& html, bool& marqueeActive, std::string& error) noexcept {
    html.clear();
    marqueeActive = false;
    error.clear();
    const std::size_t rows = page.items.size();
    // Past this check the cursor is a real row index, so narrowing it to size_t and adding 1 for
    // the position text are both exact.
    if (rows == 0 || cursor >= rows) {
        runtime::AssignError(error, "Menu HTML requires a valid selected item.");
        return false;
    }
    try {
        const std::size_t visible =
            std::min(page.footer.empty() ? kRowsWithoutFooter : kRowsWithFooter, rows);
        const bool allFit = visible == rows;
        std::size_t first = 0;
        if (!allFit) {
            const std::size_t half = visible / 2;
            // Centres the cursor, then clamps the window to the list; the comparison avoids
            // unsigned wrap-around near the top. With 10 rows, no footer and cursor 8, `first` is
            // 5, clamped to 3, showing rows 3 to 9. The cursor row is always inside the window.
            first = cursor > half ? static_cast<std::size_t>(cursor) - half : 0;
            first = std::min(first, rows - visible);
        }

        // A starting capacity to spare reallocations, not a limit.
        html.reserve(2048);
        html.append("<font class='fontSize-m' color='#FFFFFF'>");
        Escape(page.title, html);
        html.append("</font>");
        if (!allFit) {
            html.append("<font class='fontSize-s' color='#FFFFFF'> [");
            AppendDecimal(cursor + 1, html);
            html.append("/");
            AppendDecimal(rows, html);
            html.append("]</font>");
        }
        html.append("<br>");
        html.append(kRuleHead);
        html.append(kRule);
        html.append("</font><br>");
        // This font tag stays open around all the rows and is closed after the loop; each label
        // nests its own tag inside it.
        html.append("<font color='#FFFFFF' class='fontSize-sm'>");
        for (std::size_t row = first; row < first + visible; ++row) {
            const MenuItem& item = page.items[row];
            const bool atCursor = row == cursor;
            if (row != first) {
                html.append("<br>");
            }
            html.append(atCursor ? kCursorMark : kRowIndent);
            html.append("<font class='fontSize-m'");
            if (!item.enabled) {
                html.append(" color='#64748B'");
            }
            html.append(">");
            // Rows without the cursor use offset 0, so a long label there shows its beginning and
            // stays still. Only the cursor row's result is kept, because the other rows do not
            // change with the offset.
            const bool scrolls = AppendMarquee(item.label, atCursor ? marqueeOffset : 0, html);
            if (atCursor) {
                marqueeActive = scrolls;
            }
            html.append("</font>");
        }
        html.append("</font>");
        html.append("<br>");
        html.append(kRuleHead);
        html.append(kRule);
        html.append("</font>");
        if (!page.footer.empty()) {
            html.append("<br><font class='fontSize-s' color='#FFFFFF'>");
            AppendStatusLine(page.footer, html);
            html.append("</font>");
        }
        return true;
    } catch (...) {
        html.clear();
        marqueeActive = false;
        runtime::AssignError(error, "Menu HTML rendering raised an exception.");
        return false;
    }
}

}  // namespace vorelix::ui
