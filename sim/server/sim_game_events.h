#pragma once
// SimGameEvents: server.dll's game-event manager in the simulation, the object behind the
// image's manager global (g_GameEventManager, which the audited load site reads through
// g_pGameEventManager), its events and the per-player listener array.
//
// The manager's slots (sdk/game_events.h, bound by BindImports, serving the live one): add a
// listener for a name (refused for a null listener, an empty name or a name told to refuse;
// adding the same pair again changes nothing and answers true), remove a listener (every name),
// create an event (null for an empty name, and without `force` when nobody listens for it),
// fire (records the event, broadcasts it unless told not to, then frees it; false and nothing
// else for an event it did not make), duplicate and free. An event is a name and key/values held
// as text: the getters answer the default for a key the event lacks, a null key or one whose
// hash is not the game's (sdk::StringTokenHash), and for
// a number getter a value that is not a number; booleans are integers other than 0. The
// player-controller getter answers the controller of the player slot the key holds.
//
// The broadcast calls each listener added for the event's name, in the order added, through its
// table (slot 1, the game convention); a listener removed during the broadcast is not called
// afterwards, one added is not called for that event.
//
// The per-player listener array (g_LegacyGameEventListeners: four header entries, then one
// 16-byte entry per player slot, each a listener object with the image's
// CLegacyGameEventListener table): an event handed to a slot's entry is recorded as that
// client's (ClientEvents) and left with its owner.
//
// Fire is the simulator's own way to fire: create (forced), set every value (slot 24) and fire
// (slot 7) through the manager's table, so a hook on slot 7 sees the simulator's events as the
// game's. One at a time (the bound functions carry no context); game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sdk/string_token.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::server {

// Key/values as written: key name and text.
using GameEventValues = std::vector<std::pair<std::string, std::string>>;

struct RecordedGameEvent {
    std::int32_t slot = -1;  // a client event's player slot; -1 for a fired one
    std::string name;
    GameEventValues values;
    bool broadcast = true;  // a fired event: false when fired with don't-broadcast
};

class SimGameEvents {
  public:
    static constexpr std::int32_t kPlayerSlots = 64;
    // Entries before the first player's in the listener array; each entry's size.
    static constexpr std::size_t kListenerHeaderEntries = 4;
    static constexpr std::size_t kListenerEntryBytes = 16;

    struct Objects {
        void* manager = nullptr;                    // g_GameEventManager (its table already set)
        void* listenerArray = nullptr;              // g_LegacyGameEventListeners
        const void* eventTable = nullptr;           // CGameEvent's table
        const void* clientListenerTable = nullptr;  // CLegacyGameEventListener's table
    };
    // The controller of a player slot, or null; empty: none has one.
    using ControllerOf = std::function<void*(std::int32_t slot)>;

    static void BindImports(game::GameImportTable& imports);
    // The game's key hash of `name` (lower-cased first).
    static std::uint32_t KeyHash(std::string_view name) noexcept;

    // Makes every player entry of the listener array a listener; the objects must outlive this.
    SimGameEvents(Objects objects, ControllerOf controller_of = {});
    ~SimGameEvents();
    SimGameEvents(const SimGameEvents&) = delete;
    SimGameEvents& operator=(const SimGameEvents&) = delete;

    void SetControllerOf(ControllerOf controller_of) { controllerOf_ = std::move(controller_of); }
    void* Manager() const noexcept { return objects_.manager; }
    // The listener entry of a player slot (0..63), or null.
    void* ClientListener(std::int32_t slot) const noexcept;

    // Fires `name` with `values` through the manager's table; the manager's answer, false when
    // it made no event.
    bool Fire(std::string_view name, const GameEventValues& values = {});

