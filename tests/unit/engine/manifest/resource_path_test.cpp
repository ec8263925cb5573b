// NormalizeResourcePath: what the manifest takes, as a table of paths in and out.

#include <gtest/gtest.h>

#include <string>

#include "engine/manifest/resource_path.h"

namespace vorelix::engine {
namespace {

struct PathCase {
    const char* label;
    std::string in;
    std::string out;  // empty: refused
};

TEST(NormalizeResourcePath, TrimsTurnsBackslashesAndRefusesUnusablePaths) {
    const std::string longest(260, 'a');
    const PathCase cases[] = {
        {"kept as given", "agents/models/ctm_sas/ctm_sas.vmdl",
         "agents/models/ctm_sas/ctm_sas.vmdl"},
        {"letters keep their case", "Agents/Models/X.VMDL", "Agents/Models/X.VMDL"},
        {"spaces and controls trimmed at both ends", " \t\r\nmodels/a.vmdl \n\x01",
         "models/a.vmdl"},
        {"backslashes become slashes", "models\\props\\a.vmdl", "models/props/a.vmdl"},
        {"leading slashes of either kind dropped", "/\\//models/a.vmdl", "models/a.vmdl"},
        {"inner spaces kept", "models/a b.vmdl", "models/a b.vmdl"},
        // Trimming comes first: a space behind the leading slashes stays.
        {"a space behind a leading slash kept", "/ models/a.vmdl", " models/a.vmdl"},
        {"260 characters after trimming", "  " + longest + "  ", longest},
        {"bytes above ASCII kept", "models/\xC3\xA9.vmdl", "models/\xC3\xA9.vmdl"},
        {"empty", "", ""},
        {"only spaces and controls", " \t\x01 ", ""},
        {"only slashes", "///\\\\", ""},
        {"261 characters", longest + "a", ""},
        {"261 counted before the leading slash goes", "/" + longest, ""},
        {"a drive colon", "c:/models/a.vmdl", ""},
        {"a colon anywhere", "models/a:b.vmdl", ""},
        {"an inner control character", "models/a\tb.vmdl", ""},
        {"an inner NUL", std::string("models/a\0b.vmdl", 15), ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(NormalizeResourcePath(c.in), c.out) << c.label;
    }
}

}  // namespace
}  // namespace vorelix::engine
