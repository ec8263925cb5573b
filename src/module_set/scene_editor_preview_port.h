#pragma once
// SceneEditorPreviewPort: the scene editor's preview state as the module host reads and ends
// it, answered by the DevSceneEditorModule's own state. Game thread only; nothing throws.

#include <cstdint>
#include <string_view>

#include "dev/dev_scene_editor_module.h"
#include "training/host/scene_preview_port.h"

namespace vorelix::module_set {

class SceneEditorPreviewPort final : public training::ScenePreviewPort {
  public:
    // `editor` outlives the port.
    explicit SceneEditorPreviewPort(dev::DevSceneEditorModule& editor) noexcept : editor_(editor) {}

    void ReleaseActivePreview() noexcept override { editor_.ReleaseActivePreview(); }
    bool HasTrySession() noexcept override { return editor_.State().trySession.has_value(); }
    std::string_view TrySceneId() noexcept override {
        return HasTrySession() ? std::string_view(editor_.State().trySession->sceneId)
                               : std::string_view();
    }
    bool IssuingTryStart() noexcept override { return editor_.State().issuingTryStart; }
    bool IssuingEditorStart() noexcept override { return editor_.State().issuingEditorStart; }
    std::uint8_t DraftSceneKind() noexcept override { return editor_.State().draftSceneKind; }
    std::string_view DraftMap() noexcept override { return editor_.State().draftMap; }
    bool SessionRunning() noexcept override { return editor_.State().sessionRunning; }
    void CloseEditorHud() noexcept override { editor_.CloseEditorHud(); }
    void RunMenuScopeCleanup(std::string_view reason) noexcept override {
        editor_.MenuScope().RunCleanup(reason);
    }
    void DiscardTrySession() noexcept override { editor_.State().trySession.reset(); }
    void MarkMenuClosed() noexcept override { editor_.State().menuOpen = false; }

  private:
    dev::DevSceneEditorModule& editor_;
};

}  // namespace vorelix::module_set
