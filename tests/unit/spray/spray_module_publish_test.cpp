// What the Spray module reports on the simulated server: the slow-operation line of a
// preparation step and the developer's chat line at a bot's peek (both only with the developer
// diagnostics on), the console event line, the setup failures it counts and keeps, and what the
// desk is told ("training-started" with the module's state, "training-progress").

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "spray/spray_control_module.h"
#include "training/session/training_event_publisher.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayPublishAccess = SprayControlModuleAccess;

// Puts the module into a chosen state through the access class, calls one reporting step directly
// and reads back the text that came out. LogWith gives the console lines, EventsWith what the desk
// was sent and ChatDuring the chat one player got during a call. The diagnostics settings and the
// publisher sit in others_, and tests change them between calls, so the module has to read them at
// the time of the call. Where a session matters, BeginSession comes first, since publishing the
// active state outside one sends nothing.
class SprayPublishTest : public SprayModuleSimTest {
  protected:
    // A running session (generation 7) with a human training player who joined and spawned.
    players::PlayerRef BeginWithTrainingPlayer(training::StartTrainingPayload payload = {}) {
        // The payload is moved from here, so a test that still needs its values has to keep its
        // own copy.
        SprayPublishAccess::BeginSession(*module_, 7, std::move(payload));
        const players::PlayerRef player = JoinSpawned("Alice", false);
        // The binding takes an identity, not the bare slot reference, so it can be read once the
        // player has joined; its sessionId is what tells him from a later player in the same slot.
        SprayPublishAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(player));
        return player;
    }
    // The last "training-started" payload the desk got; empty when none.
    std::string LastStarted() const {
        // The prefix ends in a space because the JSON follows the event name after one. The empty
        // check guards back(), which is undefined on an empty vector.
        const std::vector<std::string> sent = EventsWith("training-started ");
        return sent.empty() ? std::string() : sent.back();
    }
    // Returns the lines of the whole test so far, not those of the last call, so a test that
    // traces more than once has to compare counts.
    std::vector<std::string> SlowLines() const { return LogWith("debug slow-operation"); }
};

