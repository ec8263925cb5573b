#include "sim/server/sim_traces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sdk/entity_system.h"

namespace vorelix::sim::server {
namespace {

SimTraces* LiveTraces() noexcept {
    return game::ImportTarget<SimTraces>::Current();
}

template <class T>
void Put(std::uint8_t* bytes, std::size_t at, T value) noexcept {
    std::memcpy(bytes + at, &value, sizeof(value));
}

SimVector Read(const void* at) noexcept {
    SimVector value{};
    std::memcpy(value.data(), at, sizeof(value));
    return value;
}

struct Entry {
    float fraction = 0.0f;
    int axis = 0;  // the face entered: axis and sign of the normal
    float sign = 0.0f;
    bool startSolid = false;
};

// The point lies strictly inside the box, not on its surface.
bool StartsInside(const SimVector& p, const SimVector& lo, const SimVector& hi) noexcept {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(p[axis] > lo[axis] && p[axis] < hi[axis])) {
            return false;
        }
    }
    return true;
}

// Slab test of the segment p -> p + d against the box [lo, hi]; false when it misses. A segment
// that only touches the box where it starts misses it.
bool Sweep(const SimVector& p, const SimVector& d, const SimVector& lo, const SimVector& hi,
           Entry& entry) noexcept {
    float enter = -std::numeric_limits<float>::infinity();
    float leave = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (p[axis] < lo[axis] || p[axis] > hi[axis]) {
                return false;
            }
            continue;
        }
        float t0 = (lo[axis] - p[axis]) / d[axis];
        float t1 = (hi[axis] - p[axis]) / d[axis];
        float sign = -1.0f;
        if (t0 > t1) {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > enter) {
            enter = t0;
            entry.axis = axis;
            entry.sign = sign;
        }
        leave = std::min(leave, t1);
    }
    if (enter > leave || leave < 0.0f || enter > 1.0f) {
        return false;
    }
    if (enter <= 0.0f && !StartsInside(p, lo, hi)) {
        // It starts touching the box (a pawn standing on the floor): a hit only when it moves
        // into the box through every face it touches, and then not in solid.
        for (int axis = 0; axis < 3; ++axis) {
            if ((p[axis] == lo[axis] && !(d[axis] > 0.0f)) ||
                (p[axis] == hi[axis] && !(d[axis] < 0.0f))) {
                return false;
            }
        }
        entry.startSolid = false;
        entry.fraction = 0.0f;
        return true;
    }
    entry.startSolid = enter <= 0.0f;
    entry.fraction = std::max(enter, 0.0f);
    return true;
}

// The nearest box that `p -> p + d` enters (each box grown by the moving shape's extents
// {lo, hi}, zero for a line) and `accept` lets the trace hit; {null, fraction 2} for none.
template <class Accept>
std::pair<const SimTraceBox*, Entry> Nearest(const std::vector<SimTraceBox>& boxes,
                                             const SimVector& p, const SimVector& d,
                                             const SimVector& lo_extent, const SimVector& hi_extent,
                                             Accept&& accept) {
    const SimTraceBox* nearest = nullptr;
    Entry best;
    best.fraction = 2.0f;
    for (const SimTraceBox& box : boxes) {
        // The box grown by the ray's extents (Minkowski sum): the moving point stands for it.
        SimVector lo{};
        SimVector hi{};
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = box.mins[axis] - hi_extent[axis];
            hi[axis] = box.maxs[axis] - lo_extent[axis];
        }
        Entry entry;
        if (!Sweep(p, d, lo, hi, entry) || entry.fraction >= best.fraction || !accept(box)) {
            continue;
        }
        nearest = &box;
        best = entry;
    }
    return {nearest, best};
}

// Whether the filter's own record names `entity` among its two ignored entity ids.
bool IgnoredByRecord(const void* filter, const void* entity) noexcept {
    const auto* identity = static_cast<const sdk::EntityInstance*>(entity)->identity;
    if (filter == nullptr || identity == nullptr) {
        return false;
    }
    for (const std::size_t at : {std::size_t{32}, std::size_t{36}}) {
        std::int32_t id = -1;
        std::memcpy(&id, static_cast<const std::uint8_t*>(filter) + at, sizeof(id));
        if (id != -1 && static_cast<std::uint32_t>(id) == identity->handle) {
            return true;
        }
    }
    return false;
}

}  // namespace

