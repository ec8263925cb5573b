#pragma once
// The names of the Nades manual bots: "VORELIX-BOT[n]" for bot number n, the number read back
// from a bot's name, and the number a new bot gets beside the ones in use.
//
// Pure; any thread. Nothing throws: a name that cannot be allocated comes back empty.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorelix::nades {

inline constexpr std::string_view kManualBotNamePrefix = "VORELIX-BOT";
// The highest number a manual bot gets; it is given even when it is in use.
inline constexpr std::int32_t kMaxManualBotNumber = 1024;

// "VORELIX-BOT[" `number` "]".
std::string FormatManualBotName(std::int32_t number) noexcept;

// The number in a bot's name; 0 when it names none. Only the first "VORELIX-BOT" (ASCII case
// ignored) is read: followed by '[', the text up to the next ']' must be a whole decimal int32;
// otherwise the digits right after it. Only a value above 0 counts.
std::int32_t ParseManualBotNumber(std::string_view name) noexcept;

// The smallest number from 1 up not in `used`; kMaxManualBotNumber when 1..1023 are all used.
std::int32_t PickManualBotNumber(std::span<const std::int32_t> used) noexcept;

}  // namespace vorelix::nades
