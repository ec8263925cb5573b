// Bot replays end to end: vorelix_mm_test_modules started from the desk, a module's bots given
// recordings with vorelix_test_replay (the official replays of the content pack and walked
// lines), what the simulated server then holds (`weapons`, `pawn`, `players`, the server commands
// it runs) and what the playback reports through the module's callbacks as the frames go by.
// Each command the bot sends carries the recording's input, so the game's walking moves it along
// the frames; a bot that sends none stalls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kReplay[] = "cmd server vorelix_test_replay ";

class TrainingReplayTest : public TrainingLinkTest {
  protected:
    // `module` started, then `bots` bots on T in slots 1 on, each after the settle it waits.
    void StartWithBots(std::string_view module, int bots) {
        module_ = module;
        StartTraining(module);
        Run("frames 32\n");
        for (int i = 0; i < bots; ++i) {
            Run("cmd server vorelix_test_bot request t demo\nframes 17\n");
        }
    }
    // "[VORELIX] test module <module>: " + `text`.
    std::string Line(std::string_view text) const {
        return "[VORELIX] test module " + module_ + ": " + std::string(text);
    }
    // The module's replay lines printed by `line`: its callbacks' and the command's.
    std::vector<std::string> ReplayLines(const std::string& line) {
        std::vector<std::string> lines;
        std::istringstream in(Printed(line));
        for (std::string text; std::getline(in, text);) {
            if (text.starts_with(Line("replay ")) ||
                text.starts_with(Line("vorelix_test_replay "))) {
                lines.push_back(text.substr(Line("").size()));
            }
        }
        return lines;
    }
    std::vector<std::string> Replay(const std::string& arguments) {
        return ReplayLines(kReplay + arguments);
    }
    // The lines of `text` that hold `part`.
    static std::vector<std::string> With(const std::string& text, std::string_view part) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.find(part) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    static std::vector<std::string> Started(std::string_view reason, bool reused = false) {
        std::vector<std::string> lines;
        if (reused) {
            lines.push_back("replay diag severity=1 code=replay-loadout-reused message=" +
                            std::string(reason));
        }
        lines.push_back(
            "replay diag severity=1 code=replay-bot-stop-disabled message=replay-start");
        lines.push_back("replay diag severity=2 code=replay-playback-start message=" +
                        std::string(reason));
        lines.push_back("vorelix_test_replay start -> ok active=1");
        return lines;
    }
    // A stop's three lines after its report: the code's, the summary, the stop event.
    static std::vector<std::string> Ended(std::string_view code, std::string_view message,
                                          std::string_view reason, int generation) {
        return {
            "replay diag severity=3 code=" + std::string(code) + " message=" + std::string(message),
            "replay stopped reason=" + std::string(reason) +
                " bot=1 generation=" + std::to_string(generation) + " frames=64 cursor=0",
            "replay diag severity=2 code=replay-playback-stop message=" + std::string(reason)};
    }

    std::string module_;
};

