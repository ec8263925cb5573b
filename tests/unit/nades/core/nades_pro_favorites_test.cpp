// The professional favourites on the simulated server, on a driven clock: ".fav" and ".unfav"
// with their refusals, the request and its id, the 20 s busy limit, the sender's and the random
// source's failures, the desktop's answers with their matching rules and outcomes, and the
// module's resets that drop the request in flight.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/envelope.h"
#include "commands/chat_message.h"
#include "events/game_event_readers.h"
#include "nades/core/lineup/pro_favorites.h"
#include "os/random_source.h"
#include "players/player_identity.h"
#include "training/session/training_module_message.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// The id is in the 8-4-4-4-12 form with lower-case hex digits. The malformed ids tried below each
// depart from it in one way: one character short, a dash moved by one place, or a last digit that
// is not hex.
constexpr std::string_view kLineup = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The expected lines are compared whole, so the leading space and the final punctuation count.
constexpr std::string_view kSelectFirst =
    " [Nades] Select an online professional lineup with E first.";
constexpr std::string_view kBusy = " [Nades] A favorite request is pending. Please wait.";
// The one answer to every local failure: a sender that refuses, no sender at all, or no random
// bytes for the id. The sender's own error text is not part of it.
constexpr std::string_view kFailed =
    " [Nades] Could not update favorites. Please retry .fav or .unfav.";
constexpr std::string_view kSubmitting = " [Nades] Updating your favorites...";
constexpr std::string_view kAdded = " [Nades] Professional lineup added to favorites.";
constexpr std::string_view kRemoved = " [Nades] Professional lineup removed from favorites.";
// With the default texts an expired context, a rate limit and a missing error code give this line
// too. Only the test with its own bundle can tell which key was used.
constexpr std::string_view kLogin =
    " [Nades] Could not update favorites. Check your App login and reselect the lineup with E.";

// A random source that fails every draw.
class FailingRandomSource final : public os::RandomSource {
  public:
    // Leaves the buffer untouched and reports the failure through the return value alone.
    bool Fill(std::span<std::uint8_t>) noexcept override { return false; }
};

