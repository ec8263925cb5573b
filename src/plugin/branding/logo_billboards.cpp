// Logo billboards: the packed document's placements for the active map, rebuilt after each map
// start and human spawn, removed at map end and framework reset.

#include "plugin/branding/logo_billboards.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "plugin/branding/logo_billboard_config.h"
#include "runtime/console_safe_text.h"
#include "runtime/scheduled_task_group.h"

namespace vorelix::plugin::branding {
namespace {

// A different owner text from the preview's in the authoring file, so the two kinds of billboard
// are created under separate owners.
constexpr std::string_view kBillboardOwner = "branding.logo_billboard";
constexpr std::string_view kBillboardDesigner = "prop_dynamic";
// ScheduleRefresh widens its delay to 64 bits before multiplying: 750 ms becomes 750,000,000 ns,
// and anything above 2147 ms would overflow a signed 32-bit product.
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// The active map's name for a log line; the engine's text may hold anything.
std::string MapForLog(std::string_view map) {
    // An empty name becomes "unknown", so the map= field of a log line is not left blank.
    return map.empty() ? std::string("unknown") : runtime::ConsoleSafeText(map);
}

// A service's or the document's sentence for a log line.
std::string ErrorForLog(std::string_view error) {
    return error.empty() ? std::string("unknown") : runtime::ConsoleSafeText(error);
}

// The ".*" precision of printf takes an int, and a string_view need not end in a null byte, so
// each view is printed as a length and pointer pair.
int Width(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// The step at which one placement's billboard stopped; kPlaced when it stands.
enum class BillboardStep : std::uint8_t {
    // The failing steps stand in the order in which `place` in Refresh runs them.
    kPlaced,
    kCreate,
    kResolve,
    kSpawn,
    kSetModel,
    kTeleport
};

// Prints one line for the step that failed; `k` counts from 1. There is no default branch, so a
// compiler that checks enum switches can point out a new step that has no line here.
void PrintBillboardFailure(LogoBillboardPrintf print, BillboardStep step, const std::string& map,
                           std::string_view reason, std::size_t k,
                           const LogoBillboardPlacement& placement, std::string_view error) {
    switch (step) {
        case BillboardStep::kPlaced:
            return;
        case BillboardStep::kCreate:
            print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=create "
                "index=%zu error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k, ErrorForLog(error).c_str());
            return;
        case BillboardStep::kResolve:
            // Resolve returns a pointer and no sentence, so this line carries a fixed word instead
            // of `error`.
            print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=resolve "
                "index=%zu error=stale-entity.\n",
                map.c_str(), Width(reason), reason.data(), k);
            return;
        case BillboardStep::kSpawn:
            print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=spawn "
                "index=%zu error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k, ErrorForLog(error).c_str());
            return;
        case BillboardStep::kSetModel:
            print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=set-model "
                "index=%zu model=%s error=%s.\n",
                map.c_str(), Width(reason), reason.data(), k,
                runtime::ConsoleSafeText(placement.model).c_str(), ErrorForLog(error).c_str());
            return;
        case BillboardStep::kTeleport:
            // The placement's numbers are printed here because they are what the failed call was
            // given.
            print(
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

void LogoBillboards::Prepare(LogoBillboardServices services) noexcept {
    // Each Load prepares on its own thread, which need not be the last Load's.
    gameThread_.Bind();
    // Only the services are replaced. Configured tokens, the pending id and the preview stay as
    // they are, so any left from an earlier binding are handled through the new services.
    services_ = std::move(services);
}

bool LogoBillboards::Prepared() const noexcept {
    // All or nothing: with a single service missing, the public calls return early, which lets the
    // code after the check use each pointer and function without testing it again.
    const LogoBillboardServices& s = services_;
    return s.mapTasks != nullptr && s.content != nullptr && s.entitySystem != nullptr &&
           s.lifecycle != nullptr && s.teleport != nullptr && s.manifest != nullptr &&
           s.commands != nullptr && s.hookGroup != nullptr && s.players != nullptr &&
           s.hud != nullptr && s.map && s.developerDiagnostics && s.print != nullptr;
}

LogoBillboardMap LogoBillboards::Map() const {
    return services_.map();
}

// Shares the one pending slot with OnHumanSpawn. A level start at 0 ms is due at 500 ms; a spawn
// at 300 ms cancels that and the rebuild runs at 1050 ms instead. A spawn at 600 ms comes after
// the first rebuild and causes a second one at 1350 ms.
void LogoBillboards::OnLevelInit(std::uint64_t generation) noexcept {
    ScheduleRefresh(generation, kLevelInitRefreshDelayMs, "level-init");
}

void LogoBillboards::OnHumanSpawn(std::uint64_t generation) noexcept {
    ScheduleRefresh(generation, kHumanSpawnRefreshDelayMs, "player-spawn");
}

void LogoBillboards::ScheduleRefresh(std::uint64_t generation, std::uint32_t delay_ms,
                                     const char* reason) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    const char* const why = reason != nullptr ? reason : "unknown";
    // The old task is cancelled before the new one is scheduled, because the member can hold only
    // one id and an overwritten id could no longer be cancelled.
    if (pendingRefresh_ != 0) {
        services_.mapTasks->Cancel(pendingRefresh_);
        pendingRefresh_ = 0;
    }
    try {
        // The task keeps its own copy of the reason, since the caller's pointer may be gone when
        // the delay has passed. It also captures `this`, so the object must outlive the task.
        pendingRefresh_ = services_.mapTasks->ScheduleAfter(
            static_cast<std::int64_t>(delay_ms) * kNanosecondsPerMillisecond,
            [this, generation, captured = std::string(why)] {
                // Cleared before anything else: Refresh reaches ClearConfigured, which would
                // otherwise try to cancel the very task that is running.
                pendingRefresh_ = 0;
                const LogoBillboardMap now = Map();
                // The map may have ended or changed during the delay. A task scheduled for
                // generation 4 does nothing once generation 5 is active.
                if (!now.active || now.generation != generation) {
                    return;
                }
                Refresh(captured);
            });
        // An id of 0 means that nothing was scheduled, which matches the member's own "none"
        // value, so there is no state to undo.
        if (pendingRefresh_ == 0) {
            services_.print(
                "[VORELIX] logo billboards refresh schedule failed: reason=%s generation=%llu.\n",
                why, static_cast<unsigned long long>(generation));
        }
    } catch (...) {
        // Copying the reason or building the task can throw, and an exception leaving a noexcept
        // function would end the process.
        pendingRefresh_ = 0;
        services_.print(
            "[VORELIX] logo billboards refresh schedule failed: reason=%s generation=%llu "
            "exception=unexpected.\n",
            why, static_cast<unsigned long long>(generation));
    }
}

// Rebuilds from the document in two phases. Up to the readiness checks, a failure leaves the
// standing billboards alone, except that a missing or empty map entry removes them. After that the
// old ones are cleared and the new ones placed, all or none.
void LogoBillboards::Refresh(std::string_view reason) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    try {
        const LogoBillboardMap active = Map();
        const std::string map = MapForLog(active.name);
        const char* const path = kLogoBillboardDocumentPath.data();
        if (!active.active) {
            services_.print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s state=no-active-map.\n",
                map.c_str(), Width(reason), reason.data());
            return;
        }
        std::vector<LogoBillboardPlacement> placements;
        bool found = false;
        std::string error;
        // Load gets the engine's own map name, not the log form, because matching must see the
        // real text. When it fails, the document's wish for this map is unknown, so what stands is
        // kept.
        if (!LogoBillboardConfig::Load(*services_.content, active.name, placements, found, error)) {
            services_.print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=config-load "
                "error=%s.\n",
                map.c_str(), Width(reason), reason.data(), ErrorForLog(error).c_str());
            return;
        }
        if (!found) {
            // The document was read and does not name this map, so billboards from an earlier
            // rebuild no longer have a basis.
            ClearConfigured("missing-map-config");
            services_.print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s config=missing path=%s.\n",
                map.c_str(), Width(reason), reason.data(), path);
            return;
        }
        // The map is listed but yields no billboard, for example because its entries are all of
        // another type. It is logged apart from a map that is not listed.
        if (placements.empty()) {
            ClearConfigured("empty-map-config");
            services_.print(
                "[VORELIX] logo billboards skipped: map=%s reason=%.*s config=empty "
                "placements=0 path=%s.\n",
                map.c_str(), Width(reason), reason.data(), path);
            return;
        }
        // Both states are read before the test, so the log line can show each of them even when
        // the first is already "no".
        const bool lifecycleReady = services_.lifecycle->IsReady();
        const bool teleportReady = services_.teleport->IsReady();
        if (!lifecycleReady || !teleportReady) {
            services_.print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=entity-services "
                "lifecycleReady=%s teleportReady=%s.\n",
                map.c_str(), Width(reason), reason.data(), lifecycleReady ? "yes" : "no",
                teleportReady ? "yes" : "no");
            return;
        }
        // Tested before the old billboards are cleared; otherwise each creation would get as far
        // as SetModel and the map would end up with none.
        if (!services_.lifecycle->Binding().setModelBound) {
            services_.print(
                "[VORELIX] logo billboards failed: map=%s reason=%.*s stage=set-model "
                "error=CBaseModelEntity::SetModel unavailable.\n",
                map.c_str(), Width(reason), reason.data());
            return;
        }

        // Taken before the clear empties the list; the closing log line reports it as previous=.
        const std::size_t previous = configured_.size();
        // This also cancels a refresh that is still waiting, so a direct call to Refresh takes its
        // place.
        ClearConfigured("refresh");
        // Room for all tokens up front, so the push_back after Commit need not allocate at a
        // moment when the token has already left its guard.
        configured_.reserve(placements.size());
        // Every step's failure ends the rebuild with none of its billboards left standing: the
        // new entity goes as `place` returns, then the ones placed before it.
        constexpr float kAtRest[3] = {0.0f, 0.0f, 0.0f};
        const auto place = [&](const LogoBillboardPlacement& placement) {
            // `error` is shared with the loop below, which prints the sentence of whichever step
            // failed.
            std::optional<entities::EntityToken> token =
                services_.lifecycle->CreateOwned(kBillboardOwner, kBillboardDesigner, error);
            if (!token) {
                return BillboardStep::kCreate;
            }
            // The guard takes over the token here. The early returns below leave without Commit,
            // and that is what makes the guard remove the entity.
            entities::PendingEntity created(*services_.lifecycle, std::move(*token));
            // The calls below need the entity's pointer, while the token holds a handle; a null
            // result means the handle no longer leads to an entity.
            void* const entity = services_.entitySystem->Resolve(created.Handle());
            if (entity == nullptr) {
                return BillboardStep::kResolve;
            }
            if (!services_.lifecycle->DispatchSpawn(created.Token(), error)) {
                return BillboardStep::kSpawn;
            }
            if (!services_.lifecycle->SetModel(entity, placement.model, error)) {
                return BillboardStep::kSetModel;
            }
            if (!services_.teleport->Teleport(entity, placement.origin.data(),
                                              placement.angles.data(), kAtRest, error)) {
                return BillboardStep::kTeleport;
            }
            // Reached after the last step, so the list holds fully placed billboards and its size
            // can be reported as the entity count.
            configured_.push_back(created.Commit());
            return BillboardStep::kPlaced;
        };
        // `k` is the number shown in the log, from 1, and the subscript is k - 1. It counts
        // accepted placements, not document entries: if two entries of another type come first,
        // the first billboard is still index=1.
        for (std::size_t k = 1; k <= placements.size(); ++k) {
            const LogoBillboardPlacement& placement = placements[k - 1];
            const BillboardStep step = place(placement);
            if (step != BillboardStep::kPlaced) {
                // With three placements and a failure at the third, this removes the first two.
                // ClearConfigured uses its own error text, so the sentence from `place` is still
                // there for the next line.
                ClearConfigured("refresh-failed");
                PrintBillboardFailure(services_.print, step, map, reason, k, placement, error);
                return;
            }
            services_.print(
                "[VORELIX] logo billboard spawned: map=%s index=%zu model=%s material=%s "
                "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f).\n",
                map.c_str(), k, runtime::ConsoleSafeText(placement.model).c_str(),
                runtime::ConsoleSafeText(placement.material).c_str(),
                static_cast<double>(placement.origin[0]), static_cast<double>(placement.origin[1]),
                static_cast<double>(placement.origin[2]), static_cast<double>(placement.angles[0]),
                static_cast<double>(placement.angles[1]), static_cast<double>(placement.angles[2]));
        }
        services_.print(
            "[VORELIX] logo billboards spawned: map=%s reason=%.*s placements=%zu entities=%zu "
            "previous=%zu path=%s.\n",
            map.c_str(), Width(reason), reason.data(), placements.size(), configured_.size(),
            previous, path);
    } catch (...) {
        // Some billboards may already stand when an allocation fails, so they are removed to keep
        // the all-or-none rule. The map's text belongs to the try block and is not available for
        // this line.
        ClearConfigured("refresh-exception");
        services_.print(
            "[VORELIX] logo billboards failed: reason=%.*s stage=unexpected-exception.\n",
            Width(reason), reason.data());
    }
}

