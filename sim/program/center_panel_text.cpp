/*
 * Turns a centre panel's HTML into console lines. CenterPanelText cuts the markup at its line
 * breaks, then MenuLines tries to read the pieces as a menu; if they do not fit that shape
 * exactly, each piece with text is printed as a plain line instead. Tags and entities are resolved
 * first and the result escaped afterwards, so escaping sees the text a player would read. The
 * pieces are views into the caller's HTML, which must stay alive during the call.
 */
#include "sim/program/center_panel_text.h"

#include <array>
#include <cstddef>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

constexpr std::string_view kLineBreak = "<br>";
constexpr std::string_view kCursorArrow = "\xE2\x9E\xA4 ";       // U+27A4 and a space
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";           // U+00A0
constexpr std::string_view kRuleGlyph = "\xE2\x94\x80";          // U+2500
constexpr std::string_view kDisabledColour = "color='#64748B'";  // a greyed row's font

struct Entity {
    std::string_view name;
    char byte;
};
// No name here is a prefix of another, so the order of the entries does not affect decoding.
constexpr std::array<Entity, 5> kEntities = {{
    {"&quot;", '"'},
    {"&amp;", '&'},
    {"&#39;", '\''},
    {"&lt;", '<'},
    {"&gt;", '>'},
}};

// `html` without its tags, the entities the plug-in writes decoded (in one pass, so that
// "&amp;lt;" reads "&lt;").
std::string PlainText(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    for (std::size_t at = 0; at < html.size();) {
        // Tags are looked for in the input only, so a '<' decoded from "&lt;" stays text:
        // "a&lt;b<i>c" gives "a<bc".
        if (html[at] == '<') {
            const std::size_t end = html.find('>', at);
            if (end == std::string_view::npos) {
                break;  // a tag cut short: nothing after it is text
            }
            at = end + 1;
            continue;
        }
        if (html[at] == '&') {
            bool decoded = false;
            for (const Entity& entity : kEntities) {
                if (html.substr(at).starts_with(entity.name)) {
                    text.push_back(entity.byte);
                    at += entity.name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) {
                continue;
            }
        }
        // An '&' that starts none of the known entities is copied as it stands, so "&nbsp;" stays
        // readable as written.
        text.push_back(html[at++]);
    }
    return text;
}

bool IsRule(std::string_view text) {
    // Without this check the loop would accept empty text, and a blank segment would pass for a
    // rule and end the rows early.
    if (text.empty()) {
        return false;
    }
    for (; !text.empty(); text.remove_prefix(kRuleGlyph.size())) {
        if (!text.starts_with(kRuleGlyph)) {
            return false;
        }
    }
    return true;
}

// A menu row's line ("  > label" or "    label"), or empty when `segment` is not a row.
std::string RowLine(std::string_view segment) {
    std::string text = PlainText(segment);
    // A view into text, which therefore has to outlive it.
    std::string_view label = text;
    std::string line;
    if (label.starts_with(kCursorArrow)) {
        label.remove_prefix(kCursorArrow.size());
        line = "  > ";
    } else if (label.starts_with(kNoBreakSpace)) {
        // However deep the indent was, the line gets the same four spaces.
        while (label.starts_with(kNoBreakSpace)) {
            label.remove_prefix(kNoBreakSpace.size());
        }
        line = "    ";
    } else {
        return {};
    }
    line += EscapedText(label);
    // The colour sits inside a tag, which PlainText drops, so it is searched for in the raw
    // segment.
    if (segment.find(kDisabledColour) != std::string_view::npos) {
        line += " (disabled)";
    }
    return line;
}

// Gives at least one segment, and keeps empty ones: "a<br><br>b" becomes "a", "" and "b". Only the
// exact spelling "<br>" splits.
std::vector<std::string_view> SplitAtLineBreaks(std::string_view html) {
    std::vector<std::string_view> segments;
    for (;;) {
        const std::size_t at = html.find(kLineBreak);
        segments.push_back(html.substr(0, at));
        if (at == std::string_view::npos) {
            return segments;
        }
        html.remove_prefix(at + kLineBreak.size());
    }
}

// The menu panel's lines, or none when `segments` do not have its shape: title, rule, rows,
// rule, and at most a footer.
std::vector<std::string> MenuLines(const std::vector<std::string_view>& segments) {
    // Four is the smallest menu: title, rule, one row, rule. The size is tested first so that
    // segments[1] exists.
    if (segments.size() < 4 || !IsRule(PlainText(segments[1]))) {
        return {};
    }
    const std::string title = PlainText(segments[0]);
    if (title.empty() || IsRule(title)) {
        return {};
    }
    std::vector<std::string> lines = {EscapedText(title)};
    std::size_t at = 2;
    for (; at < segments.size() && !IsRule(PlainText(segments[at])); ++at) {
        std::string row = RowLine(segments[at]);
        // One segment that is no row rejects the whole menu, so the caller prints all of it as
        // plain text and loses nothing.
        if (row.empty()) {
            return {};
        }
        lines.push_back(std::move(row));
    }
    if (lines.size() == 1 || at == segments.size()) {
        return {};  // no row, or no closing rule
    }
    ++at;
    // With title, rule, row, rule and footer, the loop stops at 3 and the step past the rule gives
    // 4; 4 + 1 equals the size 5, so segment 4 is the footer. Without a footer the size is 4 and
    // neither branch runs. Two or more segments left over mean this is no menu.
    if (at + 1 == segments.size()) {
        lines.push_back("  footer: " + EscapedText(PlainText(segments[at])));
    } else if (at != segments.size()) {
        return {};
    }
    return lines;
}

}  // namespace

std::vector<std::string> CenterPanelText(std::string_view html) {
    const std::vector<std::string_view> segments = SplitAtLineBreaks(html);
    std::vector<std::string> lines = MenuLines(segments);
    if (!lines.empty()) {
        return lines;
    }
    for (const std::string_view segment : segments) {
        const std::string text = PlainText(segment);
        if (!text.empty()) {
            lines.push_back(EscapedText(text));
        }
    }
    // The result is never an empty vector: a panel without text gives one empty line.
    if (lines.empty()) {
        lines.emplace_back();
    }
    return lines;
}

}  // namespace vorelix::sim::program
