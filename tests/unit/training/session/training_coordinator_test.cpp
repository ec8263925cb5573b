// The training coordinator against six GoogleMock modules and a recording sender, all writing
// into one journal, so every test reads the whole call sequence: module calls and published
// envelopes in the order they happened. Time is the process clock, moved by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module_registry.h"
#include "training/session/training_usage_tracker.h"
#include "training/session/wall_clock.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/session/registration_order.h"

namespace vorelix::training {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using Journal = std::vector<std::string>;

using test::kRegistrationOrder;

// Every call is noted as "<module> <call>"; Start and Reconfigure accept unless told to refuse.
class MockModule : public TrainingModule {
  public:
    // The behaviour is set with ON_CALL, so calls are journalled without a test having to expect
    // them. An EXPECT_CALL with its own action replaces this, and such a call then leaves no line
    // unless that action writes one.
    MockModule(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {
        ON_CALL(*this, OnMapBegin).WillByDefault([this](std::string_view map, std::uint64_t g) {
            Note("map-begin " + std::string(map) + " generation=" + std::to_string(g));
        });
        ON_CALL(*this, OnMapEnd).WillByDefault([this] { Note("map-end"); });
        ON_CALL(*this, Stop).WillByDefault([this](TrainingStopReason reason) {
            Note("stop " + std::string(TrainingStopReasonName(reason)));
        });
        AcceptStarts();
    }

    // Answered directly and not mocked, so looking a module up leaves no trace in the journal. The
    // view points into name_, which must not change while the module is registered.
    std::string_view Name() const noexcept override { return name_; }
    MOCK_METHOD(void, OnMapBegin, (std::string_view, std::uint64_t), (override));
    MOCK_METHOD(void, OnMapEnd, (), (override));
    MOCK_METHOD(bool, Start, (const StartTrainingPayload&, bool, std::uint64_t, std::string&),
                (override));
    MOCK_METHOD(bool, Reconfigure, (const StartTrainingPayload&, std::uint64_t, std::string&),
                (override));
    MOCK_METHOD(void, Stop, (TrainingStopReason), (override));

    void AcceptStarts() { Answer(true, ""); }
    void RefuseStarts(std::string text) { Answer(false, std::move(text)); }

  private:
    // GoogleMock uses the newest matching ON_CALL, so calling this again switches a module between
    // accepting and refusing in the middle of a test. Start and Reconfigure are set together and
    // give the same answer.
    void Answer(bool accept, std::string text) {
        ON_CALL(*this, Start)
            .WillByDefault([this, accept, text](const StartTrainingPayload& payload, bool switched,
                                                std::uint64_t id, std::string& error) {
                // A false flag adds "not-switched" to the line. None of the expected journals
                // contains that text, so each start they list also checks that the flag was true.
                Note("start session=" + std::to_string(id) + " map=" + payload.map +
                     (switched ? "" : " not-switched"));
                error = text;
                return accept;
            });
        ON_CALL(*this, Reconfigure)
            .WillByDefault([this, accept, text](const StartTrainingPayload& payload,
                                                std::uint64_t id, std::string& error) {
                Note("reconfigure session=" + std::to_string(id) + " map=" + payload.map);
                error = text;
                return accept;
            });
    }
    void Note(const std::string& call) { journal_.push_back(name_ + " " + call); }

    std::string name_;
    Journal& journal_;
};

// Notes "publish <name> <payload>"; refuses the names in `refused` with Send's kind of text.
class RecordingSender final : public TrainingEventSender {
  public:
    explicit RecordingSender(Journal& journal) : journal_(journal) {}
    bool Send(std::string_view name, std::string_view payload, bool droppable,
              std::string& error) override {
        // Checked on each send, so a training event marked as droppable fails whichever test sends
        // it.
        EXPECT_FALSE(droppable);
        // A refused event leaves no line, so in the journal it shows only as a missing publish.
        if (refused.count(std::string(name)) != 0) {
            error = "Outbound queue is full.";
            return false;
        }
        journal_.push_back("publish " + std::string(name) + " " + std::string(payload));
        return true;
    }
    std::set<std::string> refused;

  private:
    Journal& journal_;
};

// The defaults describe a request that can start at once: the map the fixture activates, and the
// same locale that StartedEvent expects by default.
StartTrainingPayload StartRequest(std::string module, std::string map = "de_dust2",
                                  std::string locale = "en") {
    StartTrainingPayload payload;
    payload.module = std::move(module);
    payload.map = std::move(map);
    payload.locale = std::move(locale);
    return payload;
}

// The JSON is put together without escaping, so the arguments must not contain quotes or
// backslashes. The map is the text of the request, which may differ from the name of the active
// map.
std::string StartedEvent(std::string_view module, std::string_view map = "de_dust2",
                         std::string_view locale = "en") {
    return "publish training-started {\"module\":\"" + std::string(module) + "\",\"map\":\"" +
           std::string(map) + "\",\"locale\":\"" + std::string(locale) + "\"}";
}

std::string ErrorEventText(std::string_view message, std::string_view code) {
    return "publish training-error {\"error\":\"" + std::string(message) + "\",\"code\":\"" +
           std::string(code) + "\"}";
}

class TrainingCoordinatorTest : public ::testing::Test {
  protected:
    // EXPECT_TRUE is used because GoogleTest's ASSERT macros return from the function and cannot
    // be used in a constructor. The modules are registered in kRegistrationOrder, the order in
    // which the tests expect calls that go to all of them.
    TrainingCoordinatorTest() {
        for (const std::string_view name : kRegistrationOrder) {
            // The registry is given plain pointers, so each module sits in its own allocation and
            // keeps its address while the vector grows.
            modules_.push_back(std::make_unique<NiceMock<MockModule>>(std::string(name), journal_));
            EXPECT_TRUE(registry_.Register(modules_.back().get()));
        }
        publisher_.Bind(&sender_);
        TearDownAndRebind();
    }
    // The modules and the journal they write to are still alive in this body, which matters
    // because shutting down calls Stop on each registered module.
    ~TrainingCoordinatorTest() override { coordinator_.Shutdown(); }

