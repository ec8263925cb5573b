#pragma once
// GameEventListener: a game-event listener object the manager calls inside its broadcast. It
// starts with its own virtual table in the game convention: slot 0 the destructor (the game
// never deletes a listener it was handed; the slot does nothing), slot 1 the event callback,
// which calls the stored callback with (event, user pointer).
//
// Created in shared ownership; its address must stay put while registered. Listen registers it
// with a manager for one name (server side); Reset removes it (slot 5) and clears every field;
// destruction resets. Game thread only, checked in debug builds from Listen to Reset (the
// event slot included); nothing here throws.

#include <string>
#include <string_view>

#include "events/fire_event_subscription.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::events {

class GameEventListener {
  public:
    GameEventListener() noexcept;
    ~GameEventListener() { Reset(); }
    GameEventListener(const GameEventListener&) = delete;
    GameEventListener& operator=(const GameEventListener&) = delete;

    // Reset, then adds this listener to `manager` for `name` (slot 3, server side). False for a
    // null manager, an empty name, a name that cannot be held, or the manager's refusal.
    bool Listen(void* manager, std::string_view name, GameEventCallback callback,
                void* user) noexcept;
    // Removes the listener from its manager when registered; clears every field.
    void Reset() noexcept;

    // The address the game holds.
    void* GameObject() noexcept { return this; }
    void* Manager() const noexcept { return manager_; }
    const std::string& Name() const noexcept { return name_; }

    // Slot 1: the game calls it with the listener and the event.
    void OnEvent(void* event) noexcept;

  private:
    // Kept first: the game reads the object's first 8 bytes as its virtual table.
    [[maybe_unused]] const void* const* table_;
    void* manager_ = nullptr;
    std::string name_;
    GameEventCallback callback_ = nullptr;
    void* user_ = nullptr;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::events