// Each refusal in the words of the service, the store or the command: no bot in the slot, a
// human, a dead bot, a recording of one frame, a module without official replays, an unknown
// official replay, the other kind of stop, a line that does not read.
TEST_F(TrainingReplayTest, RefusalsSayWhatWasWrong) {
    StartWithBots("Nades", 1);
    Run("kill 1\n");
    const struct {
        std::string arguments;
        std::string sentence;
    } nades[] = {
        {"start 5 smooth demo line 8 weapon_ak47",
         "Bot replay playback requires a bot and recording."},
        {"start 0 smooth demo line 8 weapon_ak47", "Bot replay playback requires a live bot."},
        {"start 1 smooth demo line 8 weapon_ak47", "Bot replay playback requires a live bot."},
        {"prepare 1 line 8 weapon_ak47", "Bot replay preparation requires a live bot."},
        {"start 1 smooth demo official de_dust2 adoor", "The module has no official replay store."},
        {"stopall demo", "The module replays through one service: stop it with stop."},
        {"start 1 fast demo line 8 weapon_ak47", "Usage: vorelix_test_replay prepare BOT SOURCE "},
        {"start 1 smooth demo line 8 weapon_ak47 duck attack",
         "Usage: vorelix_test_replay prepare BOT SOURCE "},
        {"prepare 64 line 8 weapon_ak47", "Usage: vorelix_test_replay prepare BOT SOURCE "},
    };
    for (const auto& row : nades) {
        const std::vector<std::string> lines = Replay(row.arguments);
        ASSERT_EQ(lines.size(), 1U) << row.arguments;
        const std::string sub = row.arguments.substr(0, row.arguments.find(' '));
        EXPECT_TRUE(
            lines[0].starts_with("vorelix_test_replay " + sub + " -> failed: " + row.sentence))
            << lines[0];
    }
    Run("spawn 1\nframes 1\n");
    EXPECT_EQ(Replay("start 1 smooth demo line 1 weapon_ak47"),
              std::vector<std::string>{
                  "vorelix_test_replay start -> failed: Bot replay recording is too short."});

    StartWithBots("SprayControl", 0);
    EXPECT_EQ(Replay("start 1 smooth demo official de_dust2 nothere"),
              std::vector<std::string>{"vorelix_test_replay start -> failed: No embedded "
                                       "SprayControl replay data exists for map/replay: "
                                       "de_dust2/nothere"});
    EXPECT_EQ(Replay("stop demo"),
              std::vector<std::string>{"vorelix_test_replay stop -> failed: The module replays "
                                       "through a group: stop it with stopall."});
}

// A start names the bot, strips it and gives the recording's weapons knife first, frame zero's
// in hand, full vitals and the module's collision group, poses it on frame zero and sends
// "bot_stop 0"; a prepared bot's start reuses the loadout. A bot that sends no commands stops
// the playback on the 128th tick with its report and summary.
TEST_F(TrainingReplayTest, AStartArmsAndPosesTheBotAndTheWatchdogEndsAStalledPlayback) {
    StartWithBots("Nades", 1);
    Run("give 1 weapon_m4a1\nsetpos 1 100 200 10 0 90 0\n");
    EXPECT_EQ(Replay("prepare 1 line 64 weapon_deagle"),
              std::vector<std::string>{"vorelix_test_replay prepare -> ok"});
    EXPECT_EQ(Replay("start 1 authoritative first line 64 weapon_deagle"), Started("first", true));
    const std::string weapons = Printed("weapons 1");
    EXPECT_TRUE(weapons.starts_with("[sim] weapons slot=1 count=2 active=weapon_deagle "))
        << weapons;
    EXPECT_EQ(With(weapons, " class=").size(), 2U);
    EXPECT_LT(weapons.find(" class=weapon_knife "), weapons.find(" class=weapon_deagle "));
    const std::string pawn = Printed("pawn 1");
    EXPECT_NE(pawn.find(" health=100 maxHealth=100 armor=100 helmet=yes "), std::string::npos);
    EXPECT_NE(pawn.find(" collisionGroup=5 origin=100.00,200.00,10.00 view=0.00,0.00,0.00 "),
              std::string::npos)
        << pawn;
    EXPECT_NE(pawn.find(" weapons=weapon_knife,weapon_deagle name=VORELIX-REPLAY\n"),
              std::string::npos)
        << pawn;
    EXPECT_EQ(With(Printed("players"), "player slot=1 pos="),
              std::vector<std::string>{"[sim] player slot=1 pos=100.00,200.00,10.00 "
                                       "view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 crouched=no "
                                       "weapon=weapon_deagle observer=?"});

    Run("usercmd 1 none\n");
    const std::string first = Printed("frames 127");
    EXPECT_EQ(With(first, "server command:"),
              std::vector<std::string>{"[sim] server command: bot_stop 0"});
    EXPECT_EQ(With(first, "replay "), std::vector<std::string>{});
    EXPECT_EQ(ReplayLines("frames 1"),
              Ended("replay-input-stalled", "Bot UserCmd did not advance for 128 simulation ticks.",
                    "input-stalled", 3));
    EXPECT_EQ(Replay("count"),
              std::vector<std::string>{"vorelix_test_replay count -> ok active=0"});
}

