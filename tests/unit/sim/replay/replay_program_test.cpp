/*
 * Drives the replay program through its commands and compares exit status and exact output. Tests
 * that need files write them through the fixture and pass their paths as words; the usage tests
 * call the program directly with literals. Refused documents and files are reported on the output
 * stream with one status, while wrong arguments go to the error stream with another. Expected
 * documents are rebuilt with the same serializer that made the input, so a change of format does
 * not break these tests by itself.
 */
#include "sim/replay/replay_program.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "content/embedded/embedded_content_pack.h"
#include "content/replay/bot_replay_recording.h"
#include "engine/codec/gzip_codec.h"
#include "json/json_value.h"
#include "unit/sim/replay/replay_program_run.h"

namespace vorelix::sim::replay {
namespace {

using namespace test;

// The word `nades` after the file selects the stricter rules. The two d.json rows hold the same
// bytes and differ only in that word, so the change from ok to refused comes from the rules alone.
// The marker 1, 2 that Recording sets shows up as "sniperAi 1/2", and a recording without it
// prints no such part.
TEST_F(ReplayProgramTest, CheckReadsTextOrGzipWithTheStoresOrTheNadesLoadersRules) {
    const std::string sniper = Document(Recording(3, "de_dust2", true), "sniper");
    const std::string nades = Document(Recording(4, "de_nuke"), "nades");
    std::string noTickRate = sniper;
    // 14 is the length of the searched text, quotes, colon and comma included, so what remains is
    // still valid JSON. If the serializer stopped writing exactly this text, find would return
    // npos and erase would throw.
    noTickRate.erase(noTickRate.find("\"tickRate\":64,"), 14);
    const struct {
        std::string_view name;
        std::string bytes;
        bool nadesRules;
        int status;
        std::string line;
    } cases[] = {
        {"a.json", sniper, false, kReplayExitOk, "ok: 3 frames, map de_dust2, sniperAi 1/2\n"},
        {"a.json.gz", Gzip(sniper), false, kReplayExitOk,
         "ok: 3 frames, map de_dust2, sniperAi 1/2\n"},
        {"b.json.gz", Gzip(nades), true, kReplayExitOk, "ok: 4 frames, map de_nuke\n"},
        {"c.json", nades, false, kReplayExitOk, "ok: 4 frames, map de_nuke\n"},
        // The store's rules take a missing tick rate; the Nades loader's do not.
        {"d.json", noTickRate, false, kReplayExitOk, "ok: 3 frames, map de_dust2, sniperAi 1/2\n"},
        {"d.json", noTickRate, true, kReplayExitRefused,
         "error: Replay document does not belong to nades.\n"},
        // A map the engine would refuse, whose name is no part of the sentence.
        {"e.json", Document(Recording(3, "de_\x1b[2J"), "sniper"), false, kReplayExitRefused,
         "error: Replay document map is invalid.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"check", File(c.name, c.bytes)};
        if (c.nadesRules) {
            words.emplace_back("nades");
        }
        const ProgramRun run = RunProgram(words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
    }
}

// What the readers say about `bytes`, found the way the program finds it.
std::string ReaderSentence(std::string_view bytes) {
    std::string text(bytes);
    std::string error;
    // These two bytes open every gzip member. The size is tested first so that a shorter input is
    // never indexed past its end.
    if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') {
        std::string document;
        if (!vorelix::engine::GzipCodec(bytes).Decompress(document, error)) {
            return error;
        }
        text = document;
    }
    json::JsonValue root;
    if (!json::JsonValue::Parse(text, root, error)) {
        return error;
    }
    training::BotReplayParseOptions options;
    // Matches `check` without the `nades` word, which accepts a document that has no tick rate.
    options.allowMissingTickRate = true;
    training::BotReplayRecording recording;
    // Any input that gets this far must be refused by the parser; one that parsed would leave no
    // sentence to compare with.
    EXPECT_FALSE(training::ParseBotReplayRecordingJson(root, options, recording, error));
    return error;
}

TEST_F(ReplayProgramTest, CheckPrintsEachReadersRefusalAndExitsWithOne) {
    std::string damaged = Gzip(Document(Recording(3, "de_dust2"), "spray"));
    // XOR with a nonzero mask is certain to change the byte. The middle lies well past the two
    // leading bytes, so the file is still taken for gzip and fails in the decompressor.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    const struct {
        std::string_view what;
        std::string bytes;
    } cases[] = {
        {"damaged gzip", damaged},
        {"not JSON", "{\"version\":1,"},
        {"gzip'd non-JSON", Gzip("not json")},
        {"one frame", Document(Recording(1, "de_dust2"), "sniper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Asking the readers for the sentence pins that the program passes it on unchanged,
        // without fixing its wording here.
        const std::string sentence = ReaderSentence(c.bytes);
        // An empty sentence would mean that the input was not refused, and the comparison below
        // would then expect a bare "error: ".
        ASSERT_FALSE(sentence.empty());
        const ProgramRun run = RunProgram({"check", File("r.json", c.bytes)});
        EXPECT_EQ(run.status, kReplayExitRefused);
        EXPECT_EQ(run.out, "error: " + sentence + "\n");
    }
    // This path is never written, while the next one exists with no bytes. The two take different
    // refusals, and each repeats the full path.
    const std::string missing = (base_ / "none.json").string();
    const std::string empty = File("empty.json", "");
    const struct {
        std::string path;
        std::string line;
    } files[] = {
        {missing, "error: Replay file is missing or not a regular file: " + missing + ".\n"},
        {empty, "error: Replay file is empty or larger than 64 MiB: " + empty + ".\n"},
    };
    for (const auto& f : files) {
        const ProgramRun run = RunProgram({"check", f.path});
        EXPECT_EQ(run.status, kReplayExitRefused);
        EXPECT_EQ(run.out, f.line);
    }
}

// The input's module does not carry over: a document written for nades comes out as spray, and one
// for sniper as nades.
TEST_F(ReplayProgramTest,
       RewritePrintsOnlyTheDocumentForTheModuleNamingAnUnnamedPlayerAfterTheFile) {
    training::BotReplayRecording recording = Recording(3, "de_mirage", true);
    const std::string named = File("named.json.gz", Gzip(Document(recording, "nades")));
    // The name is cleared only after the first file is written, so that file still carries its
    // player and only the second one lacks it.
    recording.playerName.clear();
    // The upper-case extension is deliberate: it has to be stripped all the same, while the case
    // of the rest is kept, so the player becomes "Peek_Long".
    const std::string unnamed = File("Peek_Long.JSON", Document(recording, "sniper"));

    ProgramRun run = RunProgram({"rewrite", named, "spray"});
    EXPECT_EQ(run.status, kReplayExitOk);
    // The first file must keep the name stored in its document; a fallback to the file name would
    // have given "named".
    recording.playerName = "Recorder";
    EXPECT_EQ(run.out, Document(recording, "spray") + "\n");

    run = RunProgram({"rewrite", unnamed, "nades"});
    EXPECT_EQ(run.status, kReplayExitOk);
    recording.playerName = "Peek_Long";
    EXPECT_EQ(run.out, Document(recording, "nades") + "\n");
    EXPECT_EQ(run.err, "");
}

// Each refusal aims at the same map and name as the save that succeeds at the end, so a refused
// save that left something behind would be noticed twice: in the listing, and when the name is
// used again.
TEST_F(ReplayProgramTest, SaveRefusesWhatTheLoadWouldRefuseAndTakesAGzipdFileAsItsDocument) {
    const std::string root = root_.string();
    const std::string document = Document(Recording(3, "de_inferno"), "sniper");
    const fs::path saved = root_ / "sniper/de_inferno/replays/banana.json.gz";
    const struct {
        std::string_view what;
        std::string bytes;
        std::string line;
    } refusals[] = {
        {"JSON that is no replay", "{\"frames\":[]}",
         "error: Replay document is missing field: version\n"},
        {"gzip'd JSON that is no replay", Gzip("{\"frames\":[]}"),
         "error: Replay document is missing field: version\n"},
        {"a replay of another map", Document(Recording(3, "de_nuke"), "sniper"),
         "error: Local replay map does not match the selected map.\n"},
        {"two gzip members", Gzip(document) + Gzip(document),
         "error: Gzip payload continues after its first member.\n"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const ProgramRun run =
            RunProgram({"save", root, "de_inferno", "banana", File("r.json.gz", r.bytes)});
        EXPECT_EQ(run.status, kReplayExitRefused);
        EXPECT_EQ(run.out, r.line);
        // The listing includes directories, so an empty map shows that a refused save does not
        // even create the folders for its target.
        EXPECT_EQ(Tree(root_), (std::map<std::string, std::string>{}));
    }
    // The name is still free, and what is stored is the document, not the file's bytes.
    const ProgramRun run =
        RunProgram({"save", root, "de_inferno", "banana", File("g.json.gz", Gzip(document))});
    EXPECT_EQ(run.status, kReplayExitOk);
    EXPECT_EQ(run.out, "ok: saved de_inferno/banana\n");
    std::string stored;
    std::string error;
    // Decompressing once must give the JSON. Had the gzipped input been compressed again as it
    // was, this step would yield gzip bytes and the comparison would fail.
    ASSERT_TRUE(vorelix::engine::GzipCodec(Get(saved)).Decompress(stored, error)) << error;
    EXPECT_EQ(stored, document);
}

// A save killed before its move left a pending file; the next save removes it, whatever its name.
TEST_F(ReplayProgramTest, SaveRemovesThePendingFilesKilledSavesLeft) {
    // One pending file lies in the folder being saved to and the other under a different map, and
    // neither has the name being saved, so the clean-up has to reach beyond the target's own path.
    const fs::path replays = root_ / "sniper/de_inferno/replays";
    Put(replays / "banana.json.gz.pending", "killed");
    Put(root_ / "sniper/de_nuke/replays/ramp.json.gz.pending", "killed");
    const std::string document = Document(Recording(3, "de_inferno"), "sniper");
    const ProgramRun run = RunProgram(
        {"save", root_.string(), "de_inferno", "apps", File("g.json.gz", Gzip(document))});
    EXPECT_EQ(run.status, kReplayExitOk);
    EXPECT_EQ(run.out, "ok: saved de_inferno/apps\n");
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : Tree(root_)) {
        // Tree marks a directory with the text "<dir>". Directories are left out because the
        // emptied de_nuke folders may remain; only the files are counted.
        if (text != "<dir>") {
            files.emplace(name, text);
        }
    }
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files.begin()->first, "sniper/de_inferno/replays/apps.json.gz");
}

// Arguments are judged before files: the test creates no a.json, yet the rows that name it still
// get the usage status and not a refusal. The last row shows that an unknown command is echoed
// with its escape byte written as \x1B.
TEST(ReplayProgramUsageTest, WrongArgumentsPrintTheUsageAndExitWithTwo) {
    const struct {
        std::vector<std::string_view> words;
        std::string_view reason;
    } cases[] = {
        {{}, "a command is needed."},
        {{"play"}, "unknown command 'play'."},
        {{"check"}, "check takes FILE and, for the Nades loader's rules, nades."},
        {{"check", "a.json", "spray"},
         "check takes FILE and, for the Nades loader's rules, nades."},
        {{"check", "a.json", "nades", "x"},
         "check takes FILE and, for the Nades loader's rules, nades."},
        {{"rewrite", "a.json"}, "rewrite takes FILE and MODULE."},
        {{"rewrite", "a.json", "prefire"}, "MODULE is nades, spray or sniper."},
        {{"load"}, "load takes sniper or spray."},
        {{"load", "nades", "de_dust2", "a"}, "load takes sniper or spray."},
        {{"load", "sniper", "de_dust2"}, "load takes sniper or spray, MAP and NAME."},
        {{"load", "sniper", "de_dust2", "a", "b"}, "load takes sniper or spray, MAP and NAME."},
        {{"load", "sniper", "de_dust2", "a", "--local"}, "--local takes one ROOT."},
        {{"load", "sniper", "de_dust2", "a", "--local", "/a", "--local", "/b"},
         "--local takes one ROOT."},
        {{"load", "sniper", "de_dust2", "a", "--local", "scenes"},
         "--local ROOT must be an absolute path."},
        {{"load", "sniper", "de_dust2", "a", "--async", "--async"}, "--async is given once."},
        {{"save", "/root", "de_dust2", "a"}, "save takes ROOT, MAP, NAME and FILE."},
        {{"\x1b[2J"}, "unknown command '\\x1B[2J'."},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunReplayProgram(c.words, content::GetEmbeddedContentPack(), out, err);
        EXPECT_EQ(status, kReplayExitUsage) << c.reason;
        EXPECT_EQ(out.str(), "");
        const std::string text = err.str();
        // Only the first line is compared whole, since the usage text follows it; the next check
        // looks for that text without fixing its wording.
        EXPECT_EQ(text.substr(0, text.find('\n')), "usage error: " + std::string(c.reason));
        EXPECT_NE(text.find("usage: vorelix_replay"), std::string::npos) << c.reason;
    }
}

// Help that was asked for is a success and goes to the output stream, unlike the usage text after
// wrong arguments.
TEST(ReplayProgramUsageTest, HelpListsEveryCommandAndSucceeds) {
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string_view> help{"--help"};
    EXPECT_EQ(RunReplayProgram(help, content::GetEmbeddedContentPack(), out, err), kReplayExitOk);
    for (const std::string_view line : {"  check FILE [nades]\n", "  rewrite FILE MODULE\n",
                                        "  load sniper|spray MAP NAME [--local ROOT] [--async]\n",
                                        "  save ROOT MAP NAME FILE\n"}) {
        // The leading blanks and the line break are part of the search, so a command with further
        // arguments added to its line would no longer match.
        EXPECT_NE(out.str().find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vorelix::sim::replay
