/*
 * Runs the scenario program's sniper commands in-process and checks the status and the printed
 * lines of each. Two JSON files go under the fixture's root first, one that loads and one that is
 * refused. A single table then covers the embedded pack, the local root, files named by path and
 * wrong arguments. RunSniperProgram turns every row into a status and two captured streams.
 */
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/embedded/embedded_content_pack.h"
#include "sim/scenario/scenario_program.h"
#include "unit/content/scene_root.h"

namespace vorelix::sim::scenario {
namespace {

struct SniperProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Takes the words by value, and the views refer to that copy, which lives until the function
// returns.
SniperProgramRun RunSniperProgram(std::vector<std::string> words) {
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunScenarioProgram(arguments, content::GetEmbeddedContentPack(), out, err);
    return {status, out.str(), err.str()};
}

class SniperKindTest : public content::testing::SceneRootTest {};

TEST_F(SniperKindTest, CommandsPrintTheirLinesAndExitStatus) {
    const std::string local = root_.string();
    // The raw strings join into one JSON text. Its scenario has a path that names a replay and a
    // path with two points, which gives the "1 scenarios, 2 paths" expected below. No file for
    // replay r1 is put under the root, and the load still succeeds, so loading a scene does not
    // need the replay itself.
    const std::string scene =
        R"({"map":"de_nuke","scenarios":[{"id":"ramp","playerSpawn":"setpos 1 2 3;setang 0 0 0",)"
        R"("paths":[{"id":"p","movement":"replay","replay":"r1"},{"id":"q","points":)"
        R"(["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 0 0"]}]}]})";
    Put(root_ / "sniper" / "de_nuke" / "ramp.json", scene);
    Put(root_ / "bad.json",
        R"({"map":"de_nuke","scenarios":[{"id":"x","playerSpawn":"setpos 1 2 3;setang 0 0 0","paths":[{"id":"p","movement":"replay","replay":"a/b\u001b"}]}]})");
    // The same ramp.json is read twice by path. Its own map field is de_nuke, so asking for
    // de_dust2 is refused even though the file is valid.
    const struct {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {"official maps",
         {"maps", "sniper"},
         0,
         "ok: 3 maps\nmap: de_dust2\nmap: de_inferno\nmap: de_mirage\n"},
        {"local maps", {"maps", "sniper", "--local", local}, 0, "ok: 1 maps\nmap: de_nuke\n"},
        {"an official load",
         {"load", "sniper", "de_inferno"},
         0,
         "ok: de_inferno, 2 scenarios, 5 paths\nscenario: banana_cross\nscenario: apps_duel\n"},
        {"a local load",
         {"load", "sniper", "de_nuke", "--local", local},
         0,
         "ok: de_nuke, 1 scenarios, 2 paths\nscenario: ramp\n"},
        {"a map without official scenes",
         {"load", "sniper", "de_nuke"},
         1,
         "error: No embedded Sniper scenario data exists for this map.\n"},
        {"a file",
         {"sniper", (root_ / "sniper" / "de_nuke" / "ramp.json").string(), "de_nuke"},
         0,
         "ok: de_nuke, 1 scenarios, 2 paths\nscenario: ramp\n"},
        {"a file read for another map",
         {"sniper", (root_ / "sniper" / "de_nuke" / "ramp.json").string(), "de_dust2"},
         1,
         "error: Sniper scenario file map does not match the requested map.\n"},
        {"a refused file printed console-safe",
         {"sniper", (root_ / "bad.json").string(), "de_nuke"},
         1,
         "error: Sniper scenario replay contains invalid path characters: a/b\\x1B\n"},
        {"a missing file",
         {"sniper", (root_ / "none.json").string(), "de_dust2"},
         1,
         "error: Local scene file is missing or is not a regular file.\n"},
        {"a file without its map", {"sniper", "x.json"}, 2, ""},
        {"a load without its map", {"load", "sniper"}, 2, ""},
        {"maps with a relative root", {"maps", "sniper", "--local", "scenes"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SniperProgramRun run = RunSniperProgram(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // An empty expected output alone would not show that the usage was printed, so this ties
        // text on the error stream to status 2.
        EXPECT_EQ(run.err.empty(), c.status != kScenarioExitUsage);
    }
}

}  // namespace
}  // namespace vorelix::sim::scenario
