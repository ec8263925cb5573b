// Prefire's training player on the product plug-in, driven from the desk as a person at the desk
// drives it: a start on de_nuke with player rule 5 respawns the human once (a new pawn), gives
// him his three weapons and armour, counts 3, 2, 1 in the centre of his screen a second apart,
// then puts him on the route's start with the rule's health and clears his decals; the guide
// line's dots move, the map's structures that block the routes go while their neighbours stay; a
// reconfiguration sets him up at once; a stop removes every dot and a new start brings him in
// again with a new line; on de_inferno nothing is cleaned up.
//
// Every wait is on a condition over game frames; the game's clock is the frames the test runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using PlayerTestLines = std::vector<std::string>;
using PlayerTestWords = std::map<std::string, std::string>;

constexpr std::string_view kPlayerTestCountdown =
    "[sim] hud slot=0 dest=4: Prefire training starts in ";
constexpr std::string_view kPlayerTestDecals = "[sim] decals slot=0 kind=";
constexpr char kPlayerTestRoute[] = R"("targetId":"2","playerRule":5)";
// Where route 2 of de_nuke (j_hall_to_upper in the pack) starts, as `players` prints it.
constexpr char kPlayerTestStartPose[] = "pos=1648.60,-1696.28,104.05 view=1.29,-14.62,0.00";
// More frames than any wait of this file needs (the countdown is three seconds).
constexpr int kPlayerTestFrameLimit = 2048;

// An entity line of `entities` without its handle and index: designer, target and origin.
std::string PlayerTestEntityPlace(const std::string& line) {
    const std::size_t designer = line.find("designer=");
    const std::size_t model = line.find(" model=");
    const std::size_t origin = line.find(" origin=");
    const std::size_t angles = line.find(" angles=");
    if (designer == std::string::npos || model == std::string::npos ||
        origin == std::string::npos || angles == std::string::npos) {
        return line;
    }
    return line.substr(designer, model - designer) + line.substr(origin, angles - origin);
}

class PreAimPlayerTest : public TrainingLinkTest {
  protected:
    PreAimPlayerTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The human (slot 0) on CT on `map`, spawned.
    void OnMap(const std::string& map) {
        Run("map " + map + "\nframes 8\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n");
    }

    // A desk start (or, while a session runs, a reconfiguration) of Prefire on `map`, until the
    // plug-in answered it; what the commands printed.
    std::string Start(const std::string& map, const std::string& members = kPlayerTestRoute) {
        const std::size_t count = Received("training-started").size() + 1;
        out_.str("");
        Run("desk start-training PreAim " + map + " " + members + "\nawait training-started " +
            std::to_string(count) + "\n");
        return out_.str();
    }

    // One frame at a time until `done` holds for what the frames printed so far (the text is
    // kept in `printed`); false after kPlayerTestFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kPlayerTestFrameLimit; ++frame) {
            if (done(printed)) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done(printed);
    }

    PlayerTestWords Module() {
        const PlayerTestLines lines =
            PreAimLinesAfter(Printed("module PreAim"), "[sim] module PreAim ");
        return lines.size() == 1 ? PreAimStatusWords(lines.front()) : PlayerTestWords{};
    }
    PlayerTestWords Pawn() {
        const PlayerTestLines lines = PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn slot=0 ");
        return lines.empty() ? PlayerTestWords{} : PreAimStatusWords(lines.front());
    }
    std::string WeaponCount() { return PreAimStatusWords(Printed("weapons 0"))["count"]; }
    // The second `players` line of slot 0: where he stands and looks.
    std::string Place() {
        const PlayerTestLines lines = PreAimLinesAfter(Printed("players"), "[sim] player slot=0 ");
        return lines.size() == 2 ? lines[1] : std::string();
    }
    std::uint32_t PawnHandle() { return Engine().Server().Players().Entities(0).pawn; }

    // The places of the live entities of `designer` (designer, target, origin), sorted.
    std::vector<std::string> Places(const std::string& designer) {
        std::vector<std::string> places;
        for (const std::string& line :
             PreAimLinesAfter(Printed("entities " + designer), "[sim] entity ")) {
            // The plug-in's own logo billboards come with the player's spawn.
            if (line.find("logo_billboard") == std::string::npos) {
                places.push_back(PlayerTestEntityPlace(line));
            }
        }
        std::sort(places.begin(), places.end());
        return places;
    }
    // The dots' lines as `entities info_particle_system` prints them.
    PlayerTestLines Dots() {
        return PreAimLinesAfter(Printed("entities info_particle_system"), "[sim] entity ");
    }

    bool ProgressSaid(std::string_view progress, std::string_view message) {
        const std::vector<std::string> payloads = Received("training-progress");
        return std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
            return payload.find("\"progress\":" + std::string(progress)) != std::string::npos &&
                   payload.find("\"message\":\"" + std::string(message) + "\"") !=
                       std::string::npos;
        });
    }

    // Frames until the module says the player is ready.
    bool AwaitReady(std::string& printed) {
        return FramesUntil(printed,
                           [this](const std::string&) { return Module()["playerReady"] == "yes"; });
    }
};

