#pragma once
// The desk's side of a training event publisher in a test: each message kept as
// "<name> <payload>".

#include <string>
#include <string_view>
#include <vector>

#include "training/session/training_event_publisher.h"

namespace vorelix::testing {

class RecordingEventSender final : public training::TrainingEventSender {
  public:
    bool Send(std::string_view name, std::string_view payload, bool, std::string&) override {
        sent.push_back(std::string(name) + " " + std::string(payload));
        return true;
    }
    std::vector<std::string> sent;
};

}  // namespace vorelix::testing
