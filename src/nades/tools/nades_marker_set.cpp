#include "nades/tools/nades_marker_set.h"

#include <new>

namespace vorelix::nades {

void NadesMarkerSet::Reset() noexcept {
    Clear();
    lifecycle_ = nullptr;
    entities_ = nullptr;
    teleport_ = nullptr;
    prepared_ = false;
    textFieldsResolved_ = false;
    grenadeFieldsResolved_ = false;
    triggerFieldsResolved_ = false;
    stats_ = NadesMarkerStats{};
    lastError_.clear();
}

void NadesMarkerSet::Clear() noexcept {
    grenadeModels_.clear();
    miniGrenades_.clear();
    textMarkers_.clear();
    triggers_.clear();
    UpdateCounts();
}

bool NadesMarkerSet::ResolveTextFields(void*, std::string&) noexcept {
    return false;
}

bool NadesMarkerSet::ResolveGrenadeFields(void*, std::string&) noexcept {
    return false;
}

bool NadesMarkerSet::ResolveTriggerFields(void*, std::string&) noexcept {
    return false;
}

std::optional<entities::EntityToken> NadesMarkerSet::CreateTriggerMarker(
    std::string_view, const std::array<double, 3>&, std::string&) noexcept {
    return std::nullopt;
}

std::optional<entities::EntityToken> NadesMarkerSet::CreateGrenadeModelMarker(
    std::string_view, std::string_view, float, float, float, float, std::string&) noexcept {
    return std::nullopt;
}

bool NadesMarkerSet::AddGrenadeMarker(std::string_view, std::string_view, float, float, float,
                                      float, std::vector<entities::EntityToken>&,
                                      std::string&) noexcept {
    return false;
}

bool NadesMarkerSet::CreateClusterTextMarker(const NadesCluster&, std::string_view,
                                             std::string&) noexcept {
    return false;
}

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldTextLabel(
    std::string_view, const NadesWorldTextLabelRequest&, std::string&) noexcept {
    return std::nullopt;
}

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldPanel(std::string_view,
                                                                      const NadesWorldPanelRequest&,
                                                                      std::string&) noexcept {
    return std::nullopt;
}

bool NadesMarkerSet::RemoveMarkerToken(entities::EntityToken&, std::string&) noexcept {
    return false;
}

bool NadesMarkerSet::RemoveEntity(NadesDebugMarker&, std::string&) noexcept {
    return false;
}

void NadesMarkerSet::UpdateCounts() noexcept {
    stats_.grenadeModelsHeld = grenadeModels_.size();
    stats_.miniGrenadesHeld = miniGrenades_.size();
    stats_.textMarkersHeld = textMarkers_.size();
    stats_.triggersHeld = triggers_.size();
    stats_.entitiesHeld = stats_.grenadeModelsHeld + stats_.miniGrenadesHeld +
                          stats_.textMarkersHeld + stats_.triggersHeld;
}

void NadesMarkerSet::SetLastError(std::string_view text) noexcept {
    try {
        lastError_.assign(text);
    } catch (const std::bad_alloc&) {
        lastError_.clear();
    }
}

void NadesMarkerSet::CountResourceRegistrationFailure(std::string_view text) noexcept {
    ++stats_.failures;
    SetLastError(text);
}

bool IsTriggerTouchable(const NadesMarkerSet&, const NadesDebugMarker&,
                        entities::EntityHandle) noexcept {
    return false;
}

}  // namespace vorelix::nades
