// Any bytes as a Prefire scene under a fixed key, as a single pose line, and as the key of a
// fixed scene. A refusal leaves a default record and one sentence; an accepted scene holds no
// error and keeps every bound: 1 to 4096 targets, at most 4096 guide points, bot count 0-64,
// ratio 0-1, finite numbers only. A key is accepted exactly when it is 1 to 128 bytes with no
// path separator, ".." or control byte, and one that is a Windows device name (a local scene's
// key is its file's stem) is refused by the scene store before it reaches the disk.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/scenario/prefire_scene.h"
#include "fuzz/content/scenario_name_checks.h"

namespace {

using vorelix::content::ParsePrefirePose;
using vorelix::content::ParsePrefireScene;
using vorelix::content::PreAimPractice;
using vorelix::content::PrefirePose;

constexpr std::string_view kKey = "fuzzed_scene";

constexpr std::string_view kScene = "5 0.5\nsetpos 1 2 3;setang 0 0 0\nsetpos 4 5 6;setang 0 0 0\n";

void Check(bool condition) {
    vorelix::fuzz::Require(condition);
}

// One sentence: text that ends with a full stop and has no line break.
void CheckSentence(const std::string& error) {
    Check(!error.empty() && error.back() == '.' && error.find('\n') == std::string::npos);
}

bool Finite(const PrefirePose& pose) {
    return std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.z) &&
           std::isfinite(pose.pitch) && std::isfinite(pose.yaw) && std::isfinite(pose.roll);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    PreAimPractice practice;
    std::string error = "stale";
    if (ParsePrefireScene(kKey, text, practice, error)) {
        Check(error.empty());
        Check(practice.id == kKey);
        Check(!practice.display_name.empty() && practice.display_name.size() <= 128);
        Check(!practice.targets.empty() && practice.targets.size() <= 4096);
        Check(practice.guide_points.size() <= 4096);
        Check(practice.bot_count >= 0 && practice.bot_count <= 64);
        Check(practice.spawn_ratio >= 0.0F && practice.spawn_ratio <= 1.0F);
        Check(Finite(practice.start_pose));
        for (const PrefirePose& target : practice.targets) {
            Check(Finite(target));
        }
        for (const auto& point : practice.guide_points) {
            Check(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
        }
    } else {
        CheckSentence(error);
        Check(practice.id.empty() && practice.display_name.empty());
        Check(practice.targets.empty() && practice.guide_points.empty());
        Check(practice.bot_count == 0 && practice.spawn_ratio == 0.0F);
        Check(!practice.has_bot_model);
        Check(practice.start_pose.x == 0.0F && !practice.start_pose.crouching);
    }

    const bool key_fits =
        !text.empty() && text.size() <= 128 && vorelix::fuzz::HasNoPathCharacters(text);
    Check(ParsePrefireScene(text, kScene, practice, error) == key_fits);
    if (key_fits) {
        Check(practice.id == text);
        vorelix::fuzz::RequireDeviceNameRefused("prefire", "de_dust2", text, ".txt", "");
    } else {
        CheckSentence(error);
    }

    PrefirePose pose;
    std::string pose_error;
    if (ParsePrefirePose(text, pose, pose_error)) {
        Check(pose_error.empty());
        Check(Finite(pose));
    } else {
        CheckSentence(pose_error);
    }
    return 0;
}
