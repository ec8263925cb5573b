#pragma once
// The Nades lineup data as the module holds them: one map's data set (NadesDataPayload) of
// lineup spots (NadesCluster), each with the lineups thrown from it (NadesItem), and the parsed
// answer that carries them (NadesDataResponse).
//
// Plain values: they own their strings and lists, copy deeply and move member by member (a
// moved-from item keeps empty strings and lists). Strings hold the UTF-8 text exactly as
// received: nothing is trimmed or case-folded here. Default construction gives empty texts and
// lists, false flags, zero numbers and absent optional records.
//
// NormalizeDataSource gives the canonical name of a lineup data source; every source name that
// enters the module passes through it. DataSourceOrOfficial and OptionalTextOrEmpty read the
// optional texts of a start payload. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/interaction_point.h"
#include "nades/analysis/nades_vector3.h"
#include "nades/tools/nades_item_translation.h"

namespace vorelix::nades {

// The technique summary the desktop application publishes with a lineup. A stored record has a
// version of 1 to 128 bytes and no other text over 128 bytes.
struct NadesItemThrowAnalysis {
    std::string version;
    std::string movement;
    std::string airAction;
    std::string posture;
    std::string motionPattern;
    std::string runupPattern;
    std::string runupConfidence;
    std::string mouseButton;
    // Absent: whether the throw needs a jump is not known.
    std::optional<bool> needJumpKnown;

    bool operator==(const NadesItemThrowAnalysis&) const = default;
};

// One lineup: one way to throw one grenade from its spot.
struct NadesItem {
    std::string id;
    std::string mapId;
    // The grenade type name as sent ("smoke", "weapon_flashbang").
    std::string type;
    std::string team;
    bool needJump = false;
    std::string mouseButton;
    std::string movement;
    std::optional<NadesItemThrowAnalysis> throwAnalysis;
    // The point on the ground the throw is made from, or where to search for it.
    std::optional<NadesDebugPointSelection> interaction;
    // Set once pos, positionFromWorldCoordinates, origin and angle were rewritten from a
    // validated interaction point; never read from a message.
    bool interactionReady = false;
    // Why the interaction point is not applied yet; empty when ready or never checked.
    std::string interactionPendingReason;
    // The pose as console text: "setpos X Y Z;setang PITCH YAW ROLL".
    std::string pos;
    // Origin and angle are canonical world coordinates.
    bool positionFromWorldCoordinates = false;
    // The recorded replay of this lineup; empty when it has none.
    std::string replayName;
    bool replayIsCloud = false;
    // The lineup's source ("official", "pro", ...).
    std::string sourceType;
    std::string updatedAt;
    // Per-locale texts in the order received.
    std::vector<NadesItemTranslation> translations;
    NadesVector3 origin;
    NadesAngles angle;

    bool operator==(const NadesItem&) const = default;
};

// One lineup spot: where the player stands, and the lineups thrown from there in received order.
struct NadesCluster {
    NadesVector3 center;
    NadesAngles centerAngle;
    std::vector<NadesItem> items;

    bool operator==(const NadesCluster&) const = default;
};

// The counts the desktop application reports with a data set, taken as sent.
struct NadesDataSummary {
    std::uint64_t total = 0;
    std::uint64_t usable = 0;
    std::uint64_t invalid = 0;
    std::uint64_t official = 0;
    std::uint64_t created = 0;
    std::uint64_t bookmarked = 0;

    bool operator==(const NadesDataSummary&) const = default;
};

// The whole data set of one map.
struct NadesDataPayload {
    std::vector<NadesCluster> clusters;
    // The answer carried a summary; without one every count is 0.
    bool hasSummary = false;
    NadesDataSummary summary;

    bool operator==(const NadesDataPayload&) const = default;
};

// A parsed answer to a lineup data request.
struct NadesDataResponse {
    bool success = false;
    bool retryable = false;
    // The answer carried a data object.
    bool hasData = false;
    std::string message;
    std::string map;
    std::string mapId;
    std::string source;
    std::string targetId;
    std::string matchMapId;
    // The request id it answers; empty when the sender gave none.
    std::string requestId;
    // The round of a professional lineup request, 1 to 1000.
    std::optional<std::int64_t> round;
    NadesDataPayload data;

    bool operator==(const NadesDataResponse&) const = default;
};

// "official", "mine" or "pro": `source` trimmed of white space at both ends and lower-cased,
// with "my" read as "mine"; every other text, the empty one included, is "official".
std::string NormalizeDataSource(std::string_view source);

// The source as given, or "official" when absent (not normalised).
std::string DataSourceOrOfficial(const std::optional<std::string>& source);

// The text as given, or the empty text when absent.
std::string OptionalTextOrEmpty(const std::optional<std::string>& text);

}  // namespace vorelix::nades