void SimTraces::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CNavPhysicsInterface_TraceShape", &TraceShapeFn);
}

SimTraces::SimTraces(void* manager_global) : managerGlobal_(static_cast<void**>(manager_global)) {}

void SimTraces::StartPhysics() noexcept {
    *managerGlobal_ = manager_;
}

std::vector<SimTraceBox> SimTraces::Boxes() const {
    std::vector<SimTraceBox> boxes;
    boxes.reserve(boxes_.size() + 1);
    if (floor_) {
        boxes.push_back({nullptr, kFloorMins, kFloorMaxs});
    }
    boxes.insert(boxes.end(), boxes_.begin(), boxes_.end());
    if (entityBoxes_) {
        entityBoxes_(boxes);
    }
    return boxes;
}

SimTraceHit SimTraces::TraceLine(const SimVector& start, const SimVector& end,
                                 const void* ignore) const {
    SimVector d{};
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = end[axis] - start[axis];
    }
    const SimVector none{};
    const std::vector<SimTraceBox> boxes = Boxes();
    const auto [nearest, best] = Nearest(
        boxes, start, d, none, none,
        [ignore](const SimTraceBox& box) { return box.entity == nullptr || box.entity != ignore; });
    SimTraceHit hit;
    hit.hit = nearest != nullptr;
    hit.entity = nearest != nullptr ? nearest->entity : nullptr;
    hit.fraction = nearest != nullptr ? best.fraction : 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        hit.position[axis] = start[axis] + d[axis] * hit.fraction;
    }
    return hit;
}

void SimTraces::TraceShapeFn(void*, const void* ray, const float* start, const float* end,
                             void* filter, void* trace) {
    if (SimTraces* live = LiveTraces(); live != nullptr && ray != nullptr && start != nullptr &&
                                        end != nullptr && trace != nullptr) {
        try {
            live->Trace(static_cast<const std::uint8_t*>(ray), start, end, filter,
                        static_cast<std::uint8_t*>(trace));
        } catch (...) {
            // Nothing is thrown into game code; the record stays as it was handed in.
        }
    }
}

void SimTraces::Trace(const std::uint8_t* ray, const float* start, const float* end, void* filter,
                      std::uint8_t* trace) {
    SimTraceCall& call = calls_.Emplace();
    call.rayType = ray[40];
    call.start = Read(start);
    call.end = Read(end);
    const bool hull = call.rayType == 2;
    const SimVector first = Read(ray);
    const SimVector second = hull ? Read(ray + 12) : first;
    SimVector p{};
    SimVector d{};
    for (int axis = 0; axis < 3; ++axis) {
        p[axis] = call.start[axis] + (hull ? 0.0f : first[axis]);
        d[axis] = call.end[axis] - call.start[axis];
    }
    const SimVector none{};
    const std::vector<SimTraceBox> boxes = Boxes();
    const auto [nearest, best] = Nearest(
        boxes, p, d, hull ? first : none, hull ? second : none, [&](const SimTraceBox& box) {
            if (box.entity == nullptr) {
                return true;
            }
            if (IgnoredByRecord(filter, box.entity)) {
                return false;
            }
            call.entitiesAsked.push_back(box.entity);
            return filter == nullptr ||
                   sdk::CallVirtual<bool>(filter, 1, static_cast<void*>(box.entity));
        });
    const float fraction = nearest != nullptr ? best.fraction : 1.0f;
    SimVector endPosition{};
    SimVector normal{};
    for (int axis = 0; axis < 3; ++axis) {
        endPosition[axis] = call.start[axis] + d[axis] * fraction;
    }
    if (nearest != nullptr && !best.startSolid) {
        normal[best.axis] = best.sign;
    }
    Put<void*>(trace, 8, nearest != nullptr ? nearest->entity : nullptr);
    Put(trace, 120, call.start);
    Put(trace, 132, endPosition);
    Put(trace, 144, normal);
    Put(trace, 172, breakNext_ ? std::numeric_limits<float>::quiet_NaN() : fraction);
    trace[187] = (nearest != nullptr && best.startSolid) ? 1 : 0;
    breakNext_ = false;
}

}  // namespace vorelix::sim::server
