// The scene library's answers read by the kit: the payload's size and shape, the identity with
// repeated keys, every result rule of list, extract, preview, plan, import and batch answers, the
// removed replays and the synchronisation status rows (times, duplicates, bounds).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dev/kit/editor_library_answers.h"
#include "json/json_value.h"

namespace vorelix::dev {
namespace {

// A well-formed authoring id of 36 characters. The status test also drops its first character to
// get a 35-character id that must be refused, so the length matters here.
constexpr std::string_view kLibraryAnswersTestId = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b";
// Exactly 64 lowercase hex digits, the shape a plan token must have. The plan test cuts it to 63
// and extends it to 65 to probe both sides of that length.
constexpr std::string_view kLibraryAnswersTestToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Goes through the same reader as a real payload, so the text must be one object within the size
// bound. EXPECT_TRUE does not stop the test: after a failed read the root is still returned and
// later checks run on it, so look at this failure first.
json::JsonValue LibraryAnswersParse(std::string_view text) {
    json::JsonValue root;
    std::string error;
    EXPECT_TRUE(ReadLibraryAnswer(text, root, error)) << text << ": " << error;
    return root;
}

// `count` copies of `item` joined by commas.
std::string LibraryAnswersRepeat(std::string_view item, std::size_t count) {
    std::string text;
    // The separator goes before every copy but the first, so "x" with count 3 gives "x,x,x" and
    // count 0 gives an empty string, which still makes a valid array once wrapped in brackets.
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += item;
    }
    return text;
}

// The answer `json` to a request of `operation` for the Prefire draft of de_dust2 (request id
// "r1", scene "official/a"); the error text when it is invalid, else empty.
std::string LibraryAnswersRefusal(std::string_view operation, std::string_view json,
                                  AuthoringAnswer& answer) {
    const json::JsonValue root = LibraryAnswersParse(json);
    // These values are what the answers in the tests are matched against: a preview must echo
    // "r1", extract and preview must target "official/a", and removed replays must name "prefire"
    // and "de_dust2". Changing one of them turns accepted cases into refused ones.
    const LibraryAnswerRequest request{"r1", operation, "official/a", "prefire", "de_dust2"};
    std::string error;
    return ParseAuthoringAnswer(root, request, answer, error) ? std::string() : error;
}
// For checks that need only the verdict. Each call starts from a fresh answer, so nothing read for
// one case can carry over into the next.
std::string LibraryAnswersRefusal(std::string_view operation, std::string_view json) {
    AuthoringAnswer answer;
    return LibraryAnswersRefusal(operation, json, answer);
}

TEST(EditorKitLibraryAnswersTest, PayloadMustBeOneObjectWithinTheBound) {
    json::JsonValue root;
    std::string error;
    std::string padded = "{}";
    // Trailing spaces are legal JSON whitespace, so the text grows to exactly
    // kMaxLibraryAnswerBytes (2 bytes of braces plus the padding) and stays a valid empty object.
    // Only the length decides the two results: at the bound it is accepted, one space more is
    // refused.
    padded.append(kMaxLibraryAnswerBytes - padded.size(), ' ');
    EXPECT_TRUE(ReadLibraryAnswer(padded, root, error)) << error;
    padded += ' ';
    EXPECT_FALSE(ReadLibraryAnswer(padded, root, error));
    EXPECT_EQ(error, "The scene library answer is too large.");
    // The first two are valid JSON whose top level is not an object; the last two do not parse at
    // all. Both kinds must fail and leave an error text.
    for (const std::string_view text : {"[]", "\"x\"", "{", ""}) {
        EXPECT_FALSE(ReadLibraryAnswer(text, root, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(EditorKitLibraryAnswersTest, IdentityReadsTheFirstMemberOfEachKeyExactly) {
    // Each repeated key puts the value that must win first, so a reader that keeps the last one
    // would give "b" and false. "Operation" differs in case and must not match, while the real
    // "operation" holds a number and therefore reads as empty instead of failing.
    const json::JsonValue root = LibraryAnswersParse(
        R"({"requestId":"a","requestId":"b","Operation":"list","operation":7,"module":"spray",)"
        R"("map":"de_dust2","dataset":"transfer","success":true,"success":false})");
    const LibraryAnswerIdentity identity = ReadLibraryAnswerIdentity(root);
    EXPECT_EQ(identity.requestId, "a");
    EXPECT_EQ(identity.operation, "");
    EXPECT_EQ(identity.module, "spray");
    EXPECT_EQ(identity.map, "de_dust2");
    EXPECT_EQ(identity.dataset, "transfer");
    EXPECT_TRUE(identity.success);
    // Only the JSON literal true counts as success. The string "true", the number 1 and a missing
    // member all read as false.
    for (const std::string_view text : {R"({"success":"true"})", R"({"success":1})", R"({})"}) {
        EXPECT_FALSE(ReadLibraryAnswerIdentity(LibraryAnswersParse(text)).success) << text;
    }
}

TEST(EditorKitLibraryAnswersTest, ErrorCodesOutsideTheThreeWordsAreInvalid) {
    // The three known words pass through unchanged and are matched with case, so "Busy" becomes
    // "invalid". An unknown word, a value that is not a string and a missing code fall back to the
    // same word, so a caller has four results to handle.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"errorCode":"conflict"})", "conflict"},
        {R"({"errorCode":"busy"})", "busy"},
        {R"({"errorCode":"unavailable"})", "unavailable"},
        {R"({"errorCode":"Busy"})", "invalid"},
        {R"({"errorCode":"denied"})", "invalid"},
        {R"({"errorCode":3})", "invalid"},
        {R"({})", "invalid"},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(LibraryAnswerErrorCode(LibraryAnswersParse(text)), code) << text;
    }
}

TEST(EditorKitLibraryAnswersTest, ListRowsFollowTheIdAndNameRules) {
    // Pairs at and just over each limit: an id may have 256 characters and a name 1024. All are
    // plain ASCII, so one character is one byte.
    const std::string id256(256, 'a');
    const std::string id257(257, 'a');
    const std::string name1024(1024, 'n');
    const std::string name1025(1025, 'n');
    struct Case {
        std::string row;
        bool valid;
    };
    // The escapes stand in raw strings, so the JSON parser decodes them, not the C++ compiler. An
    // id must be a non-empty string without control characters, though é is accepted; a name may
    // be empty but not missing. A draftId that is not a string counts as absent, while one that is
    // a string must be well formed: empty, with a space or 65 characters long refuses the whole
    // list.
    const Case cases[] = {
        {R"({"id":"official/a","name":"Long A","draftId":"long_a-1"})", true},
        {R"({"id":")" + id256 + R"(","name":"N"})", true},
        {R"({"id":")" + id257 + R"(","name":"N"})", false},
        {R"({"id":"","name":"N"})", false},
        {R"({"id":"a\u001fb","name":"N"})", false},
        {R"({"id":"a\u007fb","name":"N"})", false},
        {R"({"id":"caf\u00e9","name":"N"})", true},
        {R"({"id":7,"name":"N"})", false},
        {R"({"id":"a"})", false},
        {R"({"id":"a","name":3})", false},
        {R"({"id":"a","name":""})", true},
        {R"({"id":"a","name":")" + name1024 + R"("})", true},
        {R"({"id":"a","name":")" + name1025 + R"("})", false},
        // A name reaches scene files and the HUD: no line break, no control byte.
        {R"({"id":"a","name":"A\nsetpos 0 0 0"})", false},
        {R"({"id":"a","name":"A\u007f"})", false},
        {R"({"id":"a","name":"N","draftId":12})", true},
        {R"({"id":"a","name":"N","draftId":null})", true},
        {R"({"id":"a","name":"N","draftId":""})", false},
        {R"({"id":"a","name":"N","draftId":"has space"})", false},
        {R"({"id":"a","name":"N","draftId":")" + std::string(65, 'd') + R"("})", false},
        {R"("row")", false},
    };
    for (const Case& c : cases) {
        const std::string text = R"({"scenes":[)" + c.row + "]}";
        // A new answer per row, so the size check below cannot be met by a scene left from an
        // earlier case.
        AuthoringAnswer answer;
        const std::string refusal = LibraryAnswersRefusal("list", text, answer);
        EXPECT_EQ(refusal.empty(), c.valid) << c.row << ": " << refusal;
        if (c.valid) {
            ASSERT_EQ(answer.scenes.size(), 1U) << c.row;
        }
    }
    AuthoringAnswer answer;
    ASSERT_EQ(
        LibraryAnswersRefusal("list", R"({"scenes":[{"id":"a","name":"N","draftId":12}]})", answer),
        "");
    // The number 12 is dropped, not turned into the text "12": the scene stays in the list without
    // a draft.
    EXPECT_EQ(answer.scenes[0].draftId, "");
    // Reuses the answer that already holds one scene. The size of 2 afterwards shows that a new
    // list replaces the old one, as appending would give 3. Ids "b" then "a" show that the order
    // of the payload is kept and not sorted.
    ASSERT_EQ(
        LibraryAnswersRefusal(
            "list", R"({"scenes":[{"id":"b","name":"B","draftId":"d_b"},{"id":"a","name":"A"}]})",
            answer),
        "");
    ASSERT_EQ(answer.scenes.size(), 2U);
    EXPECT_EQ(answer.scenes[0].id, "b");
    EXPECT_EQ(answer.scenes[0].name, "B");
    EXPECT_EQ(answer.scenes[0].draftId, "d_b");
    EXPECT_EQ(answer.scenes[1].id, "a");
}

TEST(EditorKitLibraryAnswersTest, ListTakesAtMost4096Scenes) {
    // The same row is repeated, so the accepted list of 4096 also shows that equal ids are not
    // refused in a scene list, unlike the authoring ids of the status rows.
    const std::string row = R"({"id":"a","name":"N"})";
    AuthoringAnswer answer;
    EXPECT_EQ(LibraryAnswersRefusal(
                  "list", R"({"scenes":[)" + LibraryAnswersRepeat(row, 4096) + "]}", answer),
              "");
    EXPECT_EQ(answer.scenes.size(), 4096U);
    EXPECT_EQ(
        LibraryAnswersRefusal("list", R"({"scenes":[)" + LibraryAnswersRepeat(row, 4097) + "]}"),
        "Invalid library scene list.");
    // The list is required: a missing, wrongly typed or null "scenes" gives the same error as one
    // that is too long, and is never read as an empty list.
    for (const std::string_view text : {R"({})", R"({"scenes":{}})", R"({"scenes":null})"}) {
        EXPECT_EQ(LibraryAnswersRefusal("list", text), "Invalid library scene list.") << text;
    }
}

TEST(EditorKitLibraryAnswersTest, ExtractAndPreviewNameTheDraftAndTheRequestedScene) {
    struct Case {
        std::string_view operation;
        std::string json;
        bool valid;
    };
    const std::string longName(1025, 'n');
    // targetName is optional, and a value of another type is ignored, but a string must keep the
    // name rules. In the row with two sceneId members the first, "x", is used, and the malformed
    // "y y" after it is not checked. A preview must also carry a previewId equal to the request
    // id, so "r2" or none is refused.
    const Case cases[] = {
        {"extract", R"({"sceneId":"long_a","targetId":"official/a","targetName":"Long A"})", true},
        {"extract", R"({"sceneId":"long_a","targetId":"official/a"})", true},
        {"extract", R"({"sceneId":"long_a","targetId":"official/a","targetName":5})", true},
        {"extract", R"({"sceneId":"long a","targetId":"official/a"})", false},
        {"extract", R"({"sceneId":"","targetId":"official/a"})", false},
        {"extract", R"({"sceneId":"long_a","targetId":"official/b"})", false},
        {"extract", R"({"sceneId":"long_a","targetId":"official/a","targetName":"A\r\n"})", false},
        {"extract",
         R"({"sceneId":"long_a","targetId":"official/a","targetName":")" + longName + R"("})",
         false},
        {"extract", R"({"sceneId":"x","sceneId":"y y","targetId":"official/a"})", true},
        {"preview", R"({"sceneId":"p1","previewId":"r1","targetId":"official/a"})", true},
        {"preview", R"({"sceneId":"p1","previewId":"r2","targetId":"official/a"})", false},
        {"preview", R"({"sceneId":"p1","targetId":"official/a"})", false},
        {"preview", R"({"sceneId":"p1","previewId":"r1","targetId":"official/b"})", false},
        {"preview",
         R"({"sceneId":"p1","previewId":"r1","targetId":"official/a",)"
         R"("targetName":"T\u0000"})",
         false},
        {"preview", R"({"sceneId":"p/1","previewId":"r1","targetId":"official/a"})", false},
    };
    for (const Case& c : cases) {
        const std::string refusal = LibraryAnswersRefusal(c.operation, c.json);
        EXPECT_EQ(refusal.empty(), c.valid) << c.operation << " " << c.json << ": " << refusal;
    }
    AuthoringAnswer answer;
    ASSERT_EQ(LibraryAnswersRefusal(
                  "preview",
                  R"({"sceneId":"p1","previewId":"r1","targetId":"official/a","targetName":"A"})",
                  answer),
              "");
    EXPECT_EQ(answer.sceneId, "p1");
    EXPECT_EQ(answer.targetId, "official/a");
    EXPECT_EQ(answer.targetName, "A");
}

TEST(EditorKitLibraryAnswersTest, PlanRowsTokenAndRemovedReplays) {
    // Builds a plan answer around the rows and token. `extra` is pasted after the token's closing
    // quote, so it has to begin with a comma.
    const auto plan = [](std::string_view rows, std::string_view token,
                         std::string_view extra = "") {
        return std::string(R"({"rows":[)") + std::string(rows) + R"(],"planToken":")" +
               std::string(token) + "\"" + std::string(extra) + "}";
    };
    // Sixty-four valid hex digits in upper case: the length is right, so only the lowercase rule
    // can refuse it.
    const std::string upper(64, 'A');
    // One character over the limit for a row's source; the case that uses substr(1) has 4096 and
    // is accepted.
    const std::string long4097(4097, 's');
    struct Case {
        std::string json;
        std::string_view refusal;
    };
    // A CONFLICT row needs a message, the other actions do not. Action words match by case, so
    // "add" is refused. DELETE_REPLAY is refused inside "rows" because the parser creates such
    // rows itself from "removedReplays".
    const Case cases[] = {
        {plan(R"({"action":"CONFLICT","source":"s","target":"t","message":"m"})",
              kLibraryAnswersTestToken),
         ""},
        {plan("", kLibraryAnswersTestToken), ""},
        {plan("", upper), "Invalid sync plan."},
        {plan("", kLibraryAnswersTestToken.substr(1)), "Invalid sync plan."},
        {plan("", std::string(kLibraryAnswersTestToken) + "0"), "Invalid sync plan."},
        {plan("", std::string(63, '0') + "g"), "Invalid sync plan."},
        {R"({"rows":[]})", "Invalid sync plan."},
        {R"({"planToken":")" + std::string(kLibraryAnswersTestToken) + "\"}", "Invalid sync plan."},
        {plan(R"({"action":"CONFLICT","source":"s","target":"t"})", kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"DELETE_REPLAY","source":"s","target":"t"})", kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"add","source":"s","target":"t"})", kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"ADD","source":"s"})", kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"ADD","source":"s","target":1})", kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"ADD","source":")" + long4097 + R"(","target":"t"})",
              kLibraryAnswersTestToken),
         "Invalid sync preview row."},
        {plan(R"({"action":"ADD","source":")" + long4097.substr(1) + R"(","target":"t"})",
              kLibraryAnswersTestToken),
         ""},
        {plan(R"([1])", kLibraryAnswersTestToken), "Invalid sync preview row."},
        {plan("", kLibraryAnswersTestToken, R"(,"removedReplays":{})"),
         "Invalid Replay cleanup list."},
    };
    for (const Case& c : cases) {
        // Cuts the printed JSON to 200 characters, since some cases hold a source of over 4000.
        EXPECT_EQ(LibraryAnswersRefusal("plan", c.json), c.refusal) << c.json.substr(0, 200);
    }
    // The row itself is valid, so 257 copies fail on the count alone, and the error names the plan
    // and not a row.
    const std::string row = R"({"action":"SKIP","source":"s","target":"t"})";
    EXPECT_EQ(LibraryAnswersRefusal("plan",
                                    plan(LibraryAnswersRepeat(row, 256), kLibraryAnswersTestToken)),
              "");
    EXPECT_EQ(LibraryAnswersRefusal("plan",
                                    plan(LibraryAnswersRepeat(row, 257), kLibraryAnswersTestToken)),
              "Invalid sync plan.");

    AuthoringAnswer answer;
    ASSERT_EQ(LibraryAnswersRefusal(
                  "plan",
                  plan(R"({"action":"ADD","source":"a.txt","target":"A"},)"
                       R"({"action":"CONFLICT","source":"b","target":"B","message":"taken"})",
                       kLibraryAnswersTestToken,
                       R"(,"removedReplays":[{"module":"prefire","map":"de_dust2","name":"r1"},)"
                       R"({"module":"prefire","map":"de_dust2","name":"r2"}])"),
                  answer),
              "");
    EXPECT_EQ(answer.plan.planToken, kLibraryAnswersTestToken);
    // Removed replays follow the plan's own rows in payload order, with the replay name as the
    // source and an empty target and message. The ADD row was sent without a message and reads as
    // an empty one.
    const std::vector<SyncPlanRow> expected = {
        {"ADD", "a.txt", "A", ""},
        {"CONFLICT", "b", "B", "taken"},
        {"DELETE_REPLAY", "r1", "", ""},
        {"DELETE_REPLAY", "r2", "", ""},
    };
    // Must stop the test on a mismatch, because the loop indexes the parsed rows by the expected
    // count.
    ASSERT_EQ(answer.plan.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answer.plan.rows[i].action, expected[i].action) << i;
        EXPECT_EQ(answer.plan.rows[i].source, expected[i].source) << i;
        EXPECT_EQ(answer.plan.rows[i].target, expected[i].target) << i;
        EXPECT_EQ(answer.plan.rows[i].message, expected[i].message) << i;
    }
}

