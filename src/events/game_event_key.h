#pragma once
// The key symbol every event key is passed as: the game's symbol hash of the key name
// (sdk::StringTokenHash: MurmurHash2 of the name in ASCII lower case), with the name. A symbol is
// built afresh for every read and registered first with tier0's RegisterStringToken(hash,
// name, 0, true), while a registrar is published (GameEventService::Install looks tier0's up
// afresh and Shutdown withdraws it; without one symbols are built unregistered). Game thread.

#include <cstdint>
#include <string_view>

#include "sdk/game_events.h"
#include "sdk/string_token.h"

namespace vorelix::events {

// Publishes tier0's RegisterStringToken; null withdraws it.
void SetStringTokenRegistrar(sdk::RegisterStringTokenFn registrar) noexcept;
sdk::RegisterStringTokenFn StringTokenRegistrar() noexcept;

// The registered symbol of `name` (a NUL-terminated literal that outlives the read).
sdk::GameEventKeySymbol MakeGameEventKey(const char* name) noexcept;

}  // namespace vorelix::events