    // The manager's add-listener refuses `name` from now on.
    void RefuseListenersFor(std::string name) { refusedNames_.insert(std::move(name)); }
    // Listeners added and not removed (one per name).
    std::size_t ListenerCount() const noexcept { return listeners_.size(); }
    bool IsListening(const void* listener, std::string_view name) const;
    // Events the manager made and has not freed.
    std::size_t LiveEvents() const noexcept { return events_.size(); }
    // The newest fired and client events (bounded_records.h), oldest first.
    const std::vector<RecordedGameEvent>& Fired() const noexcept { return fired_.Newest(); }
    const std::vector<RecordedGameEvent>& ClientEvents() const noexcept {
        return clientEvents_.Newest();
    }
    const BoundedRecords<RecordedGameEvent>& FiredRecords() const noexcept { return fired_; }
    const BoundedRecords<RecordedGameEvent>& ClientEventRecords() const noexcept {
        return clientEvents_;
    }
    // Forgets the client events from `mark` on (`ClientEventRecords().Mark()`): a reader that
    // has printed them keeps the record small.
    void ForgetClientEventsSince(std::uint64_t mark) { clientEvents_.ForgetSince(mark); }
    void ClearRecords();

  private:
    struct EventObject {
        const void* vtable = nullptr;
    };
    struct Event {
        EventObject object;
        std::string name;
        GameEventValues values;
    };
    struct Listener {
        void* listener = nullptr;
        std::string name;
        bool serverSide = false;
    };

    static VORELIX_GAME_CALL bool AddListenerFn(void* self, void* listener, const char* name,
                                                bool server_side);
    static VORELIX_GAME_CALL void RemoveListenerFn(void* self, void* listener);
    static VORELIX_GAME_CALL void* CreateEventFn(void* self, const char* name, bool force,
                                                 std::int32_t* cookie);
    static VORELIX_GAME_CALL bool FireEventFn(void* self, void* event, bool dont_broadcast);
    static VORELIX_GAME_CALL void* DuplicateEventFn(void* self, void* event);
    static VORELIX_GAME_CALL void FreeEventFn(void* self, void* event);
    static VORELIX_GAME_CALL const char* GetNameFn(void* event);
    static VORELIX_GAME_CALL bool GetBoolFn(void* event, const sdk::GameEventKeySymbol* key,
                                            bool fallback);
    static VORELIX_GAME_CALL std::int32_t GetIntFn(void* event, const sdk::GameEventKeySymbol* key,
                                                   std::int32_t fallback);
    static VORELIX_GAME_CALL float GetFloatFn(void* event, const sdk::GameEventKeySymbol* key,
                                              float fallback);
    static VORELIX_GAME_CALL const char* GetStringFn(void* event,
                                                     const sdk::GameEventKeySymbol* key,
                                                     const char* fallback);
    static VORELIX_GAME_CALL void* GetPlayerControllerFn(void* event,
                                                         const sdk::GameEventKeySymbol* key);
    static VORELIX_GAME_CALL void SetIntFn(void* event, const sdk::GameEventKeySymbol* key,
                                           std::int32_t value);
    static VORELIX_GAME_CALL void SetStringFn(void* event, const sdk::GameEventKeySymbol* key,
                                              const char* value);
    static VORELIX_GAME_CALL void ClientFireGameEventFn(void* listener, void* event);

    Event* Find(const void* event);
    Event* NewEvent(std::string name);
    // The value text of `key` in `event`, or null.
    static const std::string* Value(Event* event, const sdk::GameEventKeySymbol* key);
    static void Set(void* event, const sdk::GameEventKeySymbol* key, std::string text);
    void Broadcast(void* event_object, const std::string& name);

    Objects objects_;
    ControllerOf controllerOf_;
    std::set<std::string, std::less<>> refusedNames_;
    std::vector<Listener> listeners_;
    std::map<const void*, std::unique_ptr<Event>> events_;
    BoundedRecords<RecordedGameEvent> fired_;
    BoundedRecords<RecordedGameEvent> clientEvents_;
    game::ImportTarget<SimGameEvents> imports_{*this, "Another game-event manager is running."};
};

}  // namespace vorelix::sim::server