    // Bound, every environment ready, on de_dust2 as map generation 1, the journal empty.
    void TearDownAndRebind() {
        // Shutting down first empties the status, so session ids start from 1 again, and drops the
        // handlers and the usage tracker link. No map change handler is set here, so a request for
        // another map is refused until a test installs one. The journal is cleared last to discard
        // the stop and map-begin lines of the reset itself.
        coordinator_.Shutdown();
        coordinator_.Bind(&registry_, &publisher_, os::CurrentThreadId());
        coordinator_.SetAvailabilityCheck([](std::string_view) { return TrainingAvailability{}; });
        coordinator_.OnMapActivated("de_dust2", 1);
        journal_.clear();
    }

    // Throws for an unknown name, so a misspelt module ends the test with a clear failure and not
    // with a null reference.
    MockModule& Module(std::string_view name) {
        for (auto& module : modules_) {
            if (module->Name() == name) {
                return *module;
            }
        }
        throw std::logic_error("no such module");
    }

    void StartOk(const StartTrainingPayload& payload) {
        // Filled beforehand to show that a successful Start empties the text and does not merely
        // leave it alone.
        std::string error = "stale";
        EXPECT_TRUE(coordinator_.Start(payload, error)) << error;
        EXPECT_EQ(error, "");
    }

    // The journal so far, emptied.
    Journal Take() { return std::exchange(journal_, {}); }

    void ExpectIdle() {
        EXPECT_EQ(coordinator_.Status().state, TrainingCoordinatorState::kIdle);
        EXPECT_EQ(coordinator_.Status().currentModule, "");
        EXPECT_FALSE(coordinator_.HasSession());
        EXPECT_EQ(coordinator_.ActiveModule(), nullptr);
    }
    // ASSERT_NE returns from this helper alone: it protects the two dereferences below it, but the
    // calling test carries on.
    void ExpectActive(std::string_view module, std::uint64_t session_id) {
        EXPECT_EQ(coordinator_.Status().state, TrainingCoordinatorState::kActive);
        EXPECT_EQ(coordinator_.Status().currentModule, module);
        ASSERT_NE(coordinator_.Session(), nullptr);
        EXPECT_EQ(coordinator_.Session()->module, &Module(module));
        EXPECT_EQ(coordinator_.Session()->sessionId, session_id);
        EXPECT_EQ(coordinator_.ActiveModule(), &Module(module));
    }

