#pragma once
// The test every world vector passes before the plug-in hands it to the game: positions, angles
// and velocities alike. A non-finite or far-out component would put an entity where the engine's
// own arithmetic breaks, so such a vector is refused before any write.
//
// Pure function; any thread.

namespace vorelix::runtime {

// The largest magnitude a component may have.
inline constexpr float kWorldPositionLimit = 10'000'000.0F;

// True when x, y and z are each finite and at most kWorldPositionLimit in magnitude.
bool IsFiniteWorldPosition(float x, float y, float z) noexcept;

// True when x, y and z are each finite, with no bound on their magnitude: the test for values
// the game bounds itself (angles, key-value vectors).
bool IsFiniteVec3(float x, float y, float z) noexcept;

}  // namespace vorelix::runtime