// The start gates: a grenade with attack at frame zero that never becomes ready times out on
// the 128th tick; an unreleased source gate times out on the 320th; a kicked bot ends a gated
// playback at once with the lookup's sentence.
TEST_F(TrainingReplayTest, StartGatesTimeOutAndAKickedBotEndsTheGate) {
    StartWithBots("Nades", 1);
    const struct {
        std::string source;
        std::size_t ticks;
        std::vector<std::string> ended;
    } gates[] = {
        {"line 64 weapon_flashbang attack", 128,
         Ended("replay-initial-weapon-timeout",
               "Initial grenade did not become ready and receive frame zero within 128 simulation "
               "ticks.",
               "initial-weapon-timeout", 3)},
        {"line 64 weapon_ak47 gate", 320,
         Ended("replay-start-gate-timeout",
               "Observer handshake did not release and consume frame zero within 320 simulation "
               "ticks.",
               "start-gate-timeout", 6)},
    };
    for (const auto& gate : gates) {
        EXPECT_EQ(Replay("start 1 smooth wait " + gate.source), Started("wait")) << gate.source;
        Run("weaponready 1 never\n");
        EXPECT_EQ(With(Printed("frames " + std::to_string(gate.ticks - 1)), "replay "),
                  std::vector<std::string>{})
            << gate.source;
        EXPECT_EQ(ReplayLines("frames 1"), gate.ended) << gate.source;
    }

    EXPECT_EQ(Replay("start 1 smooth wait line 64 weapon_ak47 gate"), Started("wait", true));
    Run("cmd server vorelix_test_bot kick 1\n");
    EXPECT_EQ(ReplayLines("frames 1"),
              Ended("replay-start-gate-context-failed",
                    "PlayerObject lookup found no registered PlayerObject.",
                    "start-gate-context-failed", 9));
}

// A bot whose weapon never comes to hand: the grenade selected at frame 0, 8 and 24 of the wait
// (the inventory checked before the second), given up at 40 with the unconfirmed report.
TEST_F(TrainingReplayTest, ASelectThatNeverTakesEffectIsPacedThenGivenUp) {
    StartWithBots("Nades", 1);
    Send("set-log-level", R"({"level":"debug"})");
    HandledLines(Lines().size());
    Run("weaponswitch 1 never\n");
    const std::vector<std::string> start =
        Replay("start 1 smooth nade line 64 weapon_smokegrenade attack");
    ASSERT_EQ(start.size(), 4U);
    EXPECT_TRUE(
        start[1].starts_with("replay diag severity=1 code=replay-weapon-selection-attempt "
                             "message=frame=0 weapon=weapon_smokegrenade attempt=1 "
                             "selectResult=accepted "))
        << start[1];
    std::vector<std::string> pacing;
    std::istringstream in(Printed("frames 60"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t code = line.find(" code=replay-weapon-");
        if (code != std::string::npos) {
            pacing.push_back(line.substr(code + 1, line.find(" weapon=") - code - 1));
        }
    }
    EXPECT_EQ(pacing, (std::vector<std::string>{
                          "code=replay-weapon-inventory-reconciled message=frame=8",
                          "code=replay-weapon-selection-attempt message=frame=8",
                          "code=replay-weapon-selection-attempt message=frame=24",
                          "code=replay-weapon-selection-unconfirmed message=frame=40",
                      }));
    EXPECT_EQ(With(Printed("weapons 1"), "active=weapon_knife").size(), 1U);
}

// Three bots through the SprayControl group: each start makes a service of its own, stopall ends
// them in the order they were made, and none is left.
TEST_F(TrainingReplayTest, TheGroupPlaysThreeBotsAndStopsThemInOrder) {
    StartWithBots("SprayControl", 3);
    for (int slot = 1; slot <= 3; ++slot) {
        const std::vector<std::string> lines =
            Replay("start " + std::to_string(slot) + " smooth wave line 64 weapon_ak47");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "vorelix_test_replay start -> ok active=" + std::to_string(slot));
    }
    EXPECT_EQ(With(Printed("players"), "name=VORELIX-SPRAY").size(), 3U);
    std::vector<std::string> stopped;
    for (const std::string& line : Replay("stopall done")) {
        if (line.starts_with("replay stopped ")) {
            stopped.push_back(line.substr(0, line.find(" generation=")));
        }
    }
    EXPECT_EQ(stopped, (std::vector<std::string>{"replay stopped reason=done bot=1",
                                                 "replay stopped reason=done bot=2",
                                                 "replay stopped reason=done bot=3"}));
    EXPECT_EQ(Replay("count"),
              std::vector<std::string>{"vorelix_test_replay count -> ok active=0"});
}