    // The first value is in nanoseconds and comes back as the session's startedAt. The override is
    // declared ahead of the coordinator so that it is in place before the coordinator is built.
    os::ManualClock clock_{5'000'000'000, 1765700000000};
    os::ScopedClockOverride clockOverride_{clock_};
    // Declared before the sender and the modules, which keep references to it; members are
    // destroyed in reverse order, so the journal outlives them.
    Journal journal_;
    RecordingSender sender_{journal_};
    std::vector<std::unique_ptr<NiceMock<MockModule>>> modules_;
    TrainingModuleRegistry registry_;
    TrainingEventPublisher publisher_;
    TrainingCoordinator coordinator_;
};

// Values past the last state give "invalid", unlike the availability names, where they read as
// "blocked".
TEST(TrainingCoordinatorStateNameTest, NamesEveryStateAndInvalidOtherwise) {
    const std::vector<std::pair<int, std::string_view>> cases = {
        {0, "idle"},     {1, "starting"}, {2, "active"},  {3, "reconfiguring"},
        {4, "stopping"}, {5, "failed"},   {6, "invalid"}, {255, "invalid"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(TrainingCoordinatorStateName(static_cast<TrainingCoordinatorState>(value)), name)
            << value;
    }
}

TEST_F(TrainingCoordinatorTest, AFreshStartRunsTheModuleAndPublishesStarted) {
    StartOk(StartRequest("Nades", "maps/DE_DUST2.bsp", "de"));
    // The map differs only in case, folder and ending: it starts on the current map.
    EXPECT_EQ(Take(), (Journal{"Nades start session=1 map=maps/DE_DUST2.bsp",
                               StartedEvent("Nades", "maps/DE_DUST2.bsp", "de")}));
    ExpectActive("Nades", 1);
    EXPECT_EQ(coordinator_.Session()->startedAt, 5'000'000'000);
    EXPECT_EQ(coordinator_.Status().starts, 1U);
    EXPECT_EQ(coordinator_.Status().sessionGeneration, 1U);
    EXPECT_EQ(coordinator_.Status().locale, "de");
}

TEST_F(TrainingCoordinatorTest, AnotherModuleIsStartedOnlyAfterTheRunningOneStopsForTheSwitch) {
    StartOk(StartRequest("PreAim"));
    StartOk(StartRequest("SprayControl"));
    EXPECT_EQ(Take(),
              (Journal{"PreAim start session=1 map=de_dust2", StartedEvent("PreAim"),
                       "PreAim stop module-switch", "SprayControl start session=2 map=de_dust2",
                       StartedEvent("SprayControl")}));
    ExpectActive("SprayControl", 2);
    EXPECT_EQ(coordinator_.Status().starts, 2U);
    // The stops counter leaves out the stop made for a switch; here PreAim was stopped and the
    // counter is still 0. Stops for a map change have their own counter, mapChangeStops.
    EXPECT_EQ(coordinator_.Status().stops, 0U);
}

// A module returns just false and a sentence, so the coordinator picks the code from the wording:
// "No embedded ..." gives TRAINING_MAP_DATA_MISSING, the damaged file TRAINING_START_FAILED.
// Rewording a module's refusal can therefore change the published code.
TEST_F(TrainingCoordinatorTest, ARefusedStartIsStoppedBeforeTheErrorAndUsesUpItsSessionId) {
    struct Case {
        std::string refusal;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"Scenario file is damaged.", "TRAINING_START_FAILED"},
        {"No embedded Spray scenario data exists for this map: de_dust2.",
         "TRAINING_MAP_DATA_MISSING"},
    };
    // The two refusals take ids 1 and 2, and the successful start after the loop gets 3.
    std::uint64_t next_id = 1;
    for (const Case& c : cases) {
        Module("Nades").RefuseStarts(c.refusal);
        std::string error;
        EXPECT_FALSE(coordinator_.Start(StartRequest("Nades"), error));
        EXPECT_EQ(error, c.refusal);
        EXPECT_EQ(Take(),
                  (Journal{"Nades start session=" + std::to_string(next_id) + " map=de_dust2",
                           "Nades stop start-failed", ErrorEventText(c.refusal, c.code)}));
        ExpectIdle();
        EXPECT_EQ(coordinator_.Status().lastErrorCode, c.code);
        EXPECT_EQ(coordinator_.Status().lastErrorMessage, c.refusal);
        EXPECT_EQ(coordinator_.Status().sessionGeneration, next_id);
        ++next_id;
    }
    EXPECT_EQ(coordinator_.Status().failures, 2U);
    EXPECT_EQ(coordinator_.Status().starts, 0U);

    // The refused ids stay used; a success empties the last error.
    Module("Nades").AcceptStarts();
    StartOk(StartRequest("Nades"));
    ExpectActive("Nades", 3);
    EXPECT_EQ(coordinator_.Status().lastErrorCode, "");
    EXPECT_EQ(coordinator_.Status().lastErrorMessage, "");
}

// The running module is stopped before the new one is asked, so a refusal cannot fall back to it
// and the coordinator ends up idle.
TEST_F(TrainingCoordinatorTest, ARefusedStartOfAnotherModuleLeavesNoSessionBehind) {
    StartOk(StartRequest("PreAim"));
    Take();
    Module("SniperTraining").RefuseStarts("Sniper scenario collection is empty.");
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("SniperTraining"), error));
    EXPECT_EQ(Take(),
              (Journal{"PreAim stop module-switch", "SniperTraining start session=2 map=de_dust2",
                       "SniperTraining stop start-failed",
                       ErrorEventText("Sniper scenario collection is empty.",
                                      "TRAINING_MAP_DATA_MISSING")}));
    ExpectIdle();
}

TEST_F(TrainingCoordinatorTest, ReconfigureKeepsStartedAtAndCompletedCountsFromTheFirstStart) {
    StartOk(StartRequest("PreAim"));
    clock_.Advance(400'000'000);
    StartOk(StartRequest("PreAim", "de_dust2", "fr"));
    EXPECT_EQ(Take(), (Journal{"PreAim start session=1 map=de_dust2", StartedEvent("PreAim"),
                               "PreAim reconfigure session=2 map=de_dust2",
                               StartedEvent("PreAim", "de_dust2", "fr")}));
    ExpectActive("PreAim", 2);
    EXPECT_EQ(coordinator_.Session()->startedAt, 5'000'000'000);
    EXPECT_EQ(coordinator_.Session()->payload.locale, "fr");
    // A reconfigure takes a new session id, here 2, yet it is counted apart from the starts.
    EXPECT_EQ(coordinator_.Status().starts, 1U);
    EXPECT_EQ(coordinator_.Status().reconfigures, 1U);

    // Measured from the first start, 400 ms and 550.9 ms make 950.9 ms, published as 950 because
    // the fraction is cut off, not rounded. Counting from the reconfigure would have given 550.
    clock_.Advance(550'900'000);
    std::string error;
    EXPECT_TRUE(coordinator_.StopFromApp(true, error)) << error;
    EXPECT_EQ(Take(),
              (Journal{"PreAim stop app-requested",
                       R"(publish training-completed {"module":"PreAim","duration":950})"}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().stops, 1U);
}

// The session does not go on with its old settings once the module refuses the new ones. The
// sentence carries no map name this time and still leads to TRAINING_MAP_DATA_MISSING, so the name
// is not part of what is recognised.
TEST_F(TrainingCoordinatorTest, ARefusedReconfigureStopsTheSession) {
    StartOk(StartRequest("PreAim"));
    Take();
    Module("PreAim").RefuseStarts("No embedded Sniper scenario data exists for this map.");
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("PreAim"), error));
    EXPECT_EQ(Take(),
              (Journal{"PreAim reconfigure session=2 map=de_dust2", "PreAim stop start-failed",
                       ErrorEventText("No embedded Sniper scenario data exists for this map.",
                                      "TRAINING_MAP_DATA_MISSING")}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().reconfigures, 0U);
}

// The module had already accepted, so it has to be stopped again: otherwise a session would run
// that was not announced. The sender refuses just training-started, which is why the error event
// still gets through.
TEST_F(TrainingCoordinatorTest, AStartedEventThatCannotBeQueuedStopsTheNewSession) {
    sender_.refused = {"training-started"};
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("Nades"), error));
    EXPECT_EQ(error, "Outbound queue is full.");
    EXPECT_EQ(Take(),
              (Journal{"Nades start session=1 map=de_dust2", "Nades stop start-failed",
                       ErrorEventText("Outbound queue is full.", "TRAINING_EVENT_QUEUE_FAILED")}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().lastErrorCode, "TRAINING_EVENT_QUEUE_FAILED");
}

// The throwing action replaces the one that writes to the journal, so no start line appears. There
// is no stop line either: Stop is not called on a module whose Start threw. The session id is used
// up all the same.
TEST_F(TrainingCoordinatorTest, AModuleThatThrowsFailsTheStartAsAnAllocationFailure) {
    EXPECT_CALL(Module("Nades"), Start(_, _, _, _))
        .WillOnce([](const StartTrainingPayload&, bool, std::uint64_t, std::string&) -> bool {
            throw std::bad_alloc();
        });
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("Nades"), error));
    EXPECT_EQ(error, "Native training session allocation failed.");
    EXPECT_EQ(Take(), (Journal{ErrorEventText("Native training session allocation failed.",
                                              "TRAINING_START_FAILED")}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().sessionGeneration, 1U);
}

// Every refusal before a module is reached: its exact code and sentence, published, counted, and
// the running PreAim session exactly as it was.
TEST_F(TrainingCoordinatorTest, RefusalsBeforeAnyModuleCallLeaveTheRunningSessionAsItWas) {
    struct Case {
        std::string name;
        StartTrainingPayload payload;
        std::string code;
        std::string message;
    };
    // Module names are matched by exact case, so "nades" is unknown, whereas map names are
    // compared without regard to case.
    const std::vector<Case> cases = {
        {"unknown module", StartRequest("Aim"), "MODULE_UNKNOWN",
         "Requested training module is not known to Native."},
        {"lower-case known name", StartRequest("nades"), "MODULE_UNKNOWN",
         "Requested training module is not known to Native."},
        {"another map, no handler", StartRequest("Nades", "de_mirage"), "TRAINING_MAP_MISMATCH",
         "Native map switching is unavailable."},
    };
    StartOk(StartRequest("PreAim", "de_dust2", "de"));
    Take();
    for (const Case& c : cases) {
        // A copy is needed because Start changes the status. The comparison covers the whole of
        // it: the session runs in "de" while the refused requests carry "en", so a locale taken
        // from a refused request would fail here.
        const TrainingCoordinatorStatus before = coordinator_.Status();
        std::string error;
        EXPECT_FALSE(coordinator_.Start(c.payload, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(Take(), Journal{ErrorEventText(c.message, c.code)}) << c.name;
        ExpectActive("PreAim", 1);
        TrainingCoordinatorStatus expected = before;
        expected.failures += 1;
        expected.lastErrorCode = c.code;
        expected.lastErrorMessage = c.message;
        EXPECT_EQ(coordinator_.Status(), expected) << c.name;
    }
}

// Known and registered are two separate checks: "Aim" is refused as unknown, while DevBotPool
// passes that check and then is not found in the registry. Clearing the registry after Bind works
// because the coordinator looks modules up at the time of the start.
TEST_F(TrainingCoordinatorTest, AKnownModuleThatIsNotRegisteredIsNotMigratedYet) {
    registry_.Clear();
    ASSERT_TRUE(registry_.Register(&Module("PreAim")));
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("DevBotPool"), error));
    EXPECT_EQ(error, "Requested training module is not migrated to Native yet.");
    EXPECT_EQ(Take(),
              (Journal{ErrorEventText("Requested training module is not migrated to Native yet.",
                                      "MODULE_NOT_IMPLEMENTED")}));
}

TEST_F(TrainingCoordinatorTest, AStartBeforeAnyMapIsRefusedAndPublished) {
    // Binding again without activating a map leaves the coordinator bound but without a map, which
    // is the state under test. Take drops whatever the rebinding wrote.
    coordinator_.Bind(&registry_, &publisher_, os::CurrentThreadId());
    Take();
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("Nades", "de_dust2", "pt-BR"), error));
    EXPECT_EQ(error, "start-training requires an active map.");
    EXPECT_EQ(Take(), (Journal{ErrorEventText("start-training requires an active map.",
                                              "TRAINING_MAP_NOT_ACTIVE")}));
    // The request's locale is kept even though it failed.
    EXPECT_EQ(coordinator_.Status().locale, "pt-BR");
}

