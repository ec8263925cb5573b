#pragma once
// ScenePreviewPort: the scene editor's state that the module host reads and ends when a start
// or stop request arrives while the editor previews a scene being tried
// (TrainingModuleHost::EndScenePreview and EndScenePreviewForStart). The module set answers it
// for its DevSceneEditorModule; tests answer it with a recording fake. Game thread only;
// nothing throws.

#include <cstdint>
#include <string_view>

namespace vorelix::training {

// The kinds of scene a draft holds, with the module that plays it.
enum class EditorSceneKind : std::uint8_t {
    kNone = 0,
    kPreAim = 1,
    kSprayControl = 2,
    kSniper = 3
};

class ScenePreviewPort {
  public:
    ScenePreviewPort() = default;
    ScenePreviewPort(const ScenePreviewPort&) = delete;
    ScenePreviewPort& operator=(const ScenePreviewPort&) = delete;
    virtual ~ScenePreviewPort() = default;

    // Releases the active scene-library preview, if any.
    virtual void ReleaseActivePreview() noexcept = 0;

    // The try session: whether one exists and the scene id it tries.
    virtual bool HasTrySession() noexcept = 0;
    virtual std::string_view TrySceneId() noexcept = 0;
    // Set only while the editor itself calls the start callback for a try.
    virtual bool IssuingTryStart() noexcept = 0;
    // Set only while the editor itself restarts the editor module (with a try session).
    virtual bool IssuingEditorStart() noexcept = 0;
    // The draft's scene kind (any byte the draft holds) and map name.
    virtual std::uint8_t DraftSceneKind() noexcept = 0;
    virtual std::string_view DraftMap() noexcept = 0;
    // Whether the editor's own session runs (its Start set it, its Stop clears it).
    virtual bool SessionRunning() noexcept = 0;

    // The preview's ending: the editor HUD closed, its menu scope cleaned up with `reason`,
    // the try session discarded, the menu marked closed.
    virtual void CloseEditorHud() noexcept = 0;
    virtual void RunMenuScopeCleanup(std::string_view reason) noexcept = 0;
    virtual void DiscardTrySession() noexcept = 0;
    virtual void MarkMenuClosed() noexcept = 0;
};

}  // namespace vorelix::training
