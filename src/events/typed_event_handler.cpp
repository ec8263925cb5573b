/*
 * Bridges untyped event callbacks to typed ones. Each exported adapter picks an event type and its
 * reader at compile time and hands both untyped pointers to one shared template. That template
 * recovers the handler, turns the raw event into a typed value and passes it on together with the
 * handler's user pointer.
 */
#include "events/typed_event_handler.h"

namespace vorelix::events {
namespace {

// The reader is a template argument, so each instance keeps the plain two-pointer signature. The
// cast is unchecked: `handler` must point to a TypedEventHandler of exactly this Event.
template <class Event, Event (*Read)(void*) noexcept>
void Adapt(void* event, void* handler) noexcept {
    const auto* typed = static_cast<const TypedEventHandler<Event>*>(handler);
    if (event == nullptr || typed == nullptr || typed->callback == nullptr) {
        return;
    }
    // The typed event is a temporary that dies when the callback returns, so a callback must copy
    // what it wants to keep.
    typed->callback(Read(event), typed->user);
}

}  // namespace

void AdaptPlayerSpawnEvent(void* event, void* handler) noexcept {
    Adapt<PlayerSpawnEvent, &ReadEventPlayerSlot>(event, handler);
}
void AdaptPlayerTeamEvent(void* event, void* handler) noexcept {
    Adapt<PlayerTeamEvent, &ReadPlayerTeamEvent>(event, handler);
}
void AdaptPlayerDeathEvent(void* event, void* handler) noexcept {
    Adapt<PlayerDeathEvent, &ReadPlayerDeathEvent>(event, handler);
}
void AdaptPlayerHurtEvent(void* event, void* handler) noexcept {
    Adapt<PlayerHurtEvent, &ReadPlayerHurtEvent>(event, handler);
}
void AdaptPlayerBlindEvent(void* event, void* handler) noexcept {
    Adapt<PlayerBlindEvent, &ReadPlayerBlindEvent>(event, handler);
}
void AdaptGrenadeThrownEvent(void* event, void* handler) noexcept {
    Adapt<GrenadeThrownEvent, &ReadGrenadeThrownEvent>(event, handler);
}
void AdaptGrenadeDetonateEvent(void* event, void* handler) noexcept {
    Adapt<GrenadeDetonateEvent, &ReadGrenadeDetonateEvent>(event, handler);
}
void AdaptPositionEvent(void* event, void* handler) noexcept {
    Adapt<PositionEvent, &ReadPositionEvent>(event, handler);
}
void AdaptPlayerChatEvent(void* event, void* handler) noexcept {
    Adapt<PlayerChatEvent, &ReadPlayerChatEvent>(event, handler);
}
void AdaptWeaponFireEvent(void* event, void* handler) noexcept {
    Adapt<WeaponFireEvent, &ReadWeaponFireEvent>(event, handler);
}

}  // namespace vorelix::events