TEST_F(TrainingCoordinatorTest, AnEnvironmentThatIsNotReadyIsLoggedAndStopsOnlyItsOwnModule) {
    TrainingAvailability blocked = TrainingAvailability::GameIncompatible("capability=trace");
    blocked.mapGeneration = 99;  // replaced by the coordinator's
    // Captured by reference, so the local answer has to live as long as this check is installed;
    // the second half of the test replaces the check while it still exists.
    coordinator_.SetAvailabilityCheck([&](std::string_view module) {
        return module == "PreAim" ? blocked : TrainingAvailability{};
    });
    StartOk(StartRequest("Nades"));
    Take();
    // Created after the successful start, so it holds just the lines of the refusals that follow.
    runtime::testing::LogCapture log;
    std::string error;

    // Another module's environment: the running session goes on.
    EXPECT_FALSE(coordinator_.Start(StartRequest("PreAim"), error));
    EXPECT_EQ(error, blocked.message);
    // The published event carries the message and the code; the diagnostic goes to the log alone.
    EXPECT_EQ(Take(), (Journal{ErrorEventText(blocked.message, blocked.code)}));
    ExpectActive("Nades", 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[VORELIX] training start rejected module=PreAim state=blocked "
                               "code=TRAINING_CS2_INCOMPATIBLE mapGeneration=1 "
                               "diagnostic=capability=trace\n"}));

    // Its own module's environment: the session is stopped first.
    coordinator_.SetAvailabilityCheck([](std::string_view) {
        TrainingAvailability pending = TrainingAvailability::Pending();
        pending.diagnostic = "capability=hud availability=unknown nativeErrorCode=0";
        return pending;
    });
    // The module is not asked to reconfigure. The check comes first and its refusal ends the
    // running session, because the request was for the same module.
    EXPECT_FALSE(coordinator_.Start(StartRequest("Nades"), error));
    EXPECT_EQ(Take(), (Journal{"Nades stop start-failed",
                               ErrorEventText("Waiting for the training environment to finish "
                                              "initializing.",
                                              "TRAINING_ENVIRONMENT_PENDING")}));
    ExpectIdle();
    ASSERT_EQ(log.lines().size(), 2U);
    EXPECT_EQ(log.lines()[1],
              "[VORELIX] training start rejected module=Nades state=pending "
              "code=TRAINING_ENVIRONMENT_PENDING mapGeneration=1 diagnostic=capability=hud "
              "availability=unknown nativeErrorCode=0\n");
    // Both refusals came before an id was handed out, so the generation is still that of the first
    // start.
    EXPECT_EQ(coordinator_.Status().sessionGeneration, 1U);
}

