#pragma once
// FireEventSubscription: one FireEvent subscription of the GameEventService, created in shared
// ownership. Its group entry holds the strong reference; the service's list holds weak ones.
// Armed from creation until Disarm, which clears the callback and the user pointer and drops
// the owner keep-alive. Game thread only.

#include <memory>
#include <string>
#include <utility>

namespace vorelix::events {

// (IGameEvent, user pointer): never called with a null event; throws nothing.
using GameEventCallback = void (*)(void* event, void* user) noexcept;

struct FireEventSubscription {
    FireEventSubscription(std::string event_name, GameEventCallback event_callback,
                          void* user_pointer, std::shared_ptr<void> keep_alive) noexcept
        : name(std::move(event_name)),
          callback(event_callback),
          user(user_pointer),
          owner(std::move(keep_alive)) {}

    void Disarm() noexcept {
        armed = false;
        callback = nullptr;
        user = nullptr;
        owner.reset();
    }

    std::string name;  // never empty
    GameEventCallback callback = nullptr;
    void* user = nullptr;
    std::shared_ptr<void> owner;
    bool armed = true;
};

}  // namespace vorelix::events
