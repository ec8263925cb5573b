#include "training/services/training_environment_service.h"

namespace vorelix::training {

void TrainingEnvironmentService::Reset() noexcept {
    engine_ = nullptr;
    owner_.clear();
    label_.clear();
    counters_ = {};
}

void TrainingEnvironmentService::SetOwner(std::string_view owner, std::string_view label) noexcept {
    try {
        owner_.assign(owner);
        label_.assign(label);
    } catch (...) {
        owner_.clear();
        label_.clear();
    }
}

void TrainingEnvironmentService::Count(std::size_t which) noexcept {
    if (which < kCounterCount) {
        ++counters_[which];
    }
}

}  // namespace vorelix::training
