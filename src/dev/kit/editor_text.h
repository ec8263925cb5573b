#pragma once
// The scene editor's text rules: the HUD feedback line's colour-tag stripping, the English
// fallback's own placeholder filling, and the help lines of each scene type. Chat's colour bytes
// are ui::FormatChatColorTags. Pure; any thread.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"

namespace vorelix::dev {

// A text in the reader's language with its placeholders filled: the editor module passes its
// LocalizeFormat (the owner's locale), tests and tools FormatEditorFallback of the fallback.
using EditorTextSource =
    std::function<std::string(const EditorText& text, std::span<const std::string_view> arguments)>;

// The 15 mark-up names the HUD line loses: "/", "red", "lime", "yellow", "lightblue", "green",
// "blue", "orange", "white", "gray", "pink", "Editor", "Editor/Prefire", "Editor/Spray",
// "Editor/Sniper" (exact, case-sensitive). Other bracketed words stay. Throws only
// std::bad_alloc.
std::string StripColorTags(std::string_view text);

// The fallback with its placeholders filled: for i = 0, 1, ... in order, every "{i}" from the
// start is replaced by argument i, the search going on after the inserted text; no brace escape,
// and a later index also replaces what an earlier argument brought in. Throws only
// std::bad_alloc.
std::string FormatEditorFallback(std::string_view fallback,
                                 std::span<const std::string_view> arguments);

// The help lines of a scene type, in the order they are sent: the type's own lines, then the
// common ones (the boundary line for Sniper only, the guide line for Prefire only); none for
// kNone.
std::vector<EditorText> EditorHelpLines(EditorSceneType type);

}  // namespace vorelix::dev
