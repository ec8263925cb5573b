/*
 * Plays the server's game event manager: it holds the listeners and the events in flight, each
 * event a name with key and value texts. An event lives in events_ under the address of its
 * object, from its creation or duplication until it is fired or freed. The bound bodies look each
 * event pointer up there before using it, so an unknown or finished event gives a fallback, null
 * or no effect. Fire takes the caller's side and goes through the virtual slots of the manager and
 * the event, as code outside the simulation would. Server listeners are called by Broadcast, while
 * an event handed to a player's client listener is only recorded.
 */
#include "sim/server/sim_game_events.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorelix::sim::server {
namespace {

SimGameEvents* LiveGameEvents() noexcept {
    return game::ImportTarget<SimGameEvents>::Current();
}

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A whole-text integer, else a whole-text number truncated; false for anything else.
bool ParseNumber(const std::string& text, double& value) {
    // Empty text has to be refused first: strtod would stop where it began, which is also the end,
    // and the test below would accept it as 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod reports where it stopped, so "12ab" fails on its tail while "1.5" and "1e2" pass.
    return end == text.c_str() + text.size();
}

}  // namespace

void SimGameEvents::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CGameEventManager_AddListener", &AddListenerFn);
    imports.Bind("server.dll", "CGameEventManager_RemoveListener", &RemoveListenerFn);
    imports.Bind("server.dll", "CGameEventManager_CreateEvent", &CreateEventFn);
    imports.Bind("server.dll", "CGameEventManager_FireEvent", &FireEventFn);
    imports.Bind("server.dll", "CGameEventManager_DuplicateEvent", &DuplicateEventFn);
    imports.Bind("server.dll", "CGameEventManager_FreeEvent", &FreeEventFn);
    imports.Bind("server.dll", "CGameEvent_GetName", &GetNameFn);
    imports.Bind("server.dll", "CGameEvent_GetBool", &GetBoolFn);
    imports.Bind("server.dll", "CGameEvent_GetInt", &GetIntFn);
    imports.Bind("server.dll", "CGameEvent_GetFloat", &GetFloatFn);
    imports.Bind("server.dll", "CGameEvent_GetString", &GetStringFn);
    imports.Bind("server.dll", "CGameEvent_GetPlayerController", &GetPlayerControllerFn);
    imports.Bind("server.dll", "CGameEvent_SetInt", &SetIntFn);
    imports.Bind("server.dll", "CGameEvent_SetString", &SetStringFn);
    imports.Bind("server.dll", "CLegacyGameEventListener_FireGameEvent", &ClientFireGameEventFn);
}

// Writing and reading a value both hash through here, so a key set by name is found again by its
// hash.
std::uint32_t SimGameEvents::KeyHash(std::string_view name) noexcept {
    return sdk::StringTokenHash(name);
}

SimGameEvents::SimGameEvents(Objects objects, ControllerOf controller_of)
    : objects_(objects), controllerOf_(std::move(controller_of)) {
    for (std::int32_t slot = 0; slot < kPlayerSlots; ++slot) {
        if (void* entry = ClientListener(slot); entry != nullptr) {
            // The table's address itself is copied into the start of the entry, where a virtual
            // call on the entry looks for it.
            std::memcpy(entry, &objects_.clientListenerTable, sizeof(void*));
        }
    }
}

// Takes the table pointers out of the listener array again, so the array must still be valid
// memory when this object is destroyed.
SimGameEvents::~SimGameEvents() {
    const void* none = nullptr;
    for (std::int32_t slot = 0; slot < kPlayerSlots; ++slot) {
        if (void* entry = ClientListener(slot); entry != nullptr) {
            std::memcpy(entry, &none, sizeof(void*));
        }
    }
}

