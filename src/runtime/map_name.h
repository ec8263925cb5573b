#pragma once
// Map names as people and the desktop application write them: maps\de_dust2.bsp, DE_Dust2 and
// de_dust2 all name one map, and mirage names de_mirage. White space here is any byte up to 0x20.
// Pure functions; any thread; the two that build texts fail only by std::bad_alloc.

#include <string>
#include <string_view>

namespace vorelix::runtime {

// `name` trimmed of white space at both ends, only the part after the last "/" or "\", ASCII
// letters lower-cased, and one trailing ".bsp" removed.
std::string NormalizeMapName(std::string_view name);

// Both names normalized: false when either is empty; true when they are equal, or when the first
// equals the second with its leading "de_" removed (if it has one) or added (if it has none).
bool MapNamesEqual(std::string_view first, std::string_view second);

// 1 to 64 characters, each an ASCII letter or digit, '-', '/' or '_': the check every caller
// makes before it builds a "changelevel " command, and the map a replay document may name.
bool IsValidMapName(std::string_view name) noexcept;

}  // namespace vorelix::runtime