TEST(EditorKitLibraryAnswersTest, ImportAndBatchRowsKeepWhatWasReadBeforeAFault) {
    struct Case {
        std::string_view rows;
        std::string_view refusal;
    };
    // A result row reports what was done, so it needs a string id, and CONFLICT, valid in a plan,
    // is refused even with an id.
    const Case cases[] = {
        {R"({"action":"ADD","source":"s","target":"t","id":"i"})", ""},
        {R"({"action":"CONFLICT","source":"s","target":"t","id":"i"})", "Invalid sync result row."},
        {R"({"action":"ADD","source":"s","target":"t"})", "Invalid sync result row."},
        {R"({"action":"ADD","source":"s","target":"t","id":null})", "Invalid sync result row."},
        {R"({"action":1,"source":"s","target":"t","id":"i"})", "Invalid sync result row."},
        {R"(7)", "Invalid sync result row."},
    };
    for (const std::string_view operation : {"import", "batch"}) {
        for (const Case& c : cases) {
            EXPECT_EQ(LibraryAnswersRefusal(operation, R"({"rows":[)" + std::string(c.rows) + "]}"),
                      c.refusal)
                << operation << " " << c.rows;
        }
        EXPECT_EQ(LibraryAnswersRefusal(operation, R"({"rows":{}})"), "Invalid sync result list.");
    }
    AuthoringAnswer answer;
    // The second row lacks target and id, so the answer is refused, yet the first row has to stay
    // in syncRows. A caller can thus still learn which changes were reported before the fault.
    EXPECT_EQ(LibraryAnswersRefusal(
                  "batch",
                  R"({"rows":[{"action":"UPDATE","source":"s1","target":"t1","id":"i1"},)"
                  R"({"action":"ADD","source":"s2"}]})",
                  answer),
              "Invalid sync result row.");
    ASSERT_EQ(answer.syncRows.size(), 1U);
    EXPECT_EQ(answer.syncRows[0].id, "i1");
    ASSERT_EQ(
        LibraryAnswersRefusal(
            "import",
            R"({"rows":[],"removedReplays":[{"module":"prefire","map":"de_dust2","name":"x"}]})",
            answer),
        "");
    // For import the removed replays arrive as plain names in a list of their own, not as
    // DELETE_REPLAY rows as in a plan.
    EXPECT_EQ(answer.removedReplays, std::vector<std::string>{"x"});
    EXPECT_EQ(LibraryAnswersRefusal("release", "{}"),
              "The scene library answer has no result for this operation.");
}

