// Any bytes as the logo billboard document, read for a few active maps: the reader answers with
// a result and a sentence, never a crash, leak or overrun; what it accepts holds only finite
// placements with model and material texts; and a second read into used outputs agrees.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "plugin/branding/logo_billboard_config.h"

namespace {

using vorelix::json::JsonValue;
using vorelix::plugin::branding::LogoBillboardConfig;
using vorelix::plugin::branding::LogoBillboardPlacement;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool Finite(const std::array<float, 3>& values) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

bool SamePlacements(const std::vector<LogoBillboardPlacement>& a,
                    const std::vector<LogoBillboardPlacement>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].origin != b[i].origin || a[i].angles != b[i].angles || a[i].model != b[i].model ||
            a[i].material != b[i].material) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonValue root;
    std::string parseError;
    if (!JsonValue::Parse(text, root, parseError)) {
        return 0;
    }
    for (const std::string_view map : {"de_dust2", "maps/Mirage.bsp", ""}) {
        std::vector<LogoBillboardPlacement> placements;
        bool found = false;
        std::string error;
        const bool ok = LogoBillboardConfig::Parse(root, map, placements, found, error);
        Require(ok == error.empty());
        if (ok) {
            Require(found || placements.empty());
            for (const LogoBillboardPlacement& placement : placements) {
                Require(Finite(placement.origin) && Finite(placement.angles));
                Require(!placement.model.empty() && !placement.material.empty());
            }
        }
        // Outputs left from another read are replaced, never added to.
        std::vector<LogoBillboardPlacement> again(3);
        bool foundAgain = !found;
        std::string errorAgain = "stale";
        Require(LogoBillboardConfig::Parse(root, map, again, foundAgain, errorAgain) == ok);
        Require(foundAgain == found && errorAgain == error);
        Require(!ok || SamePlacements(again, placements));
    }
    return 0;
}
