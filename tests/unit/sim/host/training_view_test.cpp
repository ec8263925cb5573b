// The host's reading of the plug-in's training view: slot 5, in the game convention, as
// vorelix_sim's `status` reads the real plug-in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/status/diagnostics_interface.h"
#include "sim/host/training_view.h"
#include "unit/sim/host/silent_diagnostics.h"

namespace vorelix::sim::host {
namespace {

class FakeTrainingDiagnostics final : public SilentDiagnostics {
  public:
    VORELIX_GAME_CALL bool GetTraining(plugin::TrainingSnapshot* out) override {
        if (!answers) {
            return false;
        }
        *out = snapshot;
        return true;
    }

    bool answers = true;
    plugin::TrainingSnapshot snapshot{};
};

TEST(TrainingView, EveryFieldIsReadAndUnterminatedTextsStopAtTheirBuffer) {
    FakeTrainingDiagnostics view;
    plugin::TrainingSnapshot& s = view.snapshot;
    s.ready = true;
    std::strcpy(s.phase, "active");
    std::memset(s.module, 'M', sizeof s.module);  // no terminator
    std::strcpy(s.map, "de_dust2");
    s.mapGeneration = 3;
    s.sessionGeneration = 4;
    s.starts = 5;
    s.reconfigures = 6;
    s.stops = 7;
    s.mapChangeStops = 8;
    s.failures = 9;
    std::strcpy(s.lastErrorCode, "TRAINING_MAP_MISMATCH");
    std::strcpy(s.modules, "PreAim,Nades");
    s.publisherReady = true;
    s.started = 10;
    s.progress = 11;
    s.completed = 12;
    s.errors = 13;
    s.publishFailures = 14;

    TrainingView out;
    std::string error = "kept";
    ASSERT_TRUE(ReadTrainingView(&view, &out, error));
    EXPECT_EQ(error, "kept");
    EXPECT_TRUE(out.ready);
    EXPECT_EQ(out.phase, "active");
    EXPECT_EQ(out.module, std::string(sizeof s.module, 'M'));
    EXPECT_EQ(out.map, "de_dust2");
    EXPECT_EQ(out.lastErrorCode, "TRAINING_MAP_MISMATCH");
    EXPECT_EQ(out.modules, "PreAim,Nades");
    EXPECT_TRUE(out.publisherReady);
    const std::uint64_t counts[] = {
        out.mapGeneration, out.sessionGeneration, out.starts,   out.reconfigures,
        out.stops,         out.mapChangeStops,    out.failures, out.started,
        out.progress,      out.completed,         out.errors,   out.publishFailures};
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        EXPECT_EQ(counts[i], 3 + i) << i;
    }
}

TEST(TrainingView, NoAnswerIsAnErrorAndLeavesTheDefaults) {
    FakeTrainingDiagnostics view;
    view.answers = false;
    TrainingView out;
    out.phase = "stale";
    out.starts = 4;
    std::string error;
    EXPECT_FALSE(ReadTrainingView(&view, &out, error));
    EXPECT_EQ(error, "The plug-in did not report its training status.");
    EXPECT_EQ(out.phase, "");
    EXPECT_EQ(out.starts, 0u);
}

}  // namespace
}  // namespace vorelix::sim::host
