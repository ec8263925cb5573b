/*
 * Exercises the parsing of team names and the reading of polygon boundaries and guide lines from
 * JSON, together with the geometric rules a polygon must meet. Boundary cases reach
 * ParseTrainingBoundary as text built by PointsJson and PolygonJson, while
 * ValidateTrainingBoundaryPolygon is also called directly with point lists. Outputs are often
 * filled beforehand with a stale error or a leftover square, so a reader that does not reset them
 * fails the comparison.
 */
#include "content/scenario/training_boundary_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorelix::training {
namespace {

// The error sentences are compared in full, so a change of wording or punctuation in the readers
// has to be made here as well.
constexpr std::string_view kNotObject = "Training boundary must be a JSON object.";
constexpr std::string_view kType = "Training boundary type must be polygon.";
constexpr std::string_view kPointsArray = "Training boundary polygon points must be an array.";
constexpr std::string_view kCount =
    "Training boundary polygon point count is outside the supported range.";
constexpr std::string_view kPointObject = "Training boundary polygon point must be an object.";
// Expected only from direct validation: the JSON reader refuses an out-of-range number with a
// sentence that names the field, as x = 1e8 shows.
constexpr std::string_view kCoordinate =
    "Training boundary polygon contains an invalid coordinate.";
constexpr std::string_view kDegenerate = "Training boundary polygon contains a degenerate edge.";
constexpr std::string_view kArea = "Training boundary polygon area is too small.";
constexpr std::string_view kCrossing = "Training boundary polygon edges must not cross.";
constexpr std::string_view kGuideCount = "Training guide line requires 2-129 points.";
constexpr std::string_view kGuidePointObject = "Training guide line point must be an object.";

// EXPECT_TRUE records a malformed literal but does not stop the test, so the value is still
// returned and the reader under test runs on it.
json::JsonValue Parse(std::string_view text) {
    json::JsonValue value;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(text, value, error)) << text << ": " << error;
    return value;
}

std::string PointsJson(const TrainingPointList& points) {
    std::string text = "[";
    for (const TrainingPoint& p : points) {
        text += (text.size() > 1 ? "," : "");
        // std::to_string writes six decimals, so 0.005F becomes 0.005000 and survives the trip.
        // NaN and infinity would not give valid JSON, so such points go straight to the validator.
        text += "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) +
                ",\"z\":" + std::to_string(p.z) + "}";
    }
    return text + "]";
}

std::string PolygonJson(const TrainingPointList& points) {
    return "{\"type\":\"polygon\",\"points\":" + PointsJson(points) + "}";
}

// n corners on a circle of radius 100, counter-clockwise.
TrainingPointList RegularPolygon(std::size_t n) {
    TrainingPointList points;
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = 2.0 * 3.14159265358979 * static_cast<double>(i) / n;
        // Whole units pass through text and back unchanged, so a parsed list can be compared with
        // a freshly built one. Neighbours stay well apart: with 18 corners an edge is still about
        // 35 long.
        points.push_back({static_cast<float>(std::round(100 * std::cos(angle))),
                          static_cast<float>(std::round(100 * std::sin(angle))), 5});
    }
    return points;
}

const TrainingPointList kSquare = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};

// Letter case is ignored but nothing else is: a leading space, an extra letter or a lone "C" gives
// nullopt. The out-of-range enum values must yield empty strings, not a default team.
TEST(TrainingBoundaryShapeTest, TeamsParseByLetterCaseAndNameTheirModels) {
    const struct {
        std::string_view text;
        std::optional<TrainingTeam> team;
    } cases[] = {
        {"T", TrainingTeam::kT},   {"t", TrainingTeam::kT},   {"CT", TrainingTeam::kCT},
        {"cT", TrainingTeam::kCT}, {"ct", TrainingTeam::kCT}, {"TT", std::nullopt},
        {"", std::nullopt},        {" T", std::nullopt},      {"CTT", std::nullopt},
        {"C", std::nullopt},       {"TC", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTrainingTeam(c.text), c.team) << c.text;
    }
    EXPECT_EQ(TrainingTeamName(TrainingTeam::kT), "T");
    EXPECT_EQ(TrainingTeamName(TrainingTeam::kCT), "CT");
    EXPECT_EQ(TrainingTeamName(static_cast<TrainingTeam>(2)), "");
    EXPECT_EQ(TrainingBotModelForTeam(TrainingTeam::kT),
              "agents/models/tm_phoenix/tm_phoenix.vmdl");
    EXPECT_EQ(TrainingBotModelForTeam(TrainingTeam::kCT), "agents/models/ctm_sas/ctm_sas.vmdl");
    EXPECT_EQ(TrainingBotModelForTeam(static_cast<TrainingTeam>(255)), "");
}

