// The Sniper module's developer diagnostics on the simulated server, with the process clock held
// still: the step line of a timed step (the 500 µs threshold's edge, players and bots read from
// the player service, a gone session), the shooting gate's slow-operation line, the round-freeze
// restore step line, and the developer path line shown once per session, scenario and path only
// to a live human training player while diagnostics are on.

#include <cstdint>
#include <string>
#include <string_view>

#include "content/scenario/sniper_scenario.h"
#include "os/clock.h"
#include "sniper/sniper_dev_path_line.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;

// Filters the log for these tests and starts their expected lines. The trailing space belongs to
// it, so an expected string goes on directly with "operation=".
constexpr std::string_view kSniperDiagnosticsHeader =
    "[VORELIX] debug slow-operation module=sniper ";

// The clock base stands first, so it is constructed before the simulated module and destroyed
// after it. The tests rely on time standing still: a step measured by the module itself then takes
// 0 µs, and a threshold of 0 or 1 decides whether its line prints.
class SniperModuleDiagnosticsTest : protected SniperManualClock, public SniperModuleSimTest {
  protected:
    // A started session 11 on "mid" (three paths, the first drawn from its shuffled cycle),
    // diagnostics on at `threshold_us`.
    void StartOnMid(std::int64_t threshold_us, std::uint64_t session = 11) {
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "mid";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, session, error)) << error;
        ASSERT_EQ(module_->State().scenarioId, "mid");
        ASSERT_FALSE(module_->State().pathId.empty());
        // Set after the start, so a first start runs under the fixture's own settings. The tests
        // go on changing these fields between calls, which works because the module looks at them
        // when it reports.
        others_.diagnostics.enabled = true;
        others_.diagnostics.slowThresholdUs = threshold_us;
    }

    // A human or bot that joined and spawned, registered with its engine user id.
    players::PlayerRef JoinRegistered(const std::string& name, bool bot) {
        const players::PlayerRef ref = JoinSpawned(name, bot);
        std::string error;
        EXPECT_TRUE(players_.RegisterLifecyclePlayer(ref.slot, error).has_value()) << error;
        // The session id is read back from the service after the registration, so the returned ref
        // names the connection the service holds now. EXPECT is used above because a gtest ASSERT
        // cannot stand in a function that returns a value.
        return {ref.slot, players_.GetSession(ref.slot)->sessionId};
    }

    // Returns what the log has gathered since the test began, so a test that checks one call
    // compares the size before and after it.
    SniperSimLines DiagnosticLines() const { return LogWith(kSniperDiagnosticsHeader); }

    SniperSimLines ChatOf(std::int32_t slot) const {
        SniperSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            // Both conditions matter: centre texts travel as text messages too, and a line sent to
            // another slot must not count for this one. The messages keep their sending order,
            // which lets tests take back() as the newest.
            if (message.dest == ui::HudService::kChatChannel && message.slot == slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    // The reference points into the module's loaded collection, so it has to be looked up again
    // after another start. An unknown id marks the test failed and yields the first scenario,
    // which keeps the caller's reference usable but needs a collection that is not empty.
    const content::SniperScenario& ScenarioNamed(std::string_view id) const {
        for (const content::SniperScenario& scenario : module_->Scenarios().scenarios) {
            if (scenario.id == id) {
                return scenario;
            }
        }
        ADD_FAILURE() << "no scenario " << id;
        return module_->Scenarios().scenarios.front();
    }
};

TEST_F(SniperModuleDiagnosticsTest, StepLinePrintsFromTheThresholdWithPlayersAsTheServiceSeesThem) {
    StartOnMid(500);
    const players::PlayerRef ann = JoinRegistered("Ann", false);
    const players::PlayerRef bot = JoinRegistered("Bot", true);
    const std::string ann_user = std::to_string(players_.GetUserId(ann));
    const std::string bot_user = std::to_string(players_.GetUserId(bot));
    // -1 is what the line shows for a player whose session is gone, so a registered player must
    // have another id for the first and third lines to differ.
    ASSERT_NE(ann_user, "-1");
    const content::SniperScenario& mid = ScenarioNamed("mid");
    // Taken from the state instead of written out, so the test does not depend on how far the
    // module has got with its bot.
    const std::string tail =
        std::string(" managedBotReady=") + (module_->State().managedBotReady ? "true" : "false") +
        " botProvisionPending=" + (module_->State().botProvisionPending ? "true" : "false") + "\n";
    // TraceStep takes nanoseconds and the line prints microseconds: 500'000 / 1000 = 500, which
    // equals the threshold and still prints, while 499'999 stays silent. The three printed lines
    // share this head, since the calls differ only in scenario, path, player and bot.
    const std::string head = std::string(kSniperDiagnosticsHeader) +
                             "operation=path-prepare.freeze.restore-player durationUs=500 "
                             "thresholdUs=500 stage=freeze step=restore-player result=ok "
                             "reason=round-ready ";

    // Just below the threshold: nothing, and off: nothing.
    Access::TraceStep(*module_, 499'999, &mid, &mid.paths[2], &ann, &bot);
    others_.diagnostics.enabled = false;
    Access::TraceStep(*module_, 500'000, &mid, &mid.paths[2], &ann, &bot);
    EXPECT_TRUE(DiagnosticLines().empty());
    others_.diagnostics.enabled = true;

    // The path at index 2 is handed in, so the line must say "p2" whichever path the session has
    // drawn.
    Access::TraceStep(*module_, 500'000, &mid, &mid.paths[2], &ann, &bot);
    // Without scenario, path, player or bot: the session's ids and "none".
    Access::TraceStep(*module_, 500'000, nullptr, nullptr, nullptr, nullptr);
    // The player's session gone: its slot, -1 and not alive.
    players_.EndSession(ann.slot);
    // The ref still carries the slot and the old session id. This separates a player who has left
    // from no player at all, which is a null pointer and prints "none".
    Access::TraceStep(*module_, 500'000, nullptr, nullptr, &ann, nullptr);

    const SniperSimLines lines = DiagnosticLines();
    // Five calls were made and two of them had to stay silent. ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 3U);
    const std::string ann_slot = std::to_string(ann.slot);
    EXPECT_EQ(lines[0], head +
                            "scenario=mid trainingPath=p2 movement=points mode=cross "
                            "playerSlot=" +
                            ann_slot + " playerUserId=" + ann_user +
                            " playerAlive=true botSlot=" + std::to_string(bot.slot) +
                            " botUserId=" + bot_user + " botAlive=true" + tail);
    // The active path comes from a shuffled cycle, so its id is read from the state. With null
    // pointers the line falls back to the session's scenario and path ids, but movement and mode
    // become "unknown".
    const std::string active = module_->State().pathId;
    EXPECT_EQ(lines[1], head + "scenario=mid trainingPath=" + active +
                            " movement=unknown mode=unknown "
                            "playerSlot=none playerUserId=none playerAlive=none botSlot=none "
                            "botUserId=none botAlive=none" +
                            tail);
    EXPECT_EQ(lines[2], head + "scenario=mid trainingPath=" + active +
                            " movement=unknown mode=unknown "
                            "playerSlot=" +
                            ann_slot +
                            " playerUserId=-1 playerAlive=false "
                            "botSlot=none botUserId=none botAlive=none" +
                            tail);
}

TEST_F(SniperModuleDiagnosticsTest, ShootingGateReportsItsCommandWhenSlow) {
    StartOnMid(0);
    const struct {
        const char* name;
        bool enabled;
        std::int64_t thresholdUs;
        // The convar is the reverse of the gate: an open gate writes "false" to bot_dont_shoot.
        // The third row opens the gate after the second has closed it, so the value has to change
        // back and shows that the command runs even when no line is printed.
        const char* convar;
        const char* line;  // null: nothing printed; {path} the active path
    } rows[] = {
        {"open, slow", true, 0, "false",
         "operation=bot-shooting-gate.command durationUs=0 thresholdUs=0 stage=bot-shooting-gate "
         "step=command enabled=yes reason=duel-start trainingPath={path} flow=preparing "
         "error=none\n"},
        {"closed, slow", false, 0, "true",
         "operation=bot-shooting-gate.command durationUs=0 thresholdUs=0 stage=bot-shooting-gate "
         "step=command enabled=no reason=duel-start trainingPath={path} flow=preparing "
         "error=none\n"},
        {"open, below the threshold", true, 1, "false", nullptr},
    };
    for (const auto& row : rows) {
        // With the clock held the command lasts 0 µs, so a threshold of 0 prints and a threshold
        // of 1 does not.
        others_.diagnostics.slowThresholdUs = row.thresholdUs;
        const std::size_t before = DiagnosticLines().size();
        Access::SetBotShootingGate(*module_, row.enabled, "duel-start");
        EXPECT_EQ(ConVar("bot_dont_shoot"), row.convar) << row.name;
        const SniperSimLines lines = DiagnosticLines();
        if (row.line == nullptr) {
            EXPECT_EQ(lines.size(), before) << row.name;
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1) << row.name;
        std::string expected = row.line;
        // 6 is the length of "{path}". The mark must be in the row's text, because replace throws
        // when find returns npos.
        expected.replace(expected.find("{path}"), 6, module_->State().pathId);
        EXPECT_EQ(lines.back(), std::string(kSniperDiagnosticsHeader) + expected) << row.name;
    }
}

TEST_F(SniperModuleDiagnosticsTest, RoundFreezeRestoreStepNamesThePlayerAndTheFlow) {
    StartOnMid(0);
    const players::PlayerRef ann = JoinRegistered("Ann", false);
    const std::string user = std::to_string(players_.GetUserId(ann));
    Access::ReportRoundFreezeRestoreStep(*module_, players::IdentityOf(ann), 0);
    // The same player is reported again without a session: the slot stays in the line and the user
    // id turns into -1.
    players_.EndSession(ann.slot);
    Access::ReportRoundFreezeRestoreStep(*module_, players::IdentityOf(ann), 0);
    others_.diagnostics.slowThresholdUs = 1;
    Access::ReportRoundFreezeRestoreStep(*module_, players::IdentityOf(ann), 999);

    const std::string head = std::string(kSniperDiagnosticsHeader) +
                             "operation=round-freeze.restore.move-type durationUs=0 "
                             "thresholdUs=0 stage=round-freeze-restore step=move-type result=ok "
                             "reason=round-reset trainingPath=" +
                             module_->State().pathId +
                             " flow=preparing playerSlot=" + std::to_string(ann.slot) +
                             " playerUserId=";
    const SniperSimLines lines = DiagnosticLines();
    // Three reports but two lines: the third, with 999 against a threshold of 1 µs, must not
    // print.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], head + user + "\n");
    EXPECT_EQ(lines[1], head + "-1\n");
}

TEST_F(SniperModuleDiagnosticsTest, DevPathLineShowsOncePerSessionScenarioAndPath) {
    StartOnMid(1000);
    const players::PlayerRef ann = JoinRegistered("Ann", false);
    // The line goes to the bound training player, so without this binding nothing would be shown.
    Access::BindTrainingPlayer(*module_, players_.CurrentIdentity(ann));
    const content::SniperScenario& mid = ScenarioNamed("mid");
    const content::SniperScenario& apps = ScenarioNamed("Apps");

    const struct {
        const char* name;
        const content::SniperScenario* scenario;
        std::uint64_t path;
        // The rows build on each other, so their order counts. Path 0 is hidden when repeated at
        // once but shown again after path 2: the module compares with the last key shown and keeps
        // no list of earlier ones. The last row changes the scenario alone.
        bool shown;
    } rows[] = {
        {"first path", &mid, 0, true},
        {"the same again", &mid, 0, false},
        {"another path", &mid, 2, true},
        {"back to the first", &mid, 0, true},
        {"the same path id in another scenario", &apps, 0, true},
    };
    for (const auto& row : rows) {
        const std::size_t before = ChatOf(ann.slot).size();
        Access::ShowDevPathLine(*module_, *row.scenario, row.path);
        const SniperSimLines chat = ChatOf(ann.slot);
        ASSERT_EQ(chat.size(), before + (row.shown ? 1 : 0)) << row.name;
        if (row.shown) {
            const content::SniperPath& path = row.scenario->paths[row.path];
            // The expected text comes from the same formatters the module uses, so this checks the
            // choice of path and its number. The literal bytes after the loop pin the format
            // itself.
            EXPECT_EQ(chat.back(), ui::FormatChatColorTags(FormatSniperDevPathLine(
                                       path, row.path, row.scenario->paths.size())))
                << row.name;
        }
    }
    // The literals are split after \x04 because a hex escape takes in as many hex digits as
    // follow: "\x04cross" would read the c as part of the number, and "\x04false" the f and the a.
    // Path index 0 of three is shown as 1/3.
    EXPECT_EQ(ChatOf(ann.slot).front(),
              " [Sniper Dev] path=\x04p0 (p0)\x01 mode=\x04"
              "cross\x01 movement=\x04point\x01 trace=\x04"
              "false\x01 1/3");

    // A new session shows the last path again.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    StartOnMid(1000, 12);
    Access::BindTrainingPlayer(*module_, players_.CurrentIdentity(ann));
    const std::size_t before = ChatOf(ann.slot).size();
    // The start loaded the collection again.
    Access::ShowDevPathLine(*module_, ScenarioNamed("Apps"), 0);
    // Scenario and path equal those of the last row, so the session, 12 instead of 11, is the part
    // of the key that brings the line back.
    EXPECT_EQ(ChatOf(ann.slot).size(), before + 1);
}

TEST_F(SniperModuleDiagnosticsTest, DevPathLineGoesOnlyToALiveHumanWithDiagnosticsOn) {
    StartOnMid(1000);
    const players::PlayerRef ann = JoinRegistered("Ann", false);
    const players::PlayerRef bot = JoinRegistered("Bot", true);
    const content::SniperScenario& mid = ScenarioNamed("mid");

    // No training player yet.
    Access::ShowDevPathLine(*module_, mid, 0);
    // A bot as the training player.
    Access::BindTrainingPlayer(*module_, players_.CurrentIdentity(bot));
    // The calls of this test use the same session, scenario and path, so a refusal that stored its
    // key would hide the line expected at the end.
    Access::ShowDevPathLine(*module_, mid, 0);
    // Diagnostics off.
    Access::BindTrainingPlayer(*module_, players_.CurrentIdentity(ann));
    others_.diagnostics.enabled = false;
    Access::ShowDevPathLine(*module_, mid, 0);
    // A binding of an older connection of the slot.
    others_.diagnostics.enabled = true;
    players::PlayerIdentity stale = players_.CurrentIdentity(ann);
    // The slot is still right but the session id no longer matches the current connection, so the
    // line must not reach whoever holds the slot now.
    stale.sessionId += 1000;
    Access::BindTrainingPlayer(*module_, stale);
    Access::ShowDevPathLine(*module_, mid, 0);
    // Both slots are checked, since the attempt with the bot bound could have written to the bot's
    // chat.
    EXPECT_TRUE(ChatOf(ann.slot).empty());
    EXPECT_TRUE(ChatOf(bot.slot).empty());

    // The refusals left no key behind: the live human sees the line.
    Access::BindTrainingPlayer(*module_, players_.CurrentIdentity(ann));
    Access::ShowDevPathLine(*module_, mid, 0);
    EXPECT_EQ(ChatOf(ann.slot).size(), 1U);
}

}  // namespace
}  // namespace vorelix::sniper
