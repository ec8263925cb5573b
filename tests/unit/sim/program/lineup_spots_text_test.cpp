// The lines vorelix_sim's `lineups` prints of a lineup document: the desk's own de_dust2
// lineups spot by spot, the names it falls back to, the console-safe form of the texts, and the
// documents it refuses with a sentence.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/program/lineup_spots_text.h"

namespace vorelix::sim::program {
namespace {

using LineupLines = std::vector<std::string>;

// The document comes from the source tree, so a lineup added, moved or renamed in that file
// changes the expected lines here. Spots are numbered from 1 in the order of the clusters, and
// each item of a cluster gets a line that repeats its spot's number and centre, as spots 3 and 4
// show.
TEST(LineupSpotsText, TheDesksDust2LineupsReadSpotBySpot) {
    std::ifstream file(VORELIX_SOURCE_DIR "/sim/desk/nades/de_dust2.json", std::ios::binary);
    const std::string document(std::istreambuf_iterator<char>(file), {});
    // A file that could not be opened also reads as an empty string, so the test stops here and
    // not at a JSON error further on.
    ASSERT_FALSE(document.empty());
    std::string error;
    LineupLines lines;
    ASSERT_TRUE(LineupSpotsText(document, lines, error)) << error;
    EXPECT_EQ(lines, (LineupLines{
                         "spot 1 at 100 0 64: A smoke (smoke)",
                         "spot 2 at 600 0 64: B flash (flashbang)",
                         "spot 3 at 1100 0 64: Mid smoke (smoke)",
                         "spot 3 at 1100 0 64: Mid molotov (molotov)",
                         "spot 4 at 1600 0 64: Long HE (he)",
                         "spot 4 at 1600 0 64: Long corner smoke (smoke)",
                         "spot 4 at 1600 0 64: Long flash (flashbang)",
                     }));
}

// The items walk down the fallbacks: an empty English name gives way to menuName, a missing
// English translation to the id, and an item with neither prints "?". The second cluster has no
// items and so gets no line. Coordinates print in plain form, 1e3 as 1000.
TEST(LineupSpotsText, NamesFallBackAndEveryTextIsConsoleSafe) {
    // In these raw strings \r and \n are JSON escapes. Parsing turns them into real control bytes,
    // and the printed line must show those again as \x0D and \x0A.
    const std::string document =
        R"({"clusters":[{"center":{"x":-12.5,"y":0.25,"z":1e3},"items":[)"
        R"({"id":"only-menu","type":"smoke","translations":{"en":{"name":"","menuName":"Menu"}}},)"
        R"({"id":"no-english","type":"he","translations":{"ru":{"name":"x"}}},)"
        R"({"type":"decoy"},)"
        R"({"id":"line","type":"smoke\nforged","translations":{"en":{"name":"A\r\nB"}}}]},)"
        R"({"center":{"x":1,"y":2,"z":3},"items":[]}]})";
    LineupLines lines;
    std::string error;
    ASSERT_TRUE(LineupSpotsText(document, lines, error)) << error;
    EXPECT_EQ(lines, (LineupLines{
                         "spot 1 at -12.5 0.25 1000: Menu (smoke)",
                         "spot 1 at -12.5 0.25 1000: no-english (he)",
                         "spot 1 at -12.5 0.25 1000: ? (decoy)",
                         "spot 1 at -12.5 0.25 1000: A\\x0D\\x0AB (smoke\\x0Aforged)",
                     }));
}

TEST(LineupSpotsText, DocumentsItCannotReadAreRefusedWithASentence) {
    const struct {
        const char* what;
        const char* document;
        const char* error;
    } cases[] = {
        {"not JSON", "{", "The lineup document is not JSON: "},
        {"no clusters", R"({"summary":{}})", "The lineup document has no \"clusters\" array."},
        {"a centre without z", R"({"clusters":[{"center":{"x":1,"y":2},"items":[]}]})",
         "Spot 1 has no \"center\" of three numbers x, y and z."},
        {"a cluster that is no object", R"({"clusters":[5]})",
         "Spot 1 has no \"center\" of three numbers x, y and z."},
        {"no items", R"({"clusters":[{"center":{"x":1,"y":2,"z":3}}]})",
         "Spot 1 has no \"items\" array."},
        {"an item that is no object",
         R"({"clusters":[{"center":{"x":1,"y":2,"z":3},"items":[]},)"
         R"({"center":{"x":1,"y":2,"z":3},"items":["x"]}]})",
         "Spot 2 has a lineup that is not an object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector starts with one entry so that the last check can tell a refusal that leaves
        // the caller's lines alone from one that clears or extends them.
        LineupLines lines{"kept"};
        std::string error;
        EXPECT_FALSE(LineupSpotsText(c.document, lines, error));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the parser's own detail may follow "is not JSON: ".
        EXPECT_EQ(error.rfind(c.error, 0), 0U) << error;
        EXPECT_EQ(lines, LineupLines{"kept"});
    }
}

}  // namespace
}  // namespace vorelix::sim::program