// Durations come in nanoseconds and are printed in whole microseconds, rounded down: 999 ns gives
// 0 and 1'000 ns gives 1. The threshold itself counts as slow enough: 0 against 0 prints, 1
// against 1 prints, and 999 ns against 1 does not.
TEST_F(SprayPublishTest, TheTraceLinePrintsOnlyWithDiagnosticsOnAndASlowEnoughStep) {
    struct Case {
        bool enabled;
        std::int64_t thresholdUs;
        std::int64_t durationNs;
        std::string_view durationUs;  // empty: no line
    };
    const Case cases[] = {
        {false, 0, 5'000'000'000, {}},  // off: however slow
        {true, 0, 999, "durationUs=0 thresholdUs=0"},
        {true, 0, 0, "durationUs=0 thresholdUs=0"},
        {true, 1, 999, {}},
        {true, 1, 1'000, "durationUs=1 thresholdUs=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.enabled << " " << c.thresholdUs << " " << c.durationNs);
        others_.diagnostics.enabled = c.enabled;
        others_.diagnostics.slowThresholdUs = c.thresholdUs;
        // The rows share one server and its log, so a row is judged by how many lines it adds.
        const std::size_t before = SlowLines().size();
        SprayPublishAccess::TracePreparationStep(*module_, "prepare.bot.enumerate", c.durationNs,
                                                 "mid", nullptr, nullptr);
        const std::vector<std::string> lines = SlowLines();
        if (c.durationUs.empty()) {
            EXPECT_EQ(lines.size(), before);
            continue;
        }
        // Stops the test when no line was added; otherwise back() would be an older row's line, or
        // undefined if the log had none.
        ASSERT_EQ(lines.size(), before + 1);
        // The stage and step words come from the operation name: the second and third parts of
        // "prepare.bot.enumerate" become stage=bot and step=enumerate.
        EXPECT_NE(lines.back().find("module=spray operation=prepare.bot.enumerate " +
                                    std::string(c.durationUs) + " stage=bot step=enumerate"),
                  std::string::npos)
            << lines.back();
    }
}

TEST_F(SprayPublishTest, TheTraceLineNamesNoneForAMissingPlayerAndReadsTheBotThroughThePlayers) {
    others_.diagnostics.enabled = true;
    // With threshold 0, the zero duration passed below is enough to print, so the test needs no
    // real delay.
    others_.diagnostics.slowThresholdUs = 0;
    SprayPublishAccess::BeginSession(*module_, 7);
    SprayPublishAccess::SetScenarioTexts(*module_, "b_site", "B site");
    // The trace shows this number as it is, scenarioIndex=2, while the state published to the desk
    // shows it one higher.
    SprayPublishAccess::Status(*module_).scenarioNumber = 2;
    // Desired, prepared and managed get different values, so that two swapped fields in
    // counts=3/2/1/0/true would show. The 0 is readyBots, left at its default, and the last word
    // is botProvisionPending.
    SprayPublishAccess::Status(*module_).desiredBots = 3;
    SprayPublishAccess::Status(*module_).preparedBots = 2;
    SprayPublishAccess::Status(*module_).managedBots = 1;
    SprayPublishAccess::Status(*module_).botProvisionPending = true;
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    // The user id is read here for the expected text and is not handed to the trace call, so the
    // module has to look it up from the bot reference.
    const std::int32_t bot_user_id = players_.GetUserId(bot);

    SprayPublishAccess::TracePreparationStep(*module_, "prepare.bot.enumerate", 0, std::nullopt,
                                             nullptr, &bot);
    ASSERT_EQ(SlowLines().size(), 1U);
    const std::string bot_word = std::to_string(bot.slot) + "/" + std::to_string(bot_user_id);
    // The bot appears twice, packed as slot/userId/alive among the actors and again as separate
    // fields, and so do the counts. The call named no scenario, so b_site is the id set through
    // SetScenarioTexts.
    EXPECT_NE(SlowLines()[0].find(
                  " result=ready reason=request-bot flow=Idle scenario=b_site actors=p=none/none/"
                  "none;b=" +
                  bot_word +
                  "/true;counts=3/2/1/0/true botCounts=3/2/1/0/true map=de_dust2 "
                  "scenarioIndex=2 sessionGeneration=7 playerSlot=none playerUserId=none "
                  "playerAlive=none botSlot=" +
                  std::to_string(bot.slot) + " botUserId=" + std::to_string(bot_user_id) +
                  " botAlive=true desiredBots=3 preparedBots=2 managedBots=1 readyBots=0 "
                  "botProvisionPending=true"),
              std::string::npos)
        << SlowLines()[0];
}

TEST_F(SprayPublishTest, TheDeveloperBotLineGoesOnlyToTheBoundHumanTrainingPlayer) {
    content::SprayScenario scenario;
    scenario.name = "Mid";
    content::SprayBotScenario entry;
    entry.id = "bot_1";
    const players::PlayerRef player = BeginWithTrainingPlayer();
    // The total in "2/3" is this desired count, not the number of bots in the scenario, whose list
    // is empty here. The 2 is the zero-based index 1 passed below, plus one.
    SprayPublishAccess::Status(*module_).desiredBots = 3;
    // The game's chat colours: 0x04 green, 0x01 default; the chat line's leading space keeps
    // its first '[' from being read as a colour.
    const std::string expected =
        " [Spray Dev] bot=\x04"
        "bot_1\x01 scenario=\x04Mid\x01 2/3";

    // The player is bound and alive, so the switch alone accounts for the silence; the same call
    // speaks once it is turned on.
    others_.diagnostics.enabled = false;
    EXPECT_TRUE(ChatDuring(player, [&] {
                    SprayPublishAccess::SendDeveloperBotLine(*module_, scenario, entry, 1);
                }).empty());

    others_.diagnostics.enabled = true;
    EXPECT_EQ(
        ChatDuring(player,
                   [&] { SprayPublishAccess::SendDeveloperBotLine(*module_, scenario, entry, 1); }),
        std::vector<std::string>{expected});

    // A training player whose session is no longer current, and a bot bound as one, get none.
    players::PlayerIdentity stale = players_.CurrentIdentity(player);
    // Just the session id differs. The slot still holds Alice, so a check by slot would send her
    // the line.
    ++stale.sessionId;
    SprayPublishAccess::BindTrainingPlayer(*module_, stale);
    EXPECT_TRUE(ChatDuring(player, [&] {
                    SprayPublishAccess::SendDeveloperBotLine(*module_, scenario, entry, 1);
                }).empty());
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    // The bot's identity is current and diagnostics are still on, which leaves being a bot as the
    // reason for the silence.
    SprayPublishAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(bot));
    EXPECT_TRUE(ChatDuring(bot, [&] {
                    SprayPublishAccess::SendDeveloperBotLine(*module_, scenario, entry, 1);
                }).empty());
}

TEST_F(SprayPublishTest, ADeveloperBotLineOverTheLimitIsCutTo160BytesEndingInDots) {
    others_.diagnostics.enabled = true;
    content::SprayScenario scenario;
    content::SprayBotScenario entry;
    // 200 letters are over the limit by themselves, so the cut falls inside the id and the
    // scenario name and the count drop out.
    entry.id = std::string(200, 'b');
    const players::PlayerRef player = BeginWithTrainingPlayer();
    const std::vector<std::string> lines = ChatDuring(
        player, [&] { SprayPublishAccess::SendDeveloperBotLine(*module_, scenario, entry, 0); });
    // Guards lines[0] below. The view taken from it points into that string, so lines has to
    // outlive the view.
    ASSERT_EQ(lines.size(), 1U);
    // After the chat line's leading space.
    const std::string_view line = std::string_view(lines[0]).substr(1);
    // The limit leaves out the leading space, so the chat line is 161 bytes long. The dots count
    // towards it: 157 bytes of text are kept and three dots added.
    EXPECT_EQ(line.size(), 160U);
    // The literal is split after the colour byte because a hex escape takes in the hex digits that
    // follow it, and 'b' is one.
    EXPECT_TRUE(
        line.starts_with("[Spray Dev] bot=\x04"
                         "bbbb"));
    EXPECT_TRUE(line.ends_with("bbb...")) << line;
}

TEST_F(SprayPublishTest, AnEventWithoutMessagePrintsOnlyForAFailureWord) {
    SprayPublishAccess::LogEvent(*module_, "bot-requested", "");
    SprayPublishAccess::LogEvent(*module_, "bot-request-deferred", "");
    EXPECT_TRUE(LogWith("[VORELIX] Spray").empty());

    // The whole list is compared, so this also proves that the two earlier words left no line. The
    // mode is printed although no session was begun, and the empty message leaves nothing after
    // the colon.
    SprayPublishAccess::LogEvent(*module_, "bot-setup-failed", "");
    EXPECT_EQ(LogWith("[VORELIX] Spray"),
              std::vector<std::string>{"[VORELIX] Spray mode=transfer bot-setup-failed: \n"});
}

// No session is begun, so counting does not depend on one. Players and bots have their own counter
// and last text, while lastError is shared and holds the latest failure of either kind.
TEST_F(SprayPublishTest, SetupFailuresAreCountedKeptAndLogged) {
    SprayPublishAccess::ReportPlayerSetupFailure(*module_, "no pawn");
    SprayPublishAccess::ReportBotSetupFailure(*module_, "bot 'x' gone");
    SprayPublishAccess::ReportBotSetupFailure(*module_, "bot \"y\"\ngone");
    const SprayModuleStatus& status = module_->Status();
    EXPECT_EQ(status.playerSetupFailures, 1U);
    EXPECT_EQ(status.botSetupFailures, 2U);
    EXPECT_EQ(status.lastPlayerSetupError, "no pawn");
    // The kept text holds the quotes and the line break unchanged; the console line alone is
    // altered.
    EXPECT_EQ(status.lastBotSetupError, "bot \"y\"\ngone");
    EXPECT_EQ(status.lastError, "bot \"y\"\ngone");
    EXPECT_EQ(LogWith("player-setup-failed").size(), 1U);
    const std::vector<std::string> bot_lines = LogWith("bot-setup-failed");
    ASSERT_EQ(bot_lines.size(), 2U);
    // The kept text may quote a name: its line break does not reach the console.
    EXPECT_EQ(bot_lines[1].find('\n'), bot_lines[1].size() - 1) << bot_lines[1];
}

// The payload's map is de_mirage but the state says de_dust2, so the map is not taken from the
// payload. An empty locale is published as "en", and with no scenario set the payload's targetId
// goes out.
TEST_F(SprayPublishTest, ThePublishedStateLeavesOutWhatTheSessionDoesNotHave) {
    training::StartTrainingPayload payload = Payload();
    payload.locale.clear();
    payload.targetId = "7";
    payload.map = "de_mirage";
    BeginWithTrainingPlayer(payload);
    SprayPublishAccess::PublishActiveState(*module_);
    const std::string state = LastStarted();
    EXPECT_TRUE(state.starts_with(
        R"(training-started {"module":"SprayControl","map":"de_dust2","locale":"en",)"))
        << state;
    EXPECT_NE(state.find(R"("targetId":"7")"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("botAiDifficulty":1)"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("flowState":"Idle")"), std::string::npos) << state;
    // The names are searched for in the whole JSON, so a key that is present with an empty value
    // fails too. playerName is missing although a player is bound, because binding him this way
    // does not fill the status field.
    for (const std::string_view absent :
         {"scenarioId", "scenarioName", "scenarioNumber", "scenarioCount", "playerName"}) {
        EXPECT_EQ(state.find(absent), std::string::npos) << absent;
    }
    // No scenes in the order: none remain.
    EXPECT_NE(state.find(R"("autoScenarioSelectionEnabled":false,"autoScenarioRemainingCount":0})"),
              std::string::npos)
        << state;
}

TEST_F(SprayPublishTest, ThePublishedStateCarriesTheScenarioFlowAndEveryBotMember) {
    training::StartTrainingPayload payload = Payload();
    // Gives way to the scenario's id: the state below carries "targetId":"mid", not "7".
    payload.targetId = "7";
    payload.locale = "ru";
    BeginWithTrainingPlayer(payload);
    SprayPublishAccess::SetScenarioTexts(*module_, "mid", "Mid doors");
    SprayModuleStatus& status = SprayPublishAccess::Status(*module_);
    // Zero-based in the status and published one higher, so 2 goes out as "scenarioNumber":3.
    // scenarioCount goes out as it is.
    status.scenarioNumber = 2;
    status.scenarioCount = 5;
    status.playerName = "Alice";
    status.desiredBots = 3;
    status.preparedBots = 3;
    status.managedBots = 2;
    status.readyBots = 1;
    status.killedBots = 1;
    status.botsAtPeek = 2;
    status.shootGateBindings = 3;
    status.shootPending = 1;
    status.shootUnlocked = 2;
    SprayPublishAccess::SetAutomaticScenarioOrder(*module_, true);
    training::TrainingOrder& order = SprayPublishAccess::ScenarioOrder(*module_);
    std::string error;
    ASSERT_TRUE(order.Initialize(4, 1, error)) << error;

    SprayPublishAccess::PublishActiveState(*module_);
    // Initialised, nothing handed out yet: all four remain.
    EXPECT_NE(LastStarted().find(R"("autoScenarioRemainingCount":4})"), std::string::npos);

    // Six handed out: the second of the second round is current, two follow it.
    for (int i = 0; i < 6; ++i) {
        // Peeking gives the step, and committing its scene and position uses it up. With four
        // scenes, steps one to four finish the first round and five and six belong to the second,
        // so 4 - 2 = 2 remain.
        const training::TrainingOrderStep step = order.PeekNext(error);
        ASSERT_TRUE(order.Commit(step.scene, step.position));
    }
    SprayPublishAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);  // publishes
    // No publish call stands between the flow change and this read, so the payload with WaveActive
    // was sent by the change itself.
    const std::string state = LastStarted();
    EXPECT_NE(state.find(R"("locale":"ru","targetId":"mid",)"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("scenarioId":"mid","scenarioName":"Mid doors","scenarioNumber":3,)"
                         R"("scenarioCount":5,"flowState":"WaveActive","playerName":"Alice",)"
                         R"("botStatus":{"desiredCount":3,"preparedCount":3,"managedCount":2,)"
                         R"("readyCount":1,"killedCount":1,"atPeekCount":2,"movingCount":0,)"
                         R"("shootGateBindings":3,"shootPendingCount":1,"shootUnlockedCount":2,)"
                         R"("provisionPending":false,"aiRefreshPending":false,)"
                         R"("restartOnNextPlayerSpawn":false,"autoScenarioSelectionEnabled":true,)"
                         R"("autoScenarioRemainingCount":2}})"),
              std::string::npos)
        << state;
}

