#include "training/services/training_bot_ai_profile_service.h"

namespace vorelix::training {

void TrainingBotAiProfileService::Reset() noexcept {
    engine_ = nullptr;
    owner_.clear();
    treePath_.clear();
    counters_ = {};
}

void TrainingBotAiProfileService::SetOwner(std::string_view owner,
                                           std::string_view tree_path) noexcept {
    try {
        owner_.assign(owner);
        treePath_.assign(tree_path);
    } catch (...) {
        owner_.clear();
        treePath_.clear();
    }
}

void TrainingBotAiProfileService::Count(std::size_t which) noexcept {
    if (which < kCounterCount) {
        ++counters_[which];
    }
}

}  // namespace vorelix::training
