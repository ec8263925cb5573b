/*
 * Tracks which living player pawns are inside which spawned trigger_multiple entities and fires an
 * output when that changes. RunFrame collects the pawns' origins, tests them against the triggers
 * with Holds, and compares the sorted pairs with those kept from the frame before; just the
 * differences go to Fire. A pawn counts as the single point of its origin, not as a hull. Entity
 * memory is read at offsets looked up by class and field name, and a failed lookup leaves the pawn
 * or trigger out of the frame.
 */
#include "sim/server/sim_trigger_touches.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vorelix::sim::server {
namespace {

constexpr std::uint8_t kTouchLifeAlive = 0;
constexpr std::uint8_t kTouchSolidNone = 0;
constexpr std::uint8_t kTouchSolidCapsule = 7;
constexpr std::string_view kTouchCollisionClass = "CCollisionProperty";

// Copies the bytes out, so the address needs no alignment for T. There is no null check: callers
// must have ruled null out.
template <class T>
T TouchReadAt(const void* object, std::size_t offset) noexcept {
    T value{};
    std::memcpy(&value, static_cast<const std::uint8_t*>(object) + offset, sizeof(T));
    return value;
}

// The squared distance from `p` to the segment from `a` to `b`.
float TouchSegmentDistanceSquared(const std::array<float, 3>& p, const std::array<float, 3>& a,
                                  const std::array<float, 3>& b) {
    std::array<float, 3> ab{};
    std::array<float, 3> ap{};
    float length = 0.0F;
    float along = 0.0F;
    for (std::size_t i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
        length += ab[i] * ab[i];
        along += ab[i] * ap[i];
    }
    // Clamping keeps the nearest point on the segment, and a zero-length segment counts as its
    // point `a` instead of dividing by zero. For a = (0,0,0), b = (0,0,10), p = (3,0,14), along /
    // length is 140 / 100, t becomes 1 and the result is 9 + 16 = 25.
    const float t = length > 0.0F ? std::clamp(along / length, 0.0F, 1.0F) : 0.0F;
    float distance = 0.0F;
    for (std::size_t i = 0; i < 3; ++i) {
        const float d = ap[i] - t * ab[i];
        distance += d * d;
    }
    return distance;
}

}  // namespace

SimTriggerTouches::SimTriggerTouches(PlayerWorld world, const SimPlayers& players,
                                     const SimEntityLifecycle& lifecycle, SimEntityOutputs& outputs)
    : world_(std::move(world)), players_(players), lifecycle_(lifecycle), outputs_(outputs) {}

std::optional<std::size_t> SimTriggerTouches::Offset(std::string_view class_name,
                                                     std::string_view field_name,
                                                     std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    // `width` is what the caller will read, so a field reported as 4 bytes is refused for a
    // 12-byte vector.
    if (!world_.field || !world_.field(class_name, field_name, offset, size) || offset < 0 ||
        static_cast<std::size_t>(size) < width) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
}

std::optional<SimTriggerTouches::Vector> SimTriggerTouches::Origin(const void* entity) const {
    const auto body = Offset("CBaseEntity", "m_CBodyComponent", sizeof(void*));
    const auto node = Offset("CBodyComponent", "m_pSceneNode", sizeof(void*));
    const auto origin = Offset("CGameSceneNode", "m_vecAbsOrigin", sizeof(Vector));
    if (entity == nullptr || !body || !node || !origin) {
        return std::nullopt;
    }
    // Both steps follow pointers: the node offset applies to the body component pointed to, not to
    // the entity. Either pointer may be null, which means no origin.
    const void* bodyComponent = TouchReadAt<const void*>(entity, *body);
    const void* sceneNode =
        bodyComponent != nullptr ? TouchReadAt<const void*>(bodyComponent, *node) : nullptr;
    if (sceneNode == nullptr) {
        return std::nullopt;
    }
    return TouchReadAt<Vector>(sceneNode, *origin);
}

bool SimTriggerTouches::Alive(const void* pawn) const {
    // The field is looked up only for a pawn: most slots of a frame's sweep hold none.
    if (pawn == nullptr) {
        return false;
    }
    const auto life = Offset("CBaseEntity", "m_lifeState", 1);
    // A schema without the field makes the pawn count as not alive.
    return life && TouchReadAt<std::uint8_t>(pawn, *life) == kTouchLifeAlive;
}