// Empties the list whatever the services answer: live tokens are removed through the lifecycle
// service, the rest are released. With three tokens, one inert and one refused, the line says
// before=3 deleted=1.
void LogoBillboards::ClearConfigured(std::string_view reason) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;  // nothing was placed or scheduled
    }
    // A waiting refresh is dropped first, since it could put the billboards back after this clear.
    if (pendingRefresh_ != 0) {
        services_.mapTasks->Cancel(pendingRefresh_);
        pendingRefresh_ = 0;
    }
    const std::size_t before = configured_.size();
    std::size_t deleted = 0;
    std::string firstError;
    std::string error;
    for (entities::EntityToken& token : configured_) {
        // Readiness is asked for each token, because a removal request makes sense only while the
        // service can act; otherwise the token is just let go.
        if (token.IsActive() && services_.lifecycle->IsReady()) {
            if (services_.lifecycle->RemoveOwned(token, error)) {
                ++deleted;
            } else if (firstError.empty()) {
                // Only the first failure is kept for the log. Swapping instead of copying needs no
                // allocation, which matters because this loop has no catch around it.
                firstError.swap(error);
                if (firstError.empty()) {
                    // A non-empty text is also the mark that a failure was seen, so an empty
                    // sentence gets a word; otherwise a later failure would take its place.
                    firstError = "unknown";
                }
            }
        } else {
            token.Release();
        }
    }
    configured_.clear();
    // With nothing held there is nothing to report, so repeated clears stay silent.
    if (before == 0 && firstError.empty()) {
        return;
    }
    std::string shown = "none";
    // The removals are already done here; making the text safe may allocate, and a failure to do
    // so must not escape the noexcept function.
    try {
        if (!firstError.empty()) {
            shown = runtime::ConsoleSafeText(firstError);
        }
    } catch (...) {
        shown = "unknown";  // out of memory for the safe form: the short word fits in place
    }
    services_.print(
        "[VORELIX] configured logo billboards clear: reason=%.*s before=%zu deleted=%zu "
        "error=%s.\n",
        Width(reason), reason.data(), before, deleted, shown.c_str());
}

}  // namespace vorelix::plugin::branding
