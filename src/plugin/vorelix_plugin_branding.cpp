// Logo billboards: the packed document's placements for the active map, rebuilt after each map
// start and human spawn, removed at map end and framework reset.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "entities/pending_entity.h"
#include "plugin/branding/logo_billboard_config.h"
#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

constexpr std::string_view kBillboardOwner = "branding.logo_billboard";
constexpr std::string_view kBillboardDesigner = "prop_dynamic";
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// The active map's name for a log line; the engine's text may hold anything.
std::string MapForLog(std::string_view map) {
    return map.empty() ? std::string("unknown") : runtime::ConsoleSafeText(map);
}

// A service's or the document's sentence for a log line.
std::string ErrorForLog(std::string_view error) {
    return error.empty() ? std::string("unknown") : runtime::ConsoleSafeText(error);
}

int Width(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// The step at which one placement's billboard stopped; kPlaced when it stands.
enum class BillboardStep : std::uint8_t {
    kPlaced,
    kCreate,
    kResolve,
    kSpawn,
    kSetModel,
    kTeleport
};

void PrintBillboardFailure(BillboardStep step, const std::string& map, std::string_view reason,
                           std::size_t k, const branding::LogoBillboardPlacement& placement,
                           std::string_view error) {
    switch (step) {
        case BillboardStep::kPlaced:
            return;
        case BillboardStep::kCreate:
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=create "
                "index=%zu error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k, ErrorForLog(error).c_str());
            return;
        case BillboardStep::kResolve:
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=resolve "
                "index=%zu error=stale-entity.\n",
                map.c_str(), Width(reason), reason.data(), k);
            return;
        case BillboardStep::kSpawn:
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=spawn "
                "index=%zu error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k, ErrorForLog(error).c_str());
            return;
        case BillboardStep::kSetModel:
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=set-model "
                "index=%zu model=%s error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k,
                runtime::ConsoleSafeText(placement.model).c_str(), ErrorForLog(error).c_str());
            return;
        case BillboardStep::kTeleport:
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=teleport "
                "index=%zu origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f) error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k,
                static_cast<double>(placement.origin[0]), static_cast<double>(placement.origin[1]),
                static_cast<double>(placement.origin[2]), static_cast<double>(placement.angles[0]),
                static_cast<double>(placement.angles[1]), static_cast<double>(placement.angles[2]),
                ErrorForLog(error).c_str());
            return;
    }
}

}  // namespace

void VorelixPlugin::ScheduleLogoBillboardRefresh(std::uint64_t generation, std::uint32_t delay_ms,
                                                 const char* reason) noexcept {
    const char* const why = reason != nullptr ? reason : "unknown";
    if (pendingLogoBillboardRefresh_ != 0) {
        mapTaskGroup_.Cancel(pendingLogoBillboardRefresh_);
        pendingLogoBillboardRefresh_ = 0;
    }
    try {
        pendingLogoBillboardRefresh_ = mapTaskGroup_.ScheduleAfter(
            static_cast<std::int64_t>(delay_ms) * kNanosecondsPerMillisecond,
            [this, generation, captured = std::string(why)] {
                pendingLogoBillboardRefresh_ = 0;
                if (!mapLifecycle_.IsCurrent(generation)) {
                    return;
                }
                RefreshLogoBillboards(captured);
            });
        if (pendingLogoBillboardRefresh_ == 0) {
            host::Print(
                "[VORELIX] logo billboards refresh schedule failed: reason=%s generation=%llu.\n",
                why, static_cast<unsigned long long>(generation));
        }
    } catch (...) {
        pendingLogoBillboardRefresh_ = 0;
        host::Print(
            "[VORELIX] logo billboards refresh schedule failed: reason=%s generation=%llu "
            "exception=unexpected.\n",
            why, static_cast<unsigned long long>(generation));
    }
}

