// The Replay names a saved Spray or Sniper draft references, and the drafts whose shape stops the
// clean-up rather than being read around.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_replay_refs.h"

namespace vorelix::dev {
namespace {

// `spray` selects the list that is read in each scenario, "bots" when true and "paths" when false.
// An empty `error` marks a row that must succeed, so a refusal cannot be expected without its
// text.
struct ReplayRefsCase {
    std::string_view label;
    std::string_view text;
    bool spray;
    // The names read, or, when `error` is not empty, the refusal.
    std::vector<std::string> names;
    std::string_view error;
};

// Names come in document order with their letter case kept. An element without "replay" is
// skipped, but one whose "replay" is not a string refuses the draft. The selected list must exist
// in every scenario, although it may be empty, and an empty "scenarios" is refused. With a
// repeated member the first counts, so the 7 after "first" is not looked at.
TEST(EditorReplayRefsTest, ReadsTheReplayOfEveryGroupOrPathAndRefusesOtherShapes) {
    const std::vector<ReplayRefsCase> cases = {
        {"spray reads bots across scenarios",
         R"({"scenarios":[{"bots":[{"replay":"a_run"},{"id":"b"}],"paths":[{"replay":"p"}]},)"
         R"({"bots":[{"replay":"C_Run"}]}]})",
         true,
         {"a_run", "C_Run"},
         ""},
        {"sniper reads paths",
         R"({"scenarios":[{"bots":[{"replay":"a"}],"paths":[{"replay":"p"}]}]})",
         false,
         {"p"},
         ""},
        {"the first replay member is taken",
         R"({"scenarios":[{"bots":[{"replay":"first","replay":7}]}]})",
         true,
         {"first"},
         ""},
        {"an empty list names nothing", R"({"scenarios":[{"paths":[]}]})", false, {}, ""},
        {"empty scenarios", R"({"scenarios":[]})", true, {}, kDraftReplayDataInvalidText},
        {"no scenarios", R"({"bots":[]})", true, {}, kDraftReplayDataInvalidText},
        {"root not an object",
         R"([{"scenarios":[{"bots":[]}]}])",
         true,
         {},
         kDraftReplayDataInvalidText},
        {"scenario without bots",
         R"({"scenarios":[{"paths":[]}]})",
         true,
         {},
         kDraftReplayDataInvalidText},
        {"scenario without paths",
         R"({"scenarios":[{"bots":[]}]})",
         false,
         {},
         kDraftReplayDataInvalidText},
        {"empty scenario", R"({"scenarios":[{}]})", true, {}, kDraftReplayDataInvalidText},
        {"bots not an array",
         R"({"scenarios":[{"bots":{"replay":"a"}}]})",
         true,
         {},
         kDraftReplayDataInvalidText},
        {"element not an object",
         R"({"scenarios":[{"bots":[{"replay":"a"},"b"]}]})",
         true,
         {},
         kDraftReplayDataInvalidText},
        {"replay a number",
         R"({"scenarios":[{"paths":[{"replay":12}]}]})",
         false,
         {},
         kDraftReplayNameInvalidText},
        {"replay null after a good one",
         R"({"scenarios":[{"bots":[{"replay":"a"}]},{"bots":[{"replay":null}]}]})",
         true,
         {},
         kDraftReplayNameInvalidText},
        {"parse error",
         R"({"scenarios":[{"bots":[]}]} x)",
         true,
         {},
         "JSON contains trailing content."},
    };
    for (const ReplayRefsCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The list starts with an entry because the function appends to what the caller already
        // has and must not clear it.
        std::vector<std::string> names = {"kept"};
        // A successful read has to empty this old text, or a caller that looks at the error would
        // see a failure.
        std::string error = "stale";
        const bool read = ReadDraftReplayReferences(c.text, c.spray, names, error);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << error;
            EXPECT_TRUE(error.empty());
            std::vector<std::string> expected = {"kept"};
            expected.insert(expected.end(), c.names.begin(), c.names.end());
            EXPECT_EQ(names, expected);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, c.error);
            // The row with a null after a good name is the telling one: "a" has been read before
            // the refusal, yet it must not show up. The names may be handed over only once the
            // whole draft has been accepted.
            EXPECT_EQ(names, std::vector<std::string>{"kept"}) << "a refusal appends nothing";
        }
    }
}

}  // namespace
}  // namespace vorelix::dev
