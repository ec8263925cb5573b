// Prefire's bots and practice flow on the product plug-in, driven from the desk with developer
// diagnostics on: a start of de_inferno's ct_spawn_3 in full target mode with the AK-47 asks for
// its bots one at a time ("bot_join_team T" then "bot_add"), and every managed bot stands alive
// on T with that weapon on its target, under its label, with the game's quota at the humans plus
// the bots; a bot that joins on the player's side ends on T once the game lets its switch take;
// each kill by the player completes a target, rewards him and lets a surplus bot go, until the
// practice completes and the next one comes with new bots; a stop and a second start lay the same
// bots out again; a bot the world kills comes back on its target; and the by-hand session of
// sim/scripts/prefire_bots.vsim.
//
// Every wait is on a condition over game frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_command_buffer.h"
#include "sim/server/sim_game_events.h"
#include "sim/server/sim_game_side.h"
#include "sim/server/sim_server.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using BotsTestLines = std::vector<std::string>;
using BotsTestWords = std::map<std::string, std::string>;

constexpr char kBotsTestStart[] =
    R"(desk start-training PreAim de_inferno "scenarioId":"ct_spawn_3" "trainingMode":1 )"
    R"("botWeapon":2 "playerRule":4)";
constexpr char kBotsTestWeapon[] = "weapon_ak47";
constexpr std::string_view kBotsTestCompleted = "Prefire target completed.";
constexpr std::string_view kBotsTestAdvancing = "Prefire practice completed; advancing.";
constexpr std::string_view kBotsTestAdvanced = "Prefire advanced to the next practice.";
// A debug label stands this high above its target.
constexpr float kBotsTestLabelHeight = 80.0F;
constexpr std::string_view kBotsTestFrameMark = "[test] frame";

// One player as `players` prints him: both lines' words.
struct BotsTestPlayer {
    int slot = -1;
    BotsTestWords words;
    bool Bot() const { return words.at("bot") == "yes"; }
    bool OnTAlive() const { return words.at("team") == "2" && words.at("alive") == "yes"; }
};

// "x,y,z" with the z lowered by `drop`, to two decimals, as `players` prints a position.
std::string BotsTestLowered(const std::string& x, const std::string& y, const std::string& z,
                            float drop) {
    char text[96];
    std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f", std::stod(x), std::stod(y),
                  std::stod(z) - static_cast<double>(drop));
    return text;
}

class PreAimBotsTest : public TrainingLinkTest {
  protected:
    PreAimBotsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // As TrainingLinkTest's, with developer diagnostics on (before allplugins reads them) and
    // the human (slot 0) on CT on de_inferno.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            SetUpWorld("desk\nconfig developerDiagnostics true\nload\nallplugins\n"
                       "map de_inferno\nframes 128\nconnect A\nteam 0 ct\nspawn 0\nframes 2\n"));
    }

    // The desk's start, until answered; then frames until every bot the practice wants is laid
    // out. What the frames printed (server commands, ticks) is kept in `printed`.
    void StartAndAwaitLayout(std::string& printed) {
        ++botStarts_;
        out_.str("");
        Run(std::string(kBotsTestStart) + "\nawait training-started " + std::to_string(botStarts_) +
            "\n");
        printed = out_.str();
        ASSERT_TRUE(AwaitLayout(printed)) << printed;
    }
    // Frames until the module's bots are all laid out and standing; false at the limit.
    bool AwaitLayout(std::string& printed) {
        return StepUntil([&] {
            // Each call follows one frame: what it printed, then the frame's mark.
            printed += out_.str() + std::string(kBotsTestFrameMark) + "\n";
            out_.str("");
            BotsTestWords words = Module();
            out_.str("");
            return PreAimBotsLaidOut(words) &&
                   StandingBots().size() == std::stoul(words["activeBots"]) &&
                   Labels().size() == StandingBots().size();
        });
    }

    BotsTestWords Module() { return PreAimModuleWords(Printed("module PreAim")); }
    std::vector<BotsTestPlayer> Players() {
        std::map<int, BotsTestPlayer> bySlot;
        for (const std::string& line : PreAimLinesAfter(Printed("players"), "[sim] player ")) {
            const BotsTestWords words = PreAimStatusWords(line);
            BotsTestPlayer& player = bySlot[std::stoi(words.at("slot"))];
            player.slot = std::stoi(words.at("slot"));
            player.words.insert(words.begin(), words.end());
        }
        std::vector<BotsTestPlayer> players;
        for (const auto& [slot, player] : bySlot) {
            players.push_back(player);
        }
        return players;
    }
    // The bots alive on T holding the practice's weapon.
    std::vector<BotsTestPlayer> StandingBots() {
        std::vector<BotsTestPlayer> bots;
        for (const BotsTestPlayer& player : Players()) {
            if (player.Bot() && player.OnTAlive() && player.words.at("weapon") == kBotsTestWeapon) {
                bots.push_back(player);
            }
        }
        return bots;
    }
    // Where the labels' targets are ("x,y,z" as `players` prints a position), sorted.
    BotsTestLines Labels() {
        BotsTestLines targets;
        for (const std::string& line :
             PreAimLinesAfter(Printed("entities point_worldtext"), "[sim] entity ")) {
            std::istringstream in(line.substr(line.find(" origin=") + 8));
            std::string x, y, z;
            in >> x >> y >> z;
            targets.push_back(BotsTestLowered(x, y, z, kBotsTestLabelHeight));
        }
        std::sort(targets.begin(), targets.end());
        return targets;
    }
    // The standing bots' positions, sorted.
    BotsTestLines Poses() {
        BotsTestLines poses;
        for (const BotsTestPlayer& bot : StandingBots()) {
            poses.push_back(bot.words.at("pos"));
        }
        std::sort(poses.begin(), poses.end());
        return poses;
    }
    std::string Health() {
        const BotsTestLines lines = PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn slot=0 ");
        return lines.empty() ? std::string() : PreAimStatusWords(lines.front())["health"];
    }
    std::size_t Said(std::string_view message) {
        const std::vector<std::string> payloads = Received("training-progress");
        return static_cast<std::size_t>(
            std::count_if(payloads.begin(), payloads.end(), [&](const std::string& payload) {
                return payload.find("\"message\":\"" + std::string(message) + "\"") !=
                       std::string::npos;
            }));
    }

    int botStarts_ = 0;
};

