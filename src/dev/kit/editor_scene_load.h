#pragma once
// The scene editor's reading of its own scene files: a saved Prefire, Spray or Sniper scene turned
// back into a draft, the Prefire "setpos" line that becomes a draft pose, and the entries and
// lines of the ".list" answer.
//
// Loading is conservative: it accepts only what the editor's writer (editor_scene_file.h) can write
// back with the same meaning. A JSON scene may hold only the members the editor models, each once;
// a boundary (the scenario's or a Sniper path's) only "type" and "points" of "x", "y", "z"
// points; a Prefire scene only "setpos" poses with the crouch value as a third ";" segment, and
// the origin's name only beside its id, printable and at most kEditorOriginNameMaxLength long.
// Anything else is "unsupported" (kLoadUnsupportedText); a scene of another map, dataset, scenario
// count or id is a "mismatch" (kLoadMismatchText). Every Spray bot id, Sniper path id and replay
// name must be a safe scene name (content::IsSafeSceneName), so that ids and replay names taken
// from a file can name files and markers.
//
// Pure functions; any thread; nothing throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"

namespace vorelix::dev {

// A ".list" line ({0} of kListNamesText) grows to at most this many characters.
inline constexpr std::size_t kEditorListLineLimit = 160;
// The longest origin name a JSON scene may carry.
inline constexpr std::size_t kEditorOriginNameMaxLength = 1024;

// One Prefire pose line as a draft pose: everything from the first "#" dropped, bytes 0 to 32
// trimmed at both ends; the rest must be longer than 5 bytes, begin with "setpos" (any letter
// case) and hold a ";". A crouch segment after a second ";" is dropped, the text trimmed again and
// read with ParseTrainingPose (its sentence goes to `error`); `pose` is that trimmed text.
// The legacy six-number form and a crouch value after the setang numbers are refused. `pose` is
// written only on success.
bool ParsePrefireSetposLine(std::string_view line, std::string& pose, std::string& error);

// What a scene file is loaded for: the file's text and name, and the current draft's scene type,
// map and Spray mode (the new draft keeps them).
struct EditorSceneLoadRequest {
    std::string_view text;
    std::string_view fileName;
    EditorSceneType sceneType = EditorSceneType::kNone;
    std::string_view map;
    std::uint8_t sprayModeId = kDefaultDraftSprayModeId;
};

// A refused load: the editor's text with {0} = `argument`, or, when `text.key` is empty, an
// outside sentence (the JSON parser's or a scene reader's) in `argument`, passed on unchanged.
struct EditorSceneLoadError {
    EditorText text{};
    std::string argument;
};

// The scene file as a new draft: a default DraftState with the request's scene type, map and Spray
// mode, `savedFileName` = the file name, the identity (ReadDraftIdentity; kInvalidDraftText with
// the file name when it fails, and when a Prefire reader's display name is not the identity's
// scene name), the origin, and the scene's content. Prefire targets carry
// ";true" or ";false" from the file; the caller numbers them. On false `draft` is untouched.
bool LoadDraftFromScene(const EditorSceneLoadRequest& request, DraftState& draft,
                        EditorSceneLoadError& error);

// One ".list" entry: the file name, or "display name (file name)" when the scene's display name
// (a JSON scene's only scenario's "name", a Prefire scene's reader display name) differs from the
// file name and is a scene reference (ParseSceneReference) that derives exactly this file name.
// An unreadable text (empty included) gives the file name.
std::string ListEntryText(std::string_view fileName, std::string_view text, bool prefire);

// The entries joined with ", " into lines; an entry that would take a non-empty line beyond
// kEditorListLineLimit starts a new one. An entry is at most 131 characters, so no line exceeds
// the limit. No entries: no lines.
std::vector<std::string> ListLines(std::span<const std::string> entries);

}  // namespace vorelix::dev