// The entry as the player sees it, in order: the respawn on a new pawn with the desk told that
// the module waits for it; the weapons and armour before the first centre text; 3, 2, 1 a second
// (64 ticks) apart; then the start pose, the rule's 500 health, his decals cleared (at the
// respawn and the setup) and the module ready with its dots; dots that move from one listing to
// the next.
TEST_F(PreAimPlayerTest, ADeskStartRespawnsArmsCountsDownAndSetsThePlayerUpWithAMovingLine) {
    OnMap("de_nuke");
    const std::uint32_t pawnBefore = PawnHandle();
    // Frames only until the entry's respawn: the desk's answers come in real time, and frames
    // run while waiting for them would carry the entry on past what this test reads frame by
    // frame.
    ASSERT_NO_FATAL_FAILURE(
        Run("desk start-training PreAim de_nuke " + std::string(kPlayerTestRoute) + "\n"));
    ASSERT_TRUE(StepUntil([&] { return PawnHandle() != pawnBefore; }))
        << "the entry's respawn brings a new pawn";
    ASSERT_TRUE(WaitDeskLineWithoutFrames(
        "[desk] {\"name\":\"training-progress\",\"payload\":{\"progress\":12"));
    EXPECT_TRUE(ProgressSaid("12", "[Prefire] Waiting for player spawn."));
    EXPECT_EQ(Engine().Entities().Find(pawnBefore), nullptr);

    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [this](const std::string&) { return WeaponCount() == "3"; }))
        << printed;
    EXPECT_EQ(PreAimLinesAfter(printed, kPlayerTestCountdown), PlayerTestLines{})
        << "the loadout comes before the countdown";
    PlayerTestWords pawn = Pawn();
    EXPECT_EQ(pawn["armor"], "100");
    EXPECT_EQ(pawn["weapons"], "weapon_knife,weapon_deagle,weapon_ak47");

    // The centre texts, each with the tick of the frame that printed it.
    std::vector<std::pair<std::string, int>> counted;
    for (int frame = 0; frame < kPlayerTestFrameLimit && counted.size() < 3; ++frame) {
        const std::string text = Printed("frames 1");
        printed += text;
        const PlayerTestLines ticks = PreAimLinesAfter(text, "[sim] tick ");
        for (const std::string& seconds : PreAimLinesAfter(text, kPlayerTestCountdown)) {
            counted.emplace_back(seconds, ticks.empty() ? -1 : std::stoi(ticks.back()));
        }
    }
    ASSERT_EQ(counted.size(), 3U);
    EXPECT_EQ(counted[0].first, "3");
    EXPECT_EQ(counted[1].first, "2");
    EXPECT_EQ(counted[2].first, "1");
    EXPECT_EQ(counted[1].second - counted[0].second, 64);
    EXPECT_EQ(counted[2].second - counted[1].second, 64);

    ASSERT_TRUE(AwaitReady(printed)) << printed;
    EXPECT_EQ(Place()
                  .substr(Place().find("pos="))
                  .substr(0, std::string_view(kPlayerTestStartPose).size()),
              kPlayerTestStartPose);
    pawn = Pawn();
    EXPECT_EQ(pawn["health"], "500");
    // Cleared when his respawn is handled, and again at the setup.
    EXPECT_EQ(PreAimLinesAfter(printed, kPlayerTestDecals),
              (PlayerTestLines{"world", "entity", "world", "entity"}));
    PlayerTestWords words = Module();
    EXPECT_EQ(words["player"], "0");
    EXPECT_EQ(words["playerRule"], "5");

    // One dot a tick: the line is whole once a frame adds none.
    std::size_t made = 0;
    ASSERT_TRUE(FramesUntil(printed, [&](const std::string&) {
        const std::size_t now = Dots().size();
        return std::exchange(made, now) == now && now > 0;
    }));
    EXPECT_EQ(Module()["guideDots"], std::to_string(made));
    const PlayerTestLines first = Dots();
    Run("frames 64\n");
    const PlayerTestLines second = Dots();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i]);
        EXPECT_EQ(second[i].substr(0, second[i].find(" origin=")),
                  first[i].substr(0, first[i].find(" origin=")))
            << "the same dot";
        EXPECT_NE(second[i], first[i]) << "moved";
    }
}

// On de_nuke the rule's targets (by name, in any case, with or without "[PR#]") and the entities
// on its origins (within 2 units) go; look-alike names, entities 2.5 units off and other designers
// stay. On de_inferno, entities with the same names on the same points all stay.
TEST_F(PreAimPlayerTest, TheRulesStructuresGoOnNukeWhileTheirNeighboursStayAndInfernoKeepsAll) {
    const std::vector<std::string> designers = {"prop_dynamic", "prop_door_rotating",
                                                "func_clip_vphysics"};
    OnMap("de_nuke");
    std::map<std::string, std::vector<std::string>> before;
    for (const std::string& designer : designers) {
        before[designer] = Places(designer);
    }
    Start("de_nuke");
    std::string printed;
    ASSERT_TRUE(AwaitReady(printed)) << printed;
    // The passes remove one entity a tick; they are done once a second passes without a change.
    std::map<std::string, std::vector<std::string>> after;
    ASSERT_TRUE(FramesUntil(printed, [&](const std::string&) {
        std::map<std::string, std::vector<std::string>> now;
        for (const std::string& designer : designers) {
            now[designer] = Places(designer);
        }
        const bool settled = now == after && now != before;
        after = now;
        if (!settled) {
            Run("frames 63\n");
        }
        return settled;
    }));
    const std::map<std::string, std::vector<std::string>> kept = {
        {"prop_door_rotating",
         {"designer=prop_door_rotating target=- origin=1049.5 -920 -768",
          "designer=prop_door_rotating target=- origin=257 -1310 -413.5",
          "designer=prop_door_rotating target=door_03 origin=140 100 -400"}},
        {"prop_dynamic",
         {"designer=prop_dynamic target=- origin=1047 -1040 -768",
          "designer=prop_dynamic target=nuke_vent_cover origin=150 100 -400"}},
        {"func_clip_vphysics", {"designer=func_clip_vphysics target=- origin=640 -402.5 -706"}},
    };
    for (const std::string& designer : designers) {
        SCOPED_TRACE(designer);
        EXPECT_EQ(after[designer], kept.at(designer)) << ::testing::PrintToString(before[designer]);
    }

    // On de_inferno the same names on the same points are no structures of its own.
    Run("desk stop-training\nawait training-completed\nframes 2\n");
    OnMap("de_inferno");
    for (const auto& [designer, places] : before) {
        for (const std::string& place : places) {
            const PlayerTestWords words = PreAimStatusWords(place);
            const std::string target = words.at("target");
            std::istringstream origin(place.substr(place.find("origin=") + 7));
            std::string x, y, z;
            origin >> x >> y >> z;
            Run("entity " + designer + (target == "-" ? "" : " " + target) + " " + x + " " + y +
                " " + z + "\n");
        }
    }
    std::map<std::string, std::vector<std::string>> inferno;
    for (const std::string& designer : designers) {
        inferno[designer] = Places(designer);
    }
    Start("de_inferno");
    ASSERT_TRUE(AwaitReady(printed)) << printed;
    Run("frames 256\n");
    for (const std::string& designer : designers) {
        SCOPED_TRACE(designer);
        EXPECT_EQ(Places(designer), inferno[designer]);
    }
}

