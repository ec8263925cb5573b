// The scene library's request payloads (key order, the Spray dataset, the optional keys, the
// escaping of every value), the request ids and the scene argument rules of each operation.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dev/kit/editor_library_requests.h"

namespace vorelix::dev {
namespace {

// Three table-style tests pin down how a library request is written and which ones are accepted.
// Payloads are compared as whole strings, so a moved, missing or additional key fails as surely as
// a wrong value. The id helpers are checked at the ends of their number ranges. The scene rules
// are checked apart from the payload builder, which writes what it is given and does not refuse it
// in these cases.
struct LibraryRequestsPayloadCase {
    std::string_view label;
    LibraryRequestFields fields;
    std::string_view payload;
};

TEST(EditorLibraryRequestsTest, PayloadsWriteTheirKeysInOrderAndLeaveOutWhatDoesNotApply) {
    // The same 64-digit token goes into the batch and the plan rows, so its absence from the plan
    // payload can come from the operation alone.
    const std::string_view token =
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Keys drop out for two reasons. An empty scene is left out for list and plan, while status
    // and release leave the scene out even when it is filled in. An empty module is different: the
    // key stays, with an empty string. The last row expects an ordinary literal instead of a raw
    // one, because its UTF-8 bytes are themselves written as escapes.
    const LibraryRequestsPayloadCase cases[] = {
        {"list without a scene",
         {.requestId = "7-1", .operation = "list", .module = "prefire", .map = "de_dust2"},
         R"({"requestId":"7-1","operation":"list","module":"prefire","map":"de_dust2"})"},
        {"list of a Spray draft with a scene",
         {.requestId = "7-2",
          .operation = "list",
          .module = "spray",
          .map = "de_mirage",
          .dataset = "novice_beginner",
          .scene = "a"},
         R"({"requestId":"7-2","operation":"list","module":"spray","map":"de_mirage","dataset":"novice_beginner","scene":"a"})"},
        {"status: no scene even when given",
         {.requestId = "status-7-3",
          .operation = "status",
          .module = "spray",
          .map = "de_inferno",
          .dataset = "expert",
          .scene = "ignored"},
         R"({"requestId":"status-7-3","operation":"status","module":"spray","map":"de_inferno","dataset":"expert"})"},
        {"batch carries the plan token after the scene",
         {.requestId = "7-4",
          .operation = "batch",
          .module = "sniper",
          .map = "de_dust2",
          .scene = "s",
          .planToken = token},
         R"({"requestId":"7-4","operation":"batch","module":"sniper","map":"de_dust2","scene":"s","planToken":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})"},
        {"plan without a scene has no scene and no token",
         {.requestId = "7-5",
          .operation = "plan",
          .module = "sniper",
          .map = "de_dust2",
          .planToken = token},
         R"({"requestId":"7-5","operation":"plan","module":"sniper","map":"de_dust2"})"},
        {"import names the draft's authoring id last",
         {.requestId = "7-6",
          .operation = "import",
          .module = "spray",
          .map = "de_dust2",
          .dataset = "transfer",
          .scene = "mid_a",
          .authoringId = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b"},
         R"({"requestId":"7-6","operation":"import","module":"spray","map":"de_dust2","dataset":"transfer","scene":"mid_a","authoringId":"0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b"})"},
        {"release: previewId after the map, no dataset or scene",
         {.requestId = "release-9-9",
          .operation = "release",
          .module = "spray",
          .map = "de_dust2",
          .dataset = "normal",
          .scene = "x",
          .previewId = "9-9"},
         R"({"requestId":"release-9-9","operation":"release","module":"spray","map":"de_dust2","previewId":"9-9"})"},
        {"a draft without a scene type sends an empty module",
         {.requestId = "7-7", .operation = "list", .map = "de_dust2"},
         R"({"requestId":"7-7","operation":"list","module":"","map":"de_dust2"})"},
        {"every value escaped: quote, backslash, controls in upper case, UTF-8 unchanged",
         {.requestId = "7-8",
          .operation = "extract",
          .module = "prefire",
          .map = "de_\\dust",
          .scene = "say \"hi\"\t\x1F\r\n\b\f \xE2\x80\xA6/"},
         "{\"requestId\":\"7-8\",\"operation\":\"extract\",\"module\":\"prefire\",\"map\":"
         "\"de_\\\\dust\",\"scene\":\"say \\\"hi\\\"\\t\\u001F\\r\\n\\b\\f \xE2\x80\xA6/\"}"},
    };
    for (const LibraryRequestsPayloadCase& c : cases) {
        // The label names the failing row, since the payloads differ in few characters.
        EXPECT_EQ(BuildLibraryRequestPayload(c.fields), c.payload) << c.label;
    }
}

TEST(EditorLibraryRequestsTest, RequestIdsJoinTheClockAndTheCounter) {
    // 5'000'000'000 does not fit in 32 bits, so a narrowed clock value would change the text.
    EXPECT_EQ(LibraryAuthoringRequestId(5'000'000'000, 1), "5000000000-1");
    // This is the largest unsigned 64-bit counter; formatted as a signed number it would read -1.
    EXPECT_EQ(LibraryAuthoringRequestId(0, 18'446'744'073'709'551'615ULL),
              "0-18446744073709551615");
    // The clock is at the signed 64-bit maximum here, and the prefix keeps a status id distinct
    // from an authoring id made of the same two numbers.
    EXPECT_EQ(LibraryStatusRequestId(9'223'372'036'854'775'807LL, 2),
              "status-9223372036854775807-2");
    // The release id is built from an existing id, not from a clock and counter, which matches the
    // payload row where previewId 9-9 goes with release-9-9.
    EXPECT_EQ(LibraryReleaseRequestId("5000000000-3"), "release-5000000000-3");
}

struct LibraryRequestsRuleCase {
    std::string_view operation;
    // An owning string, because rows such as std::string(257, 'x') are temporaries that a view
    // would outlive.
    std::string scene;
    bool accepted;
};

TEST(EditorLibraryRequestsTest, EachOperationChecksItsSceneArgument) {
    // Pairs of rows sit on either side of a limit: extract takes 256 characters and refuses 257,
    // import takes 64 and refuses 65. The scene " ~" holds the first and last printable ASCII
    // characters, 0x20 and 0x7E, and 0x7F just after them is refused. List accepts even a line
    // feed. CON fails although it consists of plain letters, and "List" fails because operation
    // names are case-sensitive.
    const LibraryRequestsRuleCase cases[] = {
        {"list", "", true},
        {"list", "anything \n at all", true},
        {"plan", "", true},
        {"batch", "", true},
        {"extract", "", false},
        {"extract", "a", true},
        {"extract", std::string(256, 'x'), true},
        {"extract", std::string(257, 'x'), false},
        {"extract", "scene \"quoted\" \xC3\xA9", true},
        {"preview", "line\nfeed", false},
        {"preview", "tab\there", false},
        {"preview", "del\x7F", false},
        {"preview", " ~", true},
        {"import", "mid_a-2", true},
        {"import", std::string(64, 'a'), true},
        {"import", std::string(65, 'a'), false},
        {"import", "", false},
        {"import", "has.dot", false},
        {"import", "has space", false},
        {"import", "CON", false},
        {"status", "", false},
        {"release", "", false},
        {"List", "", false},
        {"", "", false},
    };
    for (const LibraryRequestsRuleCase& c : cases) {
        EXPECT_EQ(IsLibraryAuthoringRequest(c.operation, c.scene), c.accepted)
            << c.operation << " '" << c.scene << "'";
    }
}

}  // namespace
}  // namespace vorelix::dev