TEST(EditorKitLibraryAnswersTest, RemovedReplaysNameTheDraftsModuleAndMap) {
    // `name` is pasted as raw JSON, so callers add the quotes themselves; this lets the case "3"
    // send a number.
    const auto entry = [](std::string_view module, std::string_view map, std::string_view name) {
        return R"({"removedReplays":[{"module":")" + std::string(module) + R"(","map":")" +
               std::string(map) + R"(","name":)" + std::string(name) + "}]}";
    };
    struct Case {
        std::string json;
        std::string_view refusal;
    };
    // A missing list is fine and means no removals, but null is refused. A name has 1 to 128
    // characters without slash, backslash or line break; the doubled backslash becomes a single
    // one after JSON decoding. Module and map must equal the draft's exactly, so "Prefire" fails.
    const Case cases[] = {
        {R"({})", ""},
        {entry("prefire", "de_dust2", "\"" + std::string(128, 'r') + "\""), ""},
        {entry("prefire", "de_dust2", "\"" + std::string(129, 'r') + "\""),
         "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", R"("")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", R"("a/b")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", R"("a\\b")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", R"("a\rb")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", R"("a\nb")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_dust2", "3"), "Invalid Replay cleanup row."},
        {entry("Prefire", "de_dust2", R"("r")"), "Invalid Replay cleanup row."},
        {entry("spray", "de_dust2", R"("r")"), "Invalid Replay cleanup row."},
        {entry("prefire", "de_mirage", R"("r")"), "Invalid Replay cleanup row."},
        {R"({"removedReplays":["r"]})", "Invalid Replay cleanup row."},
        {R"({"removedReplays":null})", "Invalid Replay cleanup list."},
        {R"({"removedReplays":"r"})", "Invalid Replay cleanup list."},
    };
    for (const Case& c : cases) {
        std::vector<SyncPlanRow> rows;
        std::string error;
        const bool ok =
            ParseReplayCleanupRows(LibraryAnswersParse(c.json), "prefire", "de_dust2", rows, error);
        // The error text is compared only on failure; success is shown as an empty text, which
        // matches the empty refusal in the table.
        EXPECT_EQ(ok ? std::string_view() : std::string_view(error), c.refusal) << c.json;
    }
    const std::string entryText = R"({"module":"prefire","map":"de_dust2","name":"r"})";
    // Names repeat here, so 4096 equal entries are accepted and only the count refuses 4097.
    for (const std::size_t count : {std::size_t{4096}, std::size_t{4097}}) {
        std::vector<SyncPlanRow> rows;
        std::string error;
        const bool ok = ParseReplayCleanupRows(
            LibraryAnswersParse(R"({"removedReplays":[)" + LibraryAnswersRepeat(entryText, count) +
                                "]}"),
            "prefire", "de_dust2", rows, error);
        EXPECT_EQ(ok, count == 4096) << count << ": " << error;
    }
}

