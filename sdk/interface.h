#pragma once
// The engine's interface factory convention: a module exports `CreateInterface`, which maps a
// version string to an interface pointer and reports through an optional return code.

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr int kInterfaceOk = 0;
inline constexpr int kInterfaceFailed = 1;

using CreateInterfaceFn = void*(VORELIX_GAME_CALL*)(const char* name, int* return_code);

}  // namespace vorelix::sdk
