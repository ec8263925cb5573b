#pragma once
// Text forms of console-variable values by the engine's type: what a variable reads as and
// what text sets it. Numbers print in their shortest exact form, bools as "true"/"false",
// colours as "r g b a", vectors and angles as their components; each separated by one space.

#include <optional>
#include <string>
#include <string_view>

#include "sdk/cvar.h"

namespace vorelix::engine {

std::optional<std::string> ConVarValueToText(sdk::ConVarType type,
                                             const sdk::ConVarValue& value) noexcept;

// Parses `text` for `type` into `out` (for strings a new engine string; the previous one is
// released). False, `out` unchanged, when the text does not convert or memory runs out.
bool ConVarValueFromText(sdk::ConVarType type, std::string_view text,
                         sdk::ConVarValue& out) noexcept;

}  // namespace vorelix::engine
