/*
 * Checks the parts of the scenario program that are not tied to one kind of scene: the pose
 * command, the usage errors and the help text. The tests call RunScenarioProgram with string
 * streams in place of the console, mostly through RunProgram. They fix a three-way contract:
 * success and refusal print on the output stream with status 0 or 1, and wrong arguments print on
 * the error stream with status 2. Scripts that read the output rely on exact lines, so the pose
 * tests compare whole lines.
 */
#include "sim/scenario/scenario_program.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "content/embedded/embedded_content_pack.h"

namespace vorelix::sim::scenario {
namespace {

struct ProgramRun {
    // Starts at -1, which matches none of the exit statuses the tests expect, until the program's
    // result replaces it.
    int status = -1;
    std::string out;
    std::string err;
};

ProgramRun RunProgram(std::initializer_list<std::string_view> words) {
    const std::vector<std::string_view> arguments(words);
    std::ostringstream out;
    std::ostringstream err;
    ProgramRun run;
    run.status = RunScenarioProgram(arguments, content::GetEmbeddedContentPack(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The lowered position is the same point with 64 taken off its height: 3 gives -61 and 100 gives
// 36. The numbers pass through float, and nine significant digits are enough to tell any two
// floats apart. So 16777217, which is 2^24 + 1, prints as 16777216, and 1e-45 prints as the
// smallest positive float, 1.40129846e-45. The second row also shows that capitals, surrounding
// line breaks and spaces around the semicolon are accepted, and that -0 keeps its sign.
TEST(ScenarioProgramTest, PosePrintsItsNumbersAsPercentNineG) {
    const struct {
        std::string_view text;
        std::string_view line;
    } cases[] = {
        {"setpos 1 2 3;setang 4 5 6", "ok: position 1 2 3 lowered 1 2 -61 angles 4 5 6\n"},
        {"\nSETPOS 0.1 -2.5e3 1e-45 ; setang -0 179.999 90\n",
         "ok: position 0.100000001 -2500 1.40129846e-45 lowered 0.100000001 -2500 -64 angles -0 "
         "179.998993 90\n"},
        {"setpos 3.4028235e38 16777217 100;setang 0 0 0",
         "ok: position 3.40282347e+38 16777216 100 lowered 3.40282347e+38 16777216 36 angles 0 0 "
         "0\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram({"pose", c.text});
        EXPECT_EQ(run.status, kScenarioExitOk) << c.text;
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
    }
}

// The rows fail at successive stages: blank text, a missing setang half, then numbers. 1e39 is
// above the largest float, about 3.4e38, and nan is not accepted as an angle.
TEST(ScenarioProgramTest, PoseRefusalPrintsTheSentenceAndExitsWithOne) {
    const struct {
        std::string_view text;
        std::string_view line;
    } cases[] = {
        {"  ", "error: Training pose is empty.\n"},
        {"setpos 1 2 3", "error: Training pose must be 'setpos x y z;setang pitch yaw roll'.\n"},
        {"setpos 1 2 1e39;setang 0 0 0",
         "error: Training pose setpos contains invalid coordinates.\n"},
        {"setpos 1 2 3;setang 0 0 nan", "error: Training pose setang contains invalid angles.\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram({"pose", c.text});
        EXPECT_EQ(run.status, kScenarioExitRefused) << c.text;
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
    }
}

TEST(ScenarioProgramTest, WrongArgumentsPrintTheUsageAndExitWithTwo) {
    const struct {
        std::vector<std::string_view> words;
        std::string_view reason;
    } cases[] = {
        {{}, "a command is needed."},
        {{"pose"}, "pose takes one TEXT (quote it)."},
        {{"pose", "setpos", "1 2 3;setang 4 5 6"}, "pose takes one TEXT (quote it)."},
        {{"teleport"}, "unknown command 'teleport'."},
        {{"maps"}, "maps and load take prefire, spray or sniper."},
        {{"load", "nades", "de_dust2"}, "maps and load take prefire, spray or sniper."},
        {{"prefire"}, "wrong number of arguments."},
        {{"sniper", "a.json"}, "wrong number of arguments."},
        {{"spray", "a.json", "de_dust2"}, "wrong number of arguments."},
        {{"load", "prefire"}, "wrong number of arguments."},
        {{"load", "spray", "de_dust2"}, "wrong number of arguments."},
        {{"maps", "sniper", "de_dust2"}, "wrong number of arguments."},
        {{"maps", "prefire", "--local"}, "--local takes one ROOT."},
        {{"maps", "prefire", "--local", "/a", "--local", "/b"}, "--local takes one ROOT."},
        {{"maps", "prefire", "--local", "scenes"}, "--local ROOT must be an absolute path."},
        {{"prefire", "a.txt", "--local", "/scenes"},
         "--local belongs to the maps and load commands."},
        // An outside word reaches the usage line in the console-safe form.
        {{"\x1b[2J"}, "unknown command '\\x1B[2J'."},
    };
    for (const auto& c : cases) {
        // Calls the program directly because RunProgram takes an initializer list, which cannot be
        // made from the vector held in a table row.
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunScenarioProgram(c.words, content::GetEmbeddedContentPack(), out, err);
        EXPECT_EQ(status, kScenarioExitUsage) << c.reason;
        EXPECT_EQ(out.str(), "");
        const std::string text = err.str();
        // Cuts the text at its first newline, so the reason must match exactly while the usage
        // text after it can grow without breaking this test.
        EXPECT_EQ(text.substr(0, text.find('\n')), "usage error: " + std::string(c.reason));
        EXPECT_NE(text.find("usage: vorelix_scenario"), std::string::npos) << c.reason;
    }
}

TEST(ScenarioProgramTest, HelpListsEveryKindsCommandsAndSucceeds) {
    const ProgramRun run = RunProgram({"--help"});
    EXPECT_EQ(run.status, kScenarioExitOk);
    // The two leading spaces and the closing newline belong to the search, so a command that gains
    // or loses a trailing argument in the help no longer matches.
    for (const std::string_view line :
         {"  prefire FILE\n", "  spray FILE MAP DATASET\n", "  sniper FILE MAP\n",
          "  maps spray DATASET [--local ROOT]\n", "  load sniper MAP [--local ROOT]\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vorelix::sim::scenario
