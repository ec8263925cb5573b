/*
 * Exercises the scenario program's spray commands, which take a dataset as well as a map. The
 * first test lists and loads the embedded pack and reads a pack file by path; the second writes a
 * scene under the fixture's root and goes through --local. Both call Scenario, which runs the
 * program in-process and returns its status and both streams.
 */
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/embedded/embedded_content_pack.h"
#include "sim/scenario/scenario_program.h"
#include "tests/unit/content/scene_root.h"

namespace vorelix::sim::scenario {
namespace {

struct SprayProgramRun {
    int status;
    std::string out;
    std::string err;
};

SprayProgramRun Scenario(std::vector<std::string> words) {
    // These views borrow from the by-value parameter and must not be kept beyond this call.
    std::vector<std::string_view> arguments(words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunScenarioProgram(arguments, content::GetEmbeddedContentPack(), out, err);
    return {status, out.str(), err.str()};
}

class SprayKindTest : public content::testing::SceneRootTest {};

TEST_F(SprayKindTest, OfficialCommandsPrintTheirLines) {
    // VORELIX_SOURCE_DIR has to be a string literal, since it is joined to the path at compile
    // time. The rows below need that source tree to be present when the test runs.
    const std::string pack = VORELIX_SOURCE_DIR "/pack/scripts/ai/_v/10/spray/de_dust2/";
    // Loading de_dust2 advanced from the pack and reading advanced.json by path must print the
    // same lines. The same file is then asked for under a wrong dataset and a wrong map, and each
    // mismatch has its own sentence.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {{"maps", "spray", "transfer"},
         0,
         "ok: 2 Spray maps for transfer\nmap: de_dust2\nmap: de_mirage\n"},
        {{"maps", "spray", "normal"}, 0, "ok: 1 Spray maps for normal\nmap: de_dust2\n"},
        {{"load", "spray", "de_dust2", "advanced"},
         0,
         "ok: 2 Spray scenarios for de_dust2 advanced\nscenario: pit_corner (3 bots)\n"
         "scenario: b_window (3 bots)\n"},
        {{"load", "spray", "de_mirage", "expert"},
         1,
         "error: No embedded Spray scenario data exists for this map and dataset: "
         "de_mirage/expert\n"},
        {{"spray", pack + "advanced.json", "de_dust2", "advanced"},
         0,
         "ok: 2 Spray scenarios for de_dust2 advanced\nscenario: pit_corner (3 bots)\n"
         "scenario: b_window (3 bots)\n"},
        {{"spray", pack + "advanced.json", "de_dust2", "expert"},
         1,
         "error: Spray scenario dataset does not match the requested dataset.\n"},
        {{"spray", pack + "advanced.json", "de_mirage", "advanced"},
         1,
         "error: Spray scenario file map does not match the requested map.\n"},
        {{"maps", "spray", "Transfer"}, 2, ""},
        {{"load", "spray", "de_dust2"}, 2, ""},
    };
    for (const auto& c : cases) {
        const SprayProgramRun run = Scenario(c.words);
        // The failure text reads the first two words, so a row added to the table needs at least
        // two.
        EXPECT_EQ(run.status, c.status) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(run.out, c.out) << c.words[0] << " " << c.words[1];
    }
    // Dataset names are matched with their case: "transfer" is listed above, but "Transfer" is a
    // usage error that quotes the word as given.
    EXPECT_NE(Scenario({"maps", "spray", "Transfer"}).err.find("unknown Spray dataset 'Transfer'."),
              std::string::npos);
}

TEST_F(SprayKindTest, LocalCommandsReadTheSceneFolder) {
    // The folders give the map and the dataset, and the JSON names neither. Bot a is complete,
    // while bot b asks for replay movement without a replay name, which makes the scene invalid.
    Put(root_ / "spray" / "de_nuke" / "transfer" / "ramp.json",
        "{\"scenarios\":[{\"id\":\"ramp\",\"playerSpawn\":\"setpos 1 2 3;setang 0 0 0\","
        "\"bots\":[{\"id\":\"a\",\"movement\":\"replay\",\"replay\":\"r\"},"
        "{\"id\":\"b\",\"movement\":\"replay\"}]}]}");
    const std::string root = root_.string();
    // Listing still names de_nuke although its one scene cannot be loaded, so a map in this list
    // is no promise that a load succeeds.
    EXPECT_EQ(Scenario({"maps", "spray", "transfer", "--local", root}).out,
              "ok: 1 Spray maps for transfer\nmap: de_nuke\n");
    const SprayProgramRun load =
        Scenario({"load", "spray", "de_nuke", "transfer", "--local", root});
    EXPECT_EQ(load.status, 1);
    // The message names the scene first and then gives the reader's own reason, so a user with
    // several local files can tell which one to correct.
    EXPECT_EQ(load.out,
              "error: Local Spray scene 'ramp' is invalid: Spray scenario JSON is missing string "
              "field 'replay'.\n");
}

}  // namespace
}  // namespace vorelix::sim::scenario
