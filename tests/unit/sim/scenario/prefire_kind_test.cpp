/*
 * Runs the scenario program in-process with prefire commands and compares what it writes and
 * returns. The test first puts scene files under the fixture's root, then sends a table of
 * commands through RunPrefireProgram, which captures both streams. Some rows read one file by
 * path, others list or load maps from the embedded pack, and those with --local use the files just
 * written. Results and refusals are expected on the output stream, while wrong arguments leave it
 * empty and write to the error stream.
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

struct PrefireProgramRun {
    int status;
    std::string out;
    std::string err;
};

// The views in arguments point into the strings of words, so words has to outlive the call, which
// it does as the caller's object.
PrefireProgramRun RunPrefireProgram(const std::vector<std::string>& words) {
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunScenarioProgram(arguments, content::GetEmbeddedContentPack(), out, err);
    return {status, out.str(), err.str()};
}

constexpr std::string_view kScene =
    "5 0.600000024\n"
    "setpos 1.5 -2 67;setang 0 90 0\n"
    "# authoringId 0c6f9b1a-7d2e-4f3a-8b4c-5d6e7f8091a2\n"
    "# botModel ct\n"
    "# sceneName Mid Route\n"
    "setpos 10 20 94;setang 1 2 0;true\n"
    "10 20 30 1 2 0\n"
    "0.1 -0 1e3\n";

class PrefireKindTest : public content::testing::SceneRootTest {};

TEST_F(PrefireKindTest, CommandsPrintTheirLinesAndExitStatuses) {
    Put(root_ / "prefire" / "de_nuke" / "mid_route.txt", kScene);
    // The content is the same valid scene as for de_nuke, so the capital in the folder name is
    // what keeps this map out of the local list and makes its load fail.
    Put(root_ / "prefire" / "Ab_c" / "hidden.txt", kScene);
    // The header and the first pose are well formed, so reading gets as far as the word "maybe"
    // and the refusal is about the crouching value.
    Put(root_ / "bad.txt", "5 0.5\nsetpos 1 2 3;setang 4 5 6\nsetpos 1 2 3;setang 4 5 6;maybe\n");
    const std::string local = root_.string();
    const struct {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {"a file",
         {"prefire", (root_ / "prefire" / "de_nuke" / "mid_route.txt").string()},
         0,
         "ok: 1 practice, 2 targets, 1 guide points\n"
         "practice: mid_route name Mid Route bots 5 ratio 0.600000024 botModel CT\n"
         "start: 1.5 -2 3 0 90 0 false\n"
         "target: 10 20 30 1 2 0 true\n"
         "target: 10 20 30 1 2 0 false\n"
         "guide: 0.100000001 -0 1000\n"},
        {"a refused file",
         {"prefire", (root_ / "bad.txt").string()},
         1,
         "error: Prefire crouching value must be true or false.\n"},
        {"a missing file",
         {"prefire", (root_ / "none.txt").string()},
         1,
         "error: Local scene file is missing or is not a regular file.\n"},
        {"official maps",
         {"maps", "prefire"},
         0,
         "ok: 9 Prefire maps\nmap: de_ancient\nmap: de_anubis\nmap: de_dust2\nmap: de_inferno\n"
         "map: de_mirage\nmap: de_nuke\nmap: de_overpass\nmap: de_train\nmap: de_vertigo\n"},
        {"local maps keep only loadable names",
         {"maps", "prefire", "--local", local},
         0,
         "ok: 1 Prefire maps\nmap: de_nuke\n"},
        {"an official load",
         {"load", "prefire", "de_train"},
         0,
         "ok: 4 practices for de_train\npractice: a_main_to_a_site targets 7\n"
         "practice: ivy_to_a targets 12\npractice: ladder_to_a targets 4\n"
         "practice: retake_b targets 9\n"},
        {"a local load",
         {"load", "prefire", "de_nuke", "--local", local},
         0,
         "ok: 1 practices for de_nuke\npractice: mid_route targets 2\n"},
        {"a map without scenes",
         {"load", "prefire", "de_cache"},
         1,
         "error: No embedded Prefire practice data exists for this map.\n"},
        {"a map name with a capital",
         {"load", "prefire", "Ab_c", "--local", local},
         1,
         "error: Prefire map name is invalid.\n"},
        {"a file with a second word", {"prefire", "a.txt", "de_nuke"}, 2, ""},
        {"a load without its map", {"load", "prefire"}, 2, ""},
        {"maps with a map", {"maps", "prefire", "de_nuke"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrefireProgramRun run = RunPrefireProgram(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // Holds in both directions: status 2 must come with text on the error stream, and statuses
        // 0 and 1 must leave it empty, since a refusal is printed on the output stream.
        EXPECT_EQ(run.err.empty(), c.status != kScenarioExitUsage);
    }
}

}  // namespace
}  // namespace vorelix::sim::scenario
