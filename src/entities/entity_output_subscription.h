#pragma once
// EntityOutputEvent: one entity output as the game fires it, handed to the output service's
// subscribers before the game handles it. EntityOutputSubscription: one subscription, created in
// shared ownership; its group entry holds the strong reference, the service's list weak ones.
// Active from creation until Deactivate, which clears the callback and the context and drops the
// subscriber's keep-alive. Game thread only.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorelix::entities {

// The views and pointers are valid only during the callback.
struct EntityOutputEvent {
    std::string_view designerName;  // the caller's; empty without a caller
    std::string_view outputName;    // never empty
    void* activator = nullptr;      // may be null
    void* caller = nullptr;         // may be null
    void* output = nullptr;         // the game's output object
    const void* value = nullptr;    // the game's value, may be null
    void* extra = nullptr;          // the firing function's last argument
    float delay = 0.0F;             // as the game passes it
};

// (event, context): throws nothing.
using EntityOutputCallback = void (*)(const EntityOutputEvent& event, void* context) noexcept;

struct EntityOutputSubscription {
    EntityOutputSubscription(std::string designer, std::string output,
                             EntityOutputCallback output_callback, void* callback_context,
                             std::shared_ptr<void> subscriber_keep_alive) noexcept
        : designerName(std::move(designer)),
          outputName(std::move(output)),
          callback(output_callback),
          context(callback_context),
          keepAlive(std::move(subscriber_keep_alive)) {}

    void Deactivate() noexcept {
        active = false;
        callback = nullptr;
        context = nullptr;
        keepAlive.reset();
    }

    std::string designerName;  // trimmed, never empty; "*" for any
    std::string outputName;    // trimmed, never empty; "*" for any
    EntityOutputCallback callback = nullptr;
    void* context = nullptr;
    std::shared_ptr<void> keepAlive;
    bool active = true;
};

}  // namespace vorelix::entities
