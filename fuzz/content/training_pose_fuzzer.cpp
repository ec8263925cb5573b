// Any text as a training pose: the reader answers with one of its sentences and an empty pose,
// or with no error and finite numbers that read back the same when printed again ("%.9g", the
// form vorelix_scenario prints).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/scenario/training_pose.h"

namespace {

using vorelix::training::ParseTrainingPose;
using vorelix::training::TrainingPose;

bool IsSentence(std::string_view error) {
    constexpr std::string_view kSentences[] = {
        "Training pose is empty.",
        "Training pose must be 'setpos x y z;setang pitch yaw roll'.",
        "Training pose must contain setpos followed by setang.",
        "Training pose setpos contains invalid coordinates.",
        "Training pose setang contains invalid angles.",
        "Training pose allocation failed.",
    };
    for (const std::string_view sentence : kSentences) {
        if (error == sentence) {
            return true;
        }
    }
    return false;
}

void AppendTriple(const std::array<float, 3>& numbers, std::string& out) {
    for (const float number : numbers) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %.9g", static_cast<double>(number));
        out += buffer;
    }
}

bool IsPoseSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TrainingPose pose;
    pose.text = "stale";
    std::string error = "stale";
    if (!ParseTrainingPose(text, pose, error)) {
        if (!IsSentence(error) || !(pose == TrainingPose{})) {
            std::abort();
        }
        return 0;
    }
    if (!error.empty() || pose.text.empty() || IsPoseSpace(pose.text.front()) ||
        IsPoseSpace(pose.text.back()) || text.find(pose.text) == std::string_view::npos) {
        std::abort();
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(pose.position[i]) || !std::isfinite(pose.angles[i]) ||
            pose.loweredPosition[i] != (i == 2 ? pose.position[2] - 64.0F : pose.position[i])) {
            std::abort();
        }
    }
    // Printed and read again, the numbers come back bit for bit (a zero's sign aside).
    std::string again = "setpos";
    AppendTriple(pose.position, again);
    again += ";setang";
    AppendTriple(pose.angles, again);
    TrainingPose second;
    if (!ParseTrainingPose(again, second, error) || second.position != pose.position ||
        second.angles != pose.angles) {
        std::abort();
    }
    return 0;
}
