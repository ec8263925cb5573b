// Any bytes as the command wall document of a pack built for the run, read for de_dust2, and as
// one pose text on their own. A refusal leaves no placement and one sentence; an acceptance
// leaves placements whose yaw is finite and within half a turn either way, and only for a map
// entry that was found. The wall output of the placements is valid JSON whose poses read back as
// the same walls, within the six decimals they are printed with.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_value.h"
#include "nades/tools/command_wall_config.h"
#include "tests/unit/content/test_content_pack.h"

namespace {

namespace t = vorelix::content::testing;
using vorelix::nades::CommandWallPlacement;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool YawInRange(float yaw) {
    return std::isfinite(yaw) && yaw >= -180.0F && yaw <= 180.0F;
}

// Equal, both NaN, or apart by no more than the printing and one float step of `scale` allow.
bool Close(float read, float written, double scale) {
    if (std::isnan(read) || std::isnan(written)) {
        return std::isnan(read) && std::isnan(written);
    }
    if (std::isinf(read) || std::isinf(written)) {
        return read == written;
    }
    const double difference = std::fabs(static_cast<double>(read) - static_cast<double>(written));
    return difference <= 1e-6 + 3e-7 * scale;
}

void CheckWrittenBack(const CommandWallPlacement& placement, std::string_view pose) {
    const std::optional<CommandWallPlacement> read = vorelix::nades::ParseWallPose(pose);
    Check(read.has_value());
    Check(Close(read->x, placement.x, std::fabs(placement.x)));
    Check(Close(read->y, placement.y, std::fabs(placement.y)));
    Check(Close(read->z, placement.z, std::max(std::fabs(static_cast<double>(placement.z)), 44.0)));
    // The yaw turns by 90 both ways: compare it as a direction, where 180 and -180 are one.
    const double turn = std::fabs(static_cast<double>(read->yaw) - placement.yaw);
    Check(std::min(turn, 360.0 - turn) <= 1e-3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<CommandWallPlacement> placement = vorelix::nades::ParseWallPose(text)) {
        Check(YawInRange(placement->yaw));
    }
    if (size == 0) {
        return 0;  // the pack holds no empty entry
    }
    const t::TestPack pack = t::BuildTestPack(
        {.entries = {
             {.key = vorelix::content::MakeContentKey(vorelix::nades::kCommandWallContentPath).key,
              .content = std::vector<std::uint8_t>(data, data + size)}}});
    vorelix::content::PackedContentStore store;
    Check(pack.OpenIn(store));

    std::vector<CommandWallPlacement> placements(1);
    bool found = true;
    std::string error = "stale";
    const bool ok =
        vorelix::nades::CommandWallConfig::Load(&store, "de_dust2", placements, found, error);
    if (!ok) {
        Check(placements.empty() && !error.empty() && error.back() == '.');
        return 0;
    }
    Check(error.empty() && (found || placements.empty()));
    for (const CommandWallPlacement& placement : placements) {
        Check(YawInRange(placement.yaw));
    }

    std::string output;
    for (const std::string& line : vorelix::nades::BuildWallOutputLines("de_dust2", placements)) {
        output += line + "\n";
    }
    vorelix::json::JsonValue root;
    std::string parse_error;
    Check(vorelix::json::JsonValue::Parse(output, root, parse_error));
    const vorelix::json::JsonValue* getpos = root.FindMember("getpos");
    Check(getpos != nullptr && getpos->items.size() == placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const std::optional<std::string_view> pose = getpos->items[i].AsString();
        Check(pose.has_value());
        CheckWrittenBack(placements[i], *pose);
    }
    return 0;
}
