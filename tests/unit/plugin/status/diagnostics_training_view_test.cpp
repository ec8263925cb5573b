// The diagnostics view's training slot: the coordinator's status, the registered modules and
// the event publisher, as the host's status display reads them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/thread.h"
#include "plugin/status/diagnostics_view.h"
#include "training/session/start_training_payload.h"
#include "unit/named_training_module.h"

namespace vorelix::plugin {
namespace {

using NamedModule = vorelix::testing::NamedTrainingModule;

// Accepts events except training-error, which it refuses with a text. One test can thus produce
// both a delivered event and a failed one.
class CountingSender final : public training::TrainingEventSender {
  public:
    bool Send(std::string_view name, std::string_view, bool, std::string& error) override {
        if (name == "training-error") {
            error = "Outbound queue is full.";
            return false;
        }
        return true;
    }
};

// The view is built from the other members, so it is declared last. Tests change those members
// afterwards and expect the next GetTraining call to show the change.
class DiagnosticsTrainingViewTest : public ::testing::Test {
  protected:
    CapabilityList capabilities_;
    players::PlayerService players_;
    training::TrainingCoordinator coordinator_;
    training::TrainingEventPublisher publisher_;
    training::TrainingModuleRegistry modules_;
    DiagnosticsView view_{capabilities_, players_, {coordinator_, publisher_, modules_}};
};

TEST_F(DiagnosticsTrainingViewTest, AnUnboundCoordinatorShowsNothingButItsIdlePhase) {
    TrainingSnapshot out;
    // Fills the snapshot with nonzero bytes, so a field that GetTraining leaves unwritten fails
    // the checks below.
    std::memset(&out, 0x7f, sizeof out);
    ASSERT_TRUE(view_.GetTraining(&out));
    EXPECT_FALSE(out.ready);
    EXPECT_EQ(out.state, 0);
    EXPECT_STREQ(out.phase, "idle");
    EXPECT_STREQ(out.module, "");
    EXPECT_STREQ(out.map, "");
    EXPECT_STREQ(out.lastErrorCode, "");
    EXPECT_STREQ(out.modules, "");
    EXPECT_FALSE(out.publisherReady);
    EXPECT_EQ(out.mapGeneration + out.sessionGeneration + out.starts + out.failures + out.started +
                  out.errors + out.publishFailures,
              0u);
    EXPECT_FALSE(view_.GetTraining(nullptr));
}

TEST_F(DiagnosticsTrainingViewTest, ARunningSessionShowsItsModuleMapCountsAndThePublisher) {
    NamedModule preAim("PreAim");
    NamedModule nades("Nades");
    modules_.Register(&preAim);
    modules_.Register(&nades);
    CountingSender sender;
    publisher_.Bind(&sender);
    coordinator_.Bind(&modules_, &publisher_, os::CurrentThreadId());
    // Gives the same default answer for each module name, so the later refusal of Bowling comes
    // from the missing registration and not from availability.
    coordinator_.SetAvailabilityCheck(
        [](std::string_view) { return training::TrainingAvailability{}; });
    coordinator_.OnMapActivated("de_dust2", 3);
    training::StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = "de_dust2";
    std::string error;
    ASSERT_TRUE(coordinator_.Start(payload, error)) << error;
    // The refused start must leave the Nades session running. It counts as one failure, and
    // because the sender refuses its training-error, the publisher shows errors 0 and
    // publishFailures 1.
    payload.module = "Bowling";
    EXPECT_FALSE(coordinator_.Start(payload, error));  // its training-error is refused

    TrainingSnapshot out{};
    ASSERT_TRUE(view_.GetTraining(&out));
    EXPECT_TRUE(out.ready);
    EXPECT_STREQ(out.phase, "active");
    EXPECT_EQ(out.state, 2);
    EXPECT_STREQ(out.module, "Nades");
    EXPECT_STREQ(out.map, "de_dust2");
    EXPECT_EQ(out.mapGeneration, 3u);
    EXPECT_EQ(out.sessionGeneration, 1u);
    EXPECT_EQ(out.starts, 1u);
    EXPECT_EQ(out.failures, 1u);
    EXPECT_STREQ(out.lastErrorCode, "MODULE_UNKNOWN");
    // Names are joined by commas in the order of registration.
    EXPECT_STREQ(out.modules, "PreAim,Nades");
    EXPECT_TRUE(out.publisherReady);
    EXPECT_EQ(out.started, 1u);
    EXPECT_EQ(out.errors, 0u);
    EXPECT_EQ(out.publishFailures, 1u);
    // The modules and the sender are locals and are destroyed before the fixture's coordinator, so
    // the session is shut down while they still exist.
    coordinator_.Shutdown();
}

TEST_F(DiagnosticsTrainingViewTest, TextsLongerThanTheirFieldsAreCutAndTerminated) {
    const std::string longName(200, 'x');
    NamedModule modules[] = {NamedModule("A" + longName), NamedModule("B" + longName)};
    // Registration takes the address, so the loop needs a reference; a copy would be gone after
    // its pass.
    for (NamedModule& module : modules) {
        modules_.Register(&module);
    }
    coordinator_.Bind(&modules_, &publisher_, os::CurrentThreadId());
    coordinator_.OnMapActivated(std::string(300, 'm'), 1);
    TrainingSnapshot out{};
    ASSERT_TRUE(view_.GetTraining(&out));
    // One byte of the field is kept for the terminator, so the text is cut to the field size less
    // one.
    EXPECT_EQ(std::string(out.map), std::string(sizeof out.map - 1, 'm'));
    // The first name has 201 characters, and the cut must fall inside it or right at its end. A
    // field with room for more would also show the comma and part of the second name, and this
    // expectation would no longer hold.
    EXPECT_EQ(std::string(out.modules), ("A" + longName).substr(0, sizeof out.modules - 1));
    coordinator_.Shutdown();
}

}  // namespace
}  // namespace vorelix::plugin