// The start as the game sees it: one "bot_join_team T" and "bot_add" pair for each bot, each in
// a frame of its own; every bot alive on T with the AK-47 on its target (its label's point,
// 80 units below the label); the game's quota at the human plus the bots.
TEST_F(PreAimBotsTest, ADeskStartBringsEachBotOnTWithTheWeaponOnItsLabelledTarget) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitLayout(printed));
    const BotsTestWords module = Module();
    const std::size_t bots = std::stoul(module.at("activeBots"));
    EXPECT_EQ(module.at("botWeapon"), "2");
    EXPECT_EQ(module.at("trainingMode"), "1");

    // Each request: the team, then the add, one request a frame at most.
    std::vector<int> adds;  // the frame of each add
    int frame = 0;
    std::string previous;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        if (line == kBotsTestFrameMark) {
            ++frame;
        } else if (line == "[sim] server command: bot_add") {
            EXPECT_EQ(previous, "[sim] server command: bot_join_team T");
            adds.push_back(frame);
        }
        if (line.starts_with("[sim] server command: ")) {
            previous = line;
        }
    }
    EXPECT_EQ(adds.size(), bots) << printed;
    EXPECT_EQ(std::unique(adds.begin(), adds.end()), adds.end()) << "one request a frame";

    EXPECT_EQ(Poses(), Labels()) << "each bot under its label";
    EXPECT_EQ(PreAimStatusWords(Printed("cvar bot_quota"))["bot_quota"], std::to_string(bots + 1));
}

