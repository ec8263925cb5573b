// The Nades module's lineup data requests on the simulated server, on a driven clock: the
// request's text and id, the timeout, the local and remote back-off with their exhaustion, the
// next-frame fallback, the source switch and the start-up bot clean-up's guard.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "nades/core/nades_data_request_retry.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// The delay a "retry scheduled" line names.
std::int64_t ScheduledDelayMs(const std::string& line) {
    const std::size_t at = line.find("delayMs=");
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 8));
}

using Edit = void (*)(training::StartTrainingPayload&);

TEST_F(NadesDataFlowSimTest, TheRequestTextAndItsTimeout) {
    const struct {
        const char* name;
        Edit edit;
        const char* payload;  // with the request id of session 7's first request
        std::int64_t timeoutMs;
    } cases[] = {
        {"plain start", [](training::StartTrainingPayload&) {},
         R"({"map":"de_dust2","source":"official","requestId":"7-1"})", 20'000},
        {"pro with match map, round and bookmark",
         [](training::StartTrainingPayload& p) {
             p.source = "PRO";
             p.targetId = "t-1";
             p.matchMapId = "m-1";
             p.round = 4;
             p.bookmarked = true;
         },
         R"({"map":"de_dust2","source":"pro","targetId":"t-1","matchMapId":"m-1","round":4,)"
         R"("requestId":"7-1","bookmarked":true})",
         35'000},
        {"pro without a match map",
         [](training::StartTrainingPayload& p) {
             p.source = "pro";
             p.round = 4;
         },
         R"({"map":"de_dust2","source":"pro","round":4,"requestId":"7-1"})", 20'000},
        {"pro with an empty match map",
         [](training::StartTrainingPayload& p) {
             p.source = "pro";
             p.matchMapId = "";
         },
         R"({"map":"de_dust2","source":"pro","requestId":"7-1"})", 20'000},
        {"match map, round and bookmark only for pro",
         [](training::StartTrainingPayload& p) {
             p.source = " my ";
             p.matchMapId = "m-1";
             p.round = 4;
             p.bookmarked = true;
         },
         R"({"map":"de_dust2","source":"mine","requestId":"7-1"})", 20'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();  // a fresh module run: the request count starts again
        requests_.clear();
        const std::size_t mark = log_.lines().size();
        training::StartTrainingPayload payload = Payload();
        c.edit(payload);
        StartSession(payload);
        ASSERT_EQ(requests_, Lines{c.payload});
        EXPECT_EQ(module_->Session().currentRequestId, "7-1");
        EXPECT_TRUE(Status().requestInFlight);
        EXPECT_TRUE(Status().awaitingResponse);
        EXPECT_EQ(Status().dataRequests, 1U);
        // The start's next-frame fallback finds the request in flight: nothing more is sent.
        AdvanceMs(c.timeoutMs - 1);
        EXPECT_EQ(requests_.size(), 1U);
        EXPECT_TRUE(Status().requestInFlight);
        AdvanceMs(1);
        EXPECT_EQ(Status().dataTimeouts, 1U);
        EXPECT_FALSE(Status().requestInFlight);
        EXPECT_FALSE(Status().awaitingResponse);
        EXPECT_EQ(Status().lastError, "Nades data request timed out.");
        EXPECT_EQ(LinesWith("Nades warning event=nades-data-request-timeout reason=request-timeout "
                            "map=de_dust2 requests=1 responses=0 retries=0 timeouts=1 failures=0 "
                            "lastError=Nades data request timed out.\n",
                            mark)
                      .size(),
                  1U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(NadesDataFlowSimTest, TheRequestIdCountsOnOverTheSessionsOfOneModuleRun) {
    StartSession(1001);
    StartSession(1002);
    StartSession(1003);
    EXPECT_EQ(requests_, (Lines{R"({"map":"de_dust2","source":"official","requestId":"1001-1"})",
                                R"({"map":"de_dust2","source":"official","requestId":"1002-2"})",
                                R"({"map":"de_dust2","source":"official","requestId":"1003-3"})"}));
    // The runtime reset starts the count again.
    PrepareModule();
    StartSession(1004);
    EXPECT_EQ(requests_.back(), R"({"map":"de_dust2","source":"official","requestId":"1004-1"})");
}

TEST_F(NadesDataFlowSimTest, AnotherMapBacksOffLocallyThenReportsTheExhaustionOnce) {
    SetEngineMap("de_mirage");
    StartSession();
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(Status().lastError, "Nades data request is waiting for target map.");
    // The start's fallback ran in the first frame and found the retry pending: no second streak.
    EXPECT_EQ(LinesWith("[VORELIX] nades data request next-frame fallback reason=start-training "
                        "session=7 map=de_dust2\n"),
              Lines{"[VORELIX] nades data request next-frame fallback reason=start-training "
                    "session=7 map=de_dust2\n"});
    const std::int64_t kDelays[] = {1000, 2000, 4000, 8000, 8000, 8000};
    for (std::uint32_t streak = 1; streak <= 6; ++streak) {
        SCOPED_TRACE(streak);
        const Lines scheduled = LinesWith("nades data retry scheduled");
        ASSERT_EQ(scheduled.size(), streak);
        EXPECT_EQ(scheduled.back(),
                  "[VORELIX] nades data retry scheduled reason=map-mismatch"
                  " kind=local streak=" +
                      std::to_string(streak) +
                      " limit=6 delayMs=" + std::to_string(kDelays[streak - 1]) + "\n");
        EXPECT_EQ(Status().localRetryStreak, streak);
        AdvanceMs(kDelays[streak - 1] - 1);
        EXPECT_EQ(LinesWith("nades data retry").size(), streak) << "not before its delay";
        AdvanceMs(1);
    }
    // The seventh failure: one exhaustion, with the map's sentence, and nothing scheduled.
    EXPECT_EQ(LinesWith("nades data retry exhausted"),
              Lines{"[VORELIX] nades data retry exhausted reason=map-mismatch kind=local "
                    "streak=6 limit=6 message=Nades data request is waiting for target map.\n"});
    EXPECT_EQ(LinesWith("event=nades-data-request-retry-exhausted reason=map-mismatch").size(), 1U);
    EXPECT_EQ(
        events_sent_.sent,
        (Lines{
            R"(training-progress {"progress":5,"message":"[Nades] Requesting grenade data for de_dust2..."})",
            R"(training-error {"error":"Nades data request is waiting for target map.","code":"NADES_DATA_RETRY_EXHAUSTED"})"}));
    EXPECT_EQ(Status().dataRetries, 6U);
    EXPECT_EQ(module_->ScheduledHandles().dataRequestRetry, 0U);
    for (int i = 0; i < 10; ++i) {
        AdvanceMs(30'000);
    }
    EXPECT_EQ(LinesWith("nades data retry").size(), 7U);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(NadesDataFlowSimTest, UnansweredRequestsBackOffRemotelyWithJitterThenExhaust) {
    StartSession();
    ASSERT_EQ(requests_.size(), 1U);
    const auto address = reinterpret_cast<std::uintptr_t>(module_.get());
    const std::int64_t kBase[] = {15'000, 30'000, 60'000};
    for (std::uint32_t streak = 1; streak <= 3; ++streak) {
        SCOPED_TRACE(streak);
        AdvanceMs(20'000);  // the request's timeout
        ASSERT_EQ(Status().dataTimeouts, streak);
        EXPECT_EQ(Status().remoteRetryStreak, streak);
        const Lines scheduled = LinesWith("kind=remote");
        ASSERT_EQ(scheduled.size(), streak);
        const std::int64_t delay = ScheduledDelayMs(scheduled.back());
        EXPECT_GE(delay, kBase[streak - 1]);
        EXPECT_LE(delay, kBase[streak - 1] + 5000);
        EXPECT_EQ(delay, kBase[streak - 1] + DataRequestRemoteJitterMs(
                                                 streak, clock_.SteadyNanoseconds(), 7, address));
        EXPECT_EQ(scheduled.back().rfind("[VORELIX] nades data retry scheduled "
                                         "reason=request-timeout kind=remote streak=" +
                                             std::to_string(streak) + " limit=3 delayMs=",
                                         0),
                  0U);
        AdvanceMs(delay - 1);
        EXPECT_EQ(requests_.size(), streak);
        AdvanceMs(1);
        // A queued request resets the local streak only.
        ASSERT_EQ(requests_.size(), streak + 1);
        EXPECT_EQ(Status().remoteRetryStreak, streak);
        EXPECT_EQ(requests_.back(), R"({"map":"de_dust2","source":"official","requestId":"7-)" +
                                        std::to_string(streak + 1) + "\"}");
    }
    // The fourth timeout is reported as exhausted.
    AdvanceMs(20'000);
    EXPECT_EQ(Status().dataTimeouts, 4U);
    EXPECT_EQ(LinesWith("nades data retry exhausted"),
              Lines{"[VORELIX] nades data retry exhausted reason=request-timeout kind=remote "
                    "streak=3 limit=3 message=Nades data request timed out.\n"});
    EXPECT_EQ(
        EventsWith("training-error"),
        Lines{
            R"(training-error {"error":"Nades data request timed out.","code":"NADES_DATA_RETRY_EXHAUSTED"})"});
    AdvanceMs(120'000);
    EXPECT_EQ(requests_.size(), 4U);
}

TEST_F(NadesDataFlowSimTest, LocalFailuresBeforeTheRequestAndTheirSentences) {
    // No sender.
    module_->SetDataRequestSender(nullptr);
    StartSession();
    EXPECT_EQ(Status().lastError, "Nades data request bridge is unavailable.");
    EXPECT_EQ(LinesWith("Nades warning event=nades-data-request-unavailable reason=start-training "
                        "map=de_dust2 requests=0 responses=0 retries=0 timeouts=0 failures=0 "
                        "lastError=Nades data request bridge is unavailable.\n")
                  .size(),
              1U);
    EXPECT_EQ(LinesWith("reason=bridge-handler-missing kind=local streak=1").size(), 1U);

    // The sender refuses: counted as a failure, retried locally.
    module_->SetDataRequestSender([](std::string_view, std::string& error) {
        error = "Desktop link is down.";
        return false;
    });
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 8, error)) << error;
    EXPECT_FALSE(Status().requestInFlight);
    EXPECT_FALSE(Status().awaitingResponse);
    EXPECT_EQ(Status().dataRequests, 1U);
    EXPECT_EQ(Status().dataFailures, 1U);
    EXPECT_EQ(Status().lastError, "Desktop link is down.");
    EXPECT_EQ(LinesWith("event=nades-data-request-queue-failed reason=start-training").size(), 1U);
    EXPECT_EQ(LinesWith("reason=queue-failed kind=local streak=1").size(), 1U);
    module_->SetDataRequestSender([](std::string_view, std::string&) { return false; });
    // The fallback tries once more: the attempt cancels the pending retry and, refused, schedules
    // the next one. A refused request does not reset the local streak: it backs off like any
    // local failure.
    Frame();
    EXPECT_EQ(Status().dataFailures, 2U);
    EXPECT_EQ(Status().lastError, "Nades data request could not be queued.");
    EXPECT_EQ(LinesWith("reason=queue-failed kind=local streak=2 limit=6 delayMs=2000").size(), 1U);
    AdvanceMs(1999);
    EXPECT_EQ(Status().dataFailures, 2U);
    AdvanceMs(1);
    EXPECT_EQ(Status().dataFailures, 3U);
    EXPECT_EQ(LinesWith("reason=queue-failed kind=local streak=3 limit=6 delayMs=4000").size(), 1U);
    // The next retry is queued: the local streak starts again.
    InstallSender();
    AdvanceMs(4000);
    EXPECT_EQ(requests_, Lines{R"({"map":"de_dust2","source":"official","requestId":"8-4"})"});
    EXPECT_EQ(Status().localRetryStreak, 0U);
    requests_.clear();

    // No current map: the fallback of the next frame sends once the map runs, before the retry.
    SetEngineMap("");
    ASSERT_TRUE(module_->Start(Payload("DE_DUST2"), true, 9, error)) << error;
    EXPECT_EQ(Status().lastError, "Nades data request is waiting for current map.");
    SetEngineMap("de_dust2");  // the map comparison ignores ASCII case
    Frame();
    EXPECT_EQ(LinesWith("next-frame fallback reason=start-training session=9 map=DE_DUST2").size(),
              1U);
    EXPECT_EQ(requests_, Lines{R"({"map":"DE_DUST2","source":"official","requestId":"9-5"})"});
    // The pending retry finds the request in flight.
    AdvanceMs(1000);
    EXPECT_EQ(requests_.size(), 1U);
}

TEST_F(NadesDataFlowSimTest, TheNextFrameFallbackWaitsForTheSurfacesBeingPrepared) {
    SetEngineMap("");
    StartSession();  // the fallback runs in this frame, on no map: it retries nothing new
    EXPECT_EQ(LinesWith("next-frame fallback").size(), 1U);
    EXPECT_EQ(Status().localRetryStreak, 1U);

    // A second session: its fallback while the surfaces before the request are prepared stays
    // silent and sends nothing.
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 8, error)) << error;
    SetEngineMap("de_dust2");
    Flags().beforeRequestSurfacesScheduled = true;
    Frame();
    EXPECT_EQ(LinesWith("next-frame fallback").size(), 1U);
    EXPECT_TRUE(requests_.empty());
    // Once the preparation is over the pending retry sends it.
    Flags().beforeRequestSurfacesScheduled = false;
    AdvanceMs(1000);
    EXPECT_EQ(requests_, Lines{R"({"map":"de_dust2","source":"official","requestId":"8-1"})"});
}

TEST_F(NadesDataFlowSimTest, TheSurfacesBeforeTheRequestTakeTwoTicksAndRecheckTheMap) {
    SetEngineMap("");
    StartSession();
    ASSERT_TRUE(requests_.empty());
    SetEngineMap("de_dust2");
    // Spawn points and markers in the first tick, the command wall in the second, then the
    // request; the fallbacks of those ticks stay silent.
    Access::ScheduleStaticSurfacesBeforeDataRequest(*module_);
    EXPECT_TRUE(Flags().beforeRequestSurfacesScheduled);
    Frame();
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(Flags().beforeRequestSurfacesScheduled);
    Frame();
    EXPECT_FALSE(Flags().beforeRequestSurfacesScheduled);
    EXPECT_TRUE(Flags().staticSurfacesReady);
    EXPECT_EQ(requests_, Lines{R"({"map":"de_dust2","source":"official","requestId":"7-1"})"});
    // The wall had nothing to show and no sentence: no static-surface error.
    EXPECT_EQ(Status().staticSurfaceError, "");

    // Another map between the passes: the preparation ends in a fresh attempt, which waits.
    SetEngineMap("");
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 8, error)) << error;
    Access::ScheduleStaticSurfacesBeforeDataRequest(*module_);
    SetEngineMap("de_mirage");
    Frame();
    EXPECT_FALSE(Flags().beforeRequestSurfacesScheduled);
    EXPECT_FALSE(Flags().staticSurfacesReady);
    EXPECT_EQ(Status().lastError, "Nades data request is waiting for target map.");
    EXPECT_EQ(requests_.size(), 1U);
}

TEST_F(NadesDataFlowSimTest, RefreshDataSourceDropsTheDataAndAsksAgain) {
    std::string error = "stale";
    // No session, no map: refused, nothing changed.
    EXPECT_FALSE(Access::RefreshDataSource(*module_, "source-toggle", error));
    EXPECT_EQ(error, "Nades source refresh requires an active map.");
    EXPECT_TRUE(requests_.empty());

    StartSession();
    Respond(DataAnswer(R"(,"requestId":"7-1")"));
    ASSERT_TRUE(Status().dataLoaded);
    const std::uint64_t generation = module_->Session().dataGeneration;
    // A running session without its map name: refused, the loaded data stays.
    Access::MutableStatus(*module_).mapName.clear();
    EXPECT_FALSE(Access::RefreshDataSource(*module_, "source-toggle", error));
    EXPECT_EQ(error, "Nades source refresh requires an active map.");
    EXPECT_TRUE(Status().dataLoaded);
    EXPECT_EQ(Status().source, "official");
    EXPECT_EQ(module_->Session().dataGeneration, generation);
    Access::MutableStatus(*module_).mapName = "de_dust2";

    // No sender: refused.
    module_->SetDataRequestSender(nullptr);
    EXPECT_FALSE(Access::RefreshDataSource(*module_, "source-toggle", error));
    EXPECT_EQ(error, "Nades data request bridge is unavailable.");
    EXPECT_TRUE(Status().dataLoaded);

    // The switch to the source the session now holds: unloaded, unsettled, asked for again.
    InstallSender();
    Access::MutableSession(*module_).payload.source = " My ";
    Access::MutableStatus(*module_).remoteRetryStreak = 2;
    ASSERT_TRUE(Access::RefreshDataSource(*module_, "source-toggle", error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(Status().dataLoaded);
    EXPECT_EQ(Status().remoteRetryStreak, 0U);
    EXPECT_EQ(Flags().dataSourceSettled, 0);
    EXPECT_EQ(Status().source, "mine");
    EXPECT_EQ(module_->Session().payload.source, "mine");
    EXPECT_EQ(requests_.back(), R"({"map":"de_dust2","source":"mine","requestId":"7-2"})");
    EXPECT_TRUE(Status().requestInFlight);
}

TEST_F(NadesDataFlowSimTest, TheStartupBotCleanupIsSkippedWhileManualBotWorkExists) {
    JoinSpawned("Bot", true, 2);
    StartSession();
    EXPECT_EQ(players_.GetStatus().botKicks, 1U);
    EXPECT_EQ(Status().botStatusError, "");

    // Another session id, or manual bot work: no kick.
    module_->TryStartupBotCleanup("nades-startup-bot-cleanup", 8);
    EXPECT_EQ(players_.GetStatus().botKicks, 1U);
    Access::QueueManualBotRequest(*module_);
    module_->TryStartupBotCleanup("nades-startup-bot-cleanup", 7);
    EXPECT_EQ(players_.GetStatus().botKicks, 1U);
    // A new start stops the session first, and that stop cleans the manual bots up.
    StartSession(9);
    EXPECT_EQ(players_.GetStatus().botKicks, 3U);
    EXPECT_EQ(module_->BuildStatusSnapshot().queuedManualBotRequests, 0U);
    EXPECT_TRUE(Status().active);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
