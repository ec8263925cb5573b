// Bots on short paths end to end: vorelix_mm_test_modules started from the desk, a Nades bot
// walked with vorelix_test_path by its velocity or by its own commands, what the simulated server
// then holds (`players`) and the service's event lines (the debug ones with the developer
// diagnostics switched on through the desk's log level).

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kPath[] = "cmd server vorelix_test_path ";
constexpr std::string_view kModule = "[VORELIX] test module Nades: ";
constexpr std::string_view kEvent = "bot path movement event=path-movement-";

class TrainingPathTest : public TrainingLinkTest {
  protected:
    // Nades started, a bot on T in slot 1 standing at (100, 200, 10) looking along +x, the
    // developer diagnostics on.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        StartTraining("Nades");
        Run("frames 32\ncmd server vorelix_test_bot request t demo\nframes 17\n"
            "setpos 1 100 200 10 0 0 0\n");
        Send("set-log-level", R"({"level":"debug"})");
        HandledLines(Lines().size());
    }
    // The path's event lines and the module's path lines printed by `line`, without the
    // "[VORELIX] " and the module's prefixes.
    std::vector<std::string> PathLines(const std::string& line) {
        std::vector<std::string> lines;
        std::istringstream in(Printed(line));
        for (std::string text; std::getline(in, text);) {
            if (text.starts_with(kModule)) {
                lines.push_back(text.substr(kModule.size()));
            } else if (text.find(kEvent) != std::string::npos ||
                       text.starts_with("[VORELIX] debug path ")) {
                lines.push_back(text.substr(std::string_view("[VORELIX] ").size()));
            }
        }
        return lines;
    }
    // "x,y,z" of the bot as `players` prints it.
    std::string BotPlace() {
        const std::string text = Printed("players");
        const std::string key = "player slot=1 pos=";
        const std::size_t at = text.find(key);
        if (at == std::string::npos) {
            ADD_FAILURE() << text;
            return {};
        }
        const std::size_t from = at + key.size();
        return text.substr(from, text.find(' ', from) - from);
    }
    // The bot's velocity as `players` prints it.
    std::string BotVelocity() {
        const std::string text = Printed("players");
        const std::string key = "player slot=1 pos=";
        const std::size_t line = text.find(key);
        const std::size_t at = text.find(" velocity=", line);
        if (line == std::string::npos || at == std::string::npos) {
            ADD_FAILURE() << text;
            return {};
        }
        return text.substr(at + 10, text.find(' ', at + 1) - at - 10);
    }
    static std::string Debug(std::string_view event, std::string_view path,
                             std::string_view reason) {
        return "debug " + std::string(kEvent) + std::string(event) +
               " owner=nades path=" + std::string(path) + " reason=" + std::string(reason);
    }
};

// A two-point path by velocity: started, walked at its speed, completed within 4 units of the
// last point with its debug lines and the module's line, the bot frozen there.
TEST_F(TrainingPathTest, AVelocityPathCompletesAtItsLastPoint) {
    EXPECT_EQ(PathLines(std::string(kPath) + "1 velocity 250 walk 100,200,10 400,200,10"),
              (std::vector<std::string>{Debug("started", "walk", ""),
                                        "vorelix_test_path 1 -> ok active=yes"}));
    Run("frames 8\n");
    EXPECT_EQ(BotVelocity(), "250.00,0.00,0.00");
    EXPECT_EQ(PathLines("frames 100"),
              (std::vector<std::string>{Debug("completed", "walk", "reached-destination"),
                                        "path completed outcome=reached-destination path=walk"}));
    const std::string place = BotPlace();
    EXPECT_TRUE(place.starts_with("39") || place.starts_with("40")) << place;
    EXPECT_TRUE(place.ends_with(",200.00,10.00")) << place;
    EXPECT_EQ(BotVelocity(), "0.00,0.00,0.00");
}

