#pragma once
// The Nades world values: a position in game units (NadesVector3) and view angles in degrees
// (NadesAngles). Plain values, zero by default; the throw records, the interaction points and the
// lineup data are built from them.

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
