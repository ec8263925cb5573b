// A replay played for its viewer on the simulated server, the bot's commands handed to the
// module as the command hook hands them: the override slots (key 0, the neutral key, a command
// the playback cannot apply), the input panel following the applied frames (nothing before the
// first, all nine keys then only the changes, its close, a viewer who left), the service's
// callbacks (a diagnostic, a stall, a completion), a refused start, a playback replaced by the
// next one, and who is told when a replay stops or completes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/throws/pro_demonstration.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_playback.h"
#include "players/player_identity.h"
#include "sim/server/sim_hud_layouts.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/golden_file.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "unit/nades/sim/panorama_layout_text.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow::replay_viewer {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

constexpr std::uint8_t kCt = 3;
constexpr std::uint64_t kForward = 0x8;
constexpr std::uint64_t kLeft = 0x200;
constexpr std::uint64_t kAttack = 0x1;
constexpr std::string_view kStopped = " [Nades] Replay stopped.";
constexpr std::string_view kApplyFailed = "nades-replay-usercmd-apply-failed";
constexpr std::string_view kInputFailed = "replay-input-failed";
constexpr std::string_view kHudFailed = "replay-input-hud-failed";

std::string Started(std::string_view seconds) {
    return " [Nades] Replay started with VORELIX-REPLAY (" + std::string(seconds) + "s).";
}

// One frame for each entry of `buttons`, walking along +x, each holding its buttons.
training::BotReplayRecording Walk(const std::vector<std::uint64_t>& buttons) {
    training::BotReplayRecording recording;
    recording.map = "de_dust2";
    recording.team = kCt;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        training::BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {100.0F + 4.0F * static_cast<float>(i), 200.0F, 0.0F};
        frame.userCmd.buttons0 = buttons[i];
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

class NadesReplayViewerTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(PrepareCustomHud());
        SetEngineMap("de_dust2");
        trainee_ = JoinSpawned("Trainee", false, kCt);
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        bot_ = JoinSpawned("VORELIX-REPLAY", true, kCt);
    }

    void TearDown() override {
        module_.reset();
        others_.customHud.Reset();
        NadesDataFlowSimTest::TearDown();
    }

    // Plays `recording` for the trainee on the bot standing by; what he was told.
    Lines Play(const training::BotReplayRecording& recording) {
        const std::size_t mark = ChatMark();
        module_->StartReplayPlayback(players::IdentityOf(trainee_), recording, "memory");
        EXPECT_TRUE(module_->IsReplayPlaying());
        return ChatTo(trainee_, mark);
    }

    // The value the command slots pass for `player`: his movement services.
    std::uint64_t KeyOf(const players::PlayerRef& player) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    }

    // One command of the pawn `key` as the hook runs it: slot 15 asked, slot 16 called when it
    // says yes. None when slot 15 declined; else whether slot 16 changed the command.
    std::optional<bool> Command(std::uint64_t key, bool readable = true,
                                std::array<std::uint64_t, 3> buttons = {}) {
        if (!module_->WantsBotUserCmdOverride(key)) {
            return std::nullopt;
        }
        message_.Clear();
        snapshot_ = {};
        snapshot_.message = readable ? &message_ : nullptr;
        snapshot_.commandNumber = ++commandNumber_;
        snapshot_.buttons = buttons;
        return module_->OverrideBotUserCmd(key, snapshot_);
    }
    std::optional<bool> BotCommand(bool readable = true) { return Command(KeyOf(bot_), readable); }

    ReplayPlayback& Playback() { return Access::ReplayPlayback(*module_); }
    ReplayInputHud& Panel() { return Access::ReplayInputHud(*module_); }
    training::BotReplayPlaybackService& Service() {
        return Access::ReplayPlaybackService(*module_);
    }
    const std::vector<HudLayoutCall>& HudCalls() { return engine_->HudLayouts().Calls(); }
    std::size_t OpenLayouts() { return others_.customHud.OpenLayoutCount(); }

    // The class calls since the records were cleared, as "PANEL CLASS on|off".
    Lines ClassCalls() {
        Lines calls;
        for (const HudLayoutCall& call : HudCalls()) {
            if (call.kind == HudLayoutCallKind::kHasClass) {
                EXPECT_EQ(call.slot, trainee_.slot);
                calls.push_back(call.panel + " " + call.name + (call.on ? " on" : " off"));
            }
        }
        return calls;
    }

    // Whether the manual bots' server settings went out after the first `mark` commands.
    bool ManualBotsSetUpSince(std::size_t mark) {
        const std::vector<std::string>& sent = engine_->Console().Commands();
        for (std::size_t i = mark; i < sent.size(); ++i) {
            if (sent[i].starts_with("bot_stop 1")) {
                return true;
            }
        }
        return false;
    }

    // The trainee leaves and a newcomer takes his slot.
    players::PlayerRef ReplaceTrainee() {
        std::string error;
        EXPECT_TRUE(engine_->Server().Disconnect(trainee_.slot, 0, error)) << error;
        players_.EndSession(trainee_.slot);
        const players::PlayerRef newcomer = JoinSpawned("Newcomer", false, kCt);
        EXPECT_EQ(newcomer.slot, trainee_.slot);
        return newcomer;
    }

    players::PlayerRef trainee_;
    players::PlayerRef bot_;
    CUserCmdMessage message_;
    movement::UserCmdSnapshot snapshot_;
    std::int32_t commandNumber_ = 0;
};

