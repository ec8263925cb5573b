#pragma once
// Small helpers of the coordinate capture and the professional favourites: the effect kind a
// grenade weapon makes, the plausibility of a world point, the random ids their requests carry
// and the reading of one string member of a desktop answer.
//
// Pure apart from NewRandomHexId, which draws from the process's random source; any thread.
// Nothing throws: a text that cannot be built (or allocated) comes back empty.

#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/nades_math.h"

namespace vorelix::nades {

// "smoke", "flash", "grenade" or "molotov" for the weapon texts of those grenades, with or
// without one leading "weapon_" (compared byte for byte, so letter case counts); empty for
// anything else.
std::string_view GrenadeEffectKindFromWeapon(std::string_view weapon) noexcept;

// x, y and z finite and each at most 32768 in magnitude.
bool IsPlausibleWorldPoint(const NadesFloatVector3& point) noexcept;

// 16 bytes of the process's random source as 32 lower-case hexadecimal digits, high nibble first;
// empty when the source fails, never a partial id.
std::string NewRandomHexId() noexcept;

// A copy of the string value of the first member named `key` (byte for byte) when `value` is an
// object and that member is a string; empty otherwise.
std::string JsonStringMemberOrEmpty(const json::JsonValue& value, std::string_view key) noexcept;

}  // namespace vorelix::nades
