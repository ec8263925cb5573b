// Any text, read for the dataset its last byte picks (values past transfer included): a refusal
// leaves a default file and one sentence; an acceptance no error and a file within the format's
// bounds, every number finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/scenario/spray_scenario.h"

namespace {

using vorelix::content::SprayBotMovement;
using vorelix::content::SprayDataset;
using vorelix::content::SprayScenarioFile;
using vorelix::training::TrainingPose;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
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
    const bool ok = ParseSprayScenarioFile(text, "de_fuzz", file, error, dataset);
    if (!ok) {
        Check(!error.empty() && error.back() == '.' && error.find('\n') == std::string::npos);
        Check(file.version == 1 && file.module == "SprayControl" && file.map.empty() &&
              file.dataset == SprayDataset::kTransfer && file.scenarios.empty());
        return 0;
    }
    Check(error.empty());
    Check(file.version >= 1 && file.version <= 16 && file.module == "SprayControl");
    const bool fixed = static_cast<std::uint8_t>(dataset) < 4;
    Check(file.dataset == (fixed ? dataset : SprayDataset::kTransfer));
    Check(!file.scenarios.empty());
    for (const auto& scenario : file.scenarios) {
        Check(!scenario.id.empty() && !scenario.name.empty());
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
            Check(!bot.id.empty());
            if (bot.movement == SprayBotMovement::kReplay) {
                Check(dataset != SprayDataset::kNormal && !bot.replay.empty() &&
                      bot.hide_position.text.empty() && bot.peek_position.text.empty());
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
