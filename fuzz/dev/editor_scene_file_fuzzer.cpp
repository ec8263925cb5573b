// Any bytes as a local scene file of the editor. The first byte picks the scene type (Prefire,
// Spray, Sniper) and the second the draft's Spray mode; the rest is the file's text, stored as
// "arena" on de_dust2. No crash. An identity the file states has a version-4 authoring id and a
// scene name that derives the file name and itself. A draft the loader takes has the request's
// type, map, mode and file name, and that identity; whenever the writer takes it, its text loads
// back to the very same draft.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_scene_file.h"
#include "dev/kit/editor_scene_load.h"
#include "dev/kit/editor_text.h"

namespace {

namespace d = vorelix::dev;

constexpr std::string_view kSceneFileFuzzName = "arena";
constexpr std::string_view kSceneFileFuzzMap = "de_dust2";
constexpr std::uint8_t kSceneFileFuzzModes = 6;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string SceneFileFuzzText(const d::EditorText& text,
                              std::span<const std::string_view> arguments) {
    return d::FormatEditorFallback(text.fallback, arguments);
}

void CheckIdentity(std::string_view text, bool prefire) {
    std::string authoringId;
    std::string sceneName;
    if (!d::ReadDraftIdentity(text, prefire, kSceneFileFuzzName, authoringId, sceneName)) {
        return;
    }
    Check(d::IsUuidV4Text(authoringId));
    std::string fileName;
    std::string displayName;
    Check(d::ParseSceneReference(sceneName, fileName, displayName));
    Check(fileName == kSceneFileFuzzName && displayName == sceneName);
}

void CheckLoad(std::string_view text, d::EditorSceneType type, std::uint8_t mode) {
    const d::EditorSceneLoadRequest request{text, kSceneFileFuzzName, type, kSceneFileFuzzMap,
                                            mode};
    d::DraftState draft;
    d::EditorSceneLoadError error;
    if (!d::LoadDraftFromScene(request, draft, error)) {
        Check(draft == d::DraftState{});
        return;
    }
    Check(draft.sceneType == type && draft.map == kSceneFileFuzzMap && draft.sprayModeId == mode);
    Check(draft.savedFileName == kSceneFileFuzzName && d::IsUuidV4Text(draft.authoringId));

    std::string written;
    std::string writeError;
    if (!d::SerializeDraft(draft, draft.savedFileName, draft.savedDisplayName, draft.authoringId,
                           SceneFileFuzzText, written, writeError)) {
        return;
    }
    const d::EditorSceneLoadRequest again{written, kSceneFileFuzzName, type, kSceneFileFuzzMap,
                                          mode};
    d::DraftState reloaded;
    Check(d::LoadDraftFromScene(again, reloaded, error));
    Check(reloaded == draft);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto type = static_cast<d::EditorSceneType>(1 + data[0] % 3);
    const auto mode = static_cast<std::uint8_t>(data[1] % kSceneFileFuzzModes);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    CheckIdentity(text, true);
    CheckIdentity(text, false);
    CheckLoad(text, type, mode);
    return 0;
}
