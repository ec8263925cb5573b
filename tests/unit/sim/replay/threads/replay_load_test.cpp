// vorelix_replay's load command: the Sniper store runs its worker (at once and with --async),
// against the pack vorelix_mm embeds and local replays saved under a scene root.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/replay/replay_program.h"
#include "unit/sim/replay/replay_program_run.h"

namespace vorelix::sim::replay {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Drives the replay program's command line through RunProgram and checks the exit status together
// with the printed text. The first test loads from the embedded pack, with and without --async,
// then walks a table of refusals. The second builds a scene root step by step: save commands write
// sniper replays into it, Put adds files by hand, and a table of loads with --local reads them
// back. The saves must come before that table, because its banana and gzipped rows read what they
// wrote.
TEST_F(ReplayProgramTest, LoadFindsOfficialReplaysAtOnceAndThroughTheWorker) {
    const ProgramRun once = RunProgram({"load", "sniper", "de_dust2", "ctmid1"});
    EXPECT_EQ(once.status, kReplayExitOk) << once.out;
    EXPECT_TRUE(once.out.starts_with("ok: ")) << once.out;
    EXPECT_NE(once.out.find(" frames, map de_dust2"), std::string::npos) << once.out;
    // The name differs from the first load in letter case and in its .json ending, yet the output
    // has to be identical, so this covers name matching as well as the worker path.
    const ProgramRun async = RunProgram({"load", "sniper", "--async", "de_dust2", "CTMID1.json"});
    EXPECT_EQ(async.status, kReplayExitOk);
    EXPECT_EQ(async.out, once.out);

    const ProgramRun spray = RunProgram({"load", "spray", "de_mirage", "bot3_1792508201419"});
    EXPECT_EQ(spray.status, kReplayExitOk);
    // The newline straight after the map shows that a spray line ends there. The sniper search
    // above leaves it out because a sniper line goes on with its sniperAi part.
    EXPECT_NE(spray.out.find(" frames, map de_mirage\n"), std::string::npos) << spray.out;

    // Expected lines are compared whole, with their newline. The last row puts an escape byte in
    // the map, and the message must show it as the four characters \x1B rather than the raw byte.
    const struct {
        std::vector<std::string> words;
        std::string line;
    } refusals[] = {
        {{"load", "spray", "de_dust2", "adoor", "--async"},
         "error: SprayControl replay async load requires a main-thread dispatcher.\n"},
        {{"load", "sniper", "de_dust2", "adoor"},
         "error: No embedded Sniper replay data exists for map/replay: de_dust2/adoor\n"},
        {{"load", "sniper", "de_dust2", "nothere", "--async"},
         "error: No embedded Sniper replay data exists for map/replay: de_dust2/nothere\n"},
        {{"load", "spray", "de_dust2", "a/b"},
         "error: SprayControl replay replay contains invalid path characters: a/b\n"},
        {{"load", "sniper", "de_\x1b", "x"},
         "error: Sniper replay map contains invalid path characters: de_\\x1B\n"},
    };
    for (const auto& r : refusals) {
        const ProgramRun run = RunProgram(r.words);
        EXPECT_EQ(run.status, kReplayExitRefused) << r.line;
        EXPECT_EQ(run.out, r.line);
    }
}

TEST_F(ReplayProgramTest, SaveThenLoadLocalReplaysAsEachModuleLaysThemOut) {
    const std::string root = root_.string();
    // Five frames on de_inferno: both saved replays come from this text, which is why their loads
    // below print the same line, "ok: 5 frames, map de_inferno, sniperAi 1/2".
    const std::string document = Document(Recording(5, "de_inferno", true), "sniper");
    const std::string sniper = File("s.json", document);
    ProgramRun run = RunProgram({"save", root, "de_inferno", "banana", sniper});
    EXPECT_EQ(run.status, kReplayExitOk);
    EXPECT_EQ(run.out, "ok: saved de_inferno/banana\n");
    // The input may already be gzipped. It holds the same document as banana, so any difference
    // after loading would come from how it was unpacked or stored.
    run = RunProgram({"save", root, "de_inferno", "gzipped", File("s.json.gz", Gzip(document))});
    EXPECT_EQ(run.status, kReplayExitOk);
    EXPECT_EQ(run.out, "ok: saved de_inferno/gzipped\n");
    // The source was plain s.json, but the stored replay is compressed and carries the .json.gz
    // ending.
    EXPECT_TRUE(fs::is_regular_file(root_ / "sniper/de_inferno/replays/banana.json.gz"));
    // Never over an earlier replay.
    run = RunProgram({"save", root, "de_inferno", "banana", sniper});
    EXPECT_EQ(run.status, kReplayExitRefused);
    EXPECT_EQ(run.out, "error: Local Sniper Replay already exists or could not be saved.\n");

    // SprayControl's root is ROOT/replays, its file spray/MAP/NAME.json there.
    Put(root_ / "replays/spray/de_dust2/long.json", Document(Recording(6, "de_dust2"), "spray"));
    // A replay recorded on another map.
    Put(root_ / "sniper/de_dust2/replays/moved.json",
        Document(Recording(3, "de_mirage"), "sniper"));
    // The moved row reads a plain .json file, whereas the saved replays are .json.gz, so a local
    // sniper load has to find both forms. Its folder says de_dust2 and its recording de_mirage,
    // and that mismatch refuses it.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string line;
    } cases[] = {
        {{"load", "sniper", "de_inferno", "banana", "--local", root},
         kReplayExitOk,
         "ok: 5 frames, map de_inferno, sniperAi 1/2\n"},
        {{"load", "sniper", "de_inferno", "banana", "--local", root, "--async"},
         kReplayExitOk,
         "ok: 5 frames, map de_inferno, sniperAi 1/2\n"},
        {{"load", "sniper", "de_inferno", "gzipped", "--local", root},
         kReplayExitOk,
         "ok: 5 frames, map de_inferno, sniperAi 1/2\n"},
        {{"load", "spray", "de_dust2", "long", "--local", root},
         kReplayExitOk,
         "ok: 6 frames, map de_dust2\n"},
        {{"load", "sniper", "de_dust2", "moved", "--local", root},
         kReplayExitRefused,
         "error: Sniper Replay de_dust2/moved is invalid: Local replay map does not match the "
         "selected map.\n"},
        // The local flag is set: no official replay stands in.
        {{"load", "sniper", "de_dust2", "CTMID1", "--local", root},
         kReplayExitRefused,
         "error: Sniper Replay de_dust2/CTMID1 could not be loaded: Local scene file is missing "
         "or is not a regular file.\n"},
    };
    for (const auto& c : cases) {
        run = RunProgram(c.words);
        EXPECT_EQ(run.status, c.status) << c.line;
        EXPECT_EQ(run.out, c.line);
    }
}

}  // namespace
}  // namespace vorelix::sim::replay