// A test speaks as the trainee through Say, the module hands its request to the sender installed
// here, which records it in sent_, and Answer plays the desktop's reply. Pending shows the
// module's own state between these steps. The helpers and the two names taken from the base are
// public because the plain functions in kFavoriteResets reach them from outside the class.
class NadesProFavoritesTest : public NadesDataFlowSimTest {
  public:
    using NadesDataFlowSimTest::module_;
    using NadesDataFlowSimTest::Payload;

  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so without this
        // check the set-up would go on with a half-built server.
        if (HasFatalFailure()) {
            return;
        }
        InstallBridge();
        SetEngineMap("de_dust2");
        module_->OnMapBegin("de_dust2", 3);
        trainee_ = JoinSpawned("Trainee", false, 3);
        training::StartTrainingPayload payload = Payload();
        payload.source = "pro";
        payload.matchMapId = "match-1";
        StartSession(payload);
        // An answer is told only while the training player is bound, so a session that failed to
        // bind would make the later tests fail for the wrong reason.
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        // The source in the status is set apart from the one in the payload. The tests switch this
        // one to leave the professional source.
        Access::MutableStatus(*module_).source = "pro";
        NadesCluster cluster;
        cluster.items.emplace_back().id = std::string(kLineup);
        Access::LoadClusters(*module_, {cluster});
        Select(kLineup);
    }

  public:
    // The state every case starts from: the professional source with a match map and the
    // trainee's selection of kLineup.
    void Restore() {
        // Undoes only the source, the match map and the selection. A request in flight, the
        // recorded messages and the clock stay as they are.
        Access::MutableStatus(*module_).source = "pro";
        Access::MutableSession(*module_).payload.matchMapId = "match-1";
        Select(kLineup);
    }

    void InstallBridge() {
        // The lambda reads refuse_ on each call, so a test can switch refusal on and off without
        // installing the sender again.
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string& error) {
                if (refuse_) {
                    error = "queue full";
                    return false;
                }
                // Both arguments are views that own nothing, so copies are kept for checks made
                // after the call.
                sent_.emplace_back(std::string(name), std::string(payload));
                return true;
            });
    }

    // The trainee's lineup selection, as a teleport leaves it.
    void Select(std::string_view id, std::optional<players::PlayerRef> player = std::nullopt) {
        // The pose is written straight into the navigation state, stamped with the current map
        // generation and session id so that it counts as current. A case that needs a stale one
        // alters the stamp afterwards.
        NadesSelectedLineupPose pose;
        pose.lineupId = std::string(id);
        pose.player = player.value_or(trainee_);
        pose.mapGeneration = Status().mapGeneration;
        pose.sessionId = Status().sessionId;
        Access::Navigation(*module_).selectedPose = pose;
    }

    // Returns only the lines the trainee got after the mark, so chat from the set-up or an earlier
    // command never mixes in.
    Lines Say(std::string_view text) {
        const std::size_t mark = ChatMark();
        commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(trainee_), false, text});
        return ChatTo(trainee_, mark);
    }

    // The answer delivered through the module's "nades-pro-bookmark-response" row.
    Lines Answer(std::string_view payload) {
        const std::size_t mark = ChatMark();
        // The rows are kept in a local because the pointer found among them is used after the
        // search.
        const std::vector<training::TrainingModuleMessageRow> rows = module_->MessageRows();
        const training::TrainingModuleMessageRow* row =
            training::FindModuleMessageRow(rows, "nades-pro-bookmark-response");
        // An ASSERT needs a function that returns void, so the missing row is reported here and
        // guarded against by the check that follows.
        EXPECT_NE(row, nullptr);
        if (row != nullptr) {
            bridge::Envelope envelope;
            envelope.name = "nades-pro-bookmark-response";
            envelope.hasPayload = true;
            envelope.payload = std::string(payload);
            // The handler returns an empty string for ignored and malformed answers too, so a
            // rejected answer shows only in the silent chat and the request that stays.
            EXPECT_EQ(row->handle(envelope), "");
        }
        return ChatTo(trainee_, mark);
    }

    // This refers to the module's live value, which changes with the next command or answer. Take
    // a copy through PendingId to compare across steps.
    const std::optional<PendingFavoriteRequest>& Pending() {
        return Access::Favorites(*module_).PendingFavorite();
    }
    // Gives an empty string when nothing is pending.
    std::string PendingId() { return Pending().has_value() ? Pending()->requestId : ""; }

    // A matching answer with `tail` (its members after the ids, each with its leading comma).
    std::string MatchingAnswer(std::string_view tail) {
        // The id and generations are read at the time of the call, so build the answer while its
        // request is still pending. The position is always kLineup, so the request must have been
        // made for that id. A tail of ,"success":true closes the object right after that member.
        return R"({"requestId":")" + PendingId() + R"(","positionId":")" + std::string(kLineup) +
               R"(","mapGeneration":)" + std::to_string(Status().mapGeneration) +
               R"(,"sessionGeneration":)" + std::to_string(Status().sessionId) + std::string(tail) +
               "}";
    }

    players::PlayerRef trainee_;
    // Message name and payload in the order sent. Nothing clears it within a test, so its size
    // counts every accepted send so far.
    std::vector<std::pair<std::string, std::string>> sent_;
    bool refuse_ = false;
};

// Comparing with this also fails when a second line was told.
Lines One(std::string_view line) {
    return Lines{std::string(line)};
}

