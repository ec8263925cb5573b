// The Nades module's help, status and data-source commands on the simulated server, on a driven
// clock: the help lines, the status lines of an idle and a running session, and the source
// toggle with the data it asks for and its rollback when the request is refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

class NadesStatusCommandsTest : public NadesDataFlowSimTest {
  protected:
    // The chat lines sent since `mark` lines, to `player` only, without the slot.
    Lines ChatTo(const players::PlayerRef& player, std::size_t mark = 0) const {
        const Lines all = ChatLines();
        const std::string prefix = std::to_string(player.slot) + " ";
        Lines found;
        for (std::size_t i = mark; i < all.size(); ++i) {
            if (all[i].starts_with(prefix)) {
                found.push_back(all[i].substr(prefix.size()));
            }
        }
        return found;
    }
    std::size_t ChatMark() const { return ChatLines().size(); }

    Lines StatusLines(const players::PlayerRef& player) {
        const std::size_t mark = ChatMark();
        Access::PrintStatus(*module_, player, "en");
        return ChatTo(player, mark);
    }

    // Toggles for `player`; the chat lines it sent him.
    Lines Toggle(const players::PlayerRef& player, std::string& error) {
        const std::size_t mark = ChatMark();
        Access::ToggleDataSource(*module_, player, "en", error);
        return ChatTo(player, mark);
    }

    NadesSession& Session() { return Access::MutableSession(*module_); }
};

TEST_F(NadesStatusCommandsTest, HelpSendsItsTwoLines) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    Access::PrintHelp(*module_, human, "en");
    EXPECT_EQ(ChatTo(human),
              (Lines{" [Nades] .nades opens the menu; .nades map <map> switches map; .m toggles "
                     "official/my data.",
                     " [Nades] .nades reload reloads current data; .nades stop stops training; "
                     ".boundstart/.boundend/.boundback/.boundclear capture activity bounds; "
                     ".linestart/.lineback/.lineend capture Prefire guide points."}));
}

TEST_F(NadesStatusCommandsTest, StatusLinesFollowTheSessionFromIdleToRunning) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    // Idle and nobody bound: the status line alone.
    EXPECT_EQ(StatusLines(human), Lines{" [Nades] Status: idle | Map=Unknown | Source=official"});

    // The start binds him and, once his surfaces are ready, asks for the data: pending whatever
    // the other flags say.
    StartSession();
    Frame();
    ASSERT_TRUE(Status().awaitingResponse);
    EXPECT_EQ(StatusLines(human),
              (Lines{" [Nades] Status: pending map | Map=Dust2 | Source=official",
                     " [Nades] Data: not ready | Clusters=0 | Markers=0",
                     " [Nades] Interaction: cluster=-1 item=-1 name=none movement=bound "
                     "proximityChecks=" +
                         std::to_string(Status().proximityRefreshCount),
                     " [Nades] Current training player: Trainee"}));

    // Answered: running, with its clusters and the markers the set holds.
    Respond(DataAnswer(R"(,"requestId":"7-1")", 4));
    Frame();
    ASSERT_TRUE(Status().dataLoaded);
    const Lines running = StatusLines(human);
    const std::uint64_t markers = module_->MarkerSet().Stats().entitiesHeld;
    ASSERT_GT(markers, 0U);
    EXPECT_EQ(running,
              (Lines{" [Nades] Status: running | Map=Dust2 | Source=official",
                     " [Nades] Data: ready | Clusters=4 | Markers=" + std::to_string(markers),
                     " [Nades] Interaction: cluster=0 item=0 name=l-0-0 movement=bound "
                     "proximityChecks=" +
                         std::to_string(Status().proximityRefreshCount),
                     " [Nades] Current training player: Trainee"}));

    // The selection as the navigation leaves it; "movement" reads the live input binding, not
    // the record's flag.
    NadesModuleStatus& status = Access::MutableStatus(*module_);
    const struct {
        const char* name;
        bool recordFlag;
        bool unbindInput;
        const char* line;
    } cases[] = {
        {"bound, the record saying otherwise", false, false,
         " [Nades] Interaction: cluster=2 item=0 name=Window smoke movement=bound "
         "proximityChecks=41"},
        {"unbound, the record saying otherwise", true, true,
         " [Nades] Interaction: cluster=2 item=0 name=Window smoke movement=unbound "
         "proximityChecks=41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unbindInput) {
            Access::Context(*module_).trainingPlayer.ResetInput();
        }
        status.activeClusterIndex = 2;
        status.selectedItemIndex = 0;
        status.selectedLineupName = "Window smoke";
        status.proximityRefreshCount = 41;
        status.inputBound = c.recordFlag;
        const Lines lines = StatusLines(human);
        ASSERT_EQ(lines.size(), 4U);
        EXPECT_EQ(lines[2], c.line);
    }

    // Loaded data dropped with no request out: loading data.
    status.dataLoaded = false;
    status.awaitingResponse = false;
    EXPECT_EQ(StatusLines(human).front(),
              " [Nades] Status: loading data | Map=Dust2 | Source=official");

    // Stopped: idle again; a player bound outside a session still gets his line.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(StatusLines(human), Lines{" [Nades] Status: idle | Map=Dust2 | Source=official"});
    Access::BindFirstHumanPlayer(*module_);
    EXPECT_EQ(StatusLines(human), (Lines{" [Nades] Status: idle | Map=Dust2 | Source=official",
                                         " [Nades] Current training player: Trainee"}));
}

