// The Nades chat commands on the product plug-in, typed by the training player Ann (slot 0, CT)
// while Bob (slot 1, T) plays beside her: ".nades" and ".nades map" open the module's centre
// pages, ".nades status" reads the session back, an unknown word answers with the help, ".n"
// hides and shows every lineup spot, ".m" asks the desk for her own lineups and ".nades map"
// moves the training to another map, while a name that is no map is refused before any level
// change; her menu keys walk the pages and back. Bob's ".n" is his own chat: it changes nothing
// and answers him nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kAnnHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kBobHears = "[sim] hud slot=1 dest=3: ";
constexpr std::string_view kAnnsPage = "[sim] center slot=0: ";

class NadesChatTest : public TrainingLinkTest {
  protected:
    NadesChatTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // Bob joins on T, then the desk's de_dust2 lineups and a Nades start, until Ann (bound as
    // the first human) is usable and the 4 lineup spots stand in the world beside the map's 4
    // spawn points (a trigger each).
    void StartNadesUntilTheSpotsStand() {
        Run("connect Bob\nteam 1 t\nspawn 1\nframes 2\n"
            "desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded 4 clusters") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        ASSERT_TRUE(StepUntil([&] { return Triggers() == 8U; })) << out_.str();
    }

    // The lines printed by `script` (run from a cleared output) that start with `prefix`, without
    // it.
    std::vector<std::string> PrintedBy(const std::string& script, std::string_view prefix) {
        out_.str("");
        Run(script);
        return After(out_.str(), prefix);
    }
    static std::vector<std::string> After(const std::string& text, std::string_view prefix) {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix)) {
                found.push_back(line.substr(prefix.size()));
            }
        }
        return found;
    }

    // What Ann hears in chat when she says `text`.
    std::vector<std::string> AnnSays(std::string_view text) {
        return PrintedBy("say 0 " + std::string(text) + "\n", kAnnHears);
    }
    // The page her centre screen shows after `script`; empty when none.
    std::string PageAfterScript(const std::string& script) {
        const std::vector<std::string> pages = PrintedBy(script, kAnnsPage);
        return pages.empty() || pages.back() == "none" ? std::string() : pages.back();
    }
    // The same after she says `text` and two frames pass.
    std::string PageAfter(std::string_view text) {
        return PageAfterScript("say 0 " + std::string(text) + "\nframes 2\n");
    }

    std::size_t Triggers() {
        return After(Printed("entities trigger_multiple"), "[sim] entity handle=").size();
    }

    bool DeskHeard(std::string_view name, std::string_view member) {
        return StepUntil([&] {
            const std::vector<std::string> payloads = Received(name);
            return std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
                return payload.find(member) != std::string::npos;
            });
        });
    }
};

// Each page holds its title and a row it names.
TEST_F(NadesChatTest, TheModuleWordOpensItsPagesAndAnswersStatusAndHelp) {
    ASSERT_NO_FATAL_FAILURE(StartNadesUntilTheSpotsStand());

    struct PageCase {
        std::string_view said;
        std::string_view title;
        std::string_view row;
    };
    for (const PageCase& c : {PageCase{".nades", "Nades Control", "Switch map"},
                              PageCase{".nades map", "Nades Maps", "Dust2"}}) {
        const std::string page = PageAfter(c.said);
        EXPECT_NE(page.find(c.title), std::string::npos) << c.said << "\n" << out_.str();
        EXPECT_NE(page.find(c.row), std::string::npos) << c.said << "\n" << page;
    }

    const std::vector<std::string> status = AnnSays(".nades status");
    ASSERT_GE(status.size(), 2U) << out_.str();
    EXPECT_EQ(status[0], " [Nades] Status: running | Map=Dust2 | Source=official");
    EXPECT_TRUE(status[1].starts_with(" [Nades] Data: ready | Clusters=4 | Markers=")) << status[1];
    // A command is hers alone: the game's say never shows it.
    EXPECT_EQ(out_.str().find("[sim] chat slot=0:"), std::string::npos) << out_.str();

    EXPECT_EQ(AnnSays(".nades bogus"),
              (std::vector<std::string>{
                  " [Nades] Unknown subcommand: bogus",
                  " [Nades] .nades opens the menu; .nades map <map> switches map; .m toggles "
                  "official/my data.",
                  " [Nades] .nades reload reloads current data; .nades stop stops training; "
                  ".boundstart/.boundend/.boundback/.boundclear capture activity bounds; "
                  ".linestart/.lineback/.lineend capture Prefire guide points.",
              }));
}

// Her menu keys: "Switch map" chosen on the main page opens the maps page, the back key returns
// to the main page with the cursor where it was (E opens the maps page again, not the reload
// above it), and "Mirage" there asks for Nades on de_mirage.
TEST_F(NadesChatTest, TheMenuKeysWalkThePagesAndBackAndChooseAMap) {
    ASSERT_NO_FATAL_FAILURE(StartNadesUntilTheSpotsStand());
    ASSERT_NE(PageAfter(".nades").find("Nades Control"), std::string::npos) << out_.str();

    struct KeyCase {
        std::string_view keys;
        std::string_view title;
    };
    for (const KeyCase& c :
         {KeyCase{"press 0 inspect\nframes 2\npress 0 use\nframes 4\n", "Nades Maps"},
          KeyCase{"press 0 duck\nframes 4\n", "Nades Control"},
          KeyCase{"press 0 use\nframes 4\n", "Nades Maps"}}) {
        EXPECT_NE(PageAfterScript(std::string(c.keys)).find(c.title), std::string::npos)
            << c.keys << "\n"
            << out_.str();
    }

    // The module's own lines: the training's welcome on the new map may land in the same frames
    // when the desk's answer comes early.
    std::vector<std::string> nades_lines =
        PrintedBy("press 0 inspect\nframes 2\npress 0 use\nframes 4\n", kAnnHears);
    std::erase_if(nades_lines,
                  [](const std::string& line) { return !line.starts_with(" [Nades]"); });
    EXPECT_EQ(nades_lines, std::vector<std::string>{" [Nades] Requested nades training on Mirage."})
        << out_.str();
    EXPECT_TRUE(DeskHeard("training-started", R"("map":"de_mirage")"))
        << ::testing::PrintToString(Received("training-started")) << out_.str();
    EXPECT_NE(out_.str().find("\n[sim] changelevel de_mirage\n"), std::string::npos) << out_.str();
}

// ".n" takes every spot's trigger away (the 4 spawns' stay) and puts the 4 back; Bob's ".n" is
// plain chat.
TEST_F(NadesChatTest, TheMarkersToggleIsTheTrainingPlayersAlone) {
    ASSERT_NO_FATAL_FAILURE(StartNadesUntilTheSpotsStand());

    struct ToggleCase {
        std::string_view answer;
        std::size_t triggers;
    };
    for (const ToggleCase& c : {ToggleCase{" [Nades] All grenade points are now hidden.", 4U},
                                ToggleCase{" [Nades] All grenade points are now visible.", 8U}}) {
        EXPECT_EQ(AnnSays(".n"), std::vector<std::string>{std::string(c.answer)}) << out_.str();
        Run("frames 2\n");
        EXPECT_EQ(Triggers(), c.triggers) << c.answer;
    }

    // Nothing of Nades answers him (the training menu's welcome may reach him at any frame).
    const std::vector<std::string> bob_hears = PrintedBy("say 1 .n\nframes 2\n", kBobHears);
    EXPECT_TRUE(std::none_of(bob_hears.begin(), bob_hears.end(), [](const std::string& line) {
        return line.starts_with(" [Nades]");
    })) << out_.str();
    EXPECT_NE(out_.str().find("[sim] chat slot=1: .n"), std::string::npos) << out_.str();
    EXPECT_EQ(Triggers(), 8U);
}

// A name that is no map name is refused with no level change; ".m" asks for her own lineups;
// a known map changes the level and the training starts there.
TEST_F(NadesChatTest, MapRequestsAndTheSourceToggleReachTheServerAndTheDesk) {
    ASSERT_NO_FATAL_FAILURE(StartNadesUntilTheSpotsStand());

    EXPECT_EQ(AnnSays(".nades map de_dust2!"),
              std::vector<std::string>{"Nades requires a valid map name."})
        << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(out_.str().find("[sim] changelevel"), std::string::npos) << out_.str();

    EXPECT_EQ(AnnSays(".m"),
              std::vector<std::string>{" [Nades] Switching to mine; updating nade data."})
        << out_.str();
    EXPECT_TRUE(DeskHeard("nades-data-request", R"("source":"mine")"))
        << ::testing::PrintToString(Received("nades-data-request"));

    EXPECT_EQ(AnnSays(".nades map mirage"),
              std::vector<std::string>{" [Nades] Requested nades training on Mirage."})
        << out_.str();
    EXPECT_TRUE(DeskHeard("training-started", R"("map":"de_mirage")"))
        << ::testing::PrintToString(Received("training-started")) << out_.str();
    EXPECT_NE(out_.str().find("\n[sim] changelevel de_mirage\n"), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
