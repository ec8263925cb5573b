// The boundary geometry over any polygon that passes the boundary checks, from any point with any
// velocity and look-ahead time: nothing may give a NaN or an infinity, and from a point inside
// (or on the band along the outline) a constrained velocity keeps the look-ahead position inside.
//
// The input, read in order (zeros past its end): a byte choosing the polygon's form and one its
// point count (3 to 16); then either each corner as three raw floats, or a centre (two floats), a
// height (a float), a power-of-two size (a byte) and per corner an angle step and a radius (a
// byte each), which draws a polygon around the centre with its corners in angle order. Then a
// byte placing the point (raw, or as an offset from a corner or from the centre), the point's
// three floats, the velocity's two and the look-ahead time. The anchor is the corners' mean, as
// the boundary service passes it. Inputs that are not finite, or so large that a squared distance
// could leave the float range (points beyond 1e12, velocities beyond 1e9, times beyond 1000
// seconds), are skipped.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/scenario/training_boundary_shape.h"
#include "training/services/training_boundary_geometry.h"

namespace {

using vorelix::training::TrainingHorizontalPoint;
using vorelix::training::TrainingPoint;
using vorelix::training::TrainingPointList;

constexpr float kPointLimit = 1e12F;
constexpr float kVelocityLimit = 1e9F;
constexpr float kTimeLimit = 1000.0F;
constexpr float kSmall = 0.001F;

class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    float Float() {
        std::uint8_t bytes[sizeof(float)] = {};
        for (std::uint8_t& byte : bytes) {
            byte = Byte();
        }
        float value = 0.0F;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Within(float value, float limit) {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

bool IsFinite(const TrainingPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

TrainingPointList ReadPolygon(InputReader& in) {
    const bool aroundCentre = (in.Byte() & 1) != 0;
    const std::size_t count = 3 + in.Byte() % 14;
    TrainingPointList points;
    points.reserve(count);
    if (!aroundCentre) {
        for (std::size_t i = 0; i < count; ++i) {
            const float x = in.Float();
            const float y = in.Float();
            points.push_back({x, y, in.Float()});
        }
        return points;
    }
    const float cx = in.Float();
    const float cy = in.Float();
    const float z = in.Float();
    const double size = std::ldexp(1.0, in.Byte() % 24);
    std::uint8_t steps[16] = {};
    std::uint8_t radii[16] = {};
    double totalStep = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        steps[i] = in.Byte();
        radii[i] = in.Byte();
        totalStep += steps[i] + 1.0;
    }
    double angle = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double radius = size * (radii[i] + 1.0) / 256.0;
        points.push_back({static_cast<float>(cx + radius * std::cos(angle)),
                          static_cast<float>(cy + radius * std::sin(angle)), z});
        angle += 2.0 * 3.14159265358979323846 * (steps[i] + 1.0) / totalStep;
    }
    return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const TrainingPointList polygon = ReadPolygon(in);
    std::string error;
    if (!vorelix::training::ValidateTrainingBoundaryPolygon(polygon, error)) {
        return 0;
    }
    TrainingPoint centre;
    for (const TrainingPoint& corner : polygon) {
        centre.x += corner.x / static_cast<float>(polygon.size());
        centre.y += corner.y / static_cast<float>(polygon.size());
        centre.z += corner.z / static_cast<float>(polygon.size());
    }
    const std::uint8_t placement = in.Byte();
    TrainingPoint p{in.Float(), in.Float(), in.Float()};
    if (placement % 3 == 1) {
        const TrainingPoint& corner = polygon[(placement / 3) % polygon.size()];
        p = {corner.x + p.x, corner.y + p.y, corner.z + p.z};
    } else if (placement % 3 == 2) {
        p = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
    }
    const float vx = in.Float();
    const float vy = in.Float();
    const float dt = in.Float();
    if (!Within(p.x, kPointLimit) || !Within(p.y, kPointLimit) || !Within(p.z, kPointLimit) ||
        !Within(vx, kVelocityLimit) || !Within(vy, kVelocityLimit) || !Within(dt, kTimeLimit)) {
        return 0;
    }
    const TrainingHorizontalPoint anchor{centre.x, centre.y};

    const bool inside = vorelix::training::IsInsidePolygonOrNearEdge(polygon, p);
    Check(IsFinite(vorelix::training::ClosestPointOnPolygonBoundary(polygon, p)));
    Check(IsFinite(vorelix::training::ClosestPointOnSegment(p, polygon[0], polygon[1])));

    float slidX = vx;
    float slidY = vy;
    vorelix::training::SlideVelocityAlongPolygon(polygon, p, anchor, dt, slidX, slidY);
    Check(std::isfinite(slidX) && std::isfinite(slidY));

    float keptX = vx;
    float keptY = vy;
    vorelix::training::ConstrainPointToPolygon(polygon, p, anchor, dt, keptX, keptY);
    Check(std::isfinite(keptX) && std::isfinite(keptY));
    // A velocity the constraint looks at at all (some look-ahead time, some motion) leaves an
    // inside point's look-ahead inside.
    const bool considered = dt > kSmall && (std::fabs(vx) > kSmall || std::fabs(vy) > kSmall);
    if (inside && considered) {
        Check(vorelix::training::IsInsidePolygonOrNearEdge(
            polygon, {p.x + keptX * dt, p.y + keptY * dt, p.z}));
    }
    return 0;
}