TEST_F(NadesReplayViewerTest, OverrideSlotsTakeTheBotAndTheNeutralKeyOnly) {
    // Nothing plays: no key is taken, key 0 least of all, even as the neutral key.
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(0));
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(KeyOf(bot_)));
    EXPECT_EQ(Play(Walk({kForward, kForward, kForward})), Lines{Started("0.05")});
    Playback().SetNeutralInputKey(0);
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(0));
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(KeyOf(trainee_)));
    EXPECT_EQ(BotCommand(), std::optional<bool>(true));

    // The neutral key (the demonstration's parked viewer) has all three button words cleared.
    const std::uint64_t viewer = KeyOf(trainee_);
    Playback().SetNeutralInputKey(viewer);
    EXPECT_EQ(Command(viewer, true, {kForward | kAttack, kAttack, kLeft}),
              std::optional<bool>(true));
    EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{0, 0, 0}));
    Playback().SetNeutralInputKey(0);

    // Once stopped, the bot's commands are its own again.
    module_->StopReplay("test", false);
    EXPECT_EQ(BotCommand(), std::nullopt);
}

TEST_F(NadesReplayViewerTest, ACommandThePlaybackCannotApplyIsLoggedOnceAndLeftAlone) {
    Play(Walk({kForward, kForward, kForward}));
    const std::size_t log = log_.lines().size();
    EXPECT_EQ(BotCommand(false), std::optional<bool>(false));
    const Lines failed = LinesWith(kApplyFailed, log);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_TRUE(failed[0].starts_with("[VORELIX] Nades replay nades-replay-usercmd-apply-failed: "))
        << failed[0];
    // The failure counts as input failed when the playback stops.
    module_->StopReplay("chat-stop", true);
    EXPECT_EQ(LinesWith(kInputFailed, log),
              Lines{"[VORELIX] Nades replay replay-input-failed: chat-stop\n"});
}