// A start on another map has two halves. Start stops the session, asks the handler for the map and
// stores the request; after the map is active, RunPendingMapStart starts the module.
TEST_F(TrainingCoordinatorTest, AnotherMapWithAHandlerStopsTheSessionAndStartsOnThatMap) {
    std::vector<std::string> requested;
    coordinator_.SetMapChangeHandler([&](std::string_view map, std::string&) {
        requested.emplace_back(map);
        return true;
    });
    StartOk(StartRequest("PreAim"));
    Take();
    StartOk(StartRequest("Nades", "de_mirage", "ru"));
    EXPECT_EQ(requested, (std::vector<std::string>{"de_mirage"}));
    // Stopped, and nothing published until the start runs on its map.
    EXPECT_EQ(Take(), (Journal{"PreAim stop map-change"}));
    EXPECT_EQ(coordinator_.Status().state, TrainingCoordinatorState::kStarting);
    EXPECT_EQ(coordinator_.Status().currentModule, "Nades");
    EXPECT_EQ(coordinator_.Status().mapChangeStops, 1U);
    EXPECT_FALSE(coordinator_.HasSession());
    // A start is pending, but de_dust2 is still the active map, so it is not one for the active
    // map yet.
    EXPECT_FALSE(coordinator_.HasPendingStartForActiveMap());

    // The session was already stopped when the map was requested, so this call adds nothing to the
    // journal and the lines below begin with the map-begin calls.
    coordinator_.OnMapEnded();
    coordinator_.OnMapActivated("de_mirage", 2);
    Journal expected;
    // The new map is announced to each registered module in registration order, not just to the
    // one that is about to start.
    for (const std::string_view name : kRegistrationOrder) {
        expected.push_back(std::string(name) + " map-begin de_mirage generation=2");
    }
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(coordinator_.Status().state, TrainingCoordinatorState::kStarting);
    EXPECT_EQ(coordinator_.Status().currentModule, "Nades");
    EXPECT_TRUE(coordinator_.HasPendingStartForActiveMap());

    std::string error;
    EXPECT_TRUE(coordinator_.RunPendingMapStart(error)) << error;
    EXPECT_EQ(Take(), (Journal{"Nades start session=2 map=de_mirage",
                               StartedEvent("Nades", "de_mirage", "ru")}));
    ExpectActive("Nades", 2);
    EXPECT_EQ(coordinator_.PendingStart(), nullptr);
    EXPECT_TRUE(coordinator_.RunPendingMapStart(error));  // nothing left to run
    EXPECT_EQ(Take(), Journal{});
}

// The handler's own sentence is passed on, and an empty one is replaced by a general text.
// Dropping the request matters because a later visit to de_mirage would otherwise start a session
// that was already reported as failed.
TEST_F(TrainingCoordinatorTest, AMapChangeThatCannotBeRequestedDropsThePendingStart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Map de_mirage is not installed.", "Map de_mirage is not installed."},
        {"", "Native map change request failed."},
    };
    for (const auto& [handler_text, message] : cases) {
        // The text is copied into the lambda by an init-capture, since a structured binding cannot
        // be captured by name before C++20.
        coordinator_.SetMapChangeHandler([text = handler_text](std::string_view, std::string& e) {
            e = text;
            return false;
        });
        std::string error;
        EXPECT_FALSE(coordinator_.Start(StartRequest("Nades", "de_mirage"), error));
        EXPECT_EQ(error, message);
        EXPECT_EQ(Take(), (Journal{ErrorEventText(message, "TRAINING_MAP_CHANGE_FAILED")}));
        EXPECT_EQ(coordinator_.PendingStart(), nullptr);
        ExpectIdle();
    }
}

// There is one slot for a pending start: the request for de_inferno replaces the one for
// de_mirage, which then runs nowhere.
TEST_F(TrainingCoordinatorTest, APendingStartIsReplacedKeptAcrossAnotherMapAndRunsOnItsOwn) {
    coordinator_.SetMapChangeHandler([](std::string_view, std::string&) { return true; });
    StartOk(StartRequest("Nades", "de_mirage"));
    StartOk(StartRequest("SprayControl", "de_inferno"));
    ASSERT_NE(coordinator_.PendingStart(), nullptr);
    EXPECT_EQ(coordinator_.PendingStart()->module, "SprayControl");

    // A direct start on the current map leaves it alone.
    StartOk(StartRequest("PreAim"));
    EXPECT_EQ(coordinator_.PendingStart()->module, "SprayControl");

    // A third map: the session stops, the pending start stays and waits.
    coordinator_.OnMapActivated("de_nuke", 2);
    EXPECT_EQ(coordinator_.Status().state, TrainingCoordinatorState::kIdle);
    EXPECT_EQ(coordinator_.Status().currentModule, "");
    EXPECT_FALSE(coordinator_.HasPendingStartForActiveMap());
    std::string error;
    EXPECT_FALSE(coordinator_.RunPendingMapStart(error));
    EXPECT_EQ(error, "Pending Native training start is waiting for its target map.");
    ASSERT_NE(coordinator_.PendingStart(), nullptr);

    // The request was written in lower case, so this also shows that the waiting map is matched
    // without regard to case.
    coordinator_.OnMapActivated("DE_INFERNO", 3);
    EXPECT_TRUE(coordinator_.RunPendingMapStart(error)) << error;
    const Journal journal = Take();
    // The two activations add map-begin lines and a stop, which do not matter here. The spaces
    // around " start " keep out lines such as "stop start-failed".
    const Journal starts = [&] {
        Journal only;
        for (const std::string& line : journal) {
            if (line.find(" start ") != std::string::npos ||
                line.find("training-started") != std::string::npos) {
                only.push_back(line);
            }
        }
        return only;
    }();
    // PreAim has id 1 and SprayControl id 2, so neither map request took an id; one is handed out
    // when a module is really started.
    EXPECT_EQ(starts, (Journal{"PreAim start session=1 map=de_dust2", StartedEvent("PreAim"),
                               "SprayControl start session=2 map=de_inferno",
                               StartedEvent("SprayControl", "de_inferno")}));
    // RunPendingMapStart returned false while its map was missing, but waiting is not counted as a
    // failure.
    EXPECT_EQ(coordinator_.Status().failures, 0U);
}