// A reconfiguration of the running session sets the ready player up again at once, without a
// respawn or a countdown; a stop removes every dot, and a new start brings him in again (a new
// pawn, the countdown) with a new line.
TEST_F(PreAimPlayerTest, AReconfigurationSetsUpAtOnceAndAStopThenAStartBringTheEntryAgain) {
    OnMap("de_nuke");
    Start("de_nuke");
    std::string printed;
    ASSERT_TRUE(AwaitReady(printed)) << printed;
    ASSERT_TRUE(FramesUntil(printed, [this](const std::string&) { return !Dots().empty(); }));
    const PlayerTestLines firstLine = Dots();
    const std::uint32_t pawn = PawnHandle();
    Run("setpos 0 0 0 0\n");

    printed = Start("de_nuke", R"("targetId":"2","playerRule":5)");
    printed += Printed("frames 2");
    EXPECT_EQ(PawnHandle(), pawn) << "no respawn";
    EXPECT_EQ(Module()["playerReady"], "yes");
    EXPECT_EQ(Place()
                  .substr(Place().find("pos="))
                  .substr(0, std::string_view(kPlayerTestStartPose).size()),
              kPlayerTestStartPose);
    printed += Printed("frames 256");
    EXPECT_EQ(PreAimLinesAfter(printed, kPlayerTestCountdown), PlayerTestLines{}) << printed;

    Run("desk stop-training\nawait training-completed\n");
    EXPECT_EQ(Module()["player"], "none");
    // Each dot stops drawing at once and goes a quarter of a second later, as a particle marker
    // retires.
    EXPECT_TRUE(FramesUntil(printed, [this](const std::string&) { return Dots().empty(); }))
        << "every dot goes";

    printed = Start("de_nuke");
    EXPECT_NE(PawnHandle(), pawn) << "the entry's respawn";
    ASSERT_TRUE(AwaitReady(printed)) << printed;
    EXPECT_EQ(PreAimLinesAfter(printed, kPlayerTestCountdown), (PlayerTestLines{"3", "2", "1"}));
    ASSERT_TRUE(FramesUntil(printed, [this](const std::string&) { return !Dots().empty(); }));
    const PlayerTestLines secondLine = Dots();
    std::set<std::string> firstHandles;
    for (const std::string& dot : firstLine) {
        firstHandles.insert(dot.substr(0, dot.find(' ')));
    }
    for (const std::string& dot : secondLine) {
        EXPECT_EQ(firstHandles.count(dot.substr(0, dot.find(' '))), 0U) << dot << " is a new dot";
    }
}

// The by-hand session README.md and scripts/demo show, as fast as it goes.
TEST(PreAimPlayerScriptTest, TheByHandSessionBringsThePlayerInWithHisLineOnNuke) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_PREFIRE_PLAYER_SCRIPT);
    const PlayerTestLines modules = PreAimLinesAfter(text, "[sim] module PreAim ");
    ASSERT_EQ(modules.size(), 1U) << text;
    PlayerTestWords words = PreAimStatusWords(modules.front());
    EXPECT_EQ(words["map"], "de_nuke");
    EXPECT_EQ(words["player"], "0");
    EXPECT_EQ(words["playerReady"], "yes");
    EXPECT_NE(words["guideDots"], "0");
    EXPECT_EQ(PreAimLinesAfter(text, kPlayerTestCountdown), (PlayerTestLines{"3", "2", "1"}));
    EXPECT_EQ(PreAimStatusWords(PreAimLinesAfter(text, "[sim] weapons slot=0 ").at(0))["count"],
              "3");
    EXPECT_FALSE(PreAimLinesAfter(text, "[sim] entity handle=").empty()) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
