// The coordinator's status across a level end, as the plug-in core leaves it for the next map.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module_registry.h"

namespace vorelix::training {
namespace {

// Takes the coordinator through a level end, OnMapEnded followed by ClearMapStatus, and checks
// what is left for the next map. One module and a sender that both accept whatever they are given
// stand behind it, so the refusals seen here come from the coordinator itself. The fixture binds
// them, activates de_dust2 as generation 1 and notes requested map changes. One test ends a
// running session; the other holds a start pending until its map is activated and then runs it.
class NotedModule final : public TrainingModule {
  public:
    std::string_view Name() const noexcept override { return "PreAim"; }
    void OnMapBegin(std::string_view, std::uint64_t) override {}
    void OnMapEnd() override {}
    bool Start(const StartTrainingPayload&, bool, std::uint64_t, std::string&) override {
        return true;
    }
    bool Reconfigure(const StartTrainingPayload&, std::uint64_t, std::string&) override {
        return true;
    }
    void Stop(TrainingStopReason reason) override { stops.push_back(reason); }

    std::vector<TrainingStopReason> stops;
};

class AcceptingSender final : public TrainingEventSender {
  public:
    bool Send(std::string_view, std::string_view, bool, std::string&) override { return true; }
};

class CoordinatorMapStatusTest : public ::testing::Test {
  protected:
    // Bind has to come before OnMapActivated because a new binding begins without an active map.
    // It also names the current thread as the game thread, so the tests must call the coordinator
    // from this one.
    CoordinatorMapStatusTest() {
        registry.Register(&module);
        publisher.Bind(&sender);
        coordinator.Bind(&registry, &publisher, os::CurrentThreadId());
        coordinator.SetAvailabilityCheck([](std::string_view) { return TrainingAvailability{}; });
        // Returning true means that the request was taken, not that the map has changed; the
        // change happens when a test calls OnMapActivated.
        coordinator.SetMapChangeHandler([this](std::string_view map, std::string&) {
            requestedMaps.emplace_back(map);
            return true;
        });
        coordinator.OnMapActivated("de_dust2", 1);
    }
    // Runs while the module and the registry still exist, since shutting down calls Stop on
    // registered modules.
    ~CoordinatorMapStatusTest() override { coordinator.Shutdown(); }

    // The map picks the path: de_dust2 starts at once on the active map, another one goes through
    // the map change handler and stays pending.
    static StartTrainingPayload Payload(std::string map) {
        StartTrainingPayload payload;
        payload.module = "PreAim";
        payload.map = std::move(map);
        payload.locale = "ru";
        return payload;
    }

    NotedModule module;
    TrainingModuleRegistry registry;
    AcceptingSender sender;
    TrainingEventPublisher publisher;
    TrainingCoordinator coordinator;
    std::vector<std::string> requestedMaps;
};

TEST_F(CoordinatorMapStatusTest, ALevelEndLeavesNoMapButKeepsIdsCountersAndTheLastError) {
    std::string error;
    ASSERT_TRUE(coordinator.Start(Payload("de_dust2"), error)) << error;
    StartTrainingPayload unknown = Payload("de_dust2");
    unknown.module = "Bowling";
    EXPECT_FALSE(coordinator.Start(unknown, error));  // refused; the session goes on
    coordinator.OnMapEnded();
    coordinator.ClearMapStatus();

    const TrainingCoordinatorStatus& status = coordinator.Status();
    EXPECT_EQ(module.stops, std::vector<TrainingStopReason>{TrainingStopReason::kMapChange});
    EXPECT_EQ(status.state, TrainingCoordinatorState::kIdle);
    EXPECT_EQ(status.mapGeneration, 0u);
    EXPECT_EQ(status.activeMap, "");
    EXPECT_EQ(status.currentModule, "");
    // Ready describes the binding, not the map, so it stays true with no map active.
    EXPECT_TRUE(status.ready);
    // The refused "Bowling" request took no session id, so the generation is still that of the one
    // real start.
    EXPECT_EQ(status.sessionGeneration, 1u);
    EXPECT_EQ(status.starts, 1u);
    EXPECT_EQ(status.mapChangeStops, 1u);
    EXPECT_EQ(status.locale, "ru");
    EXPECT_EQ(status.lastErrorCode, "MODULE_UNKNOWN");
    EXPECT_EQ(status.failures, 1u);
    EXPECT_EQ(coordinator.ActiveModule(), nullptr);
    // Without a map nothing starts.
    EXPECT_FALSE(coordinator.Start(Payload("de_dust2"), error));
    EXPECT_EQ(coordinator.Status().lastErrorCode, "TRAINING_MAP_NOT_ACTIVE");
}

TEST_F(CoordinatorMapStatusTest, APendingStartOutlivesTheLevelEndAndWaitsForItsMap) {
    std::string error;
    ASSERT_TRUE(coordinator.Start(Payload("de_mirage"), error)) << error;
    EXPECT_EQ(requestedMaps, std::vector<std::string>{"de_mirage"});
    EXPECT_EQ(coordinator.Status().state, TrainingCoordinatorState::kStarting);
    coordinator.OnMapEnded();
    coordinator.ClearMapStatus();
    // The status reads idle although a start is still held, so PendingStart is the way to find out
    // whether one is waiting.
    EXPECT_EQ(coordinator.Status().state, TrainingCoordinatorState::kIdle);
    EXPECT_EQ(coordinator.Status().currentModule, "");
    ASSERT_NE(coordinator.PendingStart(), nullptr);

    // Activating the awaited map brings back the starting state and the module's name, but the
    // module runs only once RunPendingMapStart is called. Waiting has used no session id, so the
    // session gets id 1.
    coordinator.OnMapActivated("de_mirage", 3);
    EXPECT_EQ(coordinator.Status().state, TrainingCoordinatorState::kStarting);
    EXPECT_EQ(coordinator.Status().currentModule, "PreAim");
    ASSERT_TRUE(coordinator.RunPendingMapStart(error)) << error;
    EXPECT_EQ(coordinator.Status().state, TrainingCoordinatorState::kActive);
    EXPECT_EQ(coordinator.Status().sessionGeneration, 1u);
}

}  // namespace
}  // namespace vorelix::training