// The Sniper store loads on its worker: the start waits for the load, follows its arrival on
// the game thread (an AWP replay: the simulated game gives no SSG 08), and the module's stop ends
// the playback with the stop reason's name.
TEST_F(TrainingReplayTest, ASniperOfficialReplayStartsWhenItsLoadArrives) {
    StartWithBots("SniperTraining", 1);
    EXPECT_EQ(Replay("start 1 smooth demo official de_dust2 CTMID3"),
              std::vector<std::string>{"vorelix_test_replay start -> ok queued"});
    EXPECT_TRUE(
        StepUntil([&] { return HasLine(Line("vorelix_test_replay start -> ok active=1")); }));
    EXPECT_EQ(With(Printed("players"), "name=VORELIX-SNIPER").size(), 1U);
    Run("desk stop-training\nawait training-completed 1\n");
    EXPECT_EQ(LinesStartingWith(Line("replay stopped reason=app-requested bot=1 ")).size(), 1U);
    EXPECT_TRUE(
        HasLine(Line("replay diag severity=2 code=replay-playback-stop "
                     "message=app-requested")));
}

// The x, y and z of slot 1's `players` line in `text`.
std::vector<double> BotPosition(const std::string& text) {
    const std::string key = "player slot=1 pos=";
    const std::size_t at = text.find(key);
    std::vector<double> position;
    if (at == std::string::npos) {
        ADD_FAILURE() << text;
        return position;
    }
    std::istringstream in(text.substr(at + key.size()));
    for (double value = 0.0; position.size() < 3 && in >> value;) {
        position.push_back(value);
        in.ignore(1);
    }
    return position;
}

double Apart(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != 3 || b.size() != 3) {
        return 1e9;
    }
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The official replay through SprayControl's group, walked by the bot's own commands: in the
// smooth mode it stays within a few units of where the authoritative mode (which puts the body on
// every frame) has it, 64 ticks apart, and both complete at the 265th frame.
TEST_F(TrainingReplayTest, AnOfficialReplayIsWalkedToItsEndInEitherMode) {
    StartWithBots("SprayControl", 1);
    std::vector<std::vector<double>> places[2];
    const char* modes[] = {"authoritative", "smooth"};
    for (int mode = 0; mode < 2; ++mode) {
        const std::vector<std::string> start =
            Replay(std::string("start 1 ") + modes[mode] + " demo official de_dust2 adoor");
        ASSERT_FALSE(start.empty());
        EXPECT_EQ(start.back(), "vorelix_test_replay start -> ok active=1") << modes[mode];
        std::string lines;
        for (int quarter = 0; quarter < 4; ++quarter) {
            lines += Printed("frames 64");
            places[mode].push_back(BotPosition(Printed("players")));
        }
        lines += Printed("frames 16");
        const std::vector<std::string> stopped = With(lines, "replay ");
        ASSERT_EQ(stopped.size(), 4U) << lines;
        EXPECT_TRUE(stopped[0].starts_with(Line("replay stopped reason=complete bot=1 ")));
        EXPECT_TRUE(stopped[0].ends_with(" frames=265 cursor=265")) << stopped[0];
        EXPECT_TRUE(stopped[1].starts_with(Line("replay input commands=265 applied=265 ")))
            << stopped[1];
        EXPECT_EQ(stopped[2],
                  Line("replay diag severity=2 code=replay-playback-stop message=complete"));
        EXPECT_TRUE(stopped[3].starts_with(Line("replay completed generation=")));
    }
    for (std::size_t i = 0; i < places[0].size(); ++i) {
        EXPECT_LT(Apart(places[0][i], places[1][i]), 4.0) << "after " << 64 * (i + 1) << " ticks";
    }
}

