// Any bytes as player text (the first eight bytes also a scroll offset): no crash, the glyphs
// cover the text exactly with sequences they decode, and a marquee writes only escaped ring
// glyphs, as many as fit in its width, the same as a plain walk over the list of the ring's
// glyphs writes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ui/hud_html.h"

namespace {

using vorelix::ui::HudGlyph;
using vorelix::ui::HudHtml;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The five entities back to their characters; any other '&' or a raw special fails.
std::string Unescape(std::string_view html) {
    static constexpr std::string_view kEntities[] = {"&quot;", "&amp;", "&#39;", "&lt;", "&gt;"};
    static constexpr char kChars[] = {'"', '&', '\'', '<', '>'};
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        Check(c != '"' && c != '\'' && c != '<' && c != '>');
        if (c != '&') {
            text.push_back(c);
            continue;
        }
        bool known = false;
        for (std::size_t e = 0; e < 5 && !known; ++e) {
            if (html.substr(i, kEntities[e].size()) == kEntities[e]) {
                text.push_back(kChars[e]);
                i += kEntities[e].size() - 1;
                known = true;
            }
        }
        Check(known);
    }
    return text;
}

// The marquee written the plain way: the ring as a list of glyphs, each escaped on its own.
std::string ReferenceMarquee(std::string_view text, std::uint64_t offset) {
    std::vector<HudGlyph> ring;
    HudHtml::SplitGlyphs(text, ring);
    HudHtml::SplitGlyphs("  \xC2\xB7  ", ring);
    std::string out;
    std::uint64_t width = 0;
    std::size_t at = static_cast<std::size_t>(offset % ring.size());
    for (std::size_t written = 0; written < ring.size(); ++written) {
        if (width + ring[at].width > HudHtml::kMarqueeWidth) {
            break;
        }
        width += ring[at].width;
        HudHtml::Escape(ring[at].Bytes(), out);
        at = (at + 1) % ring.size();
    }
    return out;
}

std::uint64_t Width(std::string_view text) {
    std::vector<HudGlyph> glyphs;
    HudHtml::SplitGlyphs(text, glyphs);
    std::uint64_t width = 0;
    for (const HudGlyph& glyph : glyphs) {
        width += glyph.width;
    }
    return width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<HudGlyph> glyphs;
    HudHtml::SplitGlyphs(text, glyphs);
    std::size_t at = 0;
    std::uint64_t width = 0;
    for (const HudGlyph& glyph : glyphs) {
        Check(glyph.bytes == text.data() + at && glyph.length >= 1 && glyph.length <= 4);
        const auto lead = static_cast<unsigned char>(glyph.bytes[0]);
        if (glyph.length == 1) {
            Check(glyph.codePoint == lead);
        } else {
            static constexpr unsigned char kLeadMask[] = {0, 0, 0xE0, 0xF0, 0xF8};
            Check((lead & kLeadMask[glyph.length]) == ((kLeadMask[glyph.length] << 1) & 0xFF));
            for (std::size_t i = 1; i < glyph.length; ++i) {
                Check((static_cast<unsigned char>(glyph.bytes[i]) & 0xC0) == 0x80);
            }
        }
        Check(glyph.width == 5 || glyph.width == 8 || glyph.width == 10 || glyph.width == 12 ||
              glyph.width == 20);
        at += glyph.length;
        width += glyph.width;
    }
    Check(at == text.size());

    std::uint64_t offset = 0;
    std::memcpy(&offset, data, size < sizeof(offset) ? size : sizeof(offset));
    std::string out;
    const bool scrolls = HudHtml::AppendMarquee(text, offset, out);
    Check(scrolls == (width > HudHtml::kMarqueeWidth));
    const std::string shown = Unescape(out);
    if (!scrolls) {
        Check(shown == text);
    } else {
        // A stretch of the ring (text, separator, text, separator) as wide as fits.
        const std::string separator = "  \xC2\xB7  ";
        const std::string twice = std::string(text) + separator + std::string(text) + separator;
        Check(twice.find(shown) != std::string::npos);
        Check(out == ReferenceMarquee(text, offset));
        const std::uint64_t shownWidth = Width(shown);
        Check(shownWidth <= HudHtml::kMarqueeWidth && shownWidth > HudHtml::kMarqueeWidth - 20);
    }
    return 0;
}