TEST_F(NadesReplayViewerTest, PanelFollowsTheAppliedFramesAndSendsOnlyChanges) {
    Play(Walk({kForward, kForward | kLeft, kLeft, kLeft, kLeft}));
    ASSERT_TRUE(Panel().IsActive());
    // No frame applied yet: no layout.
    engine_->HudLayouts().ClearRecords();
    Frame();
    Frame();
    EXPECT_EQ(OpenLayouts(), 0U);
    EXPECT_TRUE(HudCalls().empty());

    // The first frame: input capture off, all nine keys, then the root shown.
    ASSERT_EQ(BotCommand(), std::optional<bool>(true));
    Frame();
    EXPECT_EQ(OpenLayouts(), 1U);
    ASSERT_FALSE(HudCalls().empty());
    EXPECT_EQ(HudCalls().front().kind, HudLayoutCallKind::kInputCapture);
    EXPECT_FALSE(HudCalls().front().on);
    EXPECT_EQ(ClassCalls(), (Lines{
                                "ReplayKeyW Pressed on",
                                "ReplayKeyA Pressed off",
                                "ReplayKeyS Pressed off",
                                "ReplayKeyD Pressed off",
                                "ReplayKeyShift Pressed off",
                                "ReplayKeyCtrl Pressed off",
                                "ReplayKeyJump Pressed off",
                                "ReplayKeyMouseLeft Pressed off",
                                "ReplayKeyMouseRight Pressed off",
                                "ReplayInputRoot Hidden off",
                            }));

    // Two frames in one tick: only the last one's keys reach the panel.
    engine_->HudLayouts().ClearRecords();
    BotCommand();
    BotCommand();
    Frame();
    EXPECT_EQ(ClassCalls(), (Lines{"ReplayKeyW Pressed off", "ReplayKeyA Pressed on"}));
    // The same keys again, or no new frame: nothing is sent.
    engine_->HudLayouts().ClearRecords();
    BotCommand();
    Frame();
    Frame();
    EXPECT_TRUE(HudCalls().empty());

    // Stopping closes the layout and ends the task; the old generation's update does nothing.
    const std::uint64_t generation = Panel().State()->generation;
    module_->StopReplay("test", false);
    EXPECT_FALSE(Panel().IsActive());
    EXPECT_EQ(Panel().TickTask(), 0U);
    EXPECT_EQ(OpenLayouts(), 0U);
    engine_->HudLayouts().ClearRecords();
    Panel().RenderReplayInputHud(generation);
    Frame();
    EXPECT_TRUE(HudCalls().empty());
    EXPECT_EQ(OpenLayouts(), 0U);
}

TEST_F(NadesReplayViewerTest, PanelHidesSilentlyWhenItsViewerLeaves) {
    // The viewer leaves: the next update hides the panel without a log line.
    Play(Walk({kForward, kForward, kForward}));
    BotCommand();
    Frame();
    ASSERT_EQ(OpenLayouts(), 1U);
    const std::size_t log = log_.lines().size();
    ReplaceTrainee();
    Frame();
    EXPECT_FALSE(Panel().IsActive());
    EXPECT_EQ(OpenLayouts(), 0U);
    EXPECT_EQ(LinesWith(kHudFailed, log), Lines{});
}

TEST_F(NadesReplayViewerTest, AFailedPanelIsLoggedClosedAndThePlaybackGoesOn) {
    Play(Walk({kForward, kForward, kForward}));
    BotCommand();
    Frame();
    ASSERT_EQ(OpenLayouts(), 1U);
    const std::size_t log = log_.lines().size();
    // The path a start takes when its update cannot be scheduled.
    Panel().FailReplayInputHud("Could not schedule the Replay input display.");
    EXPECT_EQ(LinesWith(kHudFailed, log),
              Lines{"[VORELIX] Nades replay replay-input-hud-failed: Could not schedule the "
                    "Replay input display.\n"});
    EXPECT_FALSE(Panel().IsActive());
    EXPECT_EQ(Panel().TickTask(), 0U);
    EXPECT_EQ(OpenLayouts(), 0U);
    EXPECT_TRUE(module_->IsReplayPlaying());
    EXPECT_EQ(BotCommand(), std::optional<bool>(true));
}

TEST_F(NadesReplayViewerTest, ACompletedReplayTellsItsOwnerOnlyWhileHeIsThere) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "the owner's slot taken" : "the owner there");
        Play(Walk({kForward, kForward, kForward}));
        const std::size_t mark = ChatMark();
        const players::PlayerRef slot_holder = replaced ? ReplaceTrainee() : trainee_;
        for (int i = 0; i < 3; ++i) {
            BotCommand();
        }
        Frame();
        EXPECT_FALSE(module_->IsReplayPlaying());
        EXPECT_FALSE(Panel().IsActive());
        EXPECT_EQ(OpenLayouts(), 0U);
        EXPECT_EQ(ChatTo(slot_holder, mark),
                  replaced ? Lines{} : Lines{" [Nades] Replay completed: 3 frames, 0.05s."});
    }
}