TEST(EditorKitLibraryAnswersTest, StatusRowsTimesAndDuplicates) {
    const auto status = [](std::string_view rows) {
        return LibraryAnswersParse(R"({"syncStatus":[)" + std::string(rows) + "]}");
    };
    // `tail` starts with a comma or is empty; an empty one gives a row with an id but no "synced"
    // member, which must be refused.
    const auto row = [](std::string_view tail) {
        return R"({"authoringId":")" + std::string(kLibraryAnswersTestId) + "\"" +
               std::string(tail) + "}";
    };
    struct Case {
        std::string rows;
        bool valid;
        std::optional<bool> synced;
        std::int64_t at;
    };
    // "synced" must be present as true, false or null, and null stays apart from false as an empty
    // optional. A time that is missing, not a number or fractional reads as 0 and keeps the row,
    // so 1.5 gives 0, not 1, and -0.5 gives 0 too. A whole number outside 0 to kMaxSyncedAtUnixMs,
    // such as -1 or 1e20, refuses the row.
    const Case cases[] = {
        {row(R"(,"synced":true,"syncedAtUnixMs":1700000000000)"), true, true, 1700000000000},
        {row(R"(,"synced":false)"), true, false, 0},
        {row(R"(,"synced":null,"syncedAtUnixMs":0)"), true, std::nullopt, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":1.5)"), true, true, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":"5")"), true, true, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":null)"), true, true, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":253402300799999)"), true, true, kMaxSyncedAtUnixMs},
        {row(R"(,"synced":true,"syncedAtUnixMs":253402300800000)"), false, {}, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":-1)"), false, {}, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":1e20)"), false, {}, 0},
        {row(R"(,"synced":true,"syncedAtUnixMs":-0.5)"), true, true, 0},
        {row(""), false, {}, 0},
        {row(R"(,"synced":"true")"), false, {}, 0},
        {row(R"(,"synced":1)"), false, {}, 0},
        {R"({"authoringId":")" + std::string(kLibraryAnswersTestId.substr(1)) +
             R"(","synced":true})",
         false,
         {},
         0},
        {R"({"authoringId":36,"synced":true})", false, {}, 0},
        {R"({"synced":true})", false, {}, 0},
        {R"(null)", false, {}, 0},
    };
    for (const Case& c : cases) {
        std::unordered_map<std::string, SyncStatusEntry> entries;
        std::string error;
        const bool ok = ParseSyncStatusAnswer(status(c.rows), entries, error);
        ASSERT_EQ(ok, c.valid) << c.rows << ": " << error;
        if (!ok) {
            // A refused answer must leave no entries, so the synced and time columns of the
            // refused cases are not used.
            EXPECT_TRUE(entries.empty()) << c.rows;
            continue;
        }
        const auto found = entries.find(std::string(kLibraryAnswersTestId));
        ASSERT_NE(found, entries.end()) << c.rows;
        EXPECT_EQ(found->second.synced, c.synced) << c.rows;
        EXPECT_EQ(found->second.syncedAtUnixMs, c.at) << c.rows;
    }

    std::unordered_map<std::string, SyncStatusEntry> entries;
    std::string error;
    // Both rows are valid alone and differ only in "synced". The repeated id refuses the whole
    // answer, and the first row must not remain in the map, in contrast to the batch rows, which
    // keep what was read.
    EXPECT_FALSE(ParseSyncStatusAnswer(
        status(row(R"(,"synced":true)") + "," + row(R"(,"synced":false)")), entries, error));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(error, "The sync status repeats an authoring id.");
    // Another id per row: the bound counts rows, not distinct ids. Rows this long pass the
    // payload's bound only up to about 3,900, so the tree is parsed without it.
    const auto statusRows = [](std::size_t count) {
        std::string text = R"({"syncStatus":[)";
        for (std::size_t i = 0; i < count; ++i) {
            // Zero-padded to 12 digits so that each id has the full 36 characters: row 37 ends in
            // 000000000037. The width also keeps the subtraction from going below zero for the
            // counts used here.
            const std::string number = std::to_string(i);
            text += (i == 0 ? "" : ",") +
                    std::string(R"({"authoringId":"00000000-0000-4000-8000-)") +
                    std::string(12 - number.size(), '0') + number + R"(","synced":true})";
        }
        json::JsonValue root;
        std::string parseError;
        // Calls the JSON parser directly because ReadLibraryAnswer would apply the size bound and
        // refuse the text before the row count is tested.
        EXPECT_TRUE(json::JsonValue::Parse(text + "]}", root, parseError)) << parseError;
        return root;
    };
    // Both calls share one map. As the ids are all distinct, 4096 accepted rows must give exactly
    // 4096 entries, none merged or lost.
    EXPECT_FALSE(ParseSyncStatusAnswer(statusRows(4097), entries, error));
    EXPECT_EQ(error, "Invalid sync status list.");
    EXPECT_TRUE(ParseSyncStatusAnswer(statusRows(4096), entries, error)) << error;
    EXPECT_EQ(entries.size(), 4096U);
    EXPECT_FALSE(
        ParseSyncStatusAnswer(LibraryAnswersParse(R"({"syncStatus":{}})"), entries, error));
}

}  // namespace
}  // namespace vorelix::dev