void VorelixPlugin::RefreshLogoBillboards(std::string_view reason) noexcept {
    try {
        const std::string map = MapForLog(mapLifecycle_.mapName);
        const char* const path = branding::kLogoBillboardDocumentPath.data();
        if (!mapLifecycle_.active) {
            host::Print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s state=no-active-map.\n",
                map.c_str(), Width(reason), reason.data());
            return;
        }
        std::vector<branding::LogoBillboardPlacement> placements;
        bool found = false;
        std::string error;
        if (!branding::LogoBillboardConfig::Load(kv3Memory_.Store(), mapLifecycle_.mapName,
                                                 placements, found, error)) {
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=config-load "
                "error=%s.\n",
                map.c_str(), Width(reason), reason.data(), ErrorForLog(error).c_str());
            return;
        }
        if (!found) {
            ClearConfiguredLogoBillboards("missing-map-config");
            host::Print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s config=missing path=%s.\n",
                map.c_str(), Width(reason), reason.data(), path);
            return;
        }
        if (placements.empty()) {
            ClearConfiguredLogoBillboards("empty-map-config");
            host::Print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s config=empty "
                "placements=0 path=%s.\n",
                map.c_str(), Width(reason), reason.data(), path);
            return;
        }
        const bool lifecycleReady = entityLifecycle_.IsReady();
        const bool teleportReady = entityTeleport_.IsReady();
        if (!lifecycleReady || !teleportReady) {
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=entity-services "
                "lifecycleReady=%s teleportReady=%s.\n",
                map.c_str(), Width(reason), reason.data(), lifecycleReady ? "yes" : "no",
                teleportReady ? "yes" : "no");
            return;
        }
        if (!entityLifecycle_.Binding().setModelBound) {
            host::Print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=set-model "
                "error=CBaseModelEntity::SetModel unavailable.\n",
                map.c_str(), Width(reason), reason.data());
            return;
        }

        const std::size_t previous = configuredLogoBillboards_.size();
        ClearConfiguredLogoBillboards("refresh");
        configuredLogoBillboards_.reserve(placements.size());
        // Every step's failure ends the rebuild with none of its billboards left standing: the
        // new entity goes as `place` returns, then the ones placed before it.
        constexpr float kAtRest[3] = {0.0f, 0.0f, 0.0f};
        const auto place = [&](const branding::LogoBillboardPlacement& placement) {
            std::optional<entities::EntityToken> token =
                entityLifecycle_.CreateOwned(kBillboardOwner, kBillboardDesigner, error);
            if (!token) {
                return BillboardStep::kCreate;
            }
            entities::PendingEntity created(entityLifecycle_, std::move(*token));
            void* const entity = entitySystem_.Resolve(created.Handle());
            if (entity == nullptr) {
                return BillboardStep::kResolve;
            }
            if (!entityLifecycle_.DispatchSpawn(created.Token(), error)) {
                return BillboardStep::kSpawn;
            }
            if (!entityLifecycle_.SetModel(entity, placement.model, error)) {
                return BillboardStep::kSetModel;
            }
            if (!entityTeleport_.Teleport(entity, placement.origin.data(), placement.angles.data(),
                                          kAtRest, error)) {
                return BillboardStep::kTeleport;
            }
            configuredLogoBillboards_.push_back(created.Commit());
            return BillboardStep::kPlaced;
        };
        for (std::size_t k = 1; k <= placements.size(); ++k) {
            const branding::LogoBillboardPlacement& placement = placements[k - 1];
            const BillboardStep step = place(placement);
            if (step != BillboardStep::kPlaced) {
                ClearConfiguredLogoBillboards("refresh-failed");
                PrintBillboardFailure(step, map, reason, k, placement, error);
                return;
            }
            host::Print(
                "[VORELIX] logo billboard spawned: map=%s index=%zu model=%s material=%s "
                "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f).\n",
                map.c_str(), k, runtime::ConsoleSafeText(placement.model).c_str(),
                runtime::ConsoleSafeText(placement.material).c_str(),
                static_cast<double>(placement.origin[0]), static_cast<double>(placement.origin[1]),
                static_cast<double>(placement.origin[2]), static_cast<double>(placement.angles[0]),
                static_cast<double>(placement.angles[1]), static_cast<double>(placement.angles[2]));
        }
        host::Print(
            "[VORELIX] logo billboards spawned: map=%s reason=%.*s placements=%zu entities=%zu "
            "previous=%zu path=%s.\n",
            map.c_str(), Width(reason), reason.data(), placements.size(),
            configuredLogoBillboards_.size(), previous, path);
    } catch (...) {
        ClearConfiguredLogoBillboards("refresh-exception");
        host::Print("[VORELIX] logo billboards failed: reason=%.*s stage=unexpected-exception.\n",
                    Width(reason), reason.data());
    }
}

void VorelixPlugin::ClearConfiguredLogoBillboards(std::string_view reason) noexcept {
    if (pendingLogoBillboardRefresh_ != 0) {
        mapTaskGroup_.Cancel(pendingLogoBillboardRefresh_);
        pendingLogoBillboardRefresh_ = 0;
    }
    const std::size_t before = configuredLogoBillboards_.size();
    std::size_t deleted = 0;
    std::string firstError;
    std::string error;
    for (entities::EntityToken& token : configuredLogoBillboards_) {
        if (token.IsActive() && entityLifecycle_.IsReady()) {
            if (entityLifecycle_.RemoveOwned(token, error)) {
                ++deleted;
            } else if (firstError.empty()) {
                firstError.swap(error);
                if (firstError.empty()) {
                    firstError = "unknown";
                }
            }
        } else {
            token.Release();
        }
    }
    configuredLogoBillboards_.clear();
    if (before == 0 && firstError.empty()) {
        return;
    }
    std::string shown = "none";
    try {
        if (!firstError.empty()) {
            shown = runtime::ConsoleSafeText(firstError);
        }
    } catch (...) {
        shown = "unknown";  // out of memory for the safe form: the short word fits in place
    }
    host::Print(
        "[VORELIX] configured logo billboards clear: reason=%.*s before=%zu deleted=%zu "
        "error=%s.\n",
        Width(reason), reason.data(), before, deleted, shown.c_str());
}

}  // namespace vorelix::plugin
