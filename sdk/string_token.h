#pragma once
// tier0.dll's string-token registry: the game keys its symbols (event keys, entity key values)
// by a 32-bit hash and learns each hash's text once through RegisterStringToken.

#include <cstdint>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr std::string_view kRegisterStringTokenExport = "RegisterStringToken";

// (hash, name, 0, true): records `name` as the text of `hash`. Game thread.
using RegisterStringTokenFn = void(VORELIX_GAME_CALL*)(std::uint32_t hash, const char* name,
                                                       std::int32_t reserved, bool copy);

}  // namespace vorelix::sdk
