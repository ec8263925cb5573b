#pragma once
// The Nades module's world values: a position in game units (NadesVector3) and view angles in
// degrees (NadesAngles). Plain values, zero by default; lineups, clusters and interaction points
// are built from them.

namespace vorelix::nades {

struct NadesVector3 {
    double x = 0;
    double y = 0;
    double z = 0;

    bool operator==(const NadesVector3&) const = default;
};

struct NadesAngles {
    double pitch = 0;
    double yaw = 0;
    double roll = 0;

    bool operator==(const NadesAngles&) const = default;
};

}  // namespace vorelix::nades