TEST_F(NadesReplayViewerTest, StopReplayAnnouncesOnlyARunningReplayToItsOwner) {
    struct Case {
        const char* name;
        bool playing;
        bool announce;
        std::string_view reason;
        bool ownerReplaced;
        bool told;
    };
    const Case cases[] = {
        {"announced", true, true, "chat-stop", false, true},
        {"silent", true, false, "chat-stop", false, false},
        {"nothing plays", false, true, "chat-stop", false, false},
        {"owner gone", true, true, "shortcut-toggle", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.playing) {
            Play(Walk({kForward, kForward, kForward}));
        }
        const players::PlayerRef slot_holder = c.ownerReplaced ? ReplaceTrainee() : trainee_;
        const std::size_t mark = ChatMark();
        const std::size_t commands = engine_->Console().Commands().size();
        module_->StopReplay(c.reason, c.announce);
        EXPECT_FALSE(module_->IsReplayPlaying());
        EXPECT_EQ(ChatTo(slot_holder, mark), c.told ? Lines{std::string(kStopped)} : Lines{});
        // A stopped playback sets the manual bots up again.
        EXPECT_EQ(ManualBotsSetUpSince(commands), c.playing);
        if (c.ownerReplaced) {
            trainee_ = slot_holder;
            Access::BindTrainingPlayer(*module_, players::IdentityOf(trainee_));
        }
    }
}

TEST_F(NadesReplayViewerTest, TheReplayBotLeavingStopsItsReplayAndTellsItsOwner) {
    Play(Walk({kForward, kForward, kForward}));
    const std::size_t mark = ChatMark();
    // Another bot leaving changes nothing.
    const players::PlayerRef other = JoinSpawned("Helper", true, kCt);
    module_->OnClientDisconnected(players::IdentityOf(other), 0);
    EXPECT_TRUE(module_->IsReplayPlaying());
    module_->OnClientDisconnected(players::IdentityOf(bot_), 0);
    EXPECT_FALSE(module_->IsReplayPlaying());
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{std::string(kStopped)});
}

TEST_F(NadesReplayViewerTest, ReplaceDuringADemonstrationStopsOnlyThePlayback) {
    Play(Walk({kForward, kForward, kForward}));
    DemonstrationState demonstration;
    demonstration.owner = trainee_;
    demonstration.phase = DemonstrationPhase::kPlaying;
    Access::SetDemonstration(*module_, std::move(demonstration));
    const std::size_t mark = ChatMark();
    module_->StopReplay("replace", true);
    EXPECT_FALSE(module_->IsReplayPlaying());
    EXPECT_TRUE(Access::Demonstration(*module_).State().has_value());
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{std::string(kStopped)});
    Access::SetDemonstration(*module_, std::nullopt);
}

TEST_F(NadesReplayViewerTest, TheNextPlaybackReplacesTheRunningOneAndItsPanel) {
    Play(Walk({kForward, kForward, kForward}));
    BotCommand();
    Frame();
    const std::uint64_t first = Panel().State()->generation;
    ASSERT_EQ(OpenLayouts(), 1U);

    // A second bot handed over: the first playback stops ("replace"), its panel closes, and the
    // new one runs with a panel of its own generation.
    const players::PlayerRef second = JoinSpawned("VORELIX-REPLAY", true, kCt);
    const std::size_t mark = ChatMark();
    const std::size_t log = log_.lines().size();
    Playback().PrepareReplayViewer(trainee_, players::IdentityOf(second),
                                   Walk({kLeft, kLeft, kLeft, kLeft}),
                                   players::PlayerTeam::kCounterTerrorist, {}, "test");
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{Started("0.06")});
    ASSERT_TRUE(Service().IsActive());
    EXPECT_EQ(Service().Session()->bot.slot, second.slot);
    ASSERT_TRUE(Panel().IsActive());
    EXPECT_NE(Panel().State()->generation, first);
    EXPECT_EQ(OpenLayouts(), 0U);
    EXPECT_EQ(Command(KeyOf(bot_)), std::nullopt);
    engine_->HudLayouts().ClearRecords();
    EXPECT_EQ(Command(KeyOf(second)), std::optional<bool>(true));
    Frame();
    EXPECT_EQ(OpenLayouts(), 1U);
    EXPECT_EQ(ClassCalls().front(), "ReplayKeyW Pressed off");
    EXPECT_EQ(LinesWith(kHudFailed, log), Lines{});

    // After a stop the next start runs at once.
    module_->StopReplay("chat-stop", false);
    EXPECT_EQ(Play(Walk({kForward, kForward})), Lines{Started("0.03")});
}

