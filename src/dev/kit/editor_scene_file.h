#pragma once
// The scene editor's local scene files: the draft writer of the three formats (Prefire ".txt",
// Spray and Sniper ".json"), which reads its own text back with the training module's reader,
// and the identity rules that saving, listing and loading share (authoring ids, official scene
// ids, the file's own authoring id and scene name, the key checks of a scene document). Pure; any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_text.h"

namespace vorelix::json {
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::dev {

// ---- Identity rules ----------------------------------------------------------------------------
inline constexpr std::size_t kUuidTextLength = 36;
// An official scene id is at most this many bytes; an origin name written by the editor at most
// kMaxOriginNameBytes.
inline constexpr std::size_t kMaxOfficialSceneIdBytes = 256;
inline constexpr std::size_t kMaxOriginNameBytes = 1024;

// Exactly 36 characters: "-" at 8, 13, 18 and 23, "4" at 14, one of "89ab" at 19, a lower-case
// hexadecimal digit (0-9, a-f) everywhere else.
bool IsUuidV4Text(std::string_view text) noexcept;
// The lower-case version-4 text of 16 random bytes: the version nibble set to 4 and the variant
// bits to 10, so that IsUuidV4Text holds for any input.
std::string FormatUuidV4(const std::array<std::uint8_t, 16>& bytes);

// Whether `text` holds no control byte (none below 0x20 and no 0x7F): a text that cannot start
// a line of its own in a scene file or a console line.
bool IsControlFreeText(std::string_view text) noexcept;
// The official scene id rule (the library's ids, a draft's origin id in every format): 1 to 256
// bytes, none below 0x20 and no 0x7F; bytes of 0x80 and above are allowed.
bool IsOfficialSceneIdText(std::string_view text) noexcept;
// 1 to 64 characters of [A-Za-z0-9_-]: the writer's rule for the file name and the map (also
// the rule of a bot group or path id in a loaded scene).
bool IsSceneFileNameText(std::string_view text) noexcept;

// False unless `value` is an object; true for an object without members; otherwise true only
// when every member key equals (exactly) one of `keys` and no key occurs twice.
bool JsonObjectHasOnlyKeys(const json::JsonValue& value,
                           std::span<const std::string_view> keys) noexcept;
bool JsonObjectHasOnlyKeys(const json::JsonValue& value,
                           std::initializer_list<std::string_view> keys) noexcept;
// The scenario's "boundary" has the shape of a polygon object: true when `scenario` is not an
// object, has no "boundary" or a null one; otherwise "boundary" is an object of only "type" and
// "points", "points" is present and an array, and every point has only "x", "y" and "z". The
// values of "type" and of the numbers are the reader's.
bool IsPolygonBoundaryJson(const json::JsonValue& scenario) noexcept;

// The authoring id and the scene name a local scene file states. `authoringId` is cleared and
// `sceneName` set to `fileName` first. A JSON text (isPrefire false) needs an object root with
// "authoringId" and a "scenarios" array of exactly one element; the id is the "authoringId"
// string and a "name" of that element the scene name (empty when not a string). A Prefire text:
// its lines trimmed of bytes 0x00-0x20, one "# authoringId " line (a second one fails) and the
// last "# sceneName " line. True when the id passes IsUuidV4Text and ParseSceneReference of the
// scene name derives `fileName` and the scene name itself, byte for byte. Throws only
// std::bad_alloc.
bool ReadDraftIdentity(std::string_view text, bool isPrefire, std::string_view fileName,
                       std::string& authoringId, std::string& sceneName);

// ---- The writer --------------------------------------------------------------------------------
// The draft as the complete text of its scene file, saved under `fileName` and `displayName` with
// `authoringId`. The origin is written only when `authoringId` equals the draft's own and the
// draft has an origin id. The editor's checks speak through `texts` (localized); the text is then
// read back with the training module's reader, whose sentence passes through untranslated. On
// false `error` holds one sentence and `text` must not be used. Throws only std::bad_alloc.
// Where the draft's scenes live in the local scene store: the module word of its scene type, the
// file extension (".txt" for Prefire, ".json" otherwise) and the key (the Spray dataset's name,
// empty for the other types).
struct DraftSceneLocation {
    std::string_view module;
    std::string_view extension;
    std::string_view key;
};
DraftSceneLocation DraftSceneLocationOf(const DraftState& draft) noexcept;

// Where the editor's Spray replays live in the local scene store: below root/"replays" under the
// module word "spray", one folder per map, "NAME.json". Sniper replays are the local Sniper replay
// store's own (root/sniper/MAP/replays/NAME.json.gz).
inline constexpr std::string_view kSprayReplayFolder = "replays";
inline constexpr std::string_view kSprayReplayModule = "spray";
inline constexpr std::string_view kSprayReplayExtension = ".json";

bool SerializeDraft(const DraftState& draft, std::string_view fileName,
                    std::string_view displayName, std::string_view authoringId,
                    const EditorTextSource& texts, std::string& text, std::string& error);

}  // namespace vorelix::dev