bool SimTriggerTouches::Holds(const void* trigger, const Vector& point) const {
    const auto disabled = Offset("CBaseTrigger", "m_bDisabled", 1);
    // Width 1 is enough because just the offset is used: the collision property is embedded in the
    // trigger, and its own fields are read relative to it below.
    const auto collisionField = Offset("CBaseModelEntity", "m_Collision", 1);
    // Also stands in for the null check: a null trigger has no origin, so the condition below
    // returns before it reads m_bDisabled.
    const std::optional<Vector> origin = Origin(trigger);
    if (!disabled || !collisionField || !origin ||
        TouchReadAt<std::uint8_t>(trigger, *disabled) != 0) {
        return false;
    }
    const auto* collision = static_cast<const std::uint8_t*>(trigger) + *collisionField;
    const auto solid = Offset(kTouchCollisionClass, "m_nSolidType", 1);
    const std::uint8_t solidType =
        solid ? TouchReadAt<std::uint8_t>(collision, *solid) : kTouchSolidNone;
    if (solidType == kTouchSolidNone) {
        return false;
    }
    // The capsule centers and box bounds are compared as offsets from the trigger's origin, so the
    // point is moved into that frame first.
    Vector local{};
    for (std::size_t i = 0; i < 3; ++i) {
        local[i] = point[i] - (*origin)[i];
    }
    if (solidType == kTouchSolidCapsule) {
        const auto first = Offset(kTouchCollisionClass, "m_vCapsuleCenter1", sizeof(Vector));
        const auto second = Offset(kTouchCollisionClass, "m_vCapsuleCenter2", sizeof(Vector));
        const auto radius = Offset(kTouchCollisionClass, "m_flCapsuleRadius", sizeof(float));
        if (!first || !second || !radius) {
            return false;
        }
        const float r = TouchReadAt<float>(collision, *radius);
        // Squares are compared to spare a root, so a negative radius has to be refused separately:
        // -5 would otherwise hold the same points as 5.
        return r >= 0.0F &&
               TouchSegmentDistanceSquared(local, TouchReadAt<Vector>(collision, *first),
                                           TouchReadAt<Vector>(collision, *second)) <= r * r;
    }
    // A solid type other than none or capsule is tested as a box by its mins and maxs.
    const auto mins = Offset(kTouchCollisionClass, "m_vecMins", sizeof(Vector));
    const auto maxs = Offset(kTouchCollisionClass, "m_vecMaxs", sizeof(Vector));
    if (!mins || !maxs) {
        return false;
    }
    const Vector low = TouchReadAt<Vector>(collision, *mins);
    const Vector high = TouchReadAt<Vector>(collision, *maxs);
    for (std::size_t i = 0; i < 3; ++i) {
        // Faces count as inside, and the negated form makes a coordinate that is not a number
        // fail.
        if (!(local[i] >= low[i] && local[i] <= high[i])) {
            return false;
        }
    }
    return true;
}

void SimTriggerTouches::RunFrame() {
    if (!world_.findEntity) {
        return;
    }
    std::vector<std::pair<std::uint32_t, Vector>> pawns;
    for (std::int32_t slot = 0; slot < SimPlayers::kMaxPlayers; ++slot) {
        const std::uint32_t handle = players_.Entities(slot).pawn;
        const void* pawn =
            handle != sdk::kInvalidEntityHandle ? world_.findEntity(handle) : nullptr;
        if (Alive(pawn)) {
            if (const std::optional<Vector> origin = Origin(pawn)) {
                pawns.emplace_back(handle, *origin);
            }
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> now;
    // With no living pawn `now` stays empty, so the pairs still held from the last frame all end
    // below.
    if (!pawns.empty()) {
        for (const std::uint32_t trigger : lifecycle_.Spawned("trigger_multiple")) {
            const void* entity = world_.findEntity(trigger);
            for (const auto& [pawn, origin] : pawns) {
                if (Holds(entity, origin)) {
                    now.emplace_back(trigger, pawn);
                }
            }
        }
        // set_difference needs both ranges in order. touching_ is an earlier `now`, so this sort
        // serves the next frame too.
        std::sort(now.begin(), now.end());
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ended;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> started;
    // With touching_ {(5,1), (5,2)} and now {(5,2), (7,2)}, (5,1) ends, (7,2) starts and (5,2)
    // fires nothing.
    std::set_difference(touching_.begin(), touching_.end(), now.begin(), now.end(),
                        std::back_inserter(ended));
    std::set_difference(now.begin(), now.end(), touching_.begin(), touching_.end(),
                        std::back_inserter(started));
    // Stored before anything fires, so the new state is already in place when handlers run. Ends
    // go out before starts.
    touching_ = std::move(now);
    for (const auto& [trigger, pawn] : ended) {
        Fire({trigger, pawn, false});
    }
    for (const auto& [trigger, pawn] : started) {
        Fire({trigger, pawn, true});
    }
}

void SimTriggerTouches::Fire(const TriggerTouch& touch) {
    // Looked up at each output: what a handler did to the entities before counts.
    void* trigger = world_.findEntity(touch.trigger);
    void* pawn = world_.findEntity(touch.pawn);
    // A pair whose trigger or pawn is gone is dropped silently. It has already left touching_ if
    // it ended, so no end output follows later.
    if (trigger == nullptr || pawn == nullptr) {
        return;
    }
    if (observer_) {
        observer_(touch);
    }
    outputs_.Fire(trigger, touch.start ? "OnStartTouch" : "OnEndTouch", pawn);
}

}  // namespace vorelix::sim::server
