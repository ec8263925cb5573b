#pragma once
// PlayerStatusModule: a training module whose training player status the test sets; it counts
// the status reads and throws while `throws` is set.

#include <stdexcept>

#include "unit/named_training_module.h"

namespace vorelix::plugin::testing {

class PlayerStatusModule final : public vorelix::testing::NamedTrainingModule {
  public:
    PlayerStatusModule() : NamedTrainingModule("PreAim") {}
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override {
        ++reads;
        if (throws) {
            throw std::runtime_error("status unavailable");
        }
        return status;
    }

    training::TrainingPlayerStatus status;
    bool throws = false;
    int reads = 0;
};

}  // namespace vorelix::plugin::testing
