/*
 * Finds standing ground for a selection that has a near pose but no point yet. The player's pawn
 * and controller are turned into pointers for the traces to ignore, and the trace service is
 * wrapped in a callback that converts between the nades vectors and the engine's.
 * QueryNearThrowGround does the search itself, using that callback and the reach in kProbeOptions.
 * A selection that already has a point returns before the trace service or the entities are looked
 * at.
 */
#include "nades/core/throws/near_throw_ground_probe.h"

#include <array>
#include <cstdint>
#include <span>

#include "engine/entities/entity_handle.h"
#include "engine/entities/entity_system.h"
#include "engine/trace/trace_filter.h"
#include "engine/trace/trace_service.h"
#include "nades/core/nades_module_context.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kNoPlayerServiceText = "Ground probe requires the player service.";
constexpr std::string_view kTraceUnavailableText = "Ground trace service is unavailable.";
constexpr std::string_view kPawnUnavailableText = "Ground probe owner Pawn is unavailable.";

// The player box, from the feet up.
constexpr engine::TraceVector kBoxMins = {-16.0f, -16.0f, 0.0f};
// The box is 32 units wide and 72 high. Its lowest point is at height 0, so a traced position is
// that of the feet and not of the box's centre.
constexpr engine::TraceVector kBoxMaxs = {16.0f, 16.0f, 72.0f};

// The reach the module probes with.
constexpr NadesGroundProbeOptions kProbeOptions{
    .downDistance = 96.0,
    .upOffset = 2.0,
    .searchRadius = 32.0,
    .minGroundNormalZ = 0.7,
    .standingClearance = 0.5,
};

// Narrows double to float, so a position that goes through a trace can come back slightly changed;
// compare such values with a tolerance.
engine::TraceVector ToTrace(const NadesVector3& v) noexcept {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

NadesVector3 FromTrace(const engine::TraceVector& v) noexcept {
    return {v[0], v[1], v[2]};
}

// The probe's record of a trace: the world, or an entity of index 0 known by its handle, is
// static ground.
NadesGroundTraceResult ToGroundResult(const engine::TraceResult& trace) noexcept {
    NadesGroundTraceResult result;
    result.hit = trace.hit;
    result.startSolid = trace.startSolid;
    result.fraction = trace.fraction;
    result.end = FromTrace(trace.endPosition);
    result.normal = FromTrace(trace.normal);
    const bool knownHandle =
        trace.hitHandle.found && trace.hitHandle.handle != entities::kNoEntityHandle;
    // A trace that hit no entity counts as static, and so does a known handle whose index is 0. A
    // hit entity whose handle was not found counts as moving, because nothing shows that it is the
    // world.
    result.isStatic =
        !trace.hitEntity || (knownHandle && entities::EntityIndexOf(trace.hitHandle.handle) == 0);
    if (knownHandle) {
        result.hitEntityHandle = trace.hitHandle.handle;
    }
    return result;
}

}  // namespace

NearThrowGroundProbe::NearThrowGroundProbe(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept
    : ctx_(ctx), host_(host) {}

bool NearThrowGroundProbe::ProbeNearThrowGround(NadesDebugPointSelection& selection,
                                                const players::PlayerRef& player,
                                                std::string& error) {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        runtime::AssignErrorView(error, kNoPlayerServiceText);
        return false;
    }
    if (selection.point.has_value()) {
        return true;
    }
    // Without a pose there is nowhere to look, so the answer is false and `error` stays as the
    // caller passed it.
    if (!selection.nearPose.has_value()) {
        return false;
    }
    engine::TraceService* trace = ctx_.bindings.trace;
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    if (trace == nullptr || !trace->IsReady() || entity_system == nullptr) {
        runtime::AssignErrorView(error, kTraceUnavailableText);
        return false;
    }
    std::int32_t pawn_handle = -1;
    if (!players->GetPawnHandle(player, pawn_handle, error)) {
        return false;
    }
    // A negative handle stands for no pawn and must not reach the cast, so it takes the same path
    // as a handle that no longer resolves.
    const void* const pawn =
        pawn_handle < 0 ? nullptr
                        : entity_system->Resolve(static_cast<entities::EntityHandle>(pawn_handle));
    if (pawn == nullptr) {
        runtime::AssignErrorView(error, kPawnUnavailableText);
        return false;
    }
    // The controller is optional: when it cannot be resolved the pointer stays null, its error
    // text is dropped and the probe goes on with the pawn alone.
    const void* controller = nullptr;
    {
        std::int32_t controller_handle = -1;
        void* resolved = nullptr;
        std::string ignored;
        if (players->ResolveController(players::IdentityOf(player), controller_handle, resolved,
                                       ignored) &&
            controller_handle >= 0) {
            controller =
                entity_system->Resolve(static_cast<entities::EntityHandle>(controller_handle));
        }
    }

    const std::array<const void*, 2> ignored = {pawn, controller};
    engine::TraceOptions options;
    options.ignoreFirst = pawn;
    options.ignoreSecond = controller;
    // The span covers only the filled entries, two with a controller and one without, so no null
    // is listed. It points into the local array, which must outlive the traces.
    options.ignore = std::span<const void* const>(ignored.data(), controller != nullptr ? 2 : 1);
    // The callback holds `options` by reference and so is valid only during this call; it must not
    // be stored for later traces.
    const NadesGroundTrace ground_trace =
        [trace, &options](const NadesVector3& start, const NadesVector3& end, bool box,
                          NadesGroundTraceResult& result, std::string& trace_error) {
            engine::TraceResult traced;
            const bool ran =
                box ? trace->TracePlayerBBox(ToTrace(start), ToTrace(end), kBoxMins, kBoxMaxs,
                                             options, traced, trace_error)
                    : trace->TraceLine(ToTrace(start), ToTrace(end), engine::TraceRay::Line({}),
                                       options, traced, trace_error);
            // The result is converted even when the trace did not run; the returned flag tells the
            // query whether to use it.
            result = ToGroundResult(traced);
            return ran;
        };
    return QueryNearThrowGround(selection, ground_trace, error, kProbeOptions);
}

}  // namespace vorelix::nades
