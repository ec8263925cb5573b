/*
 * Turns the interaction points of loaded lineups into poses and regroups the lineups whose pose
 * changed. A run has two passes: the first applies or validates the points and sorts items into
 * kept, pending and relocated ones, the second finds a cluster for the relocated items by
 * distance. All work happens on a copy and an output list, so the caller's clusters change only in
 * the final assignment. Output clusters are addressed by index throughout, so that list may only
 * grow until the empty clusters are erased at the end.
 */
#include "nades/tools/interaction_preparation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>

namespace vorelix::nades {
namespace {

// The item's origin stands this far above its ground point; the inverse of the offset taken when
// a point is derived from a resolved origin.
constexpr double kInteractionEyeHeight = 64.0;
// A relocated lineup joins a cluster that holds a lineup this close: 48 units across, 24 in height.
constexpr double kRegroupMaxHorizontal = 48.0;
constexpr double kRegroupMaxVertical = 24.0;
constexpr std::string_view kInteractionDefaultPendingReason =
    "Ground interaction validation is pending.";

// `value` with 17 significant digits in the default floating format, '.' as the decimal mark
// whatever the global locale: 100 gives "100", 0.1 "0.10000000000000001".
void AppendPoseNumber(std::string& out, double value) {
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    // 64 bytes hold every double at 17 digits; the check only guards the pointer use.
    if (written.ec == std::errc()) {
        out.append(buffer, written.ptr);
    }
}

double InteractionDistance(const NadesVector3& a, const NadesVector3& b) noexcept {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool WithinPoseTolerance(double a, double b) noexcept {
    return std::fabs(a - b) <= kInteractionPoseTolerance;
}

// The item's re-derived pose matches the one it had before, within the round-trip tolerance.
bool SamePoseWithinTolerance(const NadesItem& item, const NadesVector3& origin,
                             const NadesAngles& angle) noexcept {
    return WithinPoseTolerance(item.origin.x, origin.x) &&
           WithinPoseTolerance(item.origin.y, origin.y) &&
           WithinPoseTolerance(item.origin.z, origin.z) &&
           WithinPoseTolerance(item.angle.pitch, angle.pitch) &&
           WithinPoseTolerance(item.angle.yaw, angle.yaw) &&
           WithinPoseTolerance(item.angle.roll, angle.roll);
}

bool HoldsPendingMarker(const NadesDebugPointSelection& interaction) noexcept {
    return std::find(interaction.reasons.begin(), interaction.reasons.end(),
                     kInteractionPendingMarker) != interaction.reasons.end();
}

// A cluster of one item, centered on it.
NadesCluster SingleItemCluster(NadesItem item) {
    NadesCluster cluster;
    cluster.center = item.origin;
    cluster.centerAngle = item.angle;
    cluster.items.push_back(std::move(item));
    return cluster;
}

// A cluster a relocated item may join: it has items and every interaction in it is applied.
bool AcceptsRelocatedItems(const NadesCluster& cluster) noexcept {
    if (cluster.items.empty()) {
        return false;
    }
    // An item without an interaction does not block its cluster. One whose interaction is not
    // ready marks a cluster made for a pending item, which has to stay on its own.
    return std::none_of(cluster.items.begin(), cluster.items.end(), [](const NadesItem& item) {
        return item.interaction.has_value() && !item.interactionReady;
    });
}

// The nearest straight-line distance from `origin` to an item of `cluster`, when one of its items
// stands near enough to join; none otherwise.
std::optional<double> RegroupScore(const NadesCluster& cluster, const NadesVector3& origin) {
    bool near = false;
    double score = 0.0;
    for (std::size_t i = 0; i < cluster.items.size(); ++i) {
        const NadesVector3& other = cluster.items[i].origin;
        const double dx = other.x - origin.x;
        const double dy = other.y - origin.y;
        // The two limits are tested apart: offsets of 30 and 40 units are 50 across and fail the
        // horizontal limit, even at equal height.
        if (std::sqrt(dx * dx + dy * dy) <= kRegroupMaxHorizontal &&
            std::fabs(other.z - origin.z) <= kRegroupMaxVertical) {
            near = true;
        }
        // The score takes in items that fail the limits too. With one item 40 across and 24 up
        // (about 46.6 away) and another straight above at 30 (too high to be near), the first lets
        // the cluster in and the second gives the score 30.
        const double distance = InteractionDistance(other, origin);
        if (i == 0 || distance < score) {
            score = distance;
        }
    }
    if (!near) {
        return std::nullopt;
    }
    return score;
}

// The home cluster is held as an index rather than a reference because the output vector may
// reallocate while pending clusters are appended.
struct RelocatedInteractionItem {
    NadesItem item;
    // The output cluster the item was taken from.
    std::size_t home = 0;
};

}  // namespace

bool ApplyInteractionPointToItem(NadesItem& item, std::string& error) {
    error.clear();
    if (!item.interaction.has_value()) {
        return true;
    }
    // Both checks come before the first write to the item, so a refused one keeps its pos, origin
    // and angle.
    if (!item.interaction->point.has_value()) {
        error = "Nades interaction still needs ground validation.";
        return false;
    }
    const NadesInteractionPoint& point = *item.interaction->point;
    if (!point.HasFinitePose()) {
        error = "Nades interaction contains a non-finite pose.";
        return false;
    }
    const NadesVector3 origin{point.feetPosition.x, point.feetPosition.y,
                              point.feetPosition.z + kInteractionEyeHeight};
    const NadesAngles angle = point.viewAngles;
    // Feet at 10, 20, 100 with pitch 0, yaw 90 and roll 0 give "setpos 10 20 164;setang 0 90 0",
    // the two-piece form that BuildLineupTeleportCommands splits at ';'.
    std::string pos = "setpos ";
    AppendPoseNumber(pos, origin.x);
    pos += ' ';
    AppendPoseNumber(pos, origin.y);
    pos += ' ';
    AppendPoseNumber(pos, origin.z);
    pos += ";setang ";
    AppendPoseNumber(pos, angle.pitch);
    pos += ' ';
    AppendPoseNumber(pos, angle.yaw);
    pos += ' ';
    AppendPoseNumber(pos, angle.roll);
    item.pos = std::move(pos);
    item.origin = origin;
    item.angle = angle;
    // With this flag LineupTeleportHeightOffset answers 64, so the teleport lowers the z written
    // above back to the feet. Without it, a lineup of a source other than "pro" would be lowered
    // by 44 and end 20 units too high.
    item.positionFromWorldCoordinates = true;
    item.interactionReady = true;
    return true;
}

void RecenterNadesCluster(NadesCluster& cluster) {
    if (cluster.items.empty()) {
        return;
    }
    NadesVector3 mean;
    for (const NadesItem& item : cluster.items) {
        mean.x += item.origin.x;
        mean.y += item.origin.y;
        mean.z += item.origin.z;
    }
    const auto count = static_cast<double>(cluster.items.size());
    mean.x /= count;
    mean.y /= count;
    mean.z /= count;
    // Origins at x 0, 10 and 50 have their mean at 20, so the item at 10 becomes the center. The
    // pose of a real item is taken instead of the mean, which may be a place where no lineup
    // stands.
    std::size_t best = 0;
    double best_distance = InteractionDistance(cluster.items[0].origin, mean);
    for (std::size_t i = 1; i < cluster.items.size(); ++i) {
        const double distance = InteractionDistance(cluster.items[i].origin, mean);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    cluster.center = cluster.items[best].origin;
    cluster.centerAngle = cluster.items[best].angle;
}

InteractionPreparationResult ApplyLoadedInteractionPoints(std::vector<NadesCluster>& clusters,
                                                          const GroundPointValidator& validator) {
    InteractionPreparationResult result;
    // Items are moved out of this copy below, so an exception from the validator or an allocation
    // leaves the caller's clusters whole.
    std::vector<NadesCluster> input = clusters;
    std::vector<NadesCluster> output;
    output.reserve(input.size());
    std::vector<RelocatedInteractionItem> relocated;

    for (NadesCluster& source : input) {
        const std::size_t ci = output.size();
        {
            NadesCluster fresh;
            fresh.center = source.center;
            fresh.centerAngle = source.centerAngle;
            output.push_back(std::move(fresh));
        }
        std::vector<NadesItem> pending;
        for (NadesItem& item : source.items) {
            if (!item.interaction.has_value()) {
                output[ci].items.push_back(std::move(item));
                continue;
            }
            const NadesVector3 previous_origin = item.origin;
            const NadesAngles previous_angle = item.angle;
            // Taken before the point is applied, because success clears the pending reason and the
            // marker that this test reads. An item that was pending is thus regrouped once its
            // point is applied, even when its pose comes out the same.
            const bool placed = item.interaction->point.has_value() &&
                                item.interactionPendingReason.empty() &&
                                !HoldsPendingMarker(*item.interaction);
            std::string error;
            bool applied = false;
            if (!item.interaction->point.has_value() && !validator) {
                // Nothing can find the point now; the item waits with the default reason.
            } else if (!item.interaction->point.has_value()) {
                // The validator works on a copy, so whatever it wrote before failing is dropped.
                NadesDebugPointSelection probed = *item.interaction;
                if (validator(probed, error)) {
                    item.interaction = std::move(probed);
                    // A validator that answers true without setting a point is caught here:
                    // applying fails for the missing point and the item ends up pending.
                    applied = ApplyInteractionPointToItem(item, error);
                }
            } else {
                applied = ApplyInteractionPointToItem(item, error);
            }

            if (applied) {
                item.interactionPendingReason.clear();
                ++result.readyCount;
                std::erase(item.interaction->reasons, kInteractionPendingMarker);
                // An applied point gives back the pose it was derived from only up to rounding,
                // so an item already in place stays in place unless its pose moved noticeably.
                if (placed && SamePoseWithinTolerance(item, previous_origin, previous_angle)) {
                    output[ci].items.push_back(std::move(item));
                } else {
                    // Held back until all sources have been read, so that clusters later in the
                    // input can take it too.
                    relocated.push_back({std::move(item), ci});
                }
                continue;
            }

            item.interactionReady = false;
            item.interactionPendingReason =
                error.empty() ? std::string(kInteractionDefaultPendingReason) : std::move(error);
            item.interaction->AddReason(kInteractionPendingMarker);
            ++result.pendingCount;
            std::string message = item.id;
            message += ": ";
            message += item.interactionPendingReason;
            result.pendingMessages.push_back(std::move(message));
            pending.push_back(std::move(item));
        }
        // Moving items out leaves the source vector's size as it was, so a smaller output means
        // that an item became pending or relocated and the center has to be chosen anew.
        if (output[ci].items.size() != source.items.size()) {
            RecenterNadesCluster(output[ci]);
        }
        for (NadesItem& item : pending) {
            output.push_back(SingleItemCluster(std::move(item)));
        }
    }

    // Items are placed one after the other, and one already placed can draw in those after it, so
    // the order of the input can affect the grouping.
    for (RelocatedInteractionItem& moved : relocated) {
        std::optional<std::size_t> winner;
        double winner_score = 0.0;
        for (std::size_t i = 0; i < output.size(); ++i) {
            if (!AcceptsRelocatedItems(output[i])) {
                continue;
            }
            const std::optional<double> score = RegroupScore(output[i], moved.item.origin);
            if (score.has_value() && (!winner.has_value() || *score < winner_score)) {
                winner = i;
                winner_score = *score;
            }
        }
        if (winner.has_value()) {
            output[*winner].items.push_back(std::move(moved.item));
            RecenterNadesCluster(output[*winner]);
        } else if (output[moved.home].items.empty()) {
            // The home slot is reused only while it is empty. Otherwise the item gets a cluster of
            // its own at the end, instead of rejoining neighbours it has moved away from.
            output[moved.home].items.push_back(std::move(moved.item));
            RecenterNadesCluster(output[moved.home]);
        } else {
            output.push_back(SingleItemCluster(std::move(moved.item)));
        }
    }

    // Erasing any earlier would shift the indexes kept in home. Clusters that came in without
    // items go here too.
    std::erase_if(output, [](const NadesCluster& cluster) { return cluster.items.empty(); });
    clusters = std::move(output);
    return result;
}

}  // namespace vorelix::nades
