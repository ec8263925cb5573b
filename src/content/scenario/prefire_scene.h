#pragma once
// Prefire scenes: one drill route as plain text, one item per line, the form the scene editor
// writes and the Prefire module reads.
//
//   line 1   settings: bot count 0-64 and spawn ratio 0-1, separated by white space
//   line 2   the start pose
//   then     "# botModel T|CT" and "# sceneName NAME" directives (once each), other "#" lines
//            (such as "# authoringId ...") are comments; a pose line is a target (1 to 4096, in
//            aim order), a line of three numbers a guide point (0 to 4096)
//
// A pose is "setpos x y z;setang pitch yaw roll" with an optional crouch value (a third ";"
// segment or a fourth setang token, never both; the stored z is the written z minus 64) or the
// legacy "x y z pitch yaw roll [true|false]" (z as written). White space is space, tab, CR and
// LF; words ignore ASCII case; on a data line a "#" starts a comment. Numbers are whole tokens
// read as the training pose reads them (training_pose.h): plain or exponent notation, no "+",
// correctly rounded to float, anything out of the float range refused.
//
// Every refusal is one English sentence and leaves a default record; nothing throws. Pure
// functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/training_boundary_shape.h"

namespace vorelix::content {

inline constexpr std::size_t kPrefireSceneKeyMaxLength = 128;
inline constexpr std::size_t kPrefireTargetLimit = 4096;
inline constexpr std::size_t kPrefireGuidePointLimit = 4096;
inline constexpr std::int32_t kPrefireBotCountMax = 64;
inline constexpr std::size_t kPrefireSceneNameMaxLength = 64;

struct PrefirePose {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;  // the origin: the written z minus 64 in the "setpos" form
    float pitch = 0.0F;
    float yaw = 0.0F;
    float roll = 0.0F;
    bool crouching = false;
};

struct PreAimPractice {
    std::string id;            // the scene key; set only on success
    std::string display_name;  // "# sceneName" when present, else the key
    PrefirePose start_pose;
    std::vector<PrefirePose> targets;  // file order
    std::int32_t bot_count = 0;
    float spawn_ratio = 0.0F;
    training::TrainingTeam bot_model_team = training::TrainingTeam::kT;  // when has_bot_model
    bool has_bot_model = false;
    std::vector<training::TrainingPoint> guide_points;  // as written, file order
};

// One pose line. Writes `error` only on failure; `pose` is meaningful only on success.
bool ParsePrefirePose(std::string_view text, PrefirePose& pose, std::string& error) noexcept;

// One scene under `key` (1 to 128 bytes that pass `IsScenarioIdText`: the catalogue scene name
// or the local file's stem).
// Clears `error`; on failure `practice` is a default record again.
bool ParsePrefireScene(std::string_view key, std::string_view text, PreAimPractice& practice,
                       std::string& error) noexcept;

}  // namespace vorelix::content