TEST_F(NadesReplayViewerTest, AStartTheServiceRefusesTellsTheOwnerWhy) {
    // A dead bot cannot play: the service's sentence reaches the owner, and only him.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(bot_.slot, error)) << error;
    struct Case {
        const char* name;
        std::optional<players::PlayerRef> owner;
        Lines told;
    };
    const Case cases[] = {
        {"owner", trainee_, {"Bot replay playback requires a live bot."}},
        {"nobody watches", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::size_t mark = ChatMark();
        Playback().PrepareReplayViewer(c.owner, players::IdentityOf(bot_),
                                       Walk({kForward, kForward}),
                                       players::PlayerTeam::kCounterTerrorist, {}, "test");
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.name;
        EXPECT_FALSE(module_->IsReplayPlaying()) << c.name;
        EXPECT_FALSE(Panel().IsActive()) << c.name;
    }
}

TEST_F(NadesReplayViewerTest, AStalledPlaybackEndsSilentlyAndTheNextStartRuns) {
    Play(Walk({kForward, kForward, kForward}));
    BotCommand();
    Frame();
    ASSERT_EQ(OpenLayouts(), 1U);
    // No command of the bot for longer than the stall watchdog waits: the service stops it, and
    // the stopped callback closes the panel and sets the manual bots up again; nobody is told.
    const std::size_t mark = ChatMark();
    const std::size_t commands = engine_->Console().Commands().size();
    for (std::uint32_t i = 0;
         i <= training::BotReplayPlaybackService::kStallTickLimit + 2 && module_->IsReplayPlaying();
         ++i) {
        Frame();
    }
    EXPECT_FALSE(module_->IsReplayPlaying());
    EXPECT_FALSE(Panel().IsActive());
    EXPECT_EQ(OpenLayouts(), 0U);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
    EXPECT_TRUE(ManualBotsSetUpSince(commands));
    EXPECT_EQ(Play(Walk({kLeft, kLeft})), Lines{Started("0.03")});
    EXPECT_TRUE(Panel().IsActive());
}

TEST_F(NadesReplayViewerTest, DiagnosticsLogOnlyFailures) {
    const std::size_t log = log_.lines().size();
    for (const std::uint8_t severity : {1, 2, 3}) {
        Playback().OnPlaybackDiagnostic(severity, "replay-test-code",
                                        "severity " + std::to_string(severity));
    }
    EXPECT_EQ(LinesWith("replay-test-code", log),
              Lines{"[VORELIX] Nades replay replay-test-code: severity 3\n"});
}

// Our own layout holds every panel the panel switches, with a style for both classes.
TEST(ReplayInputLayoutTest, LayoutHoldsTheRootAndTheNineKeysWithTheirStyles) {
    const std::filesystem::path content(VORELIX_PANORAMA_CONTENT_DIR);
    const std::string xml = testing::ReadWholeFile(content / "layout" / "custom_game" / "vorelix" /
                                                   "nades_replay_input.xml");
    const std::string css = testing::ReadWholeFile(content / "styles" / "custom_game" / "vorelix" /
                                                   "nades_replay_input.css");
    ASSERT_FALSE(xml.empty());
    ASSERT_FALSE(css.empty());
    EXPECT_TRUE(
        kReplayInputLayoutPath.ends_with("layout/custom_game/vorelix/nades_replay_input.xml"));
    EXPECT_NE(xml.find("styles/custom_game/vorelix/nades_replay_input.css"), std::string::npos);
    const std::string_view root = panorama_text::ElementWithId(xml, "ReplayInputRoot");
    EXPECT_NE(root.find("Hidden"), std::string_view::npos) << root;
    for (const ReplayInputKey& key : kReplayInputKeys) {
        EXPECT_FALSE(panorama_text::ElementWithId(xml, key.panel).empty()) << key.panel;
    }
    EXPECT_TRUE(panorama_text::HasStyleFor(css, "Pressed"));
    EXPECT_TRUE(panorama_text::HasStyleFor(css, "Hidden"));
}

}  // namespace
}  // namespace vorelix::nades::data_flow::replay_viewer
