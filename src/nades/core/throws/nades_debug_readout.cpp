// The debug mode's readout of one analysed throw: the record kept for the export, the lines the
// composer writes, and the marker placed on the throw's interaction point.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/nades_module_context.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "nades/tools/throw_debug_readout.h"

namespace vorelix::nades {

void NadesDebugMode::PresentThrowDebugReadout(const players::PlayerRef& player,
                                              const NadesThrowDebugRecord& record,
                                              bool next_creation_time_known) {
    try {
        if (!ActivateDebugInteractionPoint(player)) {
            return;
        }
        if (session_->lastRecord.has_value()) {
            *session_->lastRecord = record;
        } else {
            session_->lastRecord.emplace(record);
        }
        const bool chinese = Chinese();
        const ThrowDebugReadout readout = ComposeThrowDebugReadout(record, chinese);
        for (const std::string& line : readout.leading) {
            Send(player, line);
        }
        const std::optional<NadesInteractionPoint>& point = record.interaction.point;
        if (!point.has_value()) {
            Send(player, DescribeMissingInteractionPoint(record.interaction, chinese));
        } else if (!next_creation_time_known) {
            PlaceInteractionMarker(player, *point, record.event.weapon);
        }
        if (!readout.sampling.empty()) {
            Send(player, readout.sampling);
        }
    } catch (...) {
        ClearActiveInteraction(false);
    }
}

void NadesDebugMode::PlaceInteractionMarker(const players::PlayerRef& player,
                                            const NadesInteractionPoint& point,
                                            std::string_view weapon) {
    // The marker stands where the single-precision position the player is put back at lies.
    const std::array<double, 3> position{
        static_cast<double>(static_cast<float>(point.feetPosition.x)),
        static_cast<double>(static_cast<float>(point.feetPosition.y)),
        static_cast<double>(static_cast<float>(point.feetPosition.z))};
    std::string error;
    std::optional<NadesDebugMarker> marker = markers_.CreateDebugMarker(position, weapon, error);
    if (!marker.has_value()) {
        session_->lastRecord->interaction.reasons.emplace_back(kMarkerCreationFailed);
        Send(player, DescribeInteractionMarkerFailure(error));
        return;
    }
    session_->interactionPoint = point;
    // The marker it replaces goes at once (its tokens would otherwise only be released).
    if (session_->marker.has_value()) {
        std::string ignored;
        markers_.RemoveEntity(*session_->marker, ignored);
    }
    session_->marker = std::move(marker);
    session_->touching = false;
    for (const std::string_view line : DescribeInteractionMarkerReady(point.reference, Chinese())) {
        Send(player, line);
    }
}

}  // namespace vorelix::nades
