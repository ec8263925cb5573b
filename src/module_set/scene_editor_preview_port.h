#pragma once
// SceneEditorPreviewPort: the scene editor's preview state as the module host reads and ends
// it, answered by the DevSceneEditorModule's accessors: the try session, the
// editor's own starts, the draft's scene kind and map, whether its session runs. Game thread only;
// nothing throws.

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
    bool HasTrySession() noexcept override { return editor_.TrySession().has_value(); }
    std::string_view TrySceneId() noexcept override {
        return HasTrySession() ? std::string_view(editor_.TrySession()->sceneFileName)
                               : std::string_view();
    }
    bool IssuingTryStart() noexcept override { return editor_.IssuingTryStart(); }
    bool IssuingEditorStart() noexcept override { return editor_.IssuingEditorStart(); }
    std::uint8_t DraftSceneKind() noexcept override { return editor_.DraftSceneKind(); }
    std::string_view DraftMap() noexcept override { return editor_.DraftMap(); }
    bool SessionRunning() noexcept override { return editor_.SessionRunning(); }
    void CloseEditorHud() noexcept override { editor_.CloseEditorHud(); }
    void RunMenuScopeCleanup(std::string_view reason) noexcept override {
        editor_.MenuScope().RunCleanup(reason);
    }
    void DiscardTrySession() noexcept override { editor_.DiscardTrySession(); }
    void MarkMenuClosed() noexcept override { editor_.MarkMenuClosed(); }

  private:
    dev::DevSceneEditorModule& editor_;
};

}  // namespace vorelix::module_set
