#pragma once
// TypedEventHandler: {typed callback, user pointer}, created in shared ownership as a typed
// subscription's owner keep-alive, so it lives exactly as long as that subscription. The kind
// adapters are FireEvent callbacks taking the handler as their user pointer: each reads its
// typed event and calls the handler's callback with (typed event, user pointer); nothing
// happens without an event, a handler or a callback. Callers subscribing kinds by hand (the
// grenade kinds) pass an adapter with a shared handler to GameEventService::SubscribeFireEvent.

#include "events/game_event_readers.h"

namespace vorelix::events {

template <class Event>
using TypedEventCallback = void (*)(const Event& event, void* user) noexcept;

template <class Event>
struct TypedEventHandler {
    TypedEventCallback<Event> callback = nullptr;
    void* user = nullptr;
};

// One adapter per typed shape.
void AdaptPlayerSpawnEvent(void* event, void* handler) noexcept;  // also grenade_bounce
void AdaptPlayerTeamEvent(void* event, void* handler) noexcept;
void AdaptPlayerDeathEvent(void* event, void* handler) noexcept;
void AdaptPlayerHurtEvent(void* event, void* handler) noexcept;
void AdaptPlayerBlindEvent(void* event, void* handler) noexcept;
void AdaptGrenadeThrownEvent(void* event, void* handler) noexcept;
void AdaptGrenadeDetonateEvent(void* event, void* handler) noexcept;
void AdaptPositionEvent(void* event, void* handler) noexcept;
void AdaptPlayerChatEvent(void* event, void* handler) noexcept;
void AdaptWeaponFireEvent(void* event, void* handler) noexcept;

}  // namespace vorelix::events
