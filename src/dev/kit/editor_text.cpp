/*
 * Prepares editor texts for display by removing known bracketed tags, filling numbered
 * placeholders and choosing the help lines for a scene type. The functions share no mutable state
 * and can be called in any order.
 */
#include "dev/kit/editor_text.h"

#include <array>

namespace vorelix::dev {
namespace {

// Keep the size equal to the number of names: a larger one would add empty entries, and "[]" would
// then be stripped as well.
constexpr std::array<std::string_view, 15> kEditorTextStripNames = {
    "/",     "red",  "lime", "yellow", "lightblue",      "green",        "blue",          "orange",
    "white", "gray", "pink", "Editor", "Editor/Prefire", "Editor/Spray", "Editor/Sniper",
};

bool IsEditorTextStripName(std::string_view name) noexcept {
    for (const std::string_view strip : kEditorTextStripNames) {
        if (name == strip) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string StripColorTags(std::string_view text) {
    std::string result(text);
    std::size_t at = 0;
    while (true) {
        const std::size_t open = result.find('[', at);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = result.find(']', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string_view name(result.data() + open + 1, close - open - 1);
        if (IsEditorTextStripName(name)) {
            // `at` stays put because the following text has moved into the gap. `name` points into
            // `result` and must not be used after the erase.
            result.erase(open, close - open + 1);
        } else {
            // Moving on by one byte lets a bracket inside the rejected span be tried: in "[[red]"
            // the name "[red" fails, then "red" matches and "[" remains.
            at = open + 1;
        }
    }
    return result;
}

std::string FormatEditorFallback(std::string_view fallback,
                                 std::span<const std::string_view> arguments) {
    std::string result(fallback);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string placeholder = "{" + std::to_string(index) + "}";
        const std::string_view argument = arguments[index];
        std::size_t at = result.find(placeholder);
        while (at != std::string::npos) {
            result.replace(at, placeholder.size(), argument);
            // Skipping the inserted text stops an argument "{0}" from being replaced by itself
            // forever. For "{0} and {1}" with "{1}" and "b", the first pass gives "{1} and {1}"
            // and the second "b and b".
            at = result.find(placeholder, at + argument.size());
        }
    }
    return result;
}

std::vector<EditorText> EditorHelpLines(EditorSceneType type) {
    std::vector<EditorText> lines;
    switch (type) {
        case EditorSceneType::kPrefire:
            lines = {kHelpPrefireMarksText, kHelpPrefireOrderText, kHelpPrefireSettingsText};
            break;
        case EditorSceneType::kSpray:
            lines = {kHelpSprayMarksText, kHelpSprayRelationshipText, kHelpSprayDeleteText,
                     kHelpSprayReplayText};
            break;
        case EditorSceneType::kSniper:
            lines = {kHelpSniperMarksText, kHelpSniperReplayText, kHelpSniperResetText};
            break;
        case EditorSceneType::kNone:
            // Returning here keeps the common lines below from being added for kNone.
            return lines;
    }
    lines.push_back(kHelpCommonBotsText);
    lines.push_back(kHelpCommonNewSceneText);
    if (type == EditorSceneType::kSniper) {
        lines.push_back(kHelpCommonBoundaryText);
    }
    if (type == EditorSceneType::kPrefire) {
        lines.push_back(kHelpCommonLineText);
    }
    lines.push_back(kHelpCommonSaveText);
    lines.push_back(kHelpCommonListText);
    lines.push_back(kHelpCommonUndoText);
    return lines;
}

}  // namespace vorelix::dev