void* SimGameEvents::ClientListener(std::int32_t slot) const noexcept {
    if (objects_.listenerArray == nullptr || slot < 0 || slot >= kPlayerSlots) {
        return nullptr;
    }
    // Player entries follow the header entries, so slot 0 is at index kListenerHeaderEntries.
    // ClientFireGameEventFn reverses this sum and must change with it.
    return static_cast<std::uint8_t*>(objects_.listenerArray) +
           (kListenerHeaderEntries + static_cast<std::size_t>(slot)) * kListenerEntryBytes;
}

bool SimGameEvents::Fire(std::string_view name, const GameEventValues& values) {
    void* manager = objects_.manager;
    // The slot takes a C string, and a string_view need not end in a null character.
    const std::string text(name);
    using namespace sdk::game_event_manager_slot;
    // Creation is forced, so the event is made and recorded even when nobody listens for it.
    void* event = sdk::CallVirtual<void*>(manager, kCreateEvent, text.c_str(), true,
                                          static_cast<std::int32_t*>(nullptr));
    if (event == nullptr) {
        return false;
    }
    for (const auto& [key, value] : values) {
        // The symbol carries both hash and name, because Set ignores a key that lacks a name or
        // whose two halves disagree.
        const sdk::GameEventKeySymbol symbol{KeyHash(key), key.c_str()};
        sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetString, &symbol, value.c_str());
    }
    // Firing consumes the event, so the pointer must not be used after this call.
    return sdk::CallVirtual<bool>(manager, kFireEvent, event, false);
}

bool SimGameEvents::IsListening(const void* listener, std::string_view name) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& entry) {
        return entry.listener == listener && entry.name == name;
    });
}

// Only the records go; listeners and events in flight stay.
void SimGameEvents::ClearRecords() {
    fired_.Clear();
    clientEvents_.Clear();
}

SimGameEvents::Event* SimGameEvents::Find(const void* event) {
    auto it = events_.find(event);
    return it != events_.end() ? it->second.get() : nullptr;
}

SimGameEvents::Event* SimGameEvents::NewEvent(std::string name) {
    auto event = std::make_unique<Event>();
    event->object.vtable = objects_.eventTable;
    event->name = std::move(name);
    Event* raw = event.get();
    // The key is the address handed to callers. It holds because the event is on the heap, and it
    // is taken through raw, so moving the owner in the same call does no harm.
    events_.emplace(&raw->object, std::move(event));
    return raw;
}

// Matches by hash alone and does not read the key's name, so a key with only its hash filled in
// still finds its value. A null event is accepted, which lets the getters pass on Find's result
// unchecked.
const std::string* SimGameEvents::Value(Event* event, const sdk::GameEventKeySymbol* key) {
    if (event == nullptr || key == nullptr) {
        return nullptr;
    }
    for (const auto& [name, text] : event->values) {
        if (KeyHash(name) == key->hash) {
            return &text;
        }
    }
    return nullptr;
}

void SimGameEvents::Set(void* event, const sdk::GameEventKeySymbol* key, std::string text) {
    SimGameEvents* live = LiveGameEvents();
    Event* target = live != nullptr ? live->Find(event) : nullptr;
    // Values are stored under the key's name and found by that name's hash, so one stored under a
    // wrong hash could not be read back with the same key.
    if (target == nullptr || key == nullptr || key->name == nullptr || key->name[0] == '\0' ||
        key->hash != KeyHash(key->name)) {
        return;
    }
    for (auto& [name, value] : target->values) {
        if (KeyHash(name) == key->hash) {
            // A pointer GetStringFn gave out earlier for this key may dangle once the text is
            // replaced.
            value = std::move(text);
            return;
        }
    }
    target->values.emplace_back(key->name, std::move(text));
}

void SimGameEvents::Broadcast(void* event_object, const std::string& name) {
    // A snapshot: a listener added during the broadcast waits for the next event, and one
    // removed is checked again before its call.
    const std::vector<Listener> snapshot = listeners_;
    for (const Listener& entry : snapshot) {
        if (entry.name != name || !IsListening(entry.listener, name)) {
            continue;
        }
        // Listeners run in the order they were added, and what they return is ignored.
        sdk::VirtualSlot<sdk::GameEventFireFn>(
            entry.listener, sdk::game_event_listener_slot::kFireGameEvent)(entry.listener,
                                                                           event_object);
    }
}

