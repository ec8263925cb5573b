#pragma once
// The logo billboard document: the packed JSON entry that places the billboards of each known
// map, read for one active map.
//
// The document is {"maps": [{"map": NAME, "billboards": [ENTRY, ...]}, ...]}. Each entry is a
// billboard (its "type" missing, null or "billboard" in any letter case; any other type text is
// skipped) with "origin" and "angles" of three finite numbers that fit a float, and optional
// non-empty "model" and "material" texts. Keys are exact; the first member with a key counts.
// Only the first map entry that matches the map is read; the entries before it are checked only
// for being an object with a non-empty "map" text, and those after it are not looked at.
//
// Every failure is one English sentence in `error`; the first one stops the read. Pure apart
// from the store's read; any thread. Only running out of memory throws (std::bad_alloc).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/branding/logo_billboard_assets.h"

namespace vorelix::content {
class PackedContentStore;
}

namespace vorelix::json {
struct JsonValue;
}

namespace vorelix::plugin::branding {

struct LogoBillboardPlacement {
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};  // pitch, yaw, roll in degrees
    std::string model{kLogoBillboardModel};
    // Named in the log lines only; the entity keeps its model's own material.
    std::string material{kLogoBillboardMaterial};
};

// Whether a map entry's name names the active map: both trimmed of bytes up to space, cut after
// the last '/' or '\', lower-cased and stripped of a final ".bsp"; an empty name matches
// nothing; "de_" may be left off either side (dust2 names de_dust2 and the other way round).
bool LogoBillboardMapMatches(std::string_view entry_map, std::string_view active_map) noexcept;

class LogoBillboardConfig {
  public:
    // Reads the document from the store and parses it for `map_name`. Outputs are reset first;
    // on true, `found` tells whether a map entry matched and `placements` holds its billboards
    // in document order. The entry's bytes are zero-filled once parsed, whatever the outcome.
    static bool Load(const content::PackedContentStore& store, std::string_view map_name,
                     std::vector<LogoBillboardPlacement>& placements, bool& found,
                     std::string& error);
    // The same, from a parsed document.
    static bool Parse(const json::JsonValue& root, std::string_view map_name,
                      std::vector<LogoBillboardPlacement>& placements, bool& found,
                      std::string& error);

    // One billboard entry, `index` counted from 0: appends at most one placement.
    static bool ParseBillboard(const json::JsonValue& entry, std::size_t index,
                               std::vector<LogoBillboardPlacement>& placements, std::string& error);
    // A missing or null member leaves `value` as it is; a non-empty text replaces it.
    static bool ReadOptionalString(const json::JsonValue& object, std::string_view key,
                                   std::string& value, std::string& error);
    // An array of exactly three finite numbers, each within float range.
    static bool ReadVector3(const json::JsonValue& object, std::string_view key,
                            std::array<float, 3>& value, std::string& error);
};

}  // namespace vorelix::plugin::branding
