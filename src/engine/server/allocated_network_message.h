#pragma once
// A network message instance the engine allocated from a descriptor, handed back through
// INetworkMessages exactly once: by Release on the way that posted it, by the destructor on
// every other way out.

#include <utility>

#include "sdk/game_abi.h"
#include "sdk/network_messages.h"

namespace vorelix::engine {

class AllocatedNetworkMessage {
  public:
    AllocatedNetworkMessage(void* messages, void* descriptor, void* instance) noexcept
        : messages_(messages), descriptor_(descriptor), instance_(instance) {}
    AllocatedNetworkMessage(const AllocatedNetworkMessage&) = delete;
    AllocatedNetworkMessage& operator=(const AllocatedNetworkMessage&) = delete;
    ~AllocatedNetworkMessage() {
        try {
            Release();
        } catch (...) {
            // The sentence for the failure that brought us here is already chosen.
        }
    }

    void Release() {
        if (instance_ != nullptr) {
            void* instance = std::exchange(instance_, nullptr);
            sdk::CallVirtual<void>(messages_, sdk::network_messages_slot::kDeallocateMessage,
                                   descriptor_, instance);
        }
    }

  private:
    void* messages_;
    void* descriptor_;
    void* instance_;
};

}  // namespace vorelix::engine
