#pragma once
// The scene editor's draft model: the scene types and their training modules, the draft with its
// Spray groups and Sniper paths, an undo snapshot, and the pure rules over a draft
// that the editor, its tests and its fuzzers share (the change-detection fingerprint, free ids,
// stable Prefire target numbers, the Spray dataset's rules). Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::dev {

enum class EditorSceneType : std::uint8_t {
    kNone = 0,
    kPrefire = 1,
    kSpray = 2,
    kSniper = 3,
};

// "prefire", "spray" or "sniper" in any ASCII letter case; kNone for anything else.
EditorSceneType ParseSceneType(std::string_view word) noexcept;
// "prefire", "spray", "sniper"; empty for kNone.
std::string_view SceneTypeName(EditorSceneType type) noexcept;
// The training module that runs a scene of the type: "PreAim", "SprayControl",
// "SniperTraining"; empty for kNone.
std::string_view SceneTypeModuleName(EditorSceneType type) noexcept;
constexpr bool IsPrefireScene(EditorSceneType type) noexcept {
    return type == EditorSceneType::kPrefire;
}
constexpr bool IsSniperScene(EditorSceneType type) noexcept {
    return type == EditorSceneType::kSniper;
}

// A boundary or guide-line point, or the aim point of a captured pose.
struct ScenePoint {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    bool operator==(const ScenePoint&) const = default;
};

// One Spray bot group. A group with a replay moves by it and has no hide or peek pose.
struct DraftSprayBot {
    std::string id;
    std::string hidePosition;
    std::string peekPosition;
    std::string weapon;
    std::string replay;
    bool crouching = false;
    bool operator==(const DraftSprayBot&) const = default;
};

// One Sniper path: mode "cross" or "duel", movement "points" or "replay"; a complete point path
// holds a start, an optional middle and an end point.
struct DraftSniperPath {
    std::string id;
    std::string name;
    std::string weapon;
    std::vector<ScenePoint> boundary;
    std::string mode = "cross";
    std::string movement = "points";
    bool trace = false;
    std::vector<std::string> points;
    std::string replay;
    bool crouching = false;
    bool endCaptured = false;
    bool operator==(const DraftSniperPath&) const = default;
};

// The Spray mode of a draft that names none: "transfer".
inline constexpr std::uint8_t kDefaultDraftSprayModeId = 5;
// The bot model teams (TrainingTeamName's numbers).
inline constexpr std::uint8_t kBotModelT = 0;
inline constexpr std::uint8_t kBotModelCt = 1;

// The draft of one scene on one map. Every pose is a pose text (editor_pose.h); a Prefire target
// is a pose text followed by ";true" (crouching) or ";false".
struct DraftState {
    EditorSceneType sceneType = EditorSceneType::kNone;
    std::string map;
    std::uint8_t sprayModeId = kDefaultDraftSprayModeId;
    // The local scene this draft was last saved as or loaded from; empty: no saved copy.
    std::string savedFileName;
    std::string savedDisplayName;
    std::string authoringId;
    // The library scene the draft was taken from.
    std::string originId;
    std::string originName;
    std::string playerSecondaryWeapon;
    std::string playerSpawn;
    std::string suggestedName;
    // kBotModelT or kBotModelCt; absent: the team opposite the player.
    std::optional<std::uint8_t> botModel;
    std::vector<std::string> prefireTargets;
    std::uint32_t prefireBotCount = 5;
    float prefireSpawnRatio = 0.6F;
    std::vector<DraftSprayBot> sprayBots;
    std::vector<DraftSniperPath> sniperPaths;
    std::vector<ScenePoint> boundary;
    std::vector<ScenePoint> guideLine;
    bool operator==(const DraftState&) const = default;
};

// Marker key -> the eye position when the pose with that key was captured (editor_pose.h names
// the keys). Ordered, so that copies and comparisons are deterministic.
using CapturedKeyMap = std::map<std::string, ScenePoint, std::less<>>;

// One entry of the undo history: the draft and the three editor members that move with it.
struct UndoSnapshot {
    DraftState draft;
    CapturedKeyMap capturedKeys;
    std::string selectedPathId;
    std::vector<std::uint64_t> prefireTargetIds;
};
inline constexpr std::size_t kUndoHistoryLimit = 64;

// ---- Spray datasets -------------------------------------------------------------------------
// A limited dataset (every one but "transfer") holds at most this many bot groups.
inline constexpr std::size_t kSprayLimitedGroupCount = 3;

// The dataset name of the draft's Spray row ("novice_beginner", ..., "transfer"; an unknown mode
// id counts as "transfer"); empty unless the draft is a Spray draft.
std::string_view DraftSprayDatasetName(const DraftState& draft) noexcept;
// A Spray draft whose row uses static peek points ("normal"): no hide poses, no replays.
bool IsDraftSprayStaticMode(const DraftState& draft) noexcept;
// The dataset of a mode id (unknown ids as "transfer").
std::string_view SprayDatasetNameOfMode(std::uint8_t modeId) noexcept;
// Another bot group fits: the row's dataset is "transfer", or the draft has fewer than
// kSprayLimitedGroupCount groups.
bool SprayGroupLimitAllows(const DraftState& draft) noexcept;
// Every group is complete: a replay, or a peek pose and (unless the row uses static peek points)
// a hide pose.
bool SprayGroupsComplete(const DraftState& draft) noexcept;

// ---- Lookups and free ids ---------------------------------------------------------------------
// The first group or path whose id equals `id` exactly (letter case counts); null when none.
const DraftSprayBot* FindDraftBot(const DraftState& draft, std::string_view id) noexcept;
DraftSprayBot* FindDraftBot(DraftState& draft, std::string_view id) noexcept;
const DraftSniperPath* FindDraftPath(const DraftState& draft, std::string_view id) noexcept;
DraftSniperPath* FindDraftPath(DraftState& draft, std::string_view id) noexcept;
// "path" / "bot" followed by the smallest decimal number from 1 that no path / group id uses.
std::string NextFreePathId(const DraftState& draft);
std::string NextFreeBotId(const DraftState& draft);

// An unsigned decimal argument: one or more digits 0-9 and nothing else, the value fitting in 64
// bits; none otherwise (a sign, a blank, an overflow).
std::optional<std::uint64_t> ParseEditorNumber(std::string_view text) noexcept;
// The geometry the author shoots point by point: none, the Sniper boundary or the Prefire guide
// line.
inline constexpr std::uint8_t kNoGeometryCapture = 0;
inline constexpr std::uint8_t kBoundaryCapture = 1;
inline constexpr std::uint8_t kGuideLineCapture = 2;

// The position in `targetIds` of the stable target number written in `text` (ParseEditorNumber;
// leading zeros allowed); none when the text is invalid or no target has the number.
std::optional<std::size_t> FindTargetNumber(std::span<const std::uint64_t> targetIds,
                                            std::string_view text) noexcept;

// ---- Change detection -------------------------------------------------------------------------
// The draft as one text, for change detection in this process: the scene type, the map, the
// dataset name, the spawn, the secondary weapon, the bot model, the Prefire settings and targets,
// the groups, the paths, the boundary and the guide line, each text as its length, ":" and the
// text, each number followed by "|", floats at precision 9. The saved file name, display name,
// authoring id, origin and suggested name do not enter. Throws only std::bad_alloc.
std::string DraftFingerprint(const DraftState& draft);

}  // namespace vorelix::dev