// Each case breaks one condition of an otherwise usable selection, and both commands must refuse
// it before anything is sent.
TEST_F(NadesProFavoritesTest, WithoutAUsableProfessionalSelectionTheCommandsAskForOne) {
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    const struct {
        std::string_view what;
        std::function<void()> arrange;
    } cases[] = {
        {"the official source", [&] { Access::MutableStatus(*module_).source = "official"; }},
        {"the mine source", [&] { Access::MutableStatus(*module_).source = "mine"; }},
        {"no match map", [&] { Access::MutableSession(*module_).payload.matchMapId.reset(); }},
        {"no selection", [&] { Access::Navigation(*module_).selectedPose.reset(); }},
        {"a selection of an earlier map",
         [&] { ++Access::Navigation(*module_).selectedPose->mapGeneration; }},
        {"another player's selection", [&] { Select(kLineup, other); }},
        {"an id that is no UUID", [&] { Select("0f8fad5b-d9cb-469f-a165-70867728950"); }},
        {"a dash out of place", [&] { Select("0f8fad5bd-9cb-469f-a165-70867728950e"); }},
        {"a letter that is no hex digit", [&] { Select("0f8fad5b-d9cb-469f-a165-70867728950g"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the change of one case would leak into the next, and a later refusal could
        // have the wrong cause.
        Restore();
        c.arrange();
        EXPECT_EQ(Say(".fav"), One(kSelectFirst));
        // The clock has not moved since ".fav", so getting this line and not the busy one shows
        // that the refused command started no request.
        EXPECT_EQ(Say(".unfav"), One(kSelectFirst));
        EXPECT_TRUE(sent_.empty());
        EXPECT_FALSE(Pending().has_value());
    }
}

// Follows two requests across the limit: the first blocks, expires and is replaced, and its late
// answer must not touch the second.
TEST_F(NadesProFavoritesTest, OneRequestInFlightForTwentySecondsThenTheNextReplacesIt) {
    // Upper-case hex digits are a UUID too.
    Select("0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Say(".fav"), One(kSubmitting));
    // The second request is then made for kLineup itself, so the late answer at the end differs
    // from it in the request id alone.
    Select(kLineup);
    EXPECT_EQ(Say(".unfav"), One(kBusy));
    // The busy command reached neither the sender nor the request in flight.
    ASSERT_EQ(sent_.size(), 1U);
    const std::string first = PendingId();
    // Sixteen random bytes as 32 hex digits, then a running number.
    const std::regex id_form("pro-fav-([0-9a-f]{32})-([0-9]+)");
    std::smatch first_parts;
    // The match results point into the string, so it must be a named one that outlives them.
    ASSERT_TRUE(std::regex_match(first, first_parts, id_form)) << first;
    EXPECT_EQ(sent_[0].first, "nades-pro-bookmark-request");
    // The payload is compared as text, which fixes the order of the members and shows that the id
    // goes out in the case it was selected in. The 7 is the session id.
    EXPECT_EQ(sent_[0].second, R"({"requestId":")" + first +
                                   R"(","positionId":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                   R"("action":"favorite","mapGeneration":)" +
                                   std::to_string(Status().mapGeneration) +
                                   R"(,"sessionGeneration":7})");

    // 19.999999999 s later it still blocks; a nanosecond on, the next goes with the next number.
    ASSERT_TRUE(clock_.Advance(19'999'999'999));
    // The clock counts nanoseconds: 19,999,999,999 is one short of 20 s. The limit holds below 20
    // s and ends at exactly 20 s, and this refused try does not start it anew.
    EXPECT_EQ(Say(".unfav"), One(kBusy));
    ASSERT_TRUE(clock_.Advance(1));
    EXPECT_EQ(Say(".unfav"), One(kSubmitting));
    ASSERT_EQ(sent_.size(), 2U);
    const std::string second = PendingId();
    std::smatch second_parts;
    ASSERT_TRUE(std::regex_match(second, second_parts, id_form)) << second;
    // The random part stays the same for the module's later requests; only the number moves. It
    // rises by exactly one, so the two busy refusals in between used none.
    EXPECT_EQ(second_parts[1], first_parts[1]);
    EXPECT_EQ(std::stoll(second_parts[2]), std::stoll(first_parts[2]) + 1);
    EXPECT_NE(sent_[1].second.find(R"("action":"unfavorite")"), std::string::npos);

    // A late answer to the replaced request no longer matches.
    const std::string late = R"({"requestId":")" + first + R"(","positionId":")" +
                             std::string(kLineup) + R"(","mapGeneration":)" +
                             std::to_string(Status().mapGeneration) +
                             R"(,"sessionGeneration":7,"success":true,"bookmarked":true})";
    EXPECT_TRUE(Answer(late).empty());
    EXPECT_EQ(PendingId(), second);
}

TEST_F(NadesProFavoritesTest, ALocalFailureSaysRetryAndLeavesNothingPending) {
    refuse_ = true;
    EXPECT_EQ(Say(".fav"), One(kFailed));
    // A refused send takes its request back, which is why the next ".fav" is accepted without
    // moving the clock.
    EXPECT_FALSE(Pending().has_value());
    refuse_ = false;
    EXPECT_EQ(Say(".fav"), One(kSubmitting));
    EXPECT_TRUE(Pending().has_value());

    // Without a sender.
    ASSERT_TRUE(clock_.Advance(20'000 * kMs));
    // The clock was moved a full 20 s first, so this command gets past the busy limit and fails
    // for want of a sender.
    module_->SetBridgeMessageSender(nullptr);
    EXPECT_EQ(Say(".fav"), One(kFailed));
    InstallBridge();
}

TEST_F(NadesProFavoritesTest, AFailingRandomSourceGivesNoIdAndNoRequest) {
    // The id's random part is made with the first request.
    FailingRandomSource failing;
    {
        // The override ends with the block, so the ".fav" after it draws from a working source.
        const os::ScopedRandomOverride override(failing);
        EXPECT_EQ(Say(".fav"), One(kFailed));
        EXPECT_TRUE(sent_.empty());
        EXPECT_FALSE(Pending().has_value());
    }
    // Once the source works again the id is made; no number was spent on the refusal.
    EXPECT_EQ(Say(".fav"), One(kSubmitting));
    EXPECT_TRUE(std::regex_match(PendingId(), std::regex("pro-fav-[0-9a-f]{32}-1"))) << PendingId();
}

TEST_F(NadesProFavoritesTest, AnswersThatDoNotMatchAreIgnoredAndTheRequestStays) {
    ASSERT_EQ(Say(".fav"), One(kSubmitting));
    const std::string id = PendingId();
    const std::string map = std::to_string(Status().mapGeneration);
    // The pieces carry no braces, so each answer below can leave out or change one member and keep
    // the others right.
    const std::string ids =
        R"("requestId":")" + id + R"(","positionId":")" + std::string(kLineup) + "\"";
    const std::string generations = R"(,"mapGeneration":)" + map + R"(,"sessionGeneration":7)";
    // The cases cover text that is no JSON, an array instead of an object, wrong ids, a "success"
    // that is missing or no boolean, and generations that are off by one, negative, fractional or
    // absent.
    const std::string answers[] = {
        "not json",
        "[1]",
        R"({"requestId":")" + id + R"(-x","positionId":")" + std::string(kLineup) + "\"" +
            generations + R"(,"success":true,"bookmarked":true})",
        R"({"requestId":")" + id + R"(","positionId":"other")" + generations +
            R"(,"success":true,"bookmarked":true})",
        "{" + ids + generations + R"(,"success":"yes","bookmarked":true})",
        "{" + ids + generations + R"(,"bookmarked":true})",
        "{" + ids + R"(,"mapGeneration":)" + std::to_string(Status().mapGeneration - 1) +
            R"(,"sessionGeneration":7,"success":true,"bookmarked":true})",
        "{" + ids + R"(,"mapGeneration":)" + map +
            R"(,"sessionGeneration":8,"success":true,"bookmarked":true})",
        "{" + ids + R"(,"mapGeneration":-1,"sessionGeneration":7,"success":true})",
        "{" + ids + R"(,"mapGeneration":)" + map + R"(,"sessionGeneration":7.5,"success":true})",
        "{" + ids + R"(,"sessionGeneration":7,"success":true,"bookmarked":true})",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        EXPECT_TRUE(Answer(answer).empty());
        // One request serves the whole list: an answer that wrongly ended it would show here and
        // in every later round.
        EXPECT_EQ(PendingId(), id);
    }
    // The same answers outside a professional session are not even read.
    Access::MutableStatus(*module_).source = "official";
    EXPECT_TRUE(Answer(MatchingAnswer(R"(,"success":true,"bookmarked":true)")).empty());
    EXPECT_EQ(PendingId(), id);
    Access::MutableStatus(*module_).source = "pro";

    // The first occurrence of a member counts.
    EXPECT_EQ(Answer(MatchingAnswer(R"(,"success":true,"bookmarked":true,"bookmarked":false)")),
              One(kAdded));
    EXPECT_FALSE(Pending().has_value());
    // Without a request in flight the same answer changes nothing.
    EXPECT_TRUE(Answer(MatchingAnswer(R"(,"success":true,"bookmarked":true)")).empty());
}

// The line follows the "bookmarked" value of the answer, not the command: every round sends
// ".fav", yet false tells of a removal. A success without a boolean there says nothing but still
// ends the request.
TEST_F(NadesProFavoritesTest, EachOutcomeOfAMatchingAnswerIsToldOnce) {
    const struct {
        std::string_view tail;
        Lines told;
    } cases[] = {
        {R"(,"success":true,"bookmarked":true)", One(kAdded)},
        {R"(,"success":true,"bookmarked":false)", One(kRemoved)},
        {R"(,"success":true)", {}},
        {R"(,"success":true,"bookmarked":"yes")", {}},
        {R"(,"success":false,"error":"unauthorized")", One(kLogin)},
        {R"(,"success":false,"error":"bookmark_context_expired")", One(kLogin)},
        {R"(,"success":false,"error":"rate_limited")", One(kLogin)},
        {R"(,"success":false)", One(kLogin)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        // Moves on by the whole limit, so no round can meet the busy line because of the one
        // before.
        ASSERT_TRUE(clock_.Advance(20'000 * kMs));
        ASSERT_EQ(Say(".fav"), One(kSubmitting));
        EXPECT_EQ(Answer(MatchingAnswer(c.tail)), c.told);
        EXPECT_FALSE(Pending().has_value());
    }
}

// Each failure has its own key: the desktop's other error is not the local failure's text.
TEST_F(NadesProFavoritesTest, TheFailureKeysAreTranslatedApart) {
    std::string error;
    // Every key gets a text of its own, so the line told names the key that was used. The texts
    // have no leading space, yet the told lines do, so the space is not part of the translation.
    ASSERT_TRUE(others_.localizer.StoreBundle("de", R"json({
      "nades.bookmark.submitting": "[Nades] submitting",
      "nades.bookmark.failed": "[Nades] failed",
      "nades.bookmark.remoteFailed": "[Nades] remoteFailed",
      "nades.bookmark.loginRequired": "[Nades] loginRequired",
      "nades.bookmark.expired": "[Nades] expired"
    })json",
                                              error))
        << error;
    Access::MutableStatus(*module_).locale = "de";
    const struct {
        std::string_view error;
        std::string_view told;
    } cases[] = {
        {"unauthorized", " [Nades] loginRequired"},
        {"bookmark_context_expired", " [Nades] expired"},
        {"server_error", " [Nades] remoteFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(clock_.Advance(20'000 * kMs));
        ASSERT_EQ(Say(".fav"), One(" [Nades] submitting"));
        // The tail closes only the error string; MatchingAnswer adds the final brace.
        EXPECT_EQ(
            Answer(MatchingAnswer(R"(,"success":false,"error":")" + std::string(c.error) + "\"")),
            One(c.told));
    }
    // The refusing sender brings out the local failure, whose key must differ from the one for
    // "server_error".
    refuse_ = true;
    ASSERT_TRUE(clock_.Advance(20'000 * kMs));
    EXPECT_EQ(Say(".fav"), One(" [Nades] failed"));
}

// The answer matches its request in every member, but the state changed after the request went
// out. Unlike an answer that does not match, it uses the request up, only without a word.
TEST_F(NadesProFavoritesTest, AnAnswerForAChangedSelectionOrPlayerEndsTheRequestSilently) {
    const struct {
        std::string_view what;
        std::function<void()> change;
    } cases[] = {
        {"another lineup selected", [&] { Select("1f8fad5b-d9cb-469f-a165-70867728950e"); }},
        {"the selection gone", [&] { Access::Navigation(*module_).selectedPose.reset(); }},
        {"the trainee unbound", [&] { Access::UnbindTrainingPlayer(*module_); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Select(kLineup);
        // Binds the trainee again after a case that unbound them; otherwise the next ".fav" would
        // start from the wrong state.
        if (!Access::TrainingPlayer(*module_).bound) {
            Access::BindTrainingPlayer(*module_, players::IdentityOf(trainee_));
        }
        ASSERT_TRUE(clock_.Advance(20'000 * kMs));
        ASSERT_EQ(Say(".fav"), One(kSubmitting));
        // Built before the change, so it carries the ids and generations the request was made
        // with.
        const std::string answer = MatchingAnswer(R"(,"success":true,"bookmarked":true)");
        c.change();
        EXPECT_TRUE(Answer(answer).empty());
        EXPECT_FALSE(Pending().has_value());
    }
}

// The function is a plain pointer, so its lambda can capture nothing and gets the fixture and the
// trainee as arguments.
struct FavoriteReset {
    // Also the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    void (*reset)(NadesProFavoritesTest&, const players::PlayerRef& trainee);
};

const FavoriteReset kFavoriteResets[] = {
    {"death",
     [](NadesProFavoritesTest& t, const players::PlayerRef& trainee) {
         // Only the slot is filled in; it alone ties the event to the trainee.
         events::PlayerDeathEvent death;
         death.playerSlot = trainee.slot;
         t.module_->OnPlayerDeath(death);
     }},
    {"spawn",
     [](NadesProFavoritesTest& t, const players::PlayerRef& trainee) {
         events::PlayerSpawnEvent spawn;
         spawn.playerSlot = trainee.slot;
         t.module_->OnPlayerSpawn(spawn);
     }},
    {"team",
     [](NadesProFavoritesTest& t, const players::PlayerRef& trainee) {
         events::PlayerTeamEvent team;
         team.playerSlot = trainee.slot;
         t.module_->OnPlayerTeam(team);
     }},
    {"target",
     [](NadesProFavoritesTest& t, const players::PlayerRef&) {
         // Source and match map stay those of the running session. The new target alone must be
         // enough to drop the request.
         training::StartTrainingPayload payload = NadesProFavoritesTest::Payload();
         payload.source = "pro";
         payload.matchMapId = "match-1";
         payload.targetId = "pro-2";
         std::string error;
         ASSERT_TRUE(t.module_->ReconfigureTarget(payload, error)) << error;
     }},
    {"stop",
     [](NadesProFavoritesTest& t, const players::PlayerRef&) {
         t.module_->Stop(training::TrainingStopReason::kAppRequested);
     }},
    {"disconnect",
     [](NadesProFavoritesTest& t, const players::PlayerRef& trainee) {
         t.module_->OnClientDisconnected(players::IdentityOf(trainee), 0);
     }},
};

// A class of its own, so that the tests on the base fixture stay free of the parameter.
class NadesProFavoritesResetTest : public NadesProFavoritesTest,
                                   public ::testing::WithParamInterface<FavoriteReset> {};

TEST_P(NadesProFavoritesResetTest, DropsTheRequestInFlight) {
    // Must be fatal: with no request in flight the check after the reset would pass without
    // proving anything.
    ASSERT_EQ(Say(".fav"), One(kSubmitting));
    GetParam().reset(*this, trainee_);
    EXPECT_FALSE(Pending().has_value());
}

INSTANTIATE_TEST_SUITE_P(Resets, NadesProFavoritesResetTest, ::testing::ValuesIn(kFavoriteResets),
                         [](const ::testing::TestParamInfo<FavoriteReset>& param) {
                             // Names each run after its reset, such as
                             // DropsTheRequestInFlight/death, where the default would be an index.
                             return std::string(param.param.what);
                         });

}  // namespace
}  // namespace vorelix::nades::data_flow
