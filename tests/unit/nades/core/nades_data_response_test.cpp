// The Nades module's lineup data responses on the simulated server, on a driven clock: which
// answers belong to the request in flight, the failures and their desktop codes, the data
// applied after a start and after a source switch, the source announcement in the bound
// player's chat and the round-start recovery.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "nades/tools/nades_data_codec.h"
#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

using Edit = void (*)(training::StartTrainingPayload&);

const Edit kOfficial = [](training::StartTrainingPayload&) {};
const Edit kProRound4 = [](training::StartTrainingPayload& p) {
    p.source = "pro";
    p.matchMapId = "m-1";
    p.round = 4;
};

// The chat lines as the source each announcement to `player` names ("mine", "pro" or
// "official"); any other line stays "SLOT TEXT", so it shows in a failure.
Lines AnnouncedSourcesTo(const players::PlayerRef& player, const Lines& chat) {
    const struct {
        std::string_view opening;  // after the space a chat line opens with
        const char* source;
    } kOpenings[] = {
        {"[Nades] Switched to My Nade Pool: ", "mine"},
        {"[Nades] Professional lineups ready: ", "pro"},
        {"[Nades] Switched to Official Nades: ", "official"},
    };
    const std::string to_player = std::to_string(player.slot) + "  ";
    Lines sources;
    for (const std::string& line : chat) {
        std::string shown = line;
        for (const auto& opening : kOpenings) {
            if (line.starts_with(to_player + std::string(opening.opening))) {
                shown = opening.source;
            }
        }
        sources.push_back(std::move(shown));
    }
    return sources;
}

