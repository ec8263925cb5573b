#pragma once
// The scene editor's world previews, their pure rules: the agent models of bot and player-spawn
// previews, the aim line of a pose, the Spray group's hide-to-peek arrow, the label of a marker
// key, the Prefire target's crouch suffix, the replay start pose and the module word a replay
// document is read with. Pure; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_draft.h"

namespace vorelix::json {
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::dev {

// The agent models a draft's bot model names.
inline constexpr std::string_view kEditorPreviewTModel = "agents/models/tm_phoenix/tm_phoenix.vmdl";
inline constexpr std::string_view kEditorPreviewCtModel = "agents/models/ctm_sas/ctm_sas.vmdl";
// The engine's team numbers the model choice reads.
inline constexpr std::uint8_t kEditorPreviewTeamT = 2;
inline constexpr std::uint8_t kEditorPreviewTeamCt = 3;

// The model of bot previews (targets, groups, path points). With a draft bot model: its side
// (an unknown value: empty, which no preview accepts). Without: the CT model for an owner on T,
// else the T model (`ownerTeam` none: the team could not be read).
std::string_view PreviewBotModelFor(std::optional<std::uint8_t> botModel,
                                    std::optional<std::uint8_t> ownerTeam) noexcept;
// The model of the player spawn's preview. With a draft bot model: the other side (bots T give
// CT, anything else T). Without: the owner's side, T only for an owner on another team than CT
// whose team was read.
std::string_view PreviewPlayerModelFor(std::optional<std::uint8_t> botModel,
                                       std::optional<std::uint8_t> ownerTeam) noexcept;

// The aim line of a pose: from `aim` when it is given and finite within the capture bounds, else
// from the eye position, 120 units along pitch and yaw (degrees; pitch 90 looks straight down).
std::array<ScenePoint, 2> PreviewAimLine(const std::optional<ScenePoint>& aim,
                                         const ScenePoint& eye, float pitch, float yaw) noexcept;

// The hide-to-peek arrow over the origins (feet) of the two poses: the shaft from hide to peek,
// then the two barbs of the head, every head point at the peek's height (head length 0.35 of the
// horizontal distance, at most 24; half width 0.4 of the head, at most 8). None when the two are
// less than 1 unit apart horizontally or the distance is not finite.
std::optional<std::array<ScenePoint, 5>> SprayRelationArrow(const ScenePoint& hide,
                                                            const ScenePoint& peek) noexcept;

// The floating label of marker key `key` against `draft`: "P" for the player spawn, the 1-based
// number of a Prefire target, the 1-based position of a Spray group (hide and replay keys), a
// Sniper path's id with "START", "MID" or "END"; empty for no label. False for a Prefire key whose
// index is not a decimal number (then no label). Throws only std::bad_alloc.
bool PreviewLabelText(std::string_view key, const DraftState& draft, std::string& label);

// A Prefire target's text split into its pose and whether it ends in ";true" (";false" is dropped
// too; a text with neither is all pose).
struct PrefireTargetParts {
    std::string_view pose;
    bool crouching = false;
};
PrefireTargetParts SplitPrefireTarget(std::string_view target) noexcept;

// The pose text of a replay's first frame: its position with z raised by the eye height, its view
// rotation. None when the text would not be 1 to 191 characters.
std::optional<std::string> ReplayStartPoseText(const training::BotReplayFrame& frame);

// The module word a draft's replay document is read with: "nades" for a document whose "module"
// is that text in any letter case (a grenade recording moves a bot of any scene type), else the
// draft's scene type name.
std::string_view ExpectedReplayModule(const json::JsonValue& document,
                                      EditorSceneType sceneType) noexcept;

}  // namespace vorelix::dev
