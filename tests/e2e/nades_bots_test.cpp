// The Nades practice bots on the product plug-in: once the Nades training on de_dust2 runs, Ann's
// ".t" asks the server for a bot and makes the one that joins hers (the server's bots told to
// stand still and hold fire, her chat told its name); stepped back and facing it, her ".kick"
// removes it. The by-hand script (sim/scripts/nades_bots.vsim) shows the same and the guide line
// captured from her shots.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kBotAdded =
    "[sim] hud slot=0 dest=3:  [Nades] Added a T bot at your current position: VORELIX-BOT[1].";

// The "[sim] player slot=N ... bot=yes ..." lines of what `players` printed in `text`.
std::vector<std::string> BotLines(const std::string& text) {
    std::vector<std::string> bots;
    for (const std::string& line : TextLinesStartingWith(text, "[sim] player slot=")) {
        if (line.find(" bot=yes ") != std::string::npos) {
            bots.push_back(line);
        }
    }
    return bots;
}

class NadesBotsTest : public TrainingLinkTest {
  protected:
    NadesBotsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // Runs frames, 8 at a time, until the runner has printed `line` since `out_` was last
    // emptied; the bound is far above what a slow sanitizer run needs.
    bool FramesUntilPrinted(std::string_view line) {
        for (int i = 0; i < 400; ++i) {
            if (out_.str().find(line) != std::string::npos) {
                return true;
            }
            Run("frames 8\n");
        }
        return out_.str().find(line) != std::string::npos;
    }
};

TEST_F(NadesBotsTest, TheBotComesWhereAnnStandsAndHerKickRemovesIt) {
    Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
    ASSERT_TRUE(StepUntilLine("[VORELIX] nades command wall spawned map=de_dust2 ", 0))
        << ::testing::PrintToString(Lines());

    out_.str("");
    Run("say 0 .t\n");
    ASSERT_TRUE(FramesUntilPrinted(kBotAdded)) << out_.str();
    ExpectLinesInOrder("\n" + out_.str(),
                       {
                           "[sim] server command: bot_add",
                           "[sim] server command: bot_zombie 0",
                           "[sim] server command: bot_stop 1",
                           "[sim] server command: bot_dont_shoot 1",
                       },
                       true);
    out_.str("");
    Run("frames 64\nplayers\n");
    const std::vector<std::string> bots = BotLines(out_.str());
    ASSERT_EQ(bots.size(), 1U) << out_.str();
    EXPECT_NE(bots[0].find(" team=2 alive=yes name=VORELIX-BOT[1]"), std::string::npos) << bots[0];

    Run("setpos 0 -200 0 0 0 0 0\nsay 0 .kick\nframes 64\n");
    out_.str("");
    Run("players\n");
    EXPECT_EQ(BotLines(out_.str()), std::vector<std::string>{}) << out_.str();
    EXPECT_NE(out_.str().find(" name=Ann\n"), std::string::npos) << out_.str();
}

class NadesBotsScriptTest : public InstalledPluginTest {};

// The by-hand script: the bot's server commands and Ann's chat line, the bot listed and then gone
// after her kick, and the guide line her two shots print.
TEST_F(NadesBotsScriptTest, TheScriptShowsTheBotItsKickAndTheGuideLine) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_BOTS_SCRIPT);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > say 0 .t",
                           "[sim] server command: bot_add",
                           "[sim] server command: bot_zombie 0",
                           "[sim] server command: bot_stop 1",
                           "[sim] server command: bot_dont_shoot 1",
                           std::string(kBotAdded),
                           "[sim] > say 0 .kick",
                           "[sim] > say 0 .linestart",
                           "[VORELIX] Nades Prefire guide line begin",
                           "10.000 20.000 38.000",
                           "110.000 20.000 38.000",
                           "[VORELIX] Nades Prefire guide line end",
                       },
                       true);
    // What each `players` listed: the bot after ".t", none after ".kick".
    std::vector<std::size_t> listed;
    for (std::size_t at = text.find("\n[sim] > players\n"); at != std::string::npos;
         at = text.find("\n[sim] > players\n", at + 1)) {
        const std::size_t end = text.find("\n[sim] > ", at + 1);
        listed.push_back(BotLines(text.substr(at, end - at)).size());
    }
    EXPECT_EQ(listed, (std::vector<std::size_t>{1, 0})) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
