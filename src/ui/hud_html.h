#pragma once
// The HTML the centre panel shows: escaping player text, the coloured status line, splitting
// UTF-8 into display glyphs, the scrolling label and the menu panel itself. Everything here is
// a pure function of its arguments: reentrant, no state, safe from any thread.
//
// Widths are the panel's own units (a lower-case letter is 10, a wide CJK glyph 20); a label
// wider than kMarqueeWidth scrolls. Text is taken as bytes: invalid UTF-8 is never refused, each
// byte that does not start a complete sequence is a glyph of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu_page.h"

namespace vorelix::ui {

// One code point of a text: a view of its 1 to 4 bytes in the source text (valid while that
// text is), the code point and the display width.
struct HudGlyph {
    const char* bytes = nullptr;
    std::uint8_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint8_t width = 0;

    std::string_view Bytes() const noexcept { return {bytes, length}; }
};

class HudHtml {
  public:
    // The widest label drawn whole; a wider one scrolls.
    static constexpr std::uint32_t kMarqueeWidth = 220;

    HudHtml() = delete;

    // Appends `text` with " & ' < > written as &quot; &amp; &#39; &lt; &gt;; every other byte is
    // copied. Throws only std::bad_alloc (from `out`).
    static void Escape(std::string_view text, std::string& out);

    // Appends `text` split at each " | ", the parts escaped and joined by " | " (a separator
    // ending the text writes nothing). In a part holding ':', the part up to and including its
    // first ':' is coloured green. Throws only std::bad_alloc.
    static void AppendStatusLine(std::string_view text, std::string& out);

    // Appends one glyph per code point of `text`: a lead byte followed by the continuation
    // bytes it announces (2, 3 or 4 bytes in all) is one glyph, any other byte (ASCII, a stray
    // continuation, a truncated sequence's lead) a 1-byte glyph whose code point is the byte.
    // Widths: space 5; other ASCII 12 upper-case, 10 lower-case or digit, 8 the rest; from
    // U+0080 on, 20 in the wide CJK, Hangul and full-width ranges, 12 elsewhere.
    // Throws only std::bad_alloc.
    static void SplitGlyphs(std::string_view text, std::vector<HudGlyph>& out);

    // Appends `text` escaped, whole, and returns false when it is empty or at most
    // kMarqueeWidth wide. Otherwise the text followed by the separator "  ·  " is a ring of
    // glyphs: from glyph (offset modulo the ring's length) on, appends as many glyphs, escaped,
    // as fit in kMarqueeWidth (never more than one turn) and returns true. Throws only
    // std::bad_alloc.
    static bool AppendMarquee(std::string_view text, std::uint64_t offset, std::string& out);

    // The centre menu's HTML for `page` with the cursor on row `cursor`: the title (with the
    // position "[cursor+1/rows]" when not every row fits), 7 rows around the cursor (5 with a
    // footer), the cursor row's label scrolled by `marqueeOffset`, the footer as a status line.
    // `marqueeActive` tells whether the cursor row's label scrolls. False with an empty `html`
    // and a sentence in `error` when the page has no rows or the cursor is not below their
    // count; `error` is cleared otherwise. Never throws.
    static bool BuildPanel(const MenuPage& page, std::uint64_t cursor, std::uint64_t marqueeOffset,
                           std::string& html, bool& marqueeActive, std::string& error) noexcept;
};

}  // namespace vorelix::ui
