#include "events/game_event_listener.h"

#include "sdk/game_abi.h"
#include "sdk/game_events.h"

namespace vorelix::events {
namespace {

// The game never deletes a listener it was handed; the slot answers the object.
void* VORELIX_GAME_CALL Destroy(void* self, unsigned) noexcept {
    return self;
}

void VORELIX_GAME_CALL FireGameEvent(void* self, void* event) noexcept {
    static_cast<GameEventListener*>(self)->OnEvent(event);
}

// The table in slot order (sdk::game_event_listener_slot).
const void* const kTable[] = {reinterpret_cast<const void*>(&Destroy),
                              reinterpret_cast<const void*>(&FireGameEvent)};
static_assert(sdk::game_event_listener_slot::kFireGameEvent == 1);

}  // namespace

GameEventListener::GameEventListener() noexcept : table_(kTable) {}

bool GameEventListener::Listen(void* manager, std::string_view name, GameEventCallback callback,
                               void* user) noexcept {
    Reset();
    // Listen's thread is the game thread until the next Reset.
    gameThread_.Bind();
    if (manager == nullptr || name.empty()) {
        return false;
    }
    try {
        name_.assign(name);
    } catch (...) {
        return false;
    }
    if (!sdk::CallVirtual<bool>(manager, sdk::game_event_manager_slot::kAddListener, GameObject(),
                                name_.c_str(), true)) {
        name_.clear();
        return false;
    }
    manager_ = manager;
    callback_ = callback;
    user_ = user;
    return true;
}

void GameEventListener::Reset() noexcept {
    gameThread_.Check("GameEventListener");
    if (manager_ != nullptr) {
        sdk::CallVirtual<void>(manager_, sdk::game_event_manager_slot::kRemoveListener,
                               GameObject());
    }
    manager_ = nullptr;
    name_.clear();
    callback_ = nullptr;
    user_ = nullptr;
    // The next Listen may come from another thread.
    gameThread_.Unbind();
}

void GameEventListener::OnEvent(void* event) noexcept {
    gameThread_.Check("GameEventListener");
    if (callback_ != nullptr && event != nullptr) {
        callback_(event, user_);
    }
}

}  // namespace vorelix::events
