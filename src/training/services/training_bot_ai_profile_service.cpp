#include "training/services/training_bot_ai_profile_service.h"

namespace vorelix::training {

void TrainingBotAiProfileService::Reset() noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    engine_ = nullptr;
    owner_.clear();
    treePath_.clear();
    counters_ = {};
    // The release: the next BindEngine may come from the thread of another Load.
    gameThread_.Unbind();
}

void TrainingBotAiProfileService::SetOwner(std::string_view owner,
                                           std::string_view tree_path) noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    try {
        owner_.assign(owner);
        treePath_.assign(tree_path);
    } catch (...) {
        owner_.clear();
        treePath_.clear();
    }
}

void TrainingBotAiProfileService::Count(std::size_t which) noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    if (which < kCounterCount) {
        ++counters_[which];
    }
}

}  // namespace vorelix::training
