#pragma once
// PluginBridgeEventSender: the training event publisher's sender in the plug-in: queues each
// envelope on the desktop link (`PluginBridge::Send`). Game thread only, as the link's Send is.

#include <string>
#include <string_view>

#include "training/session/training_event_publisher.h"

namespace vorelix::bridge {
class PluginBridge;
}

namespace vorelix::training {

class PluginBridgeEventSender final : public TrainingEventSender {
  public:
    // `bridge` is not owned and must outlive the sender.
    explicit PluginBridgeEventSender(bridge::PluginBridge& bridge) noexcept : bridge_(bridge) {}

    bool Send(std::string_view name, std::string_view payload, bool droppable,
              std::string& error) override;

  private:
    bridge::PluginBridge& bridge_;
};

}  // namespace vorelix::training
