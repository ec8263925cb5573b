#pragma once
// The shape rules the scenario files share: the team field and each team's agent model, the
// JSON form of a polygon boundary and of an editor guide line, and the validity rules of a
// polygon boundary.
//
// A boundary is {"type": "polygon", "points": [{"x":..,"y":..,"z":..}, ...]} with 3 to 17 point
// objects (a closing point that repeats the first is dropped, leaving at most 16 corners); a
// guide line is an array of 2 to 129 such objects. Keys match exactly and the first member with
// a key wins (only the value of "type" is compared without regard to letter case); other
// members are ignored. Each coordinate is a finite number at most 10,000,000 in magnitude, read
// as a double and stored as a float.
//
// Every function with an error text clears it on entry; a false result leaves there the one
// English sentence of the first failing rule (listed in the .cpp beside each step) and an empty
// output. Nothing throws (running out of memory is a sentence of its own). Pure functions; any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace vorelix::training {

// The team of a scenario file (not the engine's player team).
enum class TrainingTeam : std::uint8_t { kT = 0, kCT = 1 };

// A point in world units; x and y span the horizontal plane.
struct TrainingPoint {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;

    friend bool operator==(const TrainingPoint&, const TrainingPoint&) = default;
};

using TrainingPointList = std::vector<TrainingPoint>;

inline constexpr std::size_t kTrainingBoundaryMinPoints = 3;
inline constexpr std::size_t kTrainingBoundaryMaxPoints = 16;
// The reader takes one more: a closed ring written with its first point repeated.
inline constexpr std::size_t kTrainingBoundaryMaxJsonPoints = 17;
inline constexpr std::size_t kTrainingGuideLineMinPoints = 2;
inline constexpr std::size_t kTrainingGuideLineMaxPoints = 129;
inline constexpr double kTrainingCoordinateLimit = 10'000'000.0;

// "T" (either case) gives T, "CT" (any case) gives CT; anything else no value, for which the
// caller reports its own sentence.
std::optional<TrainingTeam> ParseTrainingTeam(std::string_view text) noexcept;

// "T" and "CT"; "" for a value outside the two.
std::string_view TrainingTeamName(TrainingTeam team) noexcept;

// The agent model a bot of the team wears; "" for a value outside the two.
std::string_view TrainingBotModelForTeam(TrainingTeam team) noexcept;

// Reads a boundary object into `points` and validates the polygon.
bool ParseTrainingBoundary(const json::JsonValue& value, TrainingPointList& points,
                           std::string& error) noexcept;

// 3 to 16 points, each finite and within the limit, every edge at least 1 unit long, an area of
// at least 1 square unit (either winding), and no two non-adjacent edges crossing or touching
// within 0.01.
bool ValidateTrainingBoundaryPolygon(const TrainingPointList& points, std::string& error) noexcept;

// The boundary under `key` of `object`: none (and true) when `object` is no object or the
// member is absent or null; otherwise as ParseTrainingBoundary.
bool ReadOptionalTrainingBoundary(const json::JsonValue& object, std::string_view key,
                                  std::optional<TrainingPointList>& boundary,
                                  std::string& error) noexcept;

// The guide line under `key` of `object`: an empty list (and true) when `object` is no object or
// the member is absent or null; otherwise 2 to 129 points.
bool ReadOptionalGuideLine(const json::JsonValue& object, std::string_view key,
                           TrainingPointList& points, std::string& error) noexcept;

}  // namespace vorelix::training
