#pragma once
// SprayModuleSessionTest: a Spray session from the desk on the product plug-in on de_dust2 (a
// ModuleSessionTest of SprayControl), with readers of the scenario's bots as `players` lists
// them and of the desk's progress, and a wait that runs game frames one at a time until a
// condition holds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "module_session_test.h"
#include "preaim_text.h"

namespace vorelix::sim::testing {

inline constexpr char kSprayModulePreparing[] =
    R"("progress":0,"message":"[Spray] Getting training ready")";
// More frames than any wait of a Spray case needs (a bot request, the countdown, a restart's
// two seconds and the preparation after it).
inline constexpr int kSprayModuleFrameLimit = 2048;

struct SprayPoint {
    float x;
    float y;
};

// pit_corner's bots in the file's order: their hide positions.
inline constexpr SprayPoint kSprayPitCornerHides[] = {
    {1300.0F, 700.0F}, {1480.0F, 760.0F}, {1660.0F, 700.0F}};

// A bot as `players` lists it.
struct SprayListedBot {
    std::string slot;
    std::string name;
    std::string team;
    std::string alive;
    SprayPoint position{};
};

inline bool SprayNear(SprayPoint a, SprayPoint b, float within) {
    return std::hypot(a.x - b.x, a.y - b.y) <= within;
}

// The bot standing within `within` of `point`, or null.
inline const SprayListedBot* SprayBotAt(const std::vector<SprayListedBot>& bots, SprayPoint point,
                                        float within) {
    for (const SprayListedBot& bot : bots) {
        if (SprayNear(bot.position, point, within)) {
            return &bot;
        }
    }
    return nullptr;
}

class SprayModuleSessionTest : public ModuleSessionTest {
  protected:
    SprayModuleSessionTest()
        : ModuleSessionTest({"SprayControl", "de_dust2", kSprayModulePreparing}) {}

    // The bots `players` lists, in slot order.
    std::vector<SprayListedBot> Bots() {
        const std::string printed = Printed("players");
        std::map<std::string, SprayListedBot> bots;
        for (const std::string& line : PreAimLinesAfter(printed, "[sim] player slot=")) {
            SessionWords words = PreAimStatusWords("slot=" + line);
            if (words["bot"] == "yes") {
                SprayListedBot& bot = bots[words["slot"]];
                bot.slot = words["slot"];
                bot.name = line.substr(line.find(" name=") + 6);
                bot.team = words["team"];
                bot.alive = words["alive"];
            } else if (words.count("pos") != 0 && bots.count(words["slot"]) != 0) {
                const std::string& pos = words["pos"];
                const std::size_t comma = pos.find(',');
                bots[words["slot"]].position = {std::stof(pos.substr(0, comma)),
                                                std::stof(pos.substr(comma + 1))};
            }
        }
        std::vector<SprayListedBot> listed;
        for (auto& [slot, bot] : bots) {
            listed.push_back(bot);
        }
        return listed;
    }

    // One frame at a time until `done` holds, what the frames printed kept in `printed`; false
    // after kSprayModuleFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSprayModuleFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }

    // How many progress messages the desk heard that hold `fragment`.
    std::size_t ProgressWith(std::string_view fragment) {
        std::size_t count = 0;
        for (const std::string& payload : Received("training-progress")) {
            count += payload.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }
};

}  // namespace vorelix::sim::testing