TEST(TrainingBoundaryShapeTest, BoundaryReaderRefusesEachFaultWithItsSentence) {
    const std::string square = PointsJson(kSquare);
    // Type is judged before points, so the misspelled key "Type" gives the type sentence even with
    // a good square. Key names are case-sensitive, and the first of two type members counts:
    // polygon followed by box passes the type check and then fails for lack of points.
    const struct {
        std::string json;
        std::string_view error;
    } cases[] = {
        {"\"polygon\"", kNotObject},
        {"[1,2,3]", kNotObject},
        {"{\"points\":" + square + "}", kType},
        {"{\"type\":\"box\",\"points\":" + square + "}", kType},
        {"{\"type\":1,\"points\":" + square + "}", kType},
        {"{\"Type\":\"polygon\",\"points\":" + square + "}", kType},
        {"{\"type\":\"polygon\",\"type\":\"box\"}", kPointsArray},
        {"{\"type\":\"polygon\",\"points\":{}}", kPointsArray},
        {"{\"type\":\"polygon\",\"Points\":" + square + "}", kPointsArray},
        {"{\"type\":\"polygon\",\"points\":[]}", kCount},
        {"{\"type\":\"polygon\",\"points\":" + PointsJson({{0, 0, 0}, {10, 0, 0}}) + "}", kCount},
        {PolygonJson(RegularPolygon(18)), kCount},
        // Counted before validation: 17 distinct corners pass the reader, then fail the rules.
        {PolygonJson(RegularPolygon(17)), kCount},
        {"{\"type\":\"polygon\",\"points\":[{\"x\":0,\"y\":0,\"z\":0},[],{\"x\":0,\"y\":1,\"z\":0}]"
         "}",
         kPointObject},
        {"{\"type\":\"polygon\",\"points\":[{\"x\":1e8,\"y\":0,\"z\":0},{\"x\":0,\"y\":1,\"z\":0},"
         "{\"x\":1,\"y\":1,\"z\":0}]}",
         "Training boundary point field 'x' must be a finite number."},
        {"{\"type\":\"polygon\",\"points\":[{\"x\":0,\"y\":\"1\",\"z\":0},{\"x\":0,\"y\":1,\"z\":0}"
         ","
         "{\"x\":1,\"y\":1,\"z\":0}]}",
         "Training boundary point field 'y' must be a finite number."},
        {"{\"type\":\"polygon\",\"points\":[{\"x\":0,\"y\":0},{\"x\":0,\"y\":1,\"z\":0},"
         "{\"x\":1,\"y\":1,\"z\":0}]}",
         "Training boundary point field 'z' must be a finite number."},
        {"{\"type\":\"polygon\",\"points\":[{\"x\":0,\"y\":0,\"z\":null},{\"x\":0,\"y\":1,\"z\":0},"
         "{\"x\":1,\"y\":1,\"z\":0}]}",
         "Training boundary point field 'z' must be a finite number."},
        {PolygonJson({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 20, 0}}), kCrossing},
    };
    for (const auto& c : cases) {
        // Starts with four points so that the emptiness check below proves the reader cleared
        // them, even where the fault lies outside the points.
        TrainingPointList points = kSquare;
        std::string error = "stale";
        EXPECT_FALSE(ParseTrainingBoundary(Parse(c.json), points, error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
        EXPECT_TRUE(points.empty()) << c.json;
    }
}

TEST(TrainingBoundaryShapeTest, BoundaryReaderTakesFirstMembersAndDropsTheClosingPoint) {
    // The type's value, unlike its key, matches in upper case too, and unknown members are
    // ignored. A closing point may be slightly off: (0.005, 0) still counts as a repeat of (0, 0)
    // and is dropped, leaving the first point's z in place.
    const struct {
        std::string json;
        TrainingPointList expected;
    } cases[] = {
        {PolygonJson(kSquare), kSquare},
        {"{\"type\":\"POLYGON\",\"points\":" + PointsJson(kSquare) + ",\"extra\":[1]}", kSquare},
        // A closed ring: the fifth point repeats the first (z is not compared) and is dropped.
        {PolygonJson({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 50}}), kSquare},
        {PolygonJson({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0.005F, 0, 0}}),
         kSquare},
        // The first "x" and the first "points" win.
        {"{\"type\":\"polygon\",\"points\":[{\"x\":3,\"x\":\"no\",\"y\":4,\"z\":5},{\"x\":30,"
         "\"y\":4,\"z\":5},{\"x\":30,\"y\":40,\"z\":5}],\"points\":7}",
         {{3, 4, 5}, {30, 4, 5}, {30, 40, 5}}},
        {PolygonJson(RegularPolygon(16)), RegularPolygon(16)},
        // Sixteen corners and the closing point: seventeen elements in the file.
        {PolygonJson([] {
             // Appending the first corner makes 17 elements, which the reader must let through in
             // order to drop the last and be left with 16. Seventeen distinct corners have nothing
             // to drop and are refused.
             TrainingPointList ring = RegularPolygon(16);
             ring.push_back(ring.front());
             return ring;
         }()),
         RegularPolygon(16)},
    };
    for (const auto& c : cases) {
        TrainingPointList points;
        std::string error = "stale";
        ASSERT_TRUE(ParseTrainingBoundary(Parse(c.json), points, error)) << c.json << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(points, c.expected) << c.json;
    }
}