// Start, take-off, landing on one level: the jump is armed 20 units before the take-off point,
// and a bot still on the level two ticks later is made to jump once; it lands on the last point.
TEST_F(TrainingPathTest, AThreePointPathArmsItsJumpAndFallsBackToOneJump) {
    PathLines(std::string(kPath) + "1 velocity 250 leap 100,200,10 200,200,10 400,200,10");
    const std::vector<std::string> lines = PathLines("frames 120");
    const std::vector<std::string> expected{
        Debug("jump-armed", "leap", "jump-armed"),
        Debug("jump-fallback", "leap", "jump-fallback"),
        Debug("completed", "leap", "reached-destination"),
        "path completed outcome=reached-destination path=leap",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(BotPlace().ends_with(",200.00,10.00"));
}

// A path by commands: the bot's own commands are steered, and the button the direction asks for
// (forward, back, left, right with the view along +x) walks it that way until it is held near
// the last point and brought to a stop.
TEST_F(TrainingPathTest, ACommandDrivenPathPressesTheButtonsOfItsDirection) {
    const struct {
        std::string to;
        std::string velocity;  // while it walks
    } rows[] = {
        {"400,200,10", "250.00,0.00,0.00"},    // forward 0x8
        {"-200,200,10", "-250.00,0.00,0.00"},  // back 0x10
        {"100,500,10", "0.00,250.00,0.00"},    // left 0x200
        {"100,-100,10", "0.00,-250.00,0.00"},  // right 0x400
    };
    for (const auto& row : rows) {
        Run("setpos 1 100 200 10 0 0 0\n");
        EXPECT_EQ(PathLines(std::string(kPath) + "1 usercmd steer 100,200,10 " + row.to).back(),
                  "vorelix_test_path 1 -> ok active=yes");
        Run("frames 8\n");
        EXPECT_EQ(BotVelocity(), row.velocity) << row.to;
        const std::vector<std::string> done = PathLines("frames 120");
        ASSERT_FALSE(done.empty()) << row.to;
        EXPECT_EQ(done.back(), "path completed outcome=reached-destination path=steer") << row.to;
        EXPECT_EQ(BotVelocity(), "0.00,0.00,0.00") << row.to;
    }
}

// A bot that sends no commands never moves on a command-driven path: it times out after
// max(100 / 200 + 2, 4) seconds, not before.
TEST_F(TrainingPathTest, ACommandDrivenPathOfABotThatSendsNoCommandsTimesOut) {
    Run("usercmd 1 none\n");
    PathLines(std::string(kPath) + "1 usercmd idle 100,200,10 200,200,10");
    EXPECT_EQ(PathLines("frames 250"), std::vector<std::string>{});
    EXPECT_EQ(PathLines("frames 10"),
              (std::vector<std::string>{Debug("completed", "idle", "timed-out"),
                                        "path completed outcome=timed-out path=idle"}));
    EXPECT_EQ(BotPlace(), "100.00,200.00,10.00");
}

// A velocity path needs a finite speed above 0: the start-failed warning, and the command says
// the same; the command-driven path takes no speed at all.
TEST_F(TrainingPathTest, ARefusedSpeedPrintsItsWarning) {
    Send("set-log-level", R"({"level":"info"})");
    HandledLines(Lines().size());
    for (const std::string speed : {"0", "-5", "inf", "nan"}) {
        EXPECT_EQ(
            PathLines(std::string(kPath) + "1 velocity " + speed + " bad 100,200,10 400,200,10"),
            (std::vector<std::string>{
                "warning " + std::string(kEvent) +
                    "start-failed owner=nades path=bad reason=Bot path movement requires a "
                    "positive movement speed.",
                "vorelix_test_path 1 -> failed: Bot path movement requires a positive "
                "movement speed."}))
            << speed;
    }
}

// stopnear: a bot walking toward the training player (at the origin) stops short once within
// the distance, frozen until it settles, and completes; one that never comes near enough
// completes at its point with the not-triggered line.
TEST_F(TrainingPathTest, StopNearCounterStopsOrSaysItWasNotTriggered) {
    Run("setpos 1 -600 0 0 0 0 0\n");
    PathLines(std::string(kPath) + "1 velocity 250 near -600,0,0 -100,0,0 stopnear 300");
    const std::vector<std::string> near = PathLines("frames 120");
    ASSERT_EQ(near.size(), 4U);
    EXPECT_TRUE(
        near[0].starts_with("debug path early-stop-started owner=nades path=near "
                            "reason=distance=29"))
        << near[0];
    EXPECT_EQ(near[1], Debug("early-counter-stop-completed", "near", "early-completion"));
    EXPECT_EQ(near[2], Debug("completed", "near", "reached-destination"));
    EXPECT_EQ(near[3], "path completed outcome=reached-destination path=near");
    EXPECT_TRUE(BotPlace().starts_with("-29")) << BotPlace();

    Run("setpos 1 -600 0 0 0 0 0\n");
    PathLines(std::string(kPath) + "1 velocity 250 far -600,0,0 -500,0,0 stopnear 50");
    const std::vector<std::string> far = PathLines("frames 60");
    ASSERT_EQ(far.size(), 3U);
    EXPECT_TRUE(
        far[0].starts_with("debug path early-completion-not-triggered owner=nades "
                           "path=far completion=reached-destination "
                           "detail=destination-reached lastReason=distance=50"))
        << far[0];
    EXPECT_EQ(far[1], Debug("completed", "far", "reached-destination"));
    EXPECT_EQ(far[2], "path completed outcome=reached-destination path=far");
}

}  // namespace
}  // namespace vorelix::sim::testing