// A bot that joins on the player's side (CT) is switched to T; the game lets the switch take 20
// ticks after the module's first call, and the bot ends on T. Each kill by the player completes a
// target and, but for the last, rewards him (rule 4: 100 health more); a bot left over when the
// targets left are fewer than the bots leaves; the last kill completes the practice, and the next
// one comes with new bots.
TEST_F(PreAimBotsTest, ALateBotEndsOnTAndKillsRunTheCycleDryIntoTheNextPractice) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitLayout(printed));
    // The bots stand before the desk start's 3 s entry countdown ends; the training player's
    // setup at its end gives him the practice's health, which would undo the rewards of kills
    // made before it.
    ASSERT_TRUE(StepUntil([&] { return Module()["playerReady"] == "yes"; }));
    const std::string practice = Module()["practice"];
    const std::string count = Module()["targets"];
    const std::size_t targets = std::stoul(count.substr(count.find('/') + 1));

    // The late bot joins through the game, as an operator's "bot_add_ct" brings one: it counts
    // towards the quota (raised by one), which a bot the script connects itself would not. It
    // takes the lowest free slot, whose switch rule is set before it joins.
    int late = 0;
    while (late < server::SimServer::kMaxClients && Engine().Server().Client(late) != nullptr) {
        ++late;
    }
    ASSERT_LT(late, server::SimServer::kMaxClients);
    Run("switchteam " + std::to_string(late) + " after 20\n");
    const std::uint64_t joined = Engine().GameEvents().FiredRecords().Mark();
    Engine().Game().CommandBuffer().HandOver("bot_add_ct");
    ASSERT_TRUE(StepUntil([&] {
        for (const BotsTestPlayer& player : Players()) {
            if (player.slot == late) {
                return player.Bot() && player.words.at("team") == "3";
            }
        }
        return false;
    })) << "the late bot joins on CT";
    // Once on T the late bot is one more than the practice wants: the module sets the quota
    // back to its bots, and the game's quota check, every 16 ticks, removes the newest bot, the
    // late one. That check may fall in the frame the switch takes, so a look between frames
    // need not find the bot on T. The game's "player_team" events tell it whatever the frame:
    // one to T, or the one of its leaving, from T.
    const auto on_t = [&] {
        const std::string userid = std::to_string(late);
        for (const server::RecordedGameEvent& event :
             Engine().GameEvents().FiredRecords().Since(joined)) {
            const server::GameEventValues& values = event.values;
            const auto has = [&values](std::string_view key, std::string_view value) {
                return std::find(values.begin(), values.end(),
                                 std::pair<std::string, std::string>(key, value)) != values.end();
            };
            if (event.name == "player_team" && has("userid", userid) &&
                (has("team", "2") || (has("disconnect", "1") && has("oldteam", "2")))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(StepUntil(on_t)) << "the late bot ends on T";

    for (std::size_t kill = 1; kill <= targets; ++kill) {
        SCOPED_TRACE(kill);
        std::vector<BotsTestPlayer> standing;
        ASSERT_TRUE(StepUntil([&] {
            standing = StandingBots();
            std::erase_if(standing, [late](const BotsTestPlayer& bot) { return bot.slot == late; });
            return !standing.empty();
        }));
        const int health = std::stoi(Health());
        Run("kill " + std::to_string(standing.front().slot) + " 0\n");
        ASSERT_TRUE(StepUntil([&] { return Said(kBotsTestCompleted) == kill; }));
        if (kill < targets) {
            // The last kill completes the practice at once, and a staged reward does nothing
            // for a completed practice.
            EXPECT_TRUE(StepUntil([&] { return Health() == std::to_string(health + 100); }))
                << "the kill reward, from " << health << ", now " << Health();
            EXPECT_TRUE(StepUntil([&] {
                BotsTestWords words = Module();
                return !words["managedBots"].empty() &&
                       words["targets"] == std::to_string(kill) + "/" + std::to_string(targets) &&
                       std::stoul(words["managedBots"]) <= targets - kill;
            })) << "surplus bots leave";
        }
    }
    ASSERT_TRUE(StepUntil([&] { return Said(kBotsTestAdvanced) == 1; }));
    EXPECT_EQ(Said(kBotsTestAdvancing), 1U);
    const std::vector<std::string> progress = Received("training-progress");
    const auto at = [&](std::string_view message) {
        return std::find_if(progress.begin(), progress.end(), [&](const std::string& payload) {
            return payload.find(message) != std::string::npos;
        });
    };
    EXPECT_LT(at(kBotsTestAdvancing), at(kBotsTestAdvanced));
    EXPECT_TRUE(AwaitLayout(printed)) << "the next practice's bots";
    EXPECT_NE(Module()["practice"], practice);
}

// A stop and a second start of the same scene lay out the same number of bots on the same poses
// with the same weapon; a bot the world kills comes back alive on its target with a new pawn.
TEST_F(PreAimBotsTest, ASecondStartRepeatsTheLayoutAndAWorldKilledBotComesBack) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitLayout(printed));
    const BotsTestLines first = Poses();
    Run("desk stop-training\nawait training-completed 1\n");
    ASSERT_TRUE(StepUntil([&] { return Labels().empty(); })) << "the stop removes the labels";
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitLayout(printed));
    EXPECT_EQ(Poses(), first);

    const BotsTestPlayer victim = StandingBots().front();
    const std::uint32_t pawn = Engine().Server().Players().Entities(victim.slot).pawn;
    Run("kill " + std::to_string(victim.slot) + "\n");
    // The module brings it back 8 ticks on; the game's own respawn would take 2 s (128 ticks).
    const auto back = [&] {
        for (const BotsTestPlayer& bot : StandingBots()) {
            if (bot.slot == victim.slot) {
                return bot.words.at("pos") == victim.words.at("pos");
            }
        }
        return false;
    };
    int frames = 0;
    for (; frames < 120 && !back(); ++frames) {
        Run("frames 1\n");
    }
    EXPECT_LT(frames, 120) << "back on its target before the game's respawn";
    EXPECT_NE(Engine().Server().Players().Entities(victim.slot).pawn, pawn);
    EXPECT_EQ(Said(kBotsTestCompleted), 0U) << "the world's kill completes nothing";
}

// The by-hand session README.md and scripts/demo show, as fast as it goes.
TEST(PreAimBotsScriptTest, TheByHandSessionLaysOutLabelledBotsAndAKillCompletesATarget) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_PREFIRE_BOTS_SCRIPT);
    const BotsTestLines modules = PreAimLinesAfter(text, "[sim] module PreAim ");
    ASSERT_EQ(modules.size(), 1U) << text;
    BotsTestWords words = PreAimStatusWords(modules.front());
    EXPECT_EQ(words["map"], "de_inferno");
    EXPECT_EQ(words["practice"], "ct_spawn_3");
    EXPECT_EQ(words["completed"], "no");
    EXPECT_NE(words["laidOut"], "0");
    EXPECT_NE(text.find(kBotsTestCompleted), std::string::npos) << text;
    EXPECT_FALSE(PreAimLinesAfter(text, "[sim] entity ").empty()) << "the labels";
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