TEST_F(SprayPublishTest, NothingIsPublishedOutsideASessionAndAFailedPublicationIsLogged) {
    SprayPublishAccess::PublishActiveState(*module_);
    EXPECT_TRUE(LastStarted().empty());

    BeginWithTrainingPlayer();
    // Taken away after the session has begun, so that the publication fails at the publisher and
    // not for want of a session.
    others_.publisher.Bind(nullptr);
    SprayPublishAccess::PublishActiveState(*module_);
    EXPECT_EQ(LogWith("publish active state failed"),
              std::vector<std::string>{
                  "[VORELIX] Spray publish active state failed: Training event publisher is not "
                  "ready.\n"});
}

// No session is begun here: progress goes out without one, unlike the active state. Percentages
// are held to 0 to 100, so -5 is sent as 0 and 250 as 100, with the message unchanged.
TEST_F(SprayPublishTest, ProgressIsClampedAndAFailedPublicationIsKeptAsTheLastError) {
    struct Case {
        std::int32_t percent;
        std::string_view sent;
    };
    const Case cases[] = {
        {-5, R"(training-progress {"progress":0,"message":"[Spray] step"})"},
        {42, R"(training-progress {"progress":42,"message":"[Spray] step"})"},
        {250, R"(training-progress {"progress":100,"message":"[Spray] step"})"},
    };
    for (const Case& c : cases) {
        SprayPublishAccess::PublishProgress(*module_, c.percent, "[Spray] step");
        // Guards back() on the next line and stops the test if nothing was sent.
        ASSERT_FALSE(EventsWith("training-progress").empty());
        EXPECT_EQ(EventsWith("training-progress").back(), c.sent);
    }
    // Successful sends leave lastError empty, so the text found at the end can come only from the
    // failed one.
    EXPECT_TRUE(module_->Status().lastError.empty());

    others_.publisher.Bind(nullptr);
    SprayPublishAccess::PublishProgress(*module_, 50, "[Spray] step");
    EXPECT_EQ(module_->Status().lastError, training::TrainingEventPublisher::kNotReadyMessage);
}

}  // namespace
}  // namespace vorelix::spray
