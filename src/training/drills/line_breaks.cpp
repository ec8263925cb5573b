#include "training/drills/line_breaks.h"

#include <string_view>

namespace vorelix::training {
namespace {

constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

}  // namespace

void ReplaceLineBreaks(std::string& text) noexcept {
    // Each separator shrinks to one byte in place: `out` trails `in`, so the text is read once.
    std::size_t out = 0;
    std::size_t in = 0;
    const std::string_view view = text;
    while (in < text.size()) {
        if (view.substr(in, kParagraphSeparator.size()) == kParagraphSeparator) {
            text[out++] = ' ';
            in += kParagraphSeparator.size();
            continue;
        }
        const char c = text[in++];
        text[out++] = (c == '\n' || c == '\r') ? ' ' : c;
    }
    text.resize(out);
}

}  // namespace vorelix::training
