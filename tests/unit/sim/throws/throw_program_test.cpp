/*
 * Runs the throw program's generate, analyze and check commands inside the test process, with
 * string streams in place of the standard ones, and looks at the exit status and both outputs.
 * Generated documents are written to files under the fixture's folder and handed back to analyze
 * and check by path, as on a command line. The last test instead compares freshly generated
 * documents with golden files in the source tree and then runs check on those files.
 */
#include "sim/throws/throw_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/throws/throw_generator.h"
#include "unit/content/scene_root.h"
#include "unit/golden_file.h"

namespace vorelix::sim::throws {
namespace {

namespace fs = std::filesystem;

// What one run left behind; status stays -1 until the program's result is stored.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

ProgramRun RunProgram(const std::vector<std::string>& words) {
    // The views point into the caller's strings, which outlive the call to RunThrowProgram, so
    // nothing is copied.
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    ProgramRun run;
    run.status = RunThrowProgram(arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The generated document of `kind`, as `generate` writes it.
std::string Generated(std::string_view kind, bool batched) {
    std::vector<std::string> words{"generate", std::string(kind)};
    if (batched) {
        words.emplace_back("batched");
    }
    const ProgramRun run = RunProgram(words);
    // Shows both streams on failure, since the program reports refusals on the first and its usage
    // on the second. The text is returned either way.
    EXPECT_EQ(run.status, kThrowExitOk) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

// A kind named jump gives jump.json or jump-batched.json. The golden files go by the same names,
// so a changed kind name needs its files renamed too.
std::string GoldenName(ThrowKind kind, bool batched) {
    return std::string(ThrowKindName(kind)) + (batched ? "-batched" : "") + ".json";
}

// The golden document at `path` against `document`, reporting where they part rather than both
// texts whole; VORELIX_UPDATE_GOLDEN=1 writes it.
void ExpectGoldenDocument(const fs::path& path, const std::string& document) {
    const char* update = std::getenv("VORELIX_UPDATE_GOLDEN");
    // The null check has to come first, as a string_view can't be made from a null pointer. Values
    // other than exactly 1 leave the golden files alone and compare.
    if (update != nullptr && std::string_view(update) == "1") {
        vorelix::testing::ExpectGoldenFile(path, document);
        return;
    }
    const std::string golden = vorelix::testing::ReadWholeFile(path);
    // The form with four iterators stops at the end of the shorter text, so the two may differ in
    // length.
    const auto parted =
        std::mismatch(document.begin(), document.end(), golden.begin(), golden.end());
    // Both have to be at their end: if only one is, that text is merely the beginning of the
    // other.
    if (parted.first != document.end() || parted.second != golden.end()) {
        // Never past the end of either text, so substr doesn't throw. For "abc" against "abcd" it
        // is 3, and the message shows an empty generated part and a golden "d".
        const auto at = static_cast<std::size_t>(parted.first - document.begin());
        ADD_FAILURE() << "golden file " << path << " differs at byte " << at << ": generated \""
                      << document.substr(at, 80) << "\", golden \"" << golden.substr(at, 80)
                      << "\"";
    }
}

class ThrowProgramTest : public content::testing::SceneRootTest {
  protected:
    // Puts the bytes under the fixture's folder and returns the path as the string the program
    // takes as an argument.
    std::string File(std::string_view name, std::string_view bytes) {
        const fs::path path = base_ / name;
        Put(path, bytes);
        return path.string();
    }
};

// What the analysis makes of each generated kind, plain and batched alike, and every document
// written again byte for byte.
TEST_F(ThrowProgramTest, EveryKindIsAnalysedAsItsNameSaysAndChecksTheSame) {
    // The labels are compared as one string, so their order and spacing count as well as their
    // values.
    const struct {
        ThrowKind kind;
        std::string_view labels;
    } cases[] = {
        {ThrowKind::kStanding,
         "movement=standing airAction=grounded posture=standing motionPattern=stationary "
         "needJump=false mouseButton=left stepCandidate=none"},
        {ThrowKind::kCrouching,
         "movement=crouching airAction=grounded posture=crouched motionPattern=stationary "
         "needJump=false mouseButton=left stepCandidate=none"},
        {ThrowKind::kJump,
         "movement=standing airAction=jump posture=standing motionPattern=stationary "
         "needJump=true mouseButton=left stepCandidate=none"},
        {ThrowKind::kWTap,
         "movement=w airAction=grounded posture=standing motionPattern=directional-tap "
         "needJump=false mouseButton=left stepCandidate=none"},
        {ThrowKind::kWalkStep,
         "movement=walking airAction=grounded posture=standing motionPattern=ground-runup "
         "needJump=false mouseButton=left stepCandidate=one-step"},
        {ThrowKind::kRunStep,
         "movement=running airAction=grounded posture=standing motionPattern=ground-runup "
         "needJump=false mouseButton=left stepCandidate=one-step"},
        {ThrowKind::kContinuousRun,
         "movement=running airAction=grounded posture=standing motionPattern=ground-runup "
         "needJump=false mouseButton=left stepCandidate=continuous"},
        // A fall is never a public action.
        {ThrowKind::kFall,
         "movement=other airAction=fall posture=standing motionPattern=ground-runup "
         "needJump=false mouseButton=left stepCandidate=none"},
    };
    for (const auto& c : cases) {
        for (const bool batched : {false, true}) {
            const std::string name = GoldenName(c.kind, batched);
            SCOPED_TRACE(name);
            const std::string file = File(name, Generated(ThrowKindName(c.kind), batched));
            const ProgramRun analyze = RunProgram({"analyze", file});
            EXPECT_EQ(analyze.status, kThrowExitOk);
            // Expects the whole first line and the beginning of the second; the reasons themselves
            // are left to the next test.
            const std::string first = "[throw] analysis version=observed-action-v3 " +
                                      std::string(c.labels) + "\n[throw] reasons ";
            // substr shortens to what is there, so output that is too short fails the comparison
            // and doesn't throw.
            EXPECT_EQ(analyze.out.substr(0, first.size()), first);
            // Two line breaks: the analysis line and the reasons line, and no further line.
            EXPECT_EQ(std::count(analyze.out.begin(), analyze.out.end(), '\n'), 2);
            const ProgramRun check = RunProgram({"check", file});
            EXPECT_EQ(check.status, kThrowExitOk);
            EXPECT_EQ(check.out, "[throw] check same\n");
            EXPECT_EQ(analyze.err + check.err, "");
        }
    }
}

TEST_F(ThrowProgramTest, TheReasonsLineListsTheMovementReasonsInOrder) {
    const struct {
        ThrowKind kind;
        std::string_view reasons;
    } cases[] = {
        {ThrowKind::kStanding, "none"},
        {ThrowKind::kWTap, "short-forward-pulse-envelope-v1"},
        {ThrowKind::kRunStep, "step-count-not-observed"},
        {ThrowKind::kFall, "step-count-not-observed,unsupported-public-action"},
    };
    // The expected reasons are joined by commas without spaces, and "none" stands for an empty
    // list.
    for (const auto& c : cases) {
        SCOPED_TRACE(ThrowKindName(c.kind));
        const std::string file = File("a.json", Generated(ThrowKindName(c.kind), false));
        const ProgramRun run = RunProgram({"analyze", file});
        const std::string line = "[throw] reasons " + std::string(c.reasons) + "\n";
        // The sizes are unsigned, so a shorter output would make the subtraction below wrap round.
        ASSERT_GE(run.out.size(), line.size());
        EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line);
    }
}

// A document that is not exactly what the writer writes for its own input is told apart at its
// first differing byte; the analysis is always that of the current code.
TEST_F(ThrowProgramTest, CheckTellsTheFirstByteThatDiffers) {
    const std::string document = Generated("jump", false);
    std::string renamed = document;
    const std::size_t mode = renamed.find("\"needJump\":true");
    ASSERT_NE(mode, std::string::npos);
    // 15 is the length of "needJump":true with its quotes. The first 11 characters, up to the
    // colon, stay the same, so the texts part at mode + 11, where t meets f.
    renamed.replace(mode, 15, "\"needJump\":false");
    std::string spaced = document;
    // Goes in right after the opening brace, so byte 1 is a space in the file and a quote in what
    // the writer gives.
    spaced.insert(1, " ");
    std::string empty = document;
    // Searches from the end, so that the annotation is taken even if the same text should appear
    // earlier.
    const std::size_t annotation = empty.rfind("{\"expectedMode\":\"jump\"}");
    ASSERT_NE(annotation, std::string::npos);
    // 23 is the length of the replaced object. The writer leaves an empty mode out and closes the
    // object at once, so a quote meets a closing brace at annotation + 1.
    empty.replace(annotation, 23, "{\"expectedMode\":\"\"}");
    const struct {
        std::string_view name;
        std::string bytes;
        // Offset of the first differing byte, counted from 0. For the added line break it is the
        // document's size, where the written text has already ended.
        std::size_t at;
    } cases[] = {
        // The analysis in the file is not what the samples give.
        {"label.json", renamed, mode + 11},
        // The reader takes white space; the writer writes none.
        {"spaced.json", spaced, 1},
        // A line break after the document.
        {"newline.json", document + "\n", document.size()},
        // An empty expected mode, which the writer leaves out.
        {"mode.json", empty, annotation + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunProgram({"check", File(c.name, c.bytes)});
        EXPECT_EQ(run.status, kThrowExitFailed);
        EXPECT_EQ(run.out, "[throw] check differs at byte " + std::to_string(c.at) + "\n");
    }
}

TEST_F(ThrowProgramTest, RefusalsAndWrongArguments) {
    const std::string missing = (base_ / "missing.json").string();
    const std::string notJson = File("text.json", "not json");
    const std::string array = File("array.json", "[1]");
    // Refused documents report on the first stream with the failed status; wrong arguments leave
    // that stream empty. The case that passes a bad file twice expects the usage status, so the
    // number of arguments counts before the content of the file.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {{"analyze", missing},
         kThrowExitFailed,
         "[throw] error: Document file is missing or not a regular file: " + missing + ".\n"},
        {{"check", array},
         kThrowExitFailed,
         "[throw] error: Debug sample document member (root) is missing or not an object.\n"},
        {{}, kThrowExitUsage, ""},
        {{"run"}, kThrowExitUsage, ""},
        {{"generate"}, kThrowExitUsage, ""},
        {{"generate", "sprint"}, kThrowExitUsage, ""},
        {{"generate", "jump", "twice"}, kThrowExitUsage, ""},
        {{"generate", "jump", "batched", "batched"}, kThrowExitUsage, ""},
        {{"analyze"}, kThrowExitUsage, ""},
        {{"check", notJson, notJson}, kThrowExitUsage, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        const ProgramRun run = RunProgram(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // Holds in both directions: the usage text appears on the error stream exactly when the
        // status is the usage one.
        EXPECT_EQ(run.err.find("usage: vorelix_throw") != std::string::npos,
                  c.status == kThrowExitUsage);
    }
    // Kept out of the table because only the beginning of the message is fixed here, not the
    // wording for text that doesn't parse.
    const ProgramRun text = RunProgram({"analyze", notJson});
    EXPECT_EQ(text.status, kThrowExitFailed);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.out.rfind("[throw] error: ", 0), 0u) << text.out;
    // Help that was asked for is a success and goes to the first stream, unlike the usage text
    // after wrong arguments.
    const ProgramRun help = RunProgram({"--help"});
    EXPECT_EQ(help.status, kThrowExitOk);
    EXPECT_EQ(help.out.rfind("usage: vorelix_throw", 0), 0u);
}

// The checked-in documents of every kind: generating them again gives the same bytes, and each
// reads back, analyses and writes again to the same bytes. A change of the generator, the
// analysis or the writer shows here; VORELIX_UPDATE_GOLDEN=1 writes them anew.
TEST(ThrowGoldenDocumentTest, EveryKindsDocumentIsGeneratedAndRewrittenByteForByte) {
    const fs::path folder = fs::path(VORELIX_SOURCE_DIR) / "tests/unit/sim/throws/golden";
    for (const ThrowKind kind : kThrowKinds) {
        for (const bool batched : {false, true}) {
            const std::string name = GoldenName(kind, batched);
            SCOPED_TRACE(name);
            const fs::path path = folder / name;
            // Has to come before the check: when golden files are being updated, this call writes
            // the file that check then reads.
            ExpectGoldenDocument(path, Generated(ThrowKindName(kind), batched));
            // Reads the stored file and not the fresh text, so the reader and the writer are also
            // tested on the golden bytes.
            const ProgramRun check = RunProgram({"check", path.string()});
            EXPECT_EQ(check.out, "[throw] check same\n");
        }
    }
}

}  // namespace
}  // namespace vorelix::sim::throws
