#pragma once
// NamedTrainingModule: a training module that only has a name; every session call succeeds and
// does nothing. Tests derive from it to answer the one call they are about.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "training/session/training_module.h"

namespace vorelix::testing {

class NamedTrainingModule : public training::TrainingModule {
  public:
    explicit NamedTrainingModule(std::string name) : name_(std::move(name)) {}

    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view, std::uint64_t) override {}
    void OnMapEnd() override {}
    bool Start(const training::StartTrainingPayload&, bool, std::uint64_t, std::string&) override {
        return true;
    }
    bool Reconfigure(const training::StartTrainingPayload&, std::uint64_t, std::string&) override {
        return true;
    }
    void Stop(training::TrainingStopReason) override {}

  private:
    std::string name_;
};

}  // namespace vorelix::testing