TEST(TrainingBoundaryShapeTest, PolygonRulesStopAtTheFirstFailingRule) {
    // JSON has no literal for NaN or infinity, so these values are tested by calling the validator
    // directly.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Some cases break two rules, which fixes the one reported. The symmetric bow-tie crosses
    // itself, but its shoelace terms 0, -100, 100 and 0 sum to zero, so area wins; moving the last
    // corner from y = 10 to y = 20 makes the sum 100 and lets the crossing be seen.
    const struct {
        const char* name;
        // Either winding is accepted. The touching case puts its spike 0.00005 above an edge 100
        // long, a cross product of 0.005 and so within 0.01; at a height of 5 the product is 500
        // and the polygon passes.
        TrainingPointList points;
        // The coordinate limit is inclusive: 1e7 passes and 1.5e7 does not. An infinite z is
        // refused even though the plane rules ignore height.
        std::string_view error;  // empty: valid
    } cases[] = {
        {"square", kSquare, ""},
        {"clockwise square", {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}}, ""},
        {"triangle", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, ""},
        {"sixteen corners", RegularPolygon(16), ""},
        {"z ignored by the plane rules", {{0, 0, 0}, {10, 0, 999}, {0, 10, -999}}, ""},
        {"two points", {{0, 0, 0}, {10, 0, 0}}, kCount},
        {"seventeen corners", RegularPolygon(17), kCount},
        {"no points", {}, kCount},
        {"coordinate beyond the limit",
         {{0, 0, 0}, {1.0e7F * 1.5F, 0, 0}, {0, 10, 0}},
         kCoordinate},
        {"coordinate at the limit", {{0, 0, 0}, {1.0e7F, 0, 0}, {0, 10, 0}}, ""},
        {"infinite z", {{0, 0, 0}, {10, 0, infinity}, {0, 10, 0}}, kCoordinate},
        // The bad point is reported at its own turn, not as the edge leading to it.
        {"NaN in the second point", {{0, 0, 0}, {nan, 0, 0}, {0, 10, 0}}, kCoordinate},
        {"short edge, large area",
         {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0.5F, 100, 0}, {0, 100, 0}},
         kDegenerate},
        {"repeated corner", {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 10, 0}}, kDegenerate},
        {"collinear", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, kArea},
        {"symmetric bow-tie", {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, kArea},
        {"bow-tie", {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 20, 0}}, kCrossing},
        // A spike down onto the first edge: touching (a cross product within 0.01) counts as
        // crossing.
        {"touching edges",
         {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {50, 0.00005F, 0}, {0, 100, 0}},
         kCrossing},
        {"edges just apart", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {50, 5, 0}, {0, 100, 0}}, ""},
    };
    for (const auto& c : cases) {
        std::string error = "stale";
        EXPECT_EQ(ValidateTrainingBoundaryPolygon(c.points, error), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(TrainingBoundaryShapeTest, OptionalBoundaryIsAbsentForNullOrMissingMembers) {
    // Absence is not a fault, so ok and present are separate. A missing or null member, a
    // differently spelled key and even a root that is an array return true with no boundary; a
    // member that is there but malformed returns false.
    const struct {
        std::string json;
        bool ok;
        bool present;
        std::string_view error;
    } cases[] = {
        {"{}", true, false, ""},
        {"{\"boundary\":null}", true, false, ""},
        {"[]", true, false, ""},
        {"{\"Boundary\":\"x\"}", true, false, ""},
        {"{\"boundary\":" + PolygonJson(kSquare) + "}", true, true, ""},
        {"{\"boundary\":\"polygon\"}", false, false, kNotObject},
        {"{\"boundary\":{\"type\":\"polygon\",\"points\":[]}}", false, false, kCount},
    };
    for (const auto& c : cases) {
        std::optional<TrainingPointList> boundary = kSquare;
        std::string error = "stale";
        EXPECT_EQ(ReadOptionalTrainingBoundary(Parse(c.json), "boundary", boundary, error), c.ok)
            << c.json;
        EXPECT_EQ(boundary.has_value(), c.present) << c.json;
        if (c.present) {
            EXPECT_EQ(*boundary, kSquare);
        }
        EXPECT_EQ(error, c.error) << c.json;
    }
}

TEST(TrainingBoundaryShapeTest, GuideLineTakesTwoTo129PointsWithoutPolygonRules) {
    // Points sit one unit apart on the x axis, so as a polygon they would have no area; accepting
    // them shows that the area rule is not applied. The repeated pair in the table shows the same
    // for edge length.
    const auto line = [](std::size_t n) {
        TrainingPointList points;
        for (std::size_t i = 0; i < n; ++i) {
            points.push_back({static_cast<float>(i), 0, 0});  // collinear and closely spaced
        }
        return points;
    };
    const struct {
        std::string json;
        std::string_view error;  // empty: accepted
        std::size_t count;
    } cases[] = {
        {"{}", "", 0},
        {"{\"guide\":null}", "", 0},
        {"{\"guide\":" + PointsJson(line(2)) + "}", "", 2},
        {"{\"guide\":" + PointsJson(line(129)) + "}", "", 129},
        {"{\"guide\":" + PointsJson({{0, 0, 0}, {0, 0, 0}}) + "}", "", 2},
        {"{\"guide\":" + PointsJson(line(1)) + "}", kGuideCount, 0},
        {"{\"guide\":" + PointsJson(line(130)) + "}", kGuideCount, 0},
        {"{\"guide\":{\"x\":0,\"y\":0,\"z\":0}}", kGuideCount, 0},
        {"{\"guide\":\"line\"}", kGuideCount, 0},
        {"{\"guide\":[{\"x\":0,\"y\":0,\"z\":0},7]}", kGuidePointObject, 0},
        {"{\"guide\":[{\"x\":0,\"y\":0,\"z\":0},{\"x\":0,\"y\":-2e7,\"z\":0}]}",
         "Training guide line point field 'y' must be a finite number.", 0},
        {"{\"guide\":[{\"x\":0,\"y\":0,\"z\":0},{\"x\":0,\"y\":0,\"z\":true}]}",
         "Training guide line point field 'z' must be a finite number.", 0},
    };
    for (const auto& c : cases) {
        // Four leftover points make an append visible: a guide of two points must end with size 2,
        // not 6.
        TrainingPointList points = kSquare;
        std::string error = "stale";
        EXPECT_EQ(ReadOptionalGuideLine(Parse(c.json), "guide", points, error), c.error.empty())
            << c.json;
        EXPECT_EQ(error, c.error) << c.json;
        EXPECT_EQ(points.size(), c.count) << c.json;
    }
}

}  // namespace
}  // namespace vorelix::training