// The game side: the bodies the image's slots forward to. They serve the live manager.

bool SimGameEvents::AddListenerFn(void*, void* listener, const char* name, bool server_side) {
    SimGameEvents* live = LiveGameEvents();
    if (live == nullptr || listener == nullptr || name == nullptr || name[0] == '\0' ||
        live->refusedNames_.contains(std::string_view(name))) {
        return false;
    }
    // Adding the same listener and name again succeeds without a second entry, so it is called
    // once per event and keeps the server_side value given first.
    if (!live->IsListening(listener, name)) {
        live->listeners_.push_back({listener, name, server_side});
    }
    return true;
}

void SimGameEvents::RemoveListenerFn(void*, void* listener) {
    if (SimGameEvents* live = LiveGameEvents(); live != nullptr) {
        // Drops the listener for every name it was added under.
        std::erase_if(live->listeners_,
                      [&](const Listener& entry) { return entry.listener == listener; });
    }
}

void* SimGameEvents::CreateEventFn(void*, const char* name, bool force, std::int32_t*) {
    SimGameEvents* live = LiveGameEvents();
    if (live == nullptr || name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    const bool heard = std::any_of(live->listeners_.begin(), live->listeners_.end(),
                                   [&](const Listener& entry) { return entry.name == name; });
    // An unforced event that nobody listens for is not made, so callers have to expect null.
    if (!force && !heard) {
        return nullptr;
    }
    return &live->NewEvent(name)->object;
}

bool SimGameEvents::FireEventFn(void*, void* event, bool dont_broadcast) {
    SimGameEvents* live = LiveGameEvents();
    Event* fired = live != nullptr ? live->Find(event) : nullptr;
    if (fired == nullptr) {
        return false;
    }
    // Recorded before any listener runs, so the record keeps the values as fired. The -1 stands
    // where ClientFireGameEventFn puts a player slot.
    live->fired_.Push({-1, fired->name, fired->values, !dont_broadcast});
    if (!dont_broadcast) {
        // The name is copied: a listener may free what it was handed (a fault of its own).
        live->Broadcast(event, std::string(fired->name));
    }
    // The event ends here whether or not it was broadcast. Erasing by address does nothing if a
    // listener has already freed it.
    live->events_.erase(event);
    return true;
}

void* SimGameEvents::DuplicateEventFn(void*, void* event) {
    SimGameEvents* live = LiveGameEvents();
    Event* original = live != nullptr ? live->Find(event) : nullptr;
    if (original == nullptr) {
        return nullptr;
    }
    const GameEventValues values = original->values;
    Event* copy = live->NewEvent(original->name);
    // The copy has its own values and its own entry in events_, so it outlives the original and
    // must be fired or freed separately.
    copy->values = values;
    return &copy->object;
}

void SimGameEvents::FreeEventFn(void*, void* event) {
    if (SimGameEvents* live = LiveGameEvents(); live != nullptr) {
        live->events_.erase(event);
    }
}

const char* SimGameEvents::GetNameFn(void* event) {
    SimGameEvents* live = LiveGameEvents();
    Event* target = live != nullptr ? live->Find(event) : nullptr;
    // The text belongs to the event and is gone once that is fired or freed.
    return target != nullptr ? target->name.c_str() : nullptr;
}

bool SimGameEvents::GetBoolFn(void* event, const sdk::GameEventKeySymbol* key, bool fallback) {
    SimGameEvents* live = LiveGameEvents();
    const std::string* text = Value(live != nullptr ? live->Find(event) : nullptr, key);
    double number = 0;
    // The number is truncated before the test, so "0.5" reads as false, and "true", being no
    // number, gives the fallback.
    return text != nullptr && ParseNumber(*text, number) ? static_cast<std::int64_t>(number) != 0
                                                         : fallback;
}

std::int32_t SimGameEvents::GetIntFn(void* event, const sdk::GameEventKeySymbol* key,
                                     std::int32_t fallback) {
    SimGameEvents* live = LiveGameEvents();
    const std::string* text = Value(live != nullptr ? live->Find(event) : nullptr, key);
    double number = 0;
    // The range is tested before the cast, as converting a larger double would be undefined:
    // "3000000000" gives the fallback, "7.9" gives 7.
    if (text == nullptr || !ParseNumber(*text, number) || number < INT32_MIN ||
        number > INT32_MAX) {
        return fallback;
    }
    return static_cast<std::int32_t>(number);
}

float SimGameEvents::GetFloatFn(void* event, const sdk::GameEventKeySymbol* key, float fallback) {
    SimGameEvents* live = LiveGameEvents();
    const std::string* text = Value(live != nullptr ? live->Find(event) : nullptr, key);
    double number = 0;
    // Narrowing can round: "16777217" comes back as 16777216.
    return text != nullptr && ParseNumber(*text, number) ? static_cast<float>(number) : fallback;
}

const char* SimGameEvents::GetStringFn(void* event, const sdk::GameEventKeySymbol* key,
                                       const char* fallback) {
    SimGameEvents* live = LiveGameEvents();
    const std::string* text = Value(live != nullptr ? live->Find(event) : nullptr, key);
    // A key stored with empty text returns that empty text, not the fallback; only an absent key
    // or event falls back.
    return text != nullptr ? text->c_str() : fallback;
}

void* SimGameEvents::GetPlayerControllerFn(void* event, const sdk::GameEventKeySymbol* key) {
    SimGameEvents* live = LiveGameEvents();
    if (live == nullptr || !live->controllerOf_) {
        return nullptr;
    }
    // With -1 as the fallback, a missing or non-numeric key fails the slot test below and yields
    // null.
    const std::int32_t slot = GetIntFn(event, key, -1);
    return slot >= 0 && slot < kPlayerSlots ? live->controllerOf_(slot) : nullptr;
}

void SimGameEvents::SetIntFn(void* event, const sdk::GameEventKeySymbol* key, std::int32_t value) {
    // Numbers are kept as decimal text, so GetStringFn returns "5" after 5 is set here.
    Set(event, key, std::to_string(value));
}

void SimGameEvents::SetStringFn(void* event, const sdk::GameEventKeySymbol* key,
                                const char* value) {
    // A null value is stored as empty text, so the key exists but the number getters use their
    // fallback.
    Set(event, key, Text(value));
}

void SimGameEvents::ClientFireGameEventFn(void* listener, void* event) {
    SimGameEvents* live = LiveGameEvents();
    Event* handed = live != nullptr ? live->Find(event) : nullptr;
    if (handed == nullptr || live->objects_.listenerArray == nullptr) {
        return;
    }
    const auto offset = static_cast<std::uint8_t*>(listener) -
                        static_cast<std::uint8_t*>(live->objects_.listenerArray);
    // Recovers the slot from the listener's address: whole entries from the array's start, less
    // the header entries. An address inside the header comes out negative and is turned away.
    const auto entry = offset / static_cast<std::ptrdiff_t>(kListenerEntryBytes) -
                       static_cast<std::ptrdiff_t>(kListenerHeaderEntries);
    // Division truncates toward zero, so an address just before the array would count as entry 0;
    // hence the offset has its own test.
    if (offset < 0 || entry < 0 || entry >= kPlayerSlots) {
        return;
    }
    // Name and values are copied, since the event may be gone by the time the record is read.
    live->clientEvents_.Push(
        {static_cast<std::int32_t>(entry), handed->name, handed->values, false});
}

}  // namespace vorelix::sim::server