// A walked line held crouched: the bot walks it and stands crouched on its last frame when the
// playback completes, in either mode, counted command by command.
TEST_F(TrainingReplayTest, ALineEndsCrouchedAsItsLastFrame) {
    StartWithBots("Nades", 1);
    for (const std::string mode : {"smooth", "authoritative"}) {
        Run("setpos 1 100 200 10 0 0 0\n");
        Replay("start 1 " + mode + " duck line 64 weapon_ak47 duck");
        const std::vector<std::string> lines = ReplayLines("frames 72");
        ASSERT_EQ(lines.size(), 4U) << mode;
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" generation=")),
                  "replay stopped reason=complete bot=1")
            << mode;
        EXPECT_TRUE(lines[1].starts_with("replay input commands=64 applied=64 frame-zero=1 "))
            << lines[1];
        EXPECT_EQ(With(Printed("players"), "player slot=1 pos="),
                  std::vector<std::string>{"[sim] player slot=1 pos=350.00,200.00,10.00 "
                                           "view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 "
                                           "crouched=yes weapon=weapon_ak47 observer=?"})
            << mode;
    }
}

// A command run again gets its frame again and moves no cursor; an unnumbered command is always
// a new one: 64 frames take 67 commands with three repeats, 64 unnumbered.
TEST_F(TrainingReplayTest, RepeatedAndUnnumberedCommandsConsumeFramesAsTheyCount) {
    StartWithBots("Nades", 1);
    const struct {
        std::string sends;
        std::string counted;
    } rows[] = {
        {"usercmd 1 repeat 3", "replay input commands=67 applied=67 frame-zero=1 "},
        {"usercmd 1 unnumbered", "replay input commands=64 applied=64 frame-zero=1 "},
    };
    for (const auto& row : rows) {
        Run("usercmd 1 normal\nsetpos 1 100 200 10 0 0 0\n");
        Replay("start 1 smooth count line 64 weapon_ak47");
        Run("frames 4\n" + row.sends + "\n");
        const std::vector<std::string> lines = ReplayLines("frames 80");
        ASSERT_EQ(lines.size(), 4U) << row.sends;
        EXPECT_TRUE(lines[1].starts_with(row.counted)) << lines[1];
    }
}

// A bot put 60 units off its path in the smooth mode is put back on the next frame, and the
// correction counted.
TEST_F(TrainingReplayTest, ASetposDriftIsCorrectedAndCounted) {
    StartWithBots("Nades", 1);
    Run("setpos 1 100 200 10 0 0 0\n");
    Replay("start 1 smooth drift line 64 weapon_ak47");
    Run("frames 10\nsetpos 1 100 260 10\nframes 1\n");
    const std::vector<double> back = BotPosition(Printed("players"));
    ASSERT_EQ(back.size(), 3U);
    EXPECT_DOUBLE_EQ(back[1], 200.0);
    const std::vector<std::string> lines = ReplayLines("frames 70");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_TRUE(lines[1].ends_with(" drift-corrections=1 edge-corrections=0")) << lines[1];
    EXPECT_EQ(lines[1].find(" max-drift=0.00 "), std::string::npos) << lines[1];
}