TEST_F(NadesDataFlowSimTest, AnAnswerForAnotherRequestLeavesTheRequestWaitingForItsTimeout) {
    const struct {
        const char* name;
        Edit session;
        const char* members;  // the answer's members besides success, map and data
        std::string_view map;
        bool accepted;
    } cases[] = {
        {"its own id", kOfficial, R"(,"requestId":"7-1")", "de_dust2", true},
        {"no id", kOfficial, "", "de_dust2", true},
        {"an empty id", kOfficial, R"(,"requestId":"")", "de_dust2", true},
        {"another id", kOfficial, R"(,"requestId":"7-2")", "de_dust2", false},
        {"a match map on official", kOfficial, R"(,"matchMapId":"m-1")", "de_dust2", false},
        {"a round on official", kOfficial, R"(,"round":4)", "de_dust2", false},
        {"the pro match map and round", kProRound4, R"(,"matchMapId":"m-1","round":4)", "de_dust2",
         true},
        {"another match map", kProRound4, R"(,"matchMapId":"m-2","round":4)", "de_dust2", false},
        {"another round", kProRound4, R"(,"matchMapId":"m-1","round":5)", "de_dust2", false},
        {"no round", kProRound4, R"(,"matchMapId":"m-1")", "de_dust2", false},
        {"the short map name", kOfficial, "", "dust2", true},
        {"the map in other case", kOfficial, "", "DE_DUST2", true},
        {"another map", kOfficial, "", "de_mirage", false},
        {"mapId wins over map", kOfficial, R"(,"mapId":"de_mirage")", "de_dust2", false},
        {"the source as written", kOfficial, R"(,"source":" Official ")", "de_dust2", true},
        {"another source", kOfficial, R"(,"source":"pro")", "de_dust2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        requests_.clear();
        training::StartTrainingPayload payload = Payload();
        c.session(payload);
        StartSession(payload);
        Respond(DataAnswer(c.members, 2, 1, c.map));
        EXPECT_EQ(Status().dataResponses, 1U);
        EXPECT_EQ(Status().dataLoaded, c.accepted);
        EXPECT_EQ(Status().requestInFlight, !c.accepted);
        EXPECT_EQ(Status().awaitingResponse, !c.accepted);
        AdvanceMs(payload.matchMapId.has_value() ? 35'000 : 20'000);
        EXPECT_EQ(Status().dataTimeouts, c.accepted ? 0U : 1U);
        EXPECT_EQ(Status().dataRetries, c.accepted ? 0U : 1U);
        if (!c.accepted) {
            // After the timeout even the right answer is not considered, nor counted.
            Respond(DataAnswer(R"(,"requestId":"7-1")"));
            EXPECT_EQ(Status().dataResponses, 1U);
            EXPECT_FALSE(Status().dataLoaded);
        }
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(NadesDataFlowSimTest, AMalformedAnswerOfAnotherRequestIsIgnoredAndTheOwnAnswerLoads) {
    const struct {
        const char* name;
        const char* answer;
    } cases[] = {
        {"a cluster that is no object", R"({"success":true,"requestId":"7-0","map":"de_dust2",)"
                                        R"("data":{"clusters":[5]}})"},
        {"no success", R"({"requestId":"7-0","map":"de_dust2"})"},
        {"not a string id", R"({"success":true,"requestId":7,"map":"de_dust2","round":"x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        StartSession();
        Respond(c.answer);
        EXPECT_TRUE(Status().requestInFlight);
        EXPECT_TRUE(Status().awaitingResponse);
        EXPECT_EQ(Status().lastError, "");
        Respond(DataAnswer(R"(,"requestId":"7-1")", 2, 3));
        EXPECT_TRUE(Status().dataLoaded);
        EXPECT_EQ(Status().clusterCount, 2U);
        EXPECT_EQ(Status().itemCount, 6U);
        EXPECT_FALSE(Status().requestInFlight);
        EXPECT_EQ(Status().dataFailures, 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(NadesDataFlowSimTest, UnusableAnswersEndTheRequestWithTheirDesktopCode) {
    std::string parser_text;
    {
        NadesDataResponse ignored;
        ASSERT_FALSE(ParseNadesDataResponse("{", ignored, parser_text));
        ASSERT_FALSE(parser_text.empty());
    }
    const struct {
        const char* name;
        std::string answer;
        std::string lastError;
        const char* code;
        const char* warning;
        std::uint64_t failures;
    } cases[] = {
        {"unreadable", "{", parser_text, "NADES_DATA_PARSE_FAILED",
         "event=nades-data-response-parse-failed reason=", 0},
        {"its own id with a malformed body",
         R"({"success":true,"requestId":"7-1","map":"de_dust2","data":{"clusters":[5]}})",
         "Nades cluster must be a JSON object.", "NADES_DATA_PARSE_FAILED",
         "event=nades-data-response-parse-failed reason=Nades cluster must be a JSON object.", 0},
        {"no map", R"({"success":true,"requestId":"7-1"})", "Nades data response has no map.",
         "NADES_DATA_PROTOCOL_ERROR", "event=nades-data-response-missing-map reason= map=", 1},
        {"a final desktop failure", R"({"success":false,"map":"de_dust2"})",
         "Grenade data request failed", "NADES_DATA_REQUEST_FAILED",
         "event=nades-data-response-failed reason=Grenade data request failed map=", 1},
        {"no clusters after a start", DataAnswer("", 0), "Grenade data is empty",
         "NADES_DATA_EMPTY", "event=nades-data-response-empty reason= map=", 1},
        {"no data after a start", R"({"success":true,"map":"de_dust2"})", "Grenade data is empty",
         "NADES_DATA_EMPTY", "event=nades-data-response-empty", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        requests_.clear();
        events_sent_.sent.clear();
        const std::size_t mark = log_.lines().size();
        StartSession();
        Respond(c.answer);
        EXPECT_FALSE(Status().requestInFlight);
        EXPECT_FALSE(Status().awaitingResponse);
        EXPECT_FALSE(Status().dataLoaded);
        EXPECT_EQ(Status().dataFailures, c.failures);
        EXPECT_EQ(Status().lastError, c.lastError);
        EXPECT_EQ(EventsWith("training-error"),
                  Lines{"training-error " + training::WriteTrainingErrorJson(c.lastError, c.code)});
        EXPECT_EQ(LinesWith(c.warning, mark).size(), 1U);
        EXPECT_EQ(Flags().dataSourceSettled, 1);
        // No retry and no timeout: the request has ended for good.
        for (int i = 0; i < 4; ++i) {
            AdvanceMs(30'000);
        }
        EXPECT_EQ(requests_.size(), 1U);
        EXPECT_EQ(Status().dataRetries, 0U);
        EXPECT_EQ(Status().dataTimeouts, 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
    EXPECT_EQ(LinesWith("[VORELIX] nades data response failed retryable=no message=Grenade data "
                        "request failed\n")
                  .size(),
              1U);
}

TEST_F(NadesDataFlowSimTest, ARetryableDesktopFailureIsRetriedRemotely) {
    StartSession();
    Respond(
        R"({"success":false,"retryable":true,"message":"Desktop busy\nnext","map":"de_dust2"})");
    EXPECT_EQ(Status().dataFailures, 1U);
    EXPECT_EQ(Status().lastError, "Desktop busy\nnext");
    // The desktop's text reaches the console in its console-safe form.
    EXPECT_EQ(LinesWith("[VORELIX] nades data response failed"),
              Lines{"[VORELIX] nades data response failed retryable=yes message=Desktop "
                    "busy\\x0Anext\n"});
    EXPECT_EQ(
        LinesWith("event=nades-data-response-failed reason=Desktop busy\\x0Anext map=").size(), 1U);
    EXPECT_EQ(
        EventsWith("training-progress {\"progress\":7"),
        Lines{
            R"(training-progress {"progress":7,"message":"[Nades] Grenade data request failed temporarily; retrying..."})"});
    EXPECT_TRUE(EventsWith("training-error").empty());
    EXPECT_EQ(Status().remoteRetryStreak, 1U);
    EXPECT_EQ(LinesWith("reason=response-retryable kind=remote streak=1 limit=3").size(), 1U);
    Frame();            // the frame of the answer takes the retry in
    AdvanceMs(20'000);  // beyond the longest first remote delay
    EXPECT_EQ(requests_.size(), 2U);
    EXPECT_EQ(requests_.back(), R"({"map":"de_dust2","source":"official","requestId":"7-2"})");
}

TEST_F(NadesDataFlowSimTest, AnAnswerToTheStartLoadsTheDataAndNothingMoreIsAsked) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "t-1";
    StartSession(payload);
    const std::uint64_t generation = module_->Session().dataGeneration;
    Access::MutableStatus(*module_).remoteRetryStreak = 2;
    Respond(DataAnswer(R"(,"requestId":"7-1","targetId":"t-9")", 2, 3));
    EXPECT_TRUE(Status().dataLoaded);
    EXPECT_FALSE(Status().requestInFlight);
    EXPECT_EQ(Status().clusterCount, 2U);
    EXPECT_EQ(Status().itemCount, 6U);
    EXPECT_EQ(Access::Clusters(*module_).size(), 2U);
    EXPECT_EQ(Access::Clusters(*module_)[1].items[2].id, "l-1-2");
    EXPECT_EQ(module_->Session().dataGeneration, generation + 1);
    EXPECT_EQ(Status().targetId, "t-9");
    EXPECT_EQ(Status().remoteRetryStreak, 0U);
    EXPECT_EQ(Status().lastError, "");
    EXPECT_EQ(module_->Session().lastAppliedSource, "official");
    // An answer to the start leaves the markers to the player's availability refresh.
    EXPECT_TRUE(Flags().clusterMarkersPending);
    EXPECT_EQ(
        EventsWith("\"progress\":15"),
        Lines{
            R"(training-progress {"progress":15,"message":"[Nades] Loaded 2 clusters with 6 throw options."})"});
    for (int i = 0; i < 200; ++i) {
        AdvanceMs(1000);
    }
    EXPECT_EQ(requests_.size(), 1U);
    EXPECT_EQ(Status().dataTimeouts, 0U);
    EXPECT_TRUE(module_->ScheduledHandles().AllZero());
    // A second answer finds no request awaiting.
    Respond(DataAnswer(R"(,"requestId":"7-1")", 1, 1));
    EXPECT_EQ(Status().dataResponses, 1U);
    EXPECT_EQ(Status().clusterCount, 2U);
}

TEST_F(NadesDataFlowSimTest, AfterASourceSwitchAnEmptyAnswerIsAnEmptySetAndAFullOneBuildsMarkers) {
    // The start binds him; the surfaces for a ready player come before the request.
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    StartSession();
    Frame();
    Respond(DataAnswer(R"(,"requestId":"7-1")"));
    ASSERT_TRUE(Status().dataLoaded);
    EXPECT_TRUE(ChatLines().empty()) << "the first official data is no change";

    // Switched to "mine": the empty answer applies an empty set, announced, with nothing more
    // asked for.
    std::string error;
    Access::MutableSession(*module_).payload.source = "mine";
    ASSERT_TRUE(Access::RefreshDataSource(*module_, "source-toggle", error)) << error;
    ASSERT_EQ(requests_.size(), 2U);
    Respond(DataAnswer(R"(,"requestId":"7-2","source":"MY")", 0));
    EXPECT_TRUE(Status().dataLoaded);
    EXPECT_EQ(Status().clusterCount, 0U);
    EXPECT_EQ(Status().itemCount, 0U);
    EXPECT_TRUE(Access::Clusters(*module_).empty());
    EXPECT_FALSE(Flags().clusterMarkersPending);
    EXPECT_EQ(Flags().dataSourceSettled, 1);
    EXPECT_EQ(Status().dataFailures, 0U);
    EXPECT_TRUE(EventsWith("training-error").empty());
    EXPECT_EQ(module_->Session().lastAppliedSource, "mine");
    EXPECT_EQ(AnnouncedSourcesTo(human, ChatLines()), Lines{"mine"});
    AdvanceMs(60'000);
    EXPECT_EQ(requests_.size(), 2U);

    // Switched again, to the same source: a full answer rebuilds the markers at once, and the
    // unchanged source is not announced.
    ASSERT_TRUE(Access::RefreshDataSource(*module_, "source-toggle", error)) << error;
    Respond(DataAnswer(R"(,"requestId":"7-3")", 3, 1));
    EXPECT_EQ(Status().clusterCount, 3U);
    EXPECT_FALSE(Flags().clusterMarkersPending);
    EXPECT_EQ(AnnouncedSourcesTo(human, ChatLines()), Lines{"mine"});

    // The same empty answer to a start is an error instead.
    StartSession(Payload(), 8);
    Frame();
    Respond(DataAnswer(R"(,"requestId":"8-4")", 0));
    EXPECT_FALSE(Status().dataLoaded);
    EXPECT_EQ(EventsWith("NADES_DATA_EMPTY").size(), 1U);
}

TEST_F(NadesDataFlowSimTest, TheSourceAnnouncementFollowsTheLastAppliedSourceAcrossSessions) {
    const struct {
        const char* source;  // the session's
        bool announced;
        const char* lastApplied;
    } steps[] = {
        {"mine", true, "mine"},          // the first data, not the default source
        {"my", false, "mine"},           // the same source in a new session
        {"pro", true, "pro"},            //
        {"official", true, "official"},  // a change back to the default is a change too
        {"official", false, "official"},
    };
    // Each start binds the player anew; the surfaces for him come before the request.
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    std::uint64_t session = 20;
    Lines announced;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.source);
        training::StartTrainingPayload payload = Payload();
        payload.source = step.source;
        StartSession(payload, ++session);
        Frame();
        Respond(DataAnswer(""));
        ASSERT_TRUE(Status().dataLoaded);
        if (step.announced) {
            announced.emplace_back(step.lastApplied);
        }
        EXPECT_EQ(AnnouncedSourcesTo(human, ChatLines()), announced);
        EXPECT_EQ(module_->Session().lastAppliedSource, step.lastApplied);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
    // The runtime reset forgets the last source: official is no change again.
    PrepareModule();
    StartSession(Payload(), 40);
    Frame();
    Respond(DataAnswer(""));
    EXPECT_EQ(module_->Session().lastAppliedSource, "official");
    EXPECT_EQ(AnnouncedSourcesTo(human, ChatLines()), announced);
}

TEST_F(NadesDataFlowSimTest, NobodyBoundHearsNoAnnouncementThoughTheSourceChanges) {
    // He joins after the start, and the data arrive before the surfaces are prepared for him.
    training::StartTrainingPayload payload = Payload();
    payload.source = "pro";
    StartSession(payload);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    Respond(DataAnswer(""));
    ASSERT_TRUE(Status().dataLoaded);
    EXPECT_EQ(module_->Session().lastAppliedSource, "pro");
    EXPECT_TRUE(ChatLines().empty()) << "nobody bound yet";

    // The stop unbinds the player yet keeps his identity; he leaves: still nobody to tell.
    Access::BindTrainingPlayer(*module_, players::IdentityOf(human));
    module_->Stop(training::TrainingStopReason::kAppRequested);
    std::string error;
    ASSERT_TRUE(engine_->Server().Disconnect(human.slot, 0, error)) << error;
    players_.EndSession(human.slot);
    payload.source = "mine";
    StartSession(payload, 8);
    Respond(DataAnswer(""));
    ASSERT_TRUE(Status().dataLoaded);
    EXPECT_EQ(module_->Session().lastAppliedSource, "mine");
    EXPECT_TRUE(ChatLines().empty()) << "unbound since the stop";
}

TEST_F(NadesDataFlowSimTest, RoundStartRecoversTheMarkersTwoTicksLaterOnlyWithSurfacesReady) {
    StartSession();
    Respond(DataAnswer(R"(,"requestId":"7-1")"));
    ASSERT_TRUE(Flags().clusterMarkersPending);

    // Surfaces not ready: the round start schedules nothing.
    ASSERT_TRUE(engine_->GameEvents().Fire("round_start"));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_TRUE(Flags().clusterMarkersPending);

    Access::CompleteStaticSurfacesForReadyPlayer(*module_);
    ASSERT_TRUE(Flags().staticSurfacesReady);
    ASSERT_TRUE(engine_->GameEvents().Fire("round_start"));
    Frame();
    EXPECT_TRUE(Flags().clusterMarkersPending) << "one tick is too early";
    EXPECT_EQ(module_->ResourceScope().GetStats().tickTimers, 1U);
    Frame();
    EXPECT_FALSE(Flags().clusterMarkersPending);
    EXPECT_EQ(module_->ResourceScope().GetStats().tickTimers, 0U);
    // The walls, with no content to show, record no failure.
    EXPECT_EQ(Status().lastError, "");
    EXPECT_EQ(Status().staticSurfaceError, "");
}

}  // namespace
}  // namespace vorelix::nades::data_flow