TEST_F(TrainingCoordinatorTest, StopFromAppAndShutdownDropAPendingStart) {
    coordinator_.SetMapChangeHandler([](std::string_view, std::string&) { return true; });
    StartOk(StartRequest("Nades", "de_mirage"));
    std::string error = "stale";
    // True asks for a completed event, yet none is sent: a pending start has no session behind it,
    // so dropping it counts as success with nothing to report.
    EXPECT_TRUE(coordinator_.StopFromApp(true, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(coordinator_.PendingStart(), nullptr);
    // Nothing ran, so nothing was stopped or published.
    EXPECT_EQ(Take(), Journal{});
    EXPECT_EQ(coordinator_.Status().stops, 0U);

    StartOk(StartRequest("Nades", "de_mirage"));
    coordinator_.Shutdown();
    EXPECT_EQ(coordinator_.PendingStart(), nullptr);
}

// The module is stopped before the event is sent, so a full queue cannot keep it running and the
// false result speaks of the event alone. No training-error follows, although the sender would
// have accepted one.
TEST_F(TrainingCoordinatorTest, AStopThatCannotPublishCompletedStillStops) {
    StartOk(StartRequest("Nades"));
    Take();
    sender_.refused = {"training-completed"};
    std::string error;
    EXPECT_FALSE(coordinator_.StopFromApp(true, error));
    EXPECT_EQ(error, "Outbound queue is full.");
    EXPECT_EQ(Take(), (Journal{"Nades stop app-requested"}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().lastErrorCode, "TRAINING_EVENT_QUEUE_FAILED");
    EXPECT_EQ(coordinator_.Status().failures, 1U);

    // A menu's stop publishes nothing.
    StartOk(StartRequest("Nades"));
    Take();
    // The sender still refuses training-completed, so success here proves that none was attempted.
    // The last error is empty because the start before it cleared it.
    EXPECT_TRUE(coordinator_.StopFromApp(false, error)) << error;
    EXPECT_EQ(Take(), (Journal{"Nades stop app-requested"}));
    EXPECT_EQ(coordinator_.Status().lastErrorCode, "");
}

TEST_F(TrainingCoordinatorTest, LevelShutdownStopsTheSessionForTheMapChange) {
    StartOk(StartRequest("Nades"));
    Take();
    // The mock would write "map-end" if its OnMapEnd were called; no such line appears, so the
    // running module learns of the level end through Stop. The second call below finds no session
    // and leaves the counter at 1.
    coordinator_.OnMapEnded();
    EXPECT_EQ(Take(), (Journal{"Nades stop map-change"}));
    ExpectIdle();
    EXPECT_EQ(coordinator_.Status().mapChangeStops, 1U);
    coordinator_.OnMapEnded();
    EXPECT_EQ(Take(), Journal{});
    EXPECT_EQ(coordinator_.Status().mapChangeStops, 1U);
}

// The answer comes in two stages. The coordinator's own conditions are looked at first and give
// pending; after them a missing registration or availability check gives blocked. The diagnostic
// names the stage and the value of each condition.
TEST_F(TrainingCoordinatorTest, CheckEnvironmentNamesWhatIsMissing) {
    struct Case {
        std::string name;
        std::function<void(TrainingCoordinator&)> arrange;
        std::string module;
        TrainingAvailabilityState state;
        std::string code;
        std::uint64_t generation;
        std::string diagnostic;
    };
    const auto pending = TrainingAvailabilityState::kPending;
    const auto blocked = TrainingAvailabilityState::kBlocked;
    const std::vector<Case> cases = {
        {"unbound", [](TrainingCoordinator& c) { c.Shutdown(); }, "Nades", pending,
         "TRAINING_ENVIRONMENT_PENDING", 0,
         "stage=training-coordinator ready=false registry=missing publisher=missing "
         "gameThread=false mapActive=false"},
        {"no map yet",
         [this](TrainingCoordinator& c) { c.Bind(&registry_, &publisher_, os::CurrentThreadId()); },
         "Nades", pending, "TRAINING_ENVIRONMENT_PENDING", 0,
         "stage=training-coordinator ready=true registry=present publisher=present "
         "gameThread=true mapActive=false"},
        {"no publisher",
         [this](TrainingCoordinator& c) {
             // Bind accepts a missing publisher but the coordinator is not ready. The map is
             // recorded nevertheless, which is why the answer carries generation 4 and
             // mapActive=true.
             c.Bind(&registry_, nullptr, os::CurrentThreadId());
             c.OnMapActivated("de_dust2", 4);
         },
         "Nades", pending, "TRAINING_ENVIRONMENT_PENDING", 4,
         "stage=training-coordinator ready=false registry=present publisher=missing "
         "gameThread=true mapActive=true"},
        {"unregistered module", [](TrainingCoordinator&) {}, "Aim", blocked,
         "TRAINING_ENVIRONMENT_UNAVAILABLE", 1,
         "stage=training-module registered=false availabilityCheck=present"},
        {"no availability check", [](TrainingCoordinator& c) { c.SetAvailabilityCheck({}); },
         "Nades", blocked, "TRAINING_ENVIRONMENT_UNAVAILABLE", 1,
         "stage=training-module registered=true availabilityCheck=missing"},
    };
    for (const Case& c : cases) {
        // Each row starts from the same bound state, since an arrangement such as a removed check
        // would otherwise carry over to the next one.
        TearDownAndRebind();
        c.arrange(coordinator_);
        const TrainingAvailability answer = coordinator_.CheckEnvironment(c.module);
        EXPECT_EQ(answer.state, c.state) << c.name;
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_EQ(answer.mapGeneration, c.generation) << c.name;
        EXPECT_EQ(answer.diagnostic, c.diagnostic) << c.name;
    }

    // A registered module with a check: the check's answer with the coordinator's generation.
    TearDownAndRebind();
    // The odd values show that the check's answer is passed on as it is, diagnostic included,
    // apart from the generation: 77 becomes the coordinator's 1.
    TrainingAvailability ready;
    ready.mapGeneration = 77;
    ready.diagnostic = "from the check";
    coordinator_.SetAvailabilityCheck([&](std::string_view) { return ready; });
    TrainingAvailability expected = ready;
    expected.mapGeneration = 1;
    EXPECT_EQ(coordinator_.CheckEnvironment("Nades"), expected);
}

TEST_F(TrainingCoordinatorTest, AnotherThreadIsRefused) {
    StartOk(StartRequest("PreAim"));
    Take();
    const TrainingCoordinatorStatus before = coordinator_.Status();
    // Both begin as true, so a false afterwards must come from the calls.
    bool started = true;
    bool stopped = true;
    std::string start_error;
    std::string stop_error;
    TrainingAvailability availability;
    // Joined at once, so the two threads do not use the coordinator at the same time; what differs
    // is the id of the calling thread, which Bind compares against the game thread.
    std::thread([&] {
        started = coordinator_.Start(StartRequest("Nades"), start_error);
        stopped = coordinator_.StopFromApp(true, stop_error);
        availability = coordinator_.CheckEnvironment("Nades");
    }).join();

    EXPECT_FALSE(started);
    EXPECT_EQ(start_error, "Native training coordinator is not ready on the game thread.");
    EXPECT_FALSE(stopped);
    EXPECT_EQ(stop_error, "Native training coordinator stop requires the game thread.");
    EXPECT_EQ(availability.state, TrainingAvailabilityState::kPending);
    EXPECT_EQ(availability.diagnostic,
              "stage=training-coordinator ready=true registry=present publisher=present "
              "gameThread=false mapActive=true");
    // The refused start is published; the refused stop is only counted.
    EXPECT_EQ(Take(),
              (Journal{ErrorEventText("Native training coordinator is not ready on the game "
                                      "thread.",
                                      "TRAINING_NOT_READY")}));
    ExpectActive("PreAim", 1);
    TrainingCoordinatorStatus expected = before;
    // One failure is for the start and one for the stop; CheckEnvironment adds none. The last
    // error is that of the stop because it came second.
    expected.failures += 2;
    expected.lastErrorCode = "TRAINING_STOP_FAILED";
    expected.lastErrorMessage = "Native training coordinator stop requires the game thread.";
    EXPECT_EQ(coordinator_.Status(), expected);
}

// Shutting down released the publisher, so the refusal can be returned and counted but not sent.
// The count begins at 0 because the status was emptied too.
TEST_F(TrainingCoordinatorTest, AnUnboundCoordinatorRefusesWithoutPublishing) {
    coordinator_.Shutdown();
    Take();
    std::string error;
    EXPECT_FALSE(coordinator_.Start(StartRequest("Nades"), error));
    EXPECT_EQ(error, "Native training coordinator is not ready on the game thread.");
    EXPECT_EQ(Take(), Journal{});
    EXPECT_EQ(coordinator_.Status().failures, 1U);
    EXPECT_FALSE(coordinator_.StopFromApp(true, error));
    EXPECT_EQ(coordinator_.Status().failures, 2U);
}

TEST_F(TrainingCoordinatorTest, ShutdownStopsAllSixAndEmptiesTheStatus) {
    coordinator_.SetLocale("de");
    StartOk(StartRequest("SprayControl"));
    Take();
    coordinator_.Shutdown();
    // SprayControl is stopped twice, first as the running session and then again with the other
    // five, so a module's Stop has to cope with repeated calls and with calls when it is not
    // running.
    Journal expected = {"SprayControl stop plugin-unload"};
    for (const std::string_view name : kRegistrationOrder) {
        expected.push_back(std::string(name) + " stop plugin-unload");
    }
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(coordinator_.Status(), TrainingCoordinatorStatus{});
    EXPECT_FALSE(coordinator_.HasSession());

    // Unbound now: the handlers are gone and nothing reaches a module.
    coordinator_.OnMapActivated("de_dust2", 1);
    EXPECT_EQ(Take(), Journal{});
    // A second shutdown finds no registry and calls no module, which is why the fixture can shut
    // down once more in its destructor.
    coordinator_.Shutdown();
    EXPECT_EQ(Take(), Journal{});
}

// A linked usage tracker whose account is enabled; the player is engaged on demand.
class TrainingCoordinatorUsageTest : public TrainingCoordinatorTest {
  protected:
    // The base constructor has already bound the coordinator when this body runs. Linking has to
    // come after that, because the shutdown inside TearDownAndRebind removes the link.
    TrainingCoordinatorUsageTest() {
        coordinator_.LinkUsageTracker(&tracker_);
        tracker_.HandleAccountBoundary(true, WallClock::NowMs(), "account-1");
    }

    // Engaged and present from now on, then two seconds of practice.
    void PractiseTwoSeconds() {
        // Set before the clock moves, so the full two seconds count and a record ends with 2000
        // ms. A reconfigure pauses the record, so practice after one needs this call again.
        tracker_.SetActive(true, true, WallClock::NowMs());
        clock_.Advance(2'000'000'000);
    }

    // The reason the last ended record carries, and its module and map.
    std::string LastEnded() {
        if (tracker_.PendingReports().empty()) {
            // Covers the empty list, on which back() would be undefined, and gives a text that no
            // expectation matches.
            return "nothing ended";
        }
        const TrainingUsageRecord& record = tracker_.PendingReports().back();
        return record.module + " " + record.map + " " + record.endReason + " " +
               std::to_string(record.durationMs);
    }

    int ids_ = 0;
    TrainingUsageTracker tracker_{[this] { return "usage-id-" + std::to_string(++ids_); }};
};

TEST_F(TrainingCoordinatorUsageTest, TheTrackerSeesEachStartsContextAndEachStopsReason) {
    coordinator_.SetMapChangeHandler([](std::string_view, std::string&) { return true; });
    // The map as the request wrote it, not the active map: this one does not count.
    StartOk(StartRequest("PreAim", "maps/de_dust2.vpk"));
    PractiseTwoSeconds();
    EXPECT_FALSE(tracker_.Eligible());
    EXPECT_FALSE(tracker_.HasOpenRecord());
    // The same module is running, so this is a reconfigure; with the plain map name the session
    // begins to count from here.
    StartOk(StartRequest("PreAim"));
    EXPECT_TRUE(tracker_.Eligible());
    PractiseTwoSeconds();
    ASSERT_TRUE(tracker_.HasOpenRecord());
    EXPECT_EQ(tracker_.CurrentRecord()->module, "PreAim");

    // The running module is stopped for the switch before the new context is told.
    StartOk(StartRequest("SprayControl"));
    EXPECT_EQ(LastEnded(), "PreAim de_dust2 module-switch 2000");
    PractiseTwoSeconds();

    // The record ends as soon as the other map is requested, and the session for de_mirage does
    // not count before its module has really started.
    StartOk(StartRequest("Nades", "de_mirage"));
    EXPECT_EQ(LastEnded(), "SprayControl de_dust2 map-change 2000");
    EXPECT_FALSE(tracker_.Eligible());

    coordinator_.OnMapActivated("de_mirage", 2);
    std::string error;
    EXPECT_TRUE(coordinator_.RunPendingMapStart(error)) << error;
    PractiseTwoSeconds();
    EXPECT_TRUE(coordinator_.StopFromApp(true, error)) << error;
    EXPECT_EQ(LastEnded(), "Nades de_mirage app-requested 2000");

    // With de_mirage active, this request for the default de_dust2 goes to the map change handler
    // and runs no module; the next one names the active map and starts at once.
    StartOk(StartRequest("SniperTraining"));
    StartOk(StartRequest("SniperTraining", "de_mirage"));  // same record, paused
    PractiseTwoSeconds();
    coordinator_.Shutdown();
    EXPECT_EQ(LastEnded(), "SniperTraining de_mirage plugin-unload 2000");
    // The four are PreAim, SprayControl, Nades and SniperTraining; the first start, whose map did
    // not count, left no record.
    EXPECT_EQ(tracker_.PendingReports().size(), 4U);

    // Unlinked by the shutdown: a later binding's starts do not reach the tracker.
    TearDownAndRebind();
    StartOk(StartRequest("Nades"));
    EXPECT_FALSE(tracker_.Eligible());
    EXPECT_FALSE(tracker_.HasOpenRecord());
}

// A missing scenario source and "official" both count as usage; a local scenario or an editor
// preview does not. The reason is spelled "module_changed", unlike the coordinator's hyphenated
// stop reasons, because the module is reconfigured here and not stopped.
TEST_F(TrainingCoordinatorUsageTest, AReconfigureThatNoLongerCountsEndsTheRecord) {
    struct Case {
        std::string name;
        std::optional<std::string> scenarioSource;
        bool editorPreview;
        std::string ended;  // empty: the same record goes on
    };
    const std::vector<Case> cases = {
        {"the same request", std::nullopt, false, ""},
        {"an official scenario", "official", false, ""},
        {"a local scenario", "local", false, "Nades de_dust2 module_changed 2000"},
        {"an editor preview", std::nullopt, true, "Nades de_dust2 module_changed 2000"},
    };
    for (const Case& c : cases) {
        StartOk(StartRequest("Nades"));
        PractiseTwoSeconds();
        // Id and count are copied before the second start because that start may end the record.
        // The count is compared with its own earlier value, since reports from previous rows stay
        // in the tracker.
        const std::string id = tracker_.CurrentRecord()->id;
        const std::size_t pending = tracker_.PendingReports().size();
        StartTrainingPayload reconfigure = StartRequest("Nades");
        reconfigure.scenarioSource = c.scenarioSource;
        reconfigure.editorPreview = c.editorPreview;
        StartOk(reconfigure);
        // Proves that the second start took the reconfigure path. It is 1 in each row because the
        // rebind at the end of the loop empties the status.
        EXPECT_EQ(coordinator_.Status().reconfigures, 1U) << c.name;
        if (c.ended.empty()) {
            ASSERT_TRUE(tracker_.HasOpenRecord()) << c.name;
            EXPECT_EQ(tracker_.CurrentRecord()->id, id) << c.name;
            EXPECT_EQ(tracker_.PendingReports().size(), pending) << c.name;
        } else {
            EXPECT_FALSE(tracker_.HasOpenRecord()) << c.name;
            EXPECT_EQ(LastEnded(), c.ended) << c.name;
            EXPECT_FALSE(tracker_.Eligible()) << c.name;
        }
        // Even when the same record goes on, the reconfigure leaves it paused until the player is
        // reported as active again.
        EXPECT_FALSE(tracker_.Running()) << c.name;
        // Ends the row's session and resets the counters, but also removes the tracker's link, so
        // the next row needs it set again.
        TearDownAndRebind();
        coordinator_.LinkUsageTracker(&tracker_);
    }
}

}  // namespace
}  // namespace vorelix::training
