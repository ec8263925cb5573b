#include "nades/tools/nades_marker_set.h"

#include <new>

#include "nades/tools/nades_lineup_data.h"

namespace vorelix::nades {

namespace {

constexpr std::string_view kMarkerSchemaSystemUnavailable =
    "Nades marker SchemaSystem is unavailable.";
constexpr std::string_view kTextFieldsUnavailable = "Nades marker Schema fields are unavailable.";
constexpr std::string_view kGrenadeFieldsUnavailable =
    "Nades grenade marker Schema fields are unavailable.";
constexpr std::string_view kTriggerFieldsUnavailable =
    "Nades trigger marker Schema fields are unavailable.";

}  // namespace

void NadesMarkerSet::Prepare(void* schema_system, entities::EntityLifecycleService* lifecycle,
                             entities::EntitySystem* entity_system,
                             entities::EntityTeleportService* teleport) noexcept {
    Reset();
    lifecycle_ = lifecycle;
    entities_ = entity_system;
    teleport_ = teleport;
    prepared_ = true;
    if (schema_system == nullptr) {
        SetLastError(kMarkerSchemaSystemUnavailable);
        return;
    }
    // Each table's outcome replaces the last error, so a later success empties an earlier
    // failure's sentence.
    std::string error;
    const auto record = [this, &error](bool resolved, bool& flag, std::string_view fallback) {
        flag = resolved;
        SetLastError(resolved ? std::string_view() : error.empty() ? fallback : error);
    };
    record(fields_.ResolveTextFields(schema_system, error), textFieldsResolved_,
           kTextFieldsUnavailable);
    record(fields_.ResolveGrenadeFields(schema_system, error), grenadeFieldsResolved_,
           kGrenadeFieldsUnavailable);
    record(fields_.ResolveTriggerFields(schema_system, error), triggerFieldsResolved_,
           kTriggerFieldsUnavailable);
}

void NadesMarkerSet::Reset() noexcept {
    Clear();
    fields_.Unresolve();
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

// Until the cluster markers are written a build creates nothing and succeeds.
bool NadesMarkerSet::CreateClusterMarkers(std::span<const NadesCluster>, std::string_view,
                                          std::string_view, std::uint64_t,
                                          std::string& error) noexcept {
    error.clear();
    Clear();
    ++stats_.buildsStarted;
    return true;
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

}  // namespace vorelix::nades
