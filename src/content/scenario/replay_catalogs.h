#pragma once
// The official replays shipped in the content pack: one row per replay, naming its map, its
// replay name and its content path
//   "scripts/ai/_v/10/spray/" + map + "/replays/" + replay + ".json.gz"   (Spray)
//   "scripts/ai/_v/10/sniper/" + map + "/replays/" + replay + ".json.gz"  (Sniper)
// in a fixed order. A scenario file names a replay by map and name; the replay store finds its
// row (letter case ignored) and reads the path. Constant data; any thread.

#include <span>
#include <string_view>

namespace vorelix::content {

struct OfficialReplayEntry {
    std::string_view map;
    std::string_view replay;
    std::string_view contentPath;
};

// 2 rows.
std::span<const OfficialReplayEntry> SprayReplayCatalog() noexcept;
// 58 rows: de_dust2 (26), de_inferno (16), de_mirage (16).
std::span<const OfficialReplayEntry> SniperReplayCatalog() noexcept;

}  // namespace vorelix::content