TEST_F(NadesStatusCommandsTest, ThreeTogglesGoRoundTheSourcesAndAskForEach) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "t-1";
    StartSession(payload);
    Frame();
    Respond(DataAnswer(R"(,"requestId":"7-1","targetId":"t-1")"));
    ASSERT_TRUE(Status().dataLoaded);
    Session().pendingTargetId = "t-1";
    Session().pendingFocusIndex = "3";
    requests_.clear();

    const struct {
        const char* source;
        const char* reply;
        const char* request;
    } steps[] = {
        {"mine", " [Nades] Switching to mine; updating nade data.",
         R"({"map":"de_dust2","source":"mine","requestId":"7-2"})"},
        {"pro", " [Nades] Switching to pro; updating nade data.",
         R"({"map":"de_dust2","source":"pro","requestId":"7-3"})"},
        {"official", " [Nades] Switching to official; updating nade data.",
         R"({"map":"de_dust2","source":"official","requestId":"7-4"})"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.source);
        std::string error = "stale";
        EXPECT_EQ(Toggle(human, error), Lines{step.reply});
        EXPECT_EQ(error, "");
        EXPECT_EQ(requests_.back(), step.request);
        EXPECT_EQ(Status().source, step.source);
        EXPECT_EQ(Session().payload.source, step.source);
        // The target, the focus and the bookmark filter of the old source are gone.
        EXPECT_EQ(Status().targetId, "");
        EXPECT_EQ(Session().payload.targetId, std::nullopt);
        EXPECT_EQ(Session().pendingTargetId, "");
        EXPECT_EQ(Session().pendingFocusIndex, "");
        EXPECT_EQ(Session().bookmarkFilter, std::optional<bool>(false));
        EXPECT_FALSE(Status().dataLoaded);
        EXPECT_TRUE(Status().awaitingResponse);
    }
    EXPECT_EQ(requests_.size(), 3U);

    // A stored "my" is read as "mine": the next source is "pro".
    Session().payload.source = "my";
    std::string error;
    EXPECT_EQ(Toggle(human, error), Lines{" [Nades] Switching to pro; updating nade data."});
    EXPECT_EQ(Status().source, "pro");
}

TEST_F(NadesStatusCommandsTest, AToggleWithoutAMapAnswersOnlyThat) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    std::string error;
    EXPECT_EQ(Toggle(human, error), Lines{" [Nades] There is no active map data to update."});
    EXPECT_EQ(error, "");
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(Status().source, "official");
    EXPECT_EQ(Status().lastError, "");
}

TEST_F(NadesStatusCommandsTest, ARefusedToggleRestoresEverythingAndAnswersTheRefusal) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    const struct {
        const char* name;
        bool stopSession;
        const char* refusal;
    } cases[] = {
        {"no sender", false, "Nades data request bridge is unavailable."},
        {"no running session", true, "Nades source refresh requires an active map."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        training::StartTrainingPayload payload = Payload();
        payload.source = "pro";
        payload.targetId = "t-1";
        payload.matchMapId = "m-1";
        payload.round = 4;
        payload.bookmarked = true;
        StartSession(payload);
        if (c.stopSession) {
            module_->Stop(training::TrainingStopReason::kAppRequested);
        }
        // As the session may hold them: an unnormalised source and a focus and filter set.
        Session().payload.source = " My ";
        Session().pendingTargetId = "t-1";
        Session().pendingFocusIndex = "3";
        Session().bookmarkFilter = true;
        module_->SetDataRequestSender(nullptr);
        const std::size_t sent = requests_.size();

        std::string error;
        EXPECT_EQ(Toggle(human, error), Lines{c.refusal});
        EXPECT_EQ(error, c.refusal);
        EXPECT_EQ(Status().lastError, c.refusal);
        EXPECT_EQ(requests_.size(), sent);
        // The source as it was normalised, and everything the toggle dropped, back.
        EXPECT_EQ(Session().payload.source, "mine");
        EXPECT_EQ(Status().source, "mine");
        EXPECT_EQ(Status().targetId, "t-1");
        EXPECT_EQ(Session().payload.targetId, "t-1");
        EXPECT_EQ(Session().pendingTargetId, "t-1");
        EXPECT_EQ(Session().pendingFocusIndex, "3");
        EXPECT_EQ(Session().bookmarkFilter, std::optional<bool>(true));
        EXPECT_EQ(Session().payload.bookmarked, std::optional<bool>(true));
        InstallSender();
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow
