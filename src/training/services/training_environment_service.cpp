#include "training/services/training_environment_service.h"

namespace vorelix::training {

void TrainingEnvironmentService::Reset() noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    engine_ = nullptr;
    owner_.clear();
    label_.clear();
    counters_ = {};
    // The release: the next BindEngine may come from the thread of another Load.
    gameThread_.Unbind();
}

void TrainingEnvironmentService::SetOwner(std::string_view owner, std::string_view label) noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    try {
        owner_.assign(owner);
        label_.assign(label);
    } catch (...) {
        owner_.clear();
        label_.clear();
    }
}

void TrainingEnvironmentService::Count(std::size_t which) noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    if (which < kCounterCount) {
        ++counters_[which];
    }
}

}  // namespace vorelix::training
