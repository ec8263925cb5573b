// The shape readers when memory runs out: each says so in its own sentence, leaves its output
// empty and throws nothing. The error text has room reserved, so storing a sentence needs no
// allocation.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "content/scenario/training_boundary_shape.h"
#include "content/scenario/training_pose.h"
#include "json/json_value.h"
#include "unit/failing_operator_new.h"

namespace vorelix::training {
namespace {

using vorelix::testing::FailAllocationsAfter;
using vorelix::testing::StopFailingAllocations;

json::JsonValue ParseJson(std::string_view text) {
    json::JsonValue value;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(text, value, error)) << error;
    return value;
}

TEST(TrainingShapesAllocTest, EachReaderReportsAllocationFailureAndLeavesItsOutputEmpty) {
    const json::JsonValue document = ParseJson(
        R"({"boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":10,"y":0,"z":0},)"
        R"({"x":0,"y":10,"z":0}]},"guide":[{"x":0,"y":0,"z":0},{"x":5,"y":5,"z":0}]})");
    TrainingPose pose;
    TrainingPointList points;
    std::optional<TrainingPointList> boundary;
    const struct {
        const char* name;
        std::function<bool(std::string&)> read;
        std::function<bool()> empty;
        std::string_view error;
    } cases[] = {
        {"pose",
         [&](std::string& error) {
             return ParseTrainingPose("setpos 100 200 300;setang 10 20 30", pose, error);
         },
         [&] { return pose == TrainingPose{}; }, "Training pose allocation failed."},
        {"boundary",
         [&](std::string& error) {
             return ParseTrainingBoundary(*document.FindMember("boundary"), points, error);
         },
         [&] { return points.empty(); }, "Training boundary polygon allocation failed."},
        {"optional boundary",
         [&](std::string& error) {
             return ReadOptionalTrainingBoundary(document, "boundary", boundary, error);
         },
         [&] { return !boundary.has_value(); }, "Training boundary polygon allocation failed."},
        {"guide line",
         [&](std::string& error) {
             return ReadOptionalGuideLine(document, "guide", points, error);
         },
         [&] { return points.empty(); }, "Training guide line allocation failed."},
    };
    for (const auto& c : cases) {
        std::string error;
        error.reserve(256);
        points = TrainingPointList{};
        FailAllocationsAfter(0);
        const bool ok = c.read(error);
        StopFailingAllocations();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(c.empty()) << c.name;
        // With memory back, the same call succeeds.
        EXPECT_TRUE(c.read(error)) << c.name << ": " << error;
    }
}

}  // namespace
}  // namespace vorelix::training