// Frame zero of a grenade throw waits for the grenade: nothing moves until `weaponready` makes it
// ready, then frame zero is played once and the rest follows to the end.
TEST_F(TrainingReplayTest, AGrenadeAtFrameZeroIsPlayedOnceItIsReady) {
    StartWithBots("Nades", 1);
    Run("setpos 1 100 200 10 0 0 0\n");
    Replay("start 1 smooth nade line 64 weapon_flashbang attack");
    Run("weaponready 1 never\n");
    EXPECT_EQ(ReplayLines("frames 40"), std::vector<std::string>{});
    EXPECT_EQ(With(Printed("players"), "player slot=1 pos=100.00,200.00,10.00 ").size(), 1U);
    Run("weaponready 1 0\n");
    EXPECT_EQ(ReplayLines("frames 60"), std::vector<std::string>{});
    const std::vector<std::string> lines = ReplayLines("frames 10");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_TRUE(lines[0].starts_with("replay stopped reason=complete bot=1 ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("replay input commands=64 applied=64 frame-zero=1 "))
        << lines[1];
}

// A source gate holds frame zero until `release`, which only a staged playback takes; the
// playback then consumes frame zero and walks to its end.
TEST_F(TrainingReplayTest, AReleasedGateIsConsumed) {
    StartWithBots("Nades", 1);
    const std::vector<std::string> refused{
        "vorelix_test_replay release -> failed: No playback waits for its release."};
    EXPECT_EQ(Replay("release"), refused);
    Run("setpos 1 100 200 10 0 0 0\n");
    Replay("start 1 smooth gate line 64 weapon_ak47 gate");
    EXPECT_EQ(ReplayLines("frames 40"), std::vector<std::string>{});
    EXPECT_EQ(Replay("release"),
              std::vector<std::string>{"vorelix_test_replay release -> ok active=1"});
    const std::vector<std::string> lines = ReplayLines("frames 70");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_TRUE(lines[0].starts_with("replay stopped reason=complete bot=1 ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("replay input commands=64 applied=64 frame-zero=1 "))
        << lines[1];
    EXPECT_EQ(Replay("release"), refused);
}

// A bot walking at its owner engages him within 400 units: the playback stops at that command
// and the bot takes its prepared AK-47, confirmed; when the game never switches weapons (the
// knife stays in hand) the selection fails and a second stop says so.
TEST_F(TrainingReplayTest, AnEngagementLeavesTheRecordingForAPreparedFirearm) {
    StartWithBots("Nades", 1);
    const struct {
        std::string rule;
        std::vector<std::string> after;
        std::string active;  // in hand afterwards
    } rows[] = {
        {"weaponswitch 1 never",
         {"replay diag severity=3 code=replay-combat-weapon-select-failed "
          "message=active-weapon-unconfirmed",
          "replay stopped reason=trace-combat-weapon-failed bot=1 generation=0 frames=0 "
          "cursor=0"},
         "weapon_knife"},
        {"weaponswitch 1 now",
         {"replay diag severity=2 code=replay-combat-weapon-confirmed message=weapon_ak47"},
         "weapon_ak47"},
    };
    for (const auto& row : rows) {
        Run("setpos 1 -600 0 0 0 0 0\n" + row.rule + "\n");
        Replay("start 1 smooth engage line 128 weapon_ak47 engage 400");
        std::vector<std::string> lines;
        for (const std::string& line : ReplayLines("frames 70")) {
            if (line.find("code=replay-weapon-selection-") == std::string::npos) {
                lines.push_back(line.substr(0, line.find(" generation=")) ==
                                        "replay stopped reason=trace-engagement-replay bot=1"
                                    ? "replay stopped reason=trace-engagement-replay bot=1"
                                    : line);
            }
        }
        std::vector<std::string> expected{
            "replay diag severity=2 code=replay-early-engagement message=distance=396.88",
            "replay stopped reason=trace-engagement-replay bot=1",
            "replay input commands=52 applied=52 frame-zero=1 drift-samples=52 max-drift=0.00 "
            "drift-corrections=0 edge-corrections=0",
            "replay diag severity=2 code=replay-playback-stop message=trace-engagement-replay"};
        expected.insert(expected.end(), row.after.begin(), row.after.end());
        EXPECT_EQ(lines, expected) << row.rule;
        EXPECT_EQ(With(Printed("weapons 1"), " active=" + row.active + " ").size(), 1U) << row.rule;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
