#pragma once
// The game's events as the system reaches them and the simulated server.dll lays them out: the
// game-event manager (the object behind server.dll's audited manager global), an event
// (IGameEvent), the key symbol every key is passed as, and a game-event listener. Every call is
// by raw slot number in the game convention, the object first.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// An event key as the game takes it: the game's symbol hash of the key name (StringTokenHash in
// sdk/string_token.h), with the name. Passed by address.
struct GameEventKeySymbol {
    std::uint32_t hash = 0;
    const char* name = nullptr;
};

// The game-event manager.
namespace game_event_manager_slot {
// (self, listener, const char* name, bool server_side) -> bool.
inline constexpr std::size_t kAddListener = 3;
// (self, listener) -> nothing: every name the listener was added for.
inline constexpr std::size_t kRemoveListener = 5;
// (self, const char* name, bool force, int32_t* cookie) -> event or null. Without `force`,
// null when nobody listens for the name.
inline constexpr std::size_t kCreateEvent = 6;
// (self, event, bool dont_broadcast) -> bool. The manager frees the event.
inline constexpr std::size_t kFireEvent = 7;
// (self, event) -> a copy the caller frees, or null.
inline constexpr std::size_t kDuplicateEvent = 9;
// (self, event) -> nothing.
inline constexpr std::size_t kFreeEvent = 10;
}  // namespace game_event_manager_slot

// IGameEvent. Getters take (self, const GameEventKeySymbol*, default) and answer the default
// for a key the event lacks.
namespace game_event_slot {
// (self) -> const char*.
inline constexpr std::size_t kGetName = 1;
// (self, key, bool default) -> bool.
inline constexpr std::size_t kGetBool = 6;
// (self, key, int32_t default) -> int32_t.
inline constexpr std::size_t kGetInt = 7;
// (self, key, float default) -> float.
inline constexpr std::size_t kGetFloat = 9;
// (self, key, const char* default) -> const char*, valid while the event lives.
inline constexpr std::size_t kGetString = 10;
// (self, key) -> the player controller of the player slot the key holds, or null.
inline constexpr std::size_t kGetPlayerController = 15;
// (self, key, int32_t value) -> nothing.
inline constexpr std::size_t kSetInt = 21;
// (self, key, const char* value) -> nothing.
inline constexpr std::size_t kSetString = 24;
}  // namespace game_event_slot

// A game-event listener: slot 0 its destructor, slot 1 its event callback.
namespace game_event_listener_slot {
// (self, event) -> nothing.
inline constexpr std::size_t kFireGameEvent = 1;
}  // namespace game_event_listener_slot

using GameEventFireFn = void(VORELIX_GAME_CALL*)(void* listener, void* event);

}  // namespace vorelix::sdk
