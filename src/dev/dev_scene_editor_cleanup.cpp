// DevSceneEditorModule: replay clean-up (being built: names are only queued).

#include <string>
#include <vector>

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

bool DevSceneEditorModule::AddPendingReplayCleanup(std::string_view replay, std::string& error) {
    error.clear();
    recording_.pendingReplayCleanup.emplace_back(replay);
    return true;
}

bool DevSceneEditorModule::InspectDraftReplays(std::vector<std::string>& names,
                                               std::string& error) {
    names.clear();
    error.clear();
    return true;
}

void DevSceneEditorModule::CleanupReplays(const players::PlayerRef&) noexcept {}

}  // namespace vorelix::dev
