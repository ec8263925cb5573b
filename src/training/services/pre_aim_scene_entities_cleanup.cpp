// PreAimSceneEntities: the structural clean-up's map entities.
#include <algorithm>
#include <cstring>

#include "engine/entities/entity_system.h"
#include "engine/pe/try_read_pointer.h"
#include "entities/entity_lifecycle_service.h"
#include "runtime/assign_error.h"
#include "runtime/world_position.h"
#include "training/services/map_cleanup_rules.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kCleanupNotReady =
    "Prefire map structural cleanup requires ready entity services.";
constexpr std::string_view kNukeNeedsFields =
    "Prefire nuke structural cleanup requires map entity origin Schema fields.";
constexpr std::string_view kCollectFailed = "Prefire map structural cleanup failed.";
constexpr std::string_view kRemoveFailed = "Prefire map structural cleanup had remove failures.";

// What a search visit adds to: the out list, each handle once.
struct Collector {
    std::vector<entities::EntityHandle>& out;
    // Kept apart from out for the duplicate test; an entity found by target name and again by
    // origin is thus listed once, at its first place.
    std::vector<entities::EntityHandle> seen;
    const entities::EntitySystem* entitySystem = nullptr;
    // The origin pass: the rules of one designer name and the chain's three offsets.
    std::span<const OriginRule> rules;
    std::string_view designer;
    std::array<std::int64_t, 3> chain{};
    // Carries a failure out of the visitors, which are noexcept and cannot throw to the code that
    // started the search.
    bool failed = false;

    void Add(entities::EntityHandle handle) {
        if (std::find(seen.begin(), seen.end(), handle) == seen.end()) {
            seen.push_back(handle);
            out.push_back(handle);
        }
    }
};

// Growing the vectors can throw, and an exception leaving this noexcept callback would end the
// process. It is caught here and turned into the failed flag, and false ends the visit.
bool VisitTarget(entities::EntityHandle handle, void* context) noexcept {
    auto& collector = *static_cast<Collector*>(context);
    try {
        collector.Add(handle);
        return true;
    } catch (...) {
        collector.failed = true;
        return false;
    }
}

// The entity's origin through m_CBodyComponent -> m_pSceneNode -> m_vecAbsOrigin; false when a
// link is missing or the origin is not a world position.
bool ReadOrigin(const void* entity, const std::array<std::int64_t, 3>& chain,
                std::array<float, 3>& origin) noexcept {
    std::uintptr_t body = 0;
    std::uintptr_t node = 0;
    const auto base = reinterpret_cast<std::uintptr_t>(entity);
    // The order of the tests guards each step: an offset is added only to an address already found
    // non-zero. With the entity at 0x1000 and a first offset of 0x30, the body pointer is read
    // from 0x1030, and the node pointer is then read relative to that body.
    if (entity == nullptr ||
        !engine::TryReadPointerQuiet(base + static_cast<std::uintptr_t>(chain[0]), body) ||
        body == 0 ||
        !engine::TryReadPointerQuiet(body + static_cast<std::uintptr_t>(chain[1]), node) ||
        node == 0) {
        return false;
    }
    std::memcpy(origin.data(),
                reinterpret_cast<const void*>(node + static_cast<std::uintptr_t>(chain[2])),
                sizeof(origin));
    return runtime::IsFiniteWorldPosition(origin[0], origin[1], origin[2]);
}

// An entity whose origin cannot be read is passed over and the search goes on; it does not fail
// the collection.
bool VisitDesigner(entities::EntityHandle handle, void* context) noexcept {
    auto& collector = *static_cast<Collector*>(context);
    std::array<float, 3> origin{};
    if (!ReadOrigin(collector.entitySystem->Resolve(handle), collector.chain, origin)) {
        return true;
    }
    for (const OriginRule& rule : collector.rules) {
        // The rules span holds the whole map's points, so the designer must agree too: a
        // prop_dynamic standing on a prop_door_rotating point is not taken. The first matching
        // rule settles it.
        if (rule.designer == collector.designer && MatchesOriginRule(rule, origin)) {
            return VisitTarget(handle, context);
        }
    }
    return true;
}

}  // namespace

// Readiness is tested before the map name, so even a map without rules fails while the services
// are not ready. On failure the out list is empty, and on success lastError_ loses any older
// sentence.
bool PreAimSceneEntities::CollectMapStructuralCleanup(std::string_view map,
                                                      std::vector<entities::EntityHandle>& out,
                                                      std::string& error) noexcept {
    error.clear();
    out.clear();
    ++counters_.cleanupCalls;
    bool done = false;
    if (!CleanupReady()) {
        Fail(error, kCleanupNotReady);
    } else {
        try {
            done = CollectMapEntities(MapBaseName(map), out, error);
        } catch (...) {
            // An exception may have left some handles in the list; emptying it keeps the caller
            // from removing only part of a map's entities.
            out.clear();
            Fail(error, kCollectFailed);
        }
    }
    if (!done) {
        ++counters_.cleanupFailures;
        return false;
    }
    lastError_.clear();
    return true;
}

bool PreAimSceneEntities::CollectMapEntities(std::string_view base_name,
                                             std::vector<entities::EntityHandle>& out,
                                             std::string& error) {
    const MapCleanupRules* rules = CleanupRulesFor(base_name);
    if (rules == nullptr) {
        return true;
    }
    Collector collector{out, {}, entitySystem_, rules->originRules, {}, {}, false};
    // Only a first allocation, not a limit: the list grows past 64 when more entities are found.
    collector.seen.reserve(64);
    for (const std::string_view name : rules->targetNames) {
        // The loop does not stop on a failed visit; the flag is tested after it, before the origin
        // pass.
        entitySystem_->FindByTargetName(name, &VisitTarget, &collector);
    }
    // Without the offsets, Mirage keeps what the target names found and succeeds, while Nuke,
    // whose rules require them, returns an empty list and an error.
    if (!collector.failed && MapEntityFieldsResolved()) {
        for (std::size_t i = 0; i < mapEntityFields_.size(); ++i) {
            collector.chain[i] = mapEntityFields_[i].offset;
        }
        for (const std::string_view designer : rules->originDesigners) {
            // Must be set before the search starts, since VisitDesigner compares each rule with
            // it.
            collector.designer = designer;
            entitySystem_->FindByDesignerName(designer, &VisitDesigner, &collector,
                                              kMaxSearchResults);
        }
    } else if (!collector.failed && rules->originFieldsRequired) {
        out.clear();
        return Fail(error, kNukeNeedsFields);
    }
    // Covers both passes. A partial list is discarded, so the caller gets the complete result or
    // none.
    if (collector.failed) {
        out.clear();
        return Fail(error, kCollectFailed);
    }
    return true;
}

// Each call raises the requested counter and then exactly one of done or failed, so requested
// equals their sum.
bool PreAimSceneEntities::RemoveMapEntity(entities::EntityHandle handle,
                                          std::string& error) noexcept {
    error.clear();
    ++counters_.mapEntityRemovalsRequested;
    if (!CleanupReady()) {
        ++counters_.mapEntityRemovalsFailed;
        return Fail(error, kCleanupNotReady);
    }
    if (!lifecycle_->Remove(handle, error)) {
        ++counters_.mapEntityRemovalsFailed;
        // The life cycle's own sentence is preferred; the general one stands in only when it left
        // none.
        return Fail(error, error.empty() ? kRemoveFailed : std::string_view(error));
    }
    ++counters_.mapEntityRemovalsDone;
    lastError_.clear();
    return true;
}

}  // namespace vorelix::training
