// Any text, read for de_dust2 and the dataset its last byte picks (values past transfer
// included): a refusal leaves a default file and one sentence; an acceptance no error and a file
// of the requested map within the format's bounds, every number finite, scenario ids path-safe
// and unique, bot ids path-safe, weapon classes designer names. A scenario id or bot replay name
// that is a Windows device name is refused by the scene store before it reaches the disk.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "content/scenario/spray_scenario.h"
#include "fuzz/content/scenario_name_checks.h"

namespace {

using vorelix::content::SprayBotMovement;
using vorelix::content::SprayDataset;
using vorelix::content::SprayScenarioFile;
using vorelix::training::TrainingPose;

using vorelix::fuzz::HasNoPathCharacters;
using vorelix::fuzz::IsDesignerName;
using vorelix::fuzz::RequireDeviceNameRefused;

void Check(bool condition) {
    vorelix::fuzz::Require(condition);
}

template <class Points>
bool AllFinite(const Points& points) {
    for (const auto& point : points) {
        for (const float v : {point.x, point.y, point.z}) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

bool IsFilledPose(const TrainingPose& pose) {
    bool finite = true;
    for (std::size_t i = 0; i < 3; ++i) {
        finite = finite && std::isfinite(pose.position[i]) &&
                 std::isfinite(pose.loweredPosition[i]) && std::isfinite(pose.angles[i]);
    }
    return finite && !pose.text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto dataset = static_cast<SprayDataset>(data[size - 1] % 6);
    const std::string_view text(reinterpret_cast<const char*>(data), size - 1);
    SprayScenarioFile file;
    std::string error;
    const bool ok = ParseSprayScenarioFile(text, "de_dust2", file, error, dataset);
    if (!ok) {
        Check(!error.empty() && error.back() == '.' && error.find('\n') == std::string::npos);
        Check(file.version == 1 && file.module == "SprayControl" && file.map.empty() &&
              file.dataset == SprayDataset::kTransfer && file.scenarios.empty());
        return 0;
    }
    Check(error.empty());
    Check(file.version >= 1 && file.version <= 16 && file.module == "SprayControl");
    Check(file.map == "de_dust2");
    const bool fixed = static_cast<std::uint8_t>(dataset) < 4;
    Check(file.dataset == (fixed ? dataset : SprayDataset::kTransfer));
    Check(!file.scenarios.empty());
    const std::string dataset_name(SprayDatasetName(file.dataset));
    std::set<std::string_view> ids;
    for (const auto& scenario : file.scenarios) {
        Check(!scenario.id.empty() && !scenario.name.empty());
        Check(HasNoPathCharacters(scenario.id) && ids.insert(scenario.id).second);
        // A local scene of this scenario is the file named by its id, under its dataset.
        RequireDeviceNameRefused("spray", "de_dust2", scenario.id, ".json", dataset_name);
        Check(IsDesignerName(scenario.player_secondary_weapon));
        Check(IsFilledPose(scenario.player_spawn));
        Check(!scenario.player_secondary_weapon.empty());
        Check(!scenario.boundary ||
              (scenario.boundary->size() >= 3 && scenario.boundary->size() <= 16 &&
               AllFinite(*scenario.boundary)));
        Check(scenario.editor_guide_line.empty() ||
              (scenario.editor_guide_line.size() >= 2 && scenario.editor_guide_line.size() <= 129));
        Check(AllFinite(scenario.editor_guide_line));
        Check(scenario.bots.size() >= 2 && (!fixed || scenario.bots.size() == 3));
        for (const auto& bot : scenario.bots) {
            Check(!bot.id.empty() && HasNoPathCharacters(bot.id));
            Check(bot.weapon.empty() || IsDesignerName(bot.weapon));
            if (bot.movement == SprayBotMovement::kReplay) {
                Check(dataset != SprayDataset::kNormal && !bot.replay.empty() &&
                      bot.hide_position.text.empty() && bot.peek_position.text.empty());
                // Local Spray replays are read from root/replays/spray/map under this name.
                RequireDeviceNameRefused("spray", "de_dust2", bot.replay, ".json", "");
            } else {
                Check(bot.movement == SprayBotMovement::kPoint && bot.replay.empty());
                Check(IsFilledPose(bot.peek_position));
                Check(dataset == SprayDataset::kNormal ? bot.hide_position.text.empty()
                                                       : IsFilledPose(bot.hide_position));
            }
        }
    }
    return 0;
}
