// The lineup data exchange: the request text for each combination of members, the response
// reader on a whole answer, every refusal by its exact sentence, the compact and the full
// interaction, the bounds of the reasons and of the integers (huge and 2^63 / 2^64 members are
// refused before any conversion), and the map-name match.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/nades_data_codec.h"

namespace vorelix::nades {
namespace {

// A response whose one cluster holds the given item object.
std::string CodecItemResponse(std::string_view item) {
    // The item text is pasted in unchecked, so it can also be a non-object such as 7, or several
    // items at once. The field-path test passes "{},{},{...}" to put its faulty item at items[2].
    return R"({"success":true,"data":{"clusters":[{"items":[)" + std::string(item) + "]}]}}";
}

// A response whose one item carries the given interaction, after the given item members.
std::string CodecInteractionResponse(std::string_view interaction,
                                     std::string_view itemMembers = "") {
    // The item members come without outer braces and without a trailing comma. They stand beside
    // the interaction because a compact "resolved" interaction carries no pose of its own and
    // takes it from the item's origin and angle.
    std::string item = "{";
    item.append(itemMembers);
    if (!itemMembers.empty()) {
        // The comma is added only when members come before the interaction. A leading comma would
        // make the text invalid JSON, and a case would then fail with the JSON reader's sentence
        // instead of the one it is about.
        item.push_back(',');
    }
    item.append(R"("interaction":)").append(interaction).append("}");
    return CodecItemResponse(item);
}

// An interaction of the full form with the given point members and the given extra members.
std::string CodecFullPoint(std::string_view pointMembers) {
    // The pose here is complete and inside the bounds, so a refusal can only come from the member
    // a test adds. The text stays open after viewAngles; the two braces appended at the return
    // close the point and then the interaction.
    std::string point = R"({"version":"v","point":{"feetPosition":{"x":1,"y":2,"z":3},)"
                        R"("viewAngles":{"pitch":0,"yaw":0,"roll":0})";
    if (!pointMembers.empty()) {
        // The separating comma belongs to the added members, so an empty argument leaves a point
        // with nothing but its pose. The full-form test uses that to check the defaults.
        point.append(",").append(pointMembers);
    }
    return CodecInteractionResponse(point + "}}");
}

std::string CodecRepeated(char c, std::size_t count) {
    // The parentheses matter: with braces the compiler would prefer the constructor that takes a
    // list of characters, and the count would be taken as a character.
    return std::string(count, c);
}

// The only item of a parsed single-item response.
const NadesItem& CodecOnlyItem(const NadesDataResponse& response) {
    // These checks record a failure but do not stop the test, since the fatal ASSERT forms cannot
    // be used in a function that returns a value.
    EXPECT_EQ(response.data.clusters.size(), 1U);
    EXPECT_EQ(response.data.clusters.at(0).items.size(), 1U);
    // With an empty list at() throws, so a count that failed above ends the test instead of
    // reading out of range. The returned reference points into the response: pass a named object,
    // keep it alive, and do not parse into it again while the reference is in use.
    return response.data.clusters.at(0).items.at(0);
}

// The writer keeps a fixed member order: map, source, targetId, matchMapId, round, requestId,
// bookmarked. Map and source are written in each case, with an empty source becoming "official".
// Other empty texts are left out, and bookmarked appears only when true.
TEST(NadesDataCodecTest, RequestTextForEachMemberCombination) {
    // Requests are filled by position: map, source, targetId, matchMapId, round, requestId,
    // bookmarked. Several neighbours are texts, so swapping two of them in the struct would still
    // compile and shift the values. The round is optional: 0 and negative rounds are written, and
    // only an unset one is left out. INT64_MIN checks that the lowest value is printed without
    // being negated.
    const struct {
        NadesDataRequest request;
        std::string_view text;
    } cases[] = {
        {{"de_dust2", "mine", "", "", std::nullopt, "", false},
         R"({"map":"de_dust2","source":"mine"})"},
        {{"", "", "", "", std::nullopt, "", false}, R"({"map":"","source":"official"})"},
        {{"de_mirage", "pro", "lineup-7", "match-3", 12, "req-1", true},
         R"({"map":"de_mirage","source":"pro","targetId":"lineup-7","matchMapId":"match-3",)"
         R"("round":12,"requestId":"req-1","bookmarked":true})"},
        {{"de_nuke", "official", "", "", -3, "", false},
         R"({"map":"de_nuke","source":"official","round":-3})"},
        {{"de_nuke", "official", "", "", 0, "r", false},
         R"({"map":"de_nuke","source":"official","round":0,"requestId":"r"})"},
        {{"de_nuke", "official", "", "", INT64_MIN, "", false},
         R"({"map":"de_nuke","source":"official","round":-9223372036854775808})"},
        {{"m", "mine", "t", "", std::nullopt, "", true},
         R"({"map":"m","source":"mine","targetId":"t","bookmarked":true})"},
        {{"m", "pro", "", "mm", std::nullopt, "", false},
         R"({"map":"m","source":"pro","matchMapId":"mm"})"},
        // Quotes, backslashes, the short escapes, other control bytes in upper-case hex and
        // UTF-8 unchanged, in every text member.
        {{"a\"b\\c", "s\n\t", "\x01\x1f", "\b\f\r", std::nullopt, "\xe5\xa4\xa7/", false},
         R"({"map":"a\"b\\c","source":"s\n\t","targetId":"\u0001\u001F",)"
         R"("matchMapId":"\b\f\r","requestId":"大/"})"},
    };
    for (const auto& c : cases) {
        // The exact comparison fixes order, spacing and escapes. The slash after the UTF-8
        // character in the last case must stay unescaped.
        const std::string text = WriteNadesDataRequest(c.request);
        EXPECT_EQ(text, c.text);
        json::JsonValue parsed;
        std::string error;
        // Parsing the text again shows that it is valid JSON by the project's own reader, which
        // matters most for the case with control bytes. The parsed values are not compared with
        // the request.
        EXPECT_TRUE(json::JsonValue::Parse(text, parsed, error)) << text << ": " << error;
    }
}

// One answer exercises most members at once, together with things the reader must pass over: an
// unknown member, null values, and a translation that is not an object. The round is 1000, the
// highest one accepted, as 1001 is refused in the refusal table.
TEST(NadesDataCodecTest, ReadsAWholeAnswer) {
    const std::string text = R"({
        "success": true, "retryable": false, "message": "ok", "map": "de_mirage",
        "mapId": "mirage", "source": "pro", "targetId": "t-1", "matchMapId": "m-2",
        "requestId": "req-9", "round": 1000, "unknown": [1, {"x": null}],
        "data": {
            "summary": {"total": 18446744073709549568, "usable": 2, "invalid": 0,
                        "official": 9223372036854775808, "created": null},
            "clusters": [
                {"center": {"x": 1.5, "y": -2, "z": 3}, "centerAngle": {"pitch": 5, "yaw": 90},
                 "items": [
                    {"id": "a", "mapId": "de_mirage", "type": "smoke", "team": "ct",
                     "needJump": true, "mouseButton": "left", "movement": "run",
                     "throwAnalysis": {"version": "v2", "posture": "standing",
                                       "runupConfidence": null, "needJumpKnown": false},
                     "pos": "setpos 1 2 3;setang 4 5 6", "positionFromWorldCoordinates": false,
                     "replayName": "r1", "replayIsCloud": true, "sourceType": "pro",
                     "updatedAt": "2024-01-01",
                     "translations": {"en": {"name": "Window", "menuName": "Win",
                                             "description": "d", "instruction": "i"},
                                      "de": "skipped", "zh-CN": {"name": "窗户"}},
                     "origin": {"x": 1}, "angle": {"yaw": 45}},
                    {}
                 ]},
                {"items": null},
                {}
            ]
        }
    })";
    // The expected value starts from a default response and sets just what the text supplies.
    // Fields not set here therefore state that the reader leaves the default, as with retryable,
    // which the text gives as false.
    NadesDataResponse expected;
    expected.success = true;
    expected.hasData = true;
    expected.message = "ok";
    expected.map = "de_mirage";
    expected.mapId = "mirage";
    expected.source = "pro";
    expected.targetId = "t-1";
    expected.matchMapId = "m-2";
    expected.requestId = "req-9";
    expected.round = 1000;
    expected.data.hasSummary = true;
    // The counts are unsigned 64-bit. 18446744073709549568 is 2^64 - 2048, the largest double
    // below 2^64, and 9223372036854775808 is 2^63, which a signed type could not hold. The null
    // "created" reads as 0, and so does a count missing from the text.
    expected.data.summary = {18446744073709549568ULL, 2, 0, 9223372036854775808ULL, 0, 0};
    NadesCluster first;
    first.center = {1.5, -2, 3};
    // The text gives pitch and yaw but no roll, which reads as 0. Cluster centres and item poses
    // are lenient in this way, while the coordinates inside an interaction must be complete.
    first.centerAngle = {5, 90, 0};
    NadesItem item;
    item.id = "a";
    item.mapId = "de_mirage";
    item.type = "smoke";
    item.team = "ct";
    item.needJump = true;
    item.mouseButton = "left";
    item.movement = "run";
    // The empty texts are members missing from the summary or given as null, like runupConfidence.
    // The final false is needJumpKnown: it was present in the text, so it must be a set false and
    // not an unset value. It is also independent of the item's own needJump, which is true here.
    item.throwAnalysis = NadesItemThrowAnalysis{"v2", "", "", "standing", "", "", "", "", false};
    // The pos text is kept as it came and is not used for the pose: it says 1 2 3, while the
    // origin below holds 1, 0, 0 from the "origin" member.
    item.pos = "setpos 1 2 3;setang 4 5 6";
    item.replayName = "r1";
    item.replayIsCloud = true;
    item.sourceType = "pro";
    item.updatedAt = "2024-01-01";
    // Entries hold language, name, description, instruction and menuName, in that order, which
    // differs from the order in the text. They keep the text's order of languages. "de" has a
    // string where an object belongs and is dropped without a refusal, whereas a wrong type for
    // the whole "translations" member or for a text inside an entry refuses the answer.
    item.translations = {{"en", "Window", "d", "i", "Win"}, {"zh-CN", "窗户", "", "", ""}};
    item.origin = {1, 0, 0};
    item.angle = {0, 45, 0};
    // An empty item object is accepted and becomes a default item, so no item member is required,
    // not even the id.
    first.items = {item, NadesItem{}};
    // A null item list and a missing one give the same result, a default cluster. Both empty
    // clusters keep their place in the list instead of being dropped.
    expected.data.clusters = {first, NadesCluster{}, NadesCluster{}};

    NadesDataResponse response;
    // The response starts with a value from earlier use, which must give way to the text's own
    // message.
    response.message = "stale";
    std::string error;
    ASSERT_TRUE(ParseNadesDataResponse(text, response, error)) << error;
    // The comparison covers the whole structure, so a value that ends up in the wrong field fails
    // here as well as a missing one.
    EXPECT_EQ(response, expected);
}

// These answers are all read successfully, even those with success false: the return value says
// whether the text was well formed, and the success field says what the other side answered.
TEST(NadesDataCodecTest, ReadsRefusalsNullsAndRepeatedMembers) {
    // Builds an expected response from defaults, so each case also states that members outside the
    // five arguments, such as the round and the clusters, stay untouched.
    const auto answer = [](bool success, bool retryable, bool hasData, std::string_view message,
                           std::string_view map) {
        NadesDataResponse response;
        response.success = success;
        response.retryable = retryable;
        response.hasData = hasData;
        response.message = message;
        response.map = map;
        return response;
    };
    // The hasData flag separates the second case from the last one: "data":null counts as no data,
    // while a data object with null members counts as data that is empty. In the third case the
    // later "map":5 is not refused, so a repeated member is not even checked for its type.
    const struct {
        std::string_view text;
        NadesDataResponse expected;
    } cases[] = {
        // A refusal without data.
        {R"({"success":false,"retryable":true,"message":"Desktop busy"})",
         answer(false, true, false, "Desktop busy", "")},
        // Null members are missing ones; the round stays absent.
        {R"({"success":true,"retryable":null,"message":null,"round":null,"data":null})",
         answer(true, false, false, "", "")},
        // The first of two members decides.
        {R"({"success":false,"success":true,"map":"a","map":5})",
         answer(false, false, false, "", "a")},
        // A data object whose summary and clusters are null.
        {R"({"success":true,"data":{"clusters":null,"summary":null}})",
         answer(true, false, true, "", "")},
    };
    for (const auto& c : cases) {
        NadesDataResponse response;
        std::string error;
        ASSERT_TRUE(ParseNadesDataResponse(c.text, response, error)) << c.text << ": " << error;
        EXPECT_EQ(response, c.expected) << c.text;
    }
}

// Text that is not JSON fails before any lineup rule applies, so the caller must see the JSON
// reader's sentence unchanged. The texts cover empty input, an unclosed object, content after the
// end and a trailing comma.
TEST(NadesDataCodecTest, InvalidJsonKeepsTheReadersSentence) {
    for (const std::string_view text : {"", "{", "{\"success\":true} x", "[1,]"}) {
        json::JsonValue value;
        std::string readerError;
        // The reader runs on its own first, both to prove that the text is invalid and to obtain
        // the sentence to compare with. The sentence is not written out here, so rewording it in
        // the reader does not break this test.
        ASSERT_FALSE(json::JsonValue::Parse(text, value, readerError));
        NadesDataResponse response;
        std::string error = "stale";
        EXPECT_FALSE(ParseNadesDataResponse(text, response, error));
        // Without this check two empty texts would compare equal below, and a lost sentence would
        // pass.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error, readerError) << text;
    }
}

// Callers see these sentences word for word, so each case compares the full text. Where a text
// holds more than one fault, the expected sentence also fixes which check comes first.
TEST(NadesDataCodecTest, EveryRefusalHasItsSentence) {
    // A reason may have 256 characters; this one has 257. The quotes are JSON syntax and do not
    // count towards the length.
    const std::string longReason = "\"" + CodecRepeated('r', 257) + "\"";
    std::string tooManyReasons = "[";
    // 129 reasons are one more than the 128 accepted, each of them valid alone, so only the count
    // can refuse the list.
    for (int i = 0; i < 129; ++i) {
        tooManyReasons.append(i == 0 ? "\"r\"" : ",\"r\"");
    }
    tooManyReasons.push_back(']');
    // A valid item pose for the "resolved" cases, so that the fault under test is the only one:
    // the interaction must be refused for its ground probe or its misspelled status, not for a
    // missing origin.
    const std::string resolvedItem =
        R"("positionFromWorldCoordinates":true,"origin":{"x":1,"y":2,"z":3},)"
        R"("angle":{"pitch":0,"yaw":0,"roll":0})";
    // A valid probe pose, so that the case using it reaches the check of sourceTick.
    const std::string probePose =
        R"("nearPosition":{"x":1,"y":2,"z":3},"viewAngles":{"pitch":0,"yaw":0,"roll":0})";

    // A "status" member selects the compact form even when it is null, which is then an invalid
    // state; elsewhere null mostly means missing. For "resolved" the order is
    // positionFromWorldCoordinates, then the origin, then the angle: with neither origin nor angle
    // the sentence asks for a coordinate object, and a z of 1e7 is reported before the empty
    // angle. Status names are case-sensitive, so "Resolved" is unsupported.
    const struct {
        std::string text;
        std::string_view error;
    } cases[] = {
        // The answer.
        {"[]", "Nades data response must be a JSON object."},
        {"{}", "Nades data response is missing boolean field 'success'."},
        {R"({"success":null})", "Nades data response is missing boolean field 'success'."},
        {R"({"success":"true"})", "Nades data response is missing boolean field 'success'."},
        {R"({"success":true,"retryable":1})",
         "Nades data JSON field 'retryable' must be a boolean."},
        {R"({"success":true,"message":false})",
         "Nades data JSON field 'message' must be a string."},
        {R"({"success":true,"mapId":5})", "Nades data JSON field 'mapId' must be a string."},
        {R"({"success":true,"requestId":[]})",
         "Nades data JSON field 'requestId' must be a string."},
        {R"({"success":true,"round":0})", "Nades data response round is invalid."},
        {R"({"success":true,"round":1001})", "Nades data response round is invalid."},
        {R"({"success":true,"round":2.5})", "Nades data response round is invalid."},
        {R"({"success":true,"round":"3"})", "Nades data response round is invalid."},
        {R"({"success":true,"round":-1e300})", "Nades data response round is invalid."},
        // The payload and its summary.
        {R"({"success":true,"data":5})", "Nades data payload must be a JSON object."},
        {R"({"success":true,"data":{"summary":[]}})",
         "Nades data JSON field 'summary' must be an object."},
        {R"({"success":true,"data":{"summary":{"total":-1}}})",
         "Nades data JSON field 'total' must be a non-negative integer."},
        {R"({"success":true,"data":{"summary":{"bookmarked":1.5}}})",
         "Nades data JSON field 'bookmarked' must be a non-negative integer."},
        {R"({"success":true,"data":{"summary":{"usable":"2"}}})",
         "Nades data JSON field 'usable' must be a non-negative integer."},
        {R"({"success":true,"data":{"clusters":{}}})",
         "Nades data JSON field 'clusters' must be an array."},
        // Clusters.
        {R"({"success":true,"data":{"clusters":[1]}})", "Nades cluster must be a JSON object."},
        {R"({"success":true,"data":{"clusters":[{"center":1}]}})",
         "Nades data JSON field 'center' must be an object."},
        {R"({"success":true,"data":{"clusters":[{"center":{"x":"1"}}]}})",
         "Nades data JSON field 'x' must be a number."},
        {R"({"success":true,"data":{"clusters":[{"centerAngle":{"yaw":true}}]}})",
         "Nades data JSON field 'yaw' must be a number."},
        {R"({"success":true,"data":{"clusters":[{"items":{}}]}})",
         "Nades cluster JSON field 'items' must be an array."},
        // Items.
        {CodecItemResponse("7"), "Nades item must be a JSON object."},
        {CodecItemResponse(R"({"id":7})"), "Nades data JSON field 'id' must be a string."},
        {CodecItemResponse(R"({"needJump":"yes"})"),
         "Nades data JSON field 'needJump' must be a boolean."},
        {CodecItemResponse(R"({"updatedAt":1})"),
         "Nades data JSON field 'updatedAt' must be a string."},
        {CodecItemResponse(R"({"origin":3})"), "Nades data JSON field 'origin' must be an object."},
        {CodecItemResponse(R"({"angle":[]})"), "Nades data JSON field 'angle' must be an object."},
        {CodecItemResponse(R"({"origin":{"z":null,"y":"2"}})"),
         "Nades data JSON field 'y' must be a number."},
        {CodecItemResponse(R"({"translations":[]})"),
         "Nades data JSON field 'translations' must be an object."},
        {CodecItemResponse(R"({"translations":{"en":{"instruction":1}}})"),
         "Nades data JSON field 'instruction' must be a string."},
        // The technique summary.
        {CodecItemResponse(R"({"throwAnalysis":1})"), "Nades throwAnalysis must be an object."},
        {CodecItemResponse(R"({"throwAnalysis":{"movement":"run"}})"),
         "Nades analysis version is required."},
        {CodecItemResponse(R"({"throwAnalysis":{"version":""}})"),
         "Nades analysis version is required."},
        {CodecItemResponse(R"({"throwAnalysis":{"version":"v","airAction":2}})"),
         "Nades data JSON field 'airAction' must be a string."},
        {CodecItemResponse(R"({"throwAnalysis":{"version":"v","needJumpKnown":1}})"),
         "Invalid optional Nades metadata boolean."},
        // The interaction and the members both forms share.
        {CodecInteractionResponse("1"), "Nades interaction must be an object."},
        {CodecInteractionResponse(R"({"version":5})"),
         "Nades data JSON field 'version' must be a string."},
        {CodecInteractionResponse(R"({"version":"v","referenceTimeSource":1})"),
         "Nades data JSON field 'referenceTimeSource' must be a string."},
        {CodecInteractionResponse(R"({"version":"v","referenceTime":"1"})"),
         "Invalid optional Nades metadata number."},
        {CodecInteractionResponse(R"({"version":"v","reasons":"r"})"),
         "Nades metadata reasons must be a bounded string array."},
        {CodecInteractionResponse(R"({"version":"v","reasons":)" + tooManyReasons + "}"),
         "Nades metadata reasons must be a bounded string array."},
        {CodecInteractionResponse(R"({"version":"v","reasons":["a",1]})"),
         "Invalid Nades metadata reason."},
        {CodecInteractionResponse(R"({"version":"v","reasons":[)" + longReason + "]}"),
         "Invalid Nades metadata reason."},
        // The compact form.
        {CodecInteractionResponse(R"({"version":"v","status":null,"reference":true})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(R"({"version":"v","status":1,"reference":true})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(R"({"version":"v","status":"unavailable"})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(R"({"version":"v","status":"unavailable","reference":null})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(R"({"version":"v","status":"unavailable","reference":1})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"unavailable","reference":true,"crouching":1})"),
         "Invalid compact Nades interaction state."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"unavailable","reference":true,"point":{}})"),
         "Compact Nades interaction must use the canonical item pose."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"resolved","reference":true,"groundProbe":{}})",
             resolvedItem),
         "Resolved Nades interaction requires the canonical world origin only."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})",
                                  R"("origin":{"x":1,"y":2,"z":3})"),
         "Resolved Nades interaction requires the canonical world origin only."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})",
                                  R"("positionFromWorldCoordinates":"true")"),
         "Resolved Nades interaction requires the canonical world origin only."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})",
                                  R"("positionFromWorldCoordinates":true,)"
                                  R"("origin":{"x":10,"y":20,"z":100})"),
         "Nades interaction requires viewAngles."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})",
                                  R"("positionFromWorldCoordinates":true)"),
         "Nades interaction requires a coordinate object."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})",
                                  R"("positionFromWorldCoordinates":true,)"
                                  R"("origin":{"x":1,"y":2,"z":1e7},"angle":{})"),
         "Invalid Nades interaction coordinate."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"needs-ground-probe","reference":false})"),
         "Pending Nades interaction requires a ground probe."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"needs-ground-probe","reference":false,)"
             R"("groundProbe":[]})"),
         "Pending Nades interaction requires a ground probe."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"needs-ground-probe","reference":false,)"
             R"("groundProbe":{"nearPosition":{"x":1,"y":2,"z":3}}})"),
         "Nades interaction requires viewAngles."},
        {CodecInteractionResponse(
             R"({"version":"v","status":"unavailable","reference":true,"groundProbe":{}})"),
         "Unavailable Nades interaction cannot claim a ground probe."},
        {CodecInteractionResponse(R"({"version":"v","status":"done","reference":true})"),
         "Unsupported compact Nades interaction status."},
        {CodecInteractionResponse(R"({"version":"v","status":"Resolved","reference":true})",
                                  resolvedItem),
         "Unsupported compact Nades interaction status."},
        // The full form.
        {CodecInteractionResponse(R"({"version":"v","point":1})"),
         "Nades interaction point must be an object."},
        {CodecInteractionResponse(R"({"version":"v","groundProbe":[]})"),
         "Nades interaction groundProbe must be an object."},
        {CodecInteractionResponse(R"({"version":"v","point":{}})"),
         "Nades interaction requires a coordinate object."},
        {CodecInteractionResponse(R"({"version":"v","groundProbe":{"nearPosition":[]}})"),
         "Nades interaction requires a coordinate object."},
        {CodecInteractionResponse(R"({"version":"v","groundProbe":{)" + probePose +
                                  R"(,"sourceTick":-1}})"),
         "Invalid optional Nades metadata integer."},
        {CodecFullPoint(R"("method":1)"), "Nades data JSON field 'method' must be a string."},
        {CodecFullPoint(R"("reference":"yes")"),
         "Nades data JSON field 'reference' must be a boolean."},
        {CodecFullPoint(R"("crouching":0)"), "Invalid optional Nades metadata boolean."},
        {CodecFullPoint(R"("duckAmount":1.01)"), "Nades interaction duckAmount is outside 0..1."},
        {CodecFullPoint(R"("duckAmount":-0.01)"), "Nades interaction duckAmount is outside 0..1."},
        {CodecFullPoint(R"("sourceTime":true)"), "Invalid optional Nades metadata number."},
        {CodecFullPoint(R"("sourceTick":-1)"), "Invalid optional Nades metadata integer."},
        {CodecFullPoint(R"("sourceSampleIndex":0.5)"), "Invalid optional Nades metadata integer."},
        {CodecFullPoint(R"("sourceCommandNumber":4294967296)"),
         "Invalid optional Nades metadata integer."},
        {CodecFullPoint(R"("groundEntityHandle":"1")"), "Invalid optional Nades metadata integer."},
    };
    // The response and the error are new for each case, so a sentence left by an earlier case
    // cannot satisfy a later one.
    for (const auto& c : cases) {
        NadesDataResponse response;
        std::string error;
        EXPECT_FALSE(ParseNadesDataResponse(c.text, response, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The same refusals carry the path of the member at fault. Paths join names with dots and count
// list entries from 0, so a fault in the second cluster's centre is data.clusters[1].center.y. A
// fault of the whole answer has an empty path.
TEST(NadesDataCodecTest, EachRefusalNamesItsFieldPath) {
    const std::string resolvedItem =
        R"("positionFromWorldCoordinates":true,"origin":{"x":1,"y":2,"z":3},)"
        R"("angle":{"pitch":0,"yaw":0,"roll":0})";
    // The path names the member the value is read from, which need not lie inside the interaction:
    // a "resolved" one without the world-position flag points at the item's
    // positionFromWorldCoordinates. An absent member can be named too: an empty nearPosition
    // object fails at its x, the first coordinate checked.
    const struct {
        std::string text;
        std::string_view field;
        std::string_view error;
    } cases[] = {
        {"[]", "", "Nades data response must be a JSON object."},
        {"{}", "success", "Nades data response is missing boolean field 'success'."},
        {R"({"success":true,"round":0})", "round", "Nades data response round is invalid."},
        {R"({"success":true,"data":{"summary":{"usable":-1}}})", "data.summary.usable",
         "Nades data JSON field 'usable' must be a non-negative integer."},
        {R"({"success":true,"data":{"clusters":{}}})", "data.clusters",
         "Nades data JSON field 'clusters' must be an array."},
        {R"({"success":true,"data":{"clusters":[{},{"center":{"y":"0"}}]}})",
         "data.clusters[1].center.y", "Nades data JSON field 'y' must be a number."},
        {CodecItemResponse(R"({},{},{"angle":{"roll":true}})"),
         "data.clusters[0].items[2].angle.roll", "Nades data JSON field 'roll' must be a number."},
        {CodecItemResponse(R"({"translations":{"en":{"name":1}}})"),
         "data.clusters[0].items[0].translations.en.name",
         "Nades data JSON field 'name' must be a string."},
        {CodecItemResponse(R"({"throwAnalysis":{"version":""}})"),
         "data.clusters[0].items[0].throwAnalysis.version", "Nades analysis version is required."},
        {CodecInteractionResponse(R"({"version":"v","reasons":["a",1]})"),
         "data.clusters[0].items[0].interaction.reasons[1]", "Invalid Nades metadata reason."},
        {CodecFullPoint(R"("duckAmount":2)"),
         "data.clusters[0].items[0].interaction.point.duckAmount",
         "Nades interaction duckAmount is outside 0..1."},
        {CodecInteractionResponse(
             R"({"version":"v","point":{"feetPosition":{"x":1,"y":2,"z":1e9}}})"),
         "data.clusters[0].items[0].interaction.point.feetPosition.z",
         "Invalid Nades interaction coordinate."},
        {CodecInteractionResponse(R"({"version":"v","groundProbe":{"nearPosition":{"x":1,"y":2,)"
                                  R"("z":3},"viewAngles":{"pitch":0,"yaw":40000,"roll":0}}})"),
         "data.clusters[0].items[0].interaction.groundProbe.viewAngles.yaw",
         "Invalid Nades interaction view angle."},
        {CodecInteractionResponse(R"({"version":"v","status":"resolved","reference":true})"),
         "data.clusters[0].items[0].positionFromWorldCoordinates",
         "Resolved Nades interaction requires the canonical world origin only."},
        {CodecInteractionResponse(R"({"version":"v","status":"needs-ground-probe",)"
                                  R"("reference":true,"groundProbe":{"nearPosition":{}}})"),
         "data.clusters[0].items[0].interaction.groundProbe.nearPosition.x",
         "Invalid Nades interaction coordinate."},
        {CodecInteractionResponse(R"({"version":"v","status":"lost","reference":true})",
                                  resolvedItem),
         "data.clusters[0].items[0].interaction.status",
         "Unsupported compact Nades interaction status."},
        // A fault without a sentence still names its field.
        {CodecInteractionResponse(R"({"version":""})"),
         "data.clusters[0].items[0].interaction.version", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::JsonValue root;
        std::string parse_error;
        // The text must be valid JSON here. The function tested below takes a parsed value, so a
        // case with a typing mistake should stop at this point and not look like a lineup refusal.
        ASSERT_TRUE(json::JsonValue::Parse(c.text, root, parse_error)) << parse_error;
        NadesDataResponse response;
        // This calls the reader that returns a status, because the text-based function used in the
        // other tests hands out the sentence but not the path.
        const runtime::Status status = ReadNadesDataResponse(root, response);
        EXPECT_FALSE(status.IsOk());
        EXPECT_EQ(status.Field(), c.field);
        EXPECT_EQ(status.Message(), c.error);
    }
}

// An answer counts as another request's when it carries an id that differs from the given one. A
// missing, null or empty id names no other request, and neither does an answer that is not an
// object.
TEST(NadesDataCodecTest, OnlyAnotherRequestsIdMakesAnAnswerAnothers) {
    // The case with "data":5 shows that the id alone decides, without reading a payload that would
    // be refused. An id of the wrong type, the number 7, cannot equal the text "7-1" and counts as
    // another's.
    const struct {
        const char* text;
        bool another;
    } cases[] = {
        {R"({"requestId":"7-1"})", false},
        {R"({"requestId":""})", false},
        {R"({"requestId":null})", false},
        {R"({"success":1})", false},
        {R"([1])", false},
        {R"({"requestId":"7-2","data":5})", true},
        {R"({"requestId":7})", true},
    };
    for (const auto& c : cases) {
        json::JsonValue root;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(c.text, root, error)) << c.text;
        // A true result does not say that the answer is well formed, and neither does a false one:
        // {"success":1} gives false here, yet the reader would refuse it.
        EXPECT_EQ(IsAnswerToAnotherRequest(root, "7-1"), c.another) << c.text;
    }
}

TEST(NadesDataCodecTest, InteractionCoordinatesAndAnglesAreBounded) {
    // Both halves of the pose are passed as raw JSON, so a case can replace a whole object with
    // null, a list or a boolean.
    const auto point = [](std::string_view feet, std::string_view view) {
        return CodecInteractionResponse(R"({"version":"v","point":{"feetPosition":)" +
                                        std::string(feet) + R"(,"viewAngles":)" +
                                        std::string(view) + "}}");
    };
    // Valid halves: each case varies the position or the angles and takes the other from here, so
    // the expected sentence can only come from the varied half.
    constexpr std::string_view kFeet = R"({"x":1,"y":2,"z":3})";
    constexpr std::string_view kView = R"({"pitch":0,"yaw":0,"roll":0})";
    // The two limits differ at the edge. A coordinate must stay below 10000000 in magnitude:
    // 9999999.5 passes and exactly 10000000 is refused. An angle may reach 36000 either way: 36000
    // passes and 36000.5 is refused. A missing or null coordinate is refused here instead of
    // reading as 0.
    const struct {
        std::string text;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {point(R"({"x":9999999.5,"y":-9999999.5,"z":0})", kView), ""},
        {point(R"({"x":10000000,"y":0,"z":0})", kView), "Invalid Nades interaction coordinate."},
        {point(R"({"x":0,"y":-1e7,"z":0})", kView), "Invalid Nades interaction coordinate."},
        {point(R"({"x":0,"y":0})", kView), "Invalid Nades interaction coordinate."},
        {point(R"({"x":0,"y":0,"z":null})", kView), "Invalid Nades interaction coordinate."},
        {point(R"({"x":0,"y":0,"z":"0"})", kView), "Invalid Nades interaction coordinate."},
        {point("null", kView), "Nades interaction requires a coordinate object."},
        {point("[0,0,0]", kView), "Nades interaction requires a coordinate object."},
        {point(kFeet, R"({"pitch":36000,"yaw":-36000,"roll":0})"), ""},
        {point(kFeet, R"({"pitch":0,"yaw":36000.5,"roll":0})"),
         "Invalid Nades interaction view angle."},
        {point(kFeet, R"({"pitch":0,"yaw":0,"roll":-36001})"),
         "Invalid Nades interaction view angle."},
        {point(kFeet, R"({"pitch":0,"yaw":0})"), "Invalid Nades interaction view angle."},
        {point(kFeet, "true"), "Nades interaction requires viewAngles."},
    };
    for (const auto& c : cases) {
        NadesDataResponse response;
        std::string error;
        // An empty expected sentence stands for acceptance, so one column states both the return
        // value and the text.
        EXPECT_EQ(ParseNadesDataResponse(c.text, response, error), c.error.empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Over-long versions and technique texts fail with the sentence left to the caller.
TEST(NadesDataCodecTest, OverlongMetadataFailsWithoutASentence) {
    // 128 characters is the longest version or technique text accepted and 129 the shortest
    // refused, so the pair fixes the limit exactly.
    const std::string b128 = CodecRepeated('v', 128);
    const std::string b129 = CodecRepeated('v', 129);
    // An interaction needs a non-empty version: empty, null and missing ones fail here without a
    // sentence. A throwAnalysis differs, since an empty or missing version there has a sentence of
    // its own and only an over-long one is silent.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {CodecItemResponse(R"({"throwAnalysis":{"version":")" + b128 + R"(","mouseButton":")" +
                           b128 + R"("}})"),
         true},
        {CodecItemResponse(R"({"throwAnalysis":{"version":")" + b129 + R"("}})"), false},
        {CodecItemResponse(R"({"throwAnalysis":{"version":"v","runupPattern":")" + b129 + R"("}})"),
         false},
        // The length fault comes before a later member's type fault.
        {CodecItemResponse(R"({"throwAnalysis":{"version":")" + b129 + R"(","posture":1}})"),
         false},
        {CodecInteractionResponse(R"({"version":")" + b128 + R"("})"), true},
        {CodecInteractionResponse(R"({"version":")" + b129 + R"("})"), false},
        {CodecInteractionResponse(R"({"version":""})"), false},
        {CodecInteractionResponse(R"({"version":null,"point":null})"), false},
        {CodecInteractionResponse(R"({"reasons":[]})"), false},
    };
    for (const auto& c : cases) {
        NadesDataResponse response;
        // The old text must be cleared whether the parse succeeds or fails, or a caller would show
        // a sentence that belongs to an earlier answer.
        std::string error = "stale";
        EXPECT_EQ(ParseNadesDataResponse(c.text, response, error), c.accepted) << c.text;
        // An empty error does not mean success in this table, so callers must go by the return
        // value and supply their own wording when the text is empty.
        EXPECT_TRUE(error.empty()) << c.text << ": " << error;
    }
}

// The compact form has three states. "resolved" builds a point from the item's pose,
// "needs-ground-probe" yields a near-throw pose from the probe object, and "unavailable" yields
// neither but still leaves an interaction on the item.
TEST(NadesDataCodecTest, CompactInteractionForms) {
    NadesInteractionPoint resolved;
    // The item's origin is 10, 20, 100 and the point's feet are 10, 20, 36: x and y are copied and
    // z is lowered by 64.
    resolved.feetPosition = {10, 20, 36};
    resolved.viewAngles = {5, 90, 0};
    resolved.reference = true;
    // The compact text holds neither of these two values; the reader fills them in itself, so they
    // mark a point made from the item's pose.
    resolved.sourceKind = "published-result";
    resolved.method = "canonical-interaction-pose";
    // Copying the resolved point states that crouching changes the flag but not the height: the
    // feet stay at z 36. The reference flag follows the interaction's own member.
    NadesInteractionPoint crouched = resolved;
    crouched.reference = false;
    crouched.crouching = true;
    NadesNearThrowPose probe;
    probe.nearPosition = {-1, 2.5, 3};
    probe.viewAngles = {-10, 180, 1};
    // This false comes from the interaction's "crouching" member. The probe object in the text
    // says true, so reading the wrong level would fail here.
    probe.crouching = false;
    // The source kind is fixed by the reader; the "raw-sample" in the probe's text must not show
    // up.
    probe.sourceKind = "published-ground-probe";
    NadesNearThrowPose uncrouchedProbe = probe;
    // Without "crouching" on the interaction the value stays unset. It must neither become false
    // nor be taken from the probe object.
    uncrouchedProbe.crouching.reset();

    const std::string resolvedItem =
        R"("positionFromWorldCoordinates":true,"origin":{"x":10,"y":20,"z":100},)"
        R"("angle":{"pitch":5,"yaw":90,"roll":0})";
    // A probe's members other than its pose are not read in the compact form.
    const std::string probeObject =
        R"("groundProbe":{"nearPosition":{"x":-1,"y":2.5,"z":3},)"
        R"("viewAngles":{"pitch":-10,"yaw":180,"roll":1},"sourceKind":"raw-sample",)"
        R"("duckAmount":5,"sourceTick":"x","crouching":true})";
    // The last two columns are optional, so each case also states which pose must be absent. Null
    // "point" and "groundProbe" members count as absent and do not conflict with "resolved" or
    // "unavailable".
    const struct {
        std::string interaction;
        std::string itemMembers;
        std::optional<NadesInteractionPoint> point;
        std::optional<NadesNearThrowPose> nearPose;
    } cases[] = {
        {R"({"version":"v","status":"resolved","reference":true})", resolvedItem, resolved,
         std::nullopt},
        {R"({"version":"v","status":"resolved","reference":false,"crouching":true,)"
         R"("point":null,"groundProbe":null})",
         resolvedItem, crouched, std::nullopt},
        {R"({"version":"v","status":"needs-ground-probe","reference":true,"crouching":false,)" +
             probeObject + "}",
         "", std::nullopt, probe},
        {R"({"version":"v","status":"needs-ground-probe","reference":true,)" + probeObject + "}",
         "", std::nullopt, uncrouchedProbe},
        {R"({"version":"v","status":"unavailable","reference":false,"groundProbe":null})", "",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = CodecInteractionResponse(c.interaction, c.itemMembers);
        NadesDataResponse response;
        std::string error;
        ASSERT_TRUE(ParseNadesDataResponse(text, response, error)) << text << ": " << error;
        const NadesItem& item = CodecOnlyItem(response);
        // This has to stop the test, because the lines below dereference the optional.
        ASSERT_TRUE(item.interaction.has_value()) << text;
        EXPECT_EQ(item.interaction->point, c.point) << text;
        EXPECT_EQ(item.interaction->nearPose, c.nearPose) << text;
        EXPECT_EQ(item.interaction->version, "v");
        // The pose the point was made from stays the item's own.
        EXPECT_FALSE(item.interactionReady);
    }

    // The members both forms share are read in the compact form too.
    const std::string shared = CodecInteractionResponse(
        R"({"version":"v3","referenceTime":12.5,"referenceTimeSource":"projectile-creation-time",)"
        R"("reasons":["a","b","a"],"status":"unavailable","reference":true})");
    NadesDataResponse response;
    std::string error;
    ASSERT_TRUE(ParseNadesDataResponse(shared, response, error)) << error;
    // The point and the near-throw pose are left unset, as "unavailable" requires. Repeated
    // reasons are kept, in their order.
    NadesDebugPointSelection expected;
    expected.version = "v3";
    expected.referenceTime = 12.5;
    expected.referenceTimeSource = "projectile-creation-time";
    expected.reasons = {"a", "b", "a"};
    // An optional without a value never equals a plain one, so this also fails when no interaction
    // was read.
    EXPECT_EQ(CodecOnlyItem(response).interaction, expected);
}

// The full form has no "status" member and may carry a point and a ground probe together, each
// with its own pose and source data. Nearly every member gets a distinct value, so a mix-up
// between the two shows in the comparison.
TEST(NadesDataCodecTest, FullInteractionForm) {
    const std::string text = CodecInteractionResponse(
        R"({"version":"single-interaction-point-v3","reasons":["ground-near-throw"],)"
        R"("point":{"feetPosition":{"x":1.25,"y":-2,"z":3},)"
        R"("viewAngles":{"pitch":-4,"yaw":170,"roll":0.5},"method":"ground-near-throw",)"
        R"("sourceKind":"raw-sample","reference":true,"crouching":false,"duckAmount":1,)"
        R"("sourceTime":10.25,"sourceTick":640,"sourceCommandNumber":4294967295,)"
        R"("sourceSampleIndex":17,"groundEntityHandle":0},)"
        R"("groundProbe":{"nearPosition":{"x":7,"y":8,"z":9},)"
        R"("viewAngles":{"pitch":1,"yaw":2,"roll":3},"sourceKind":"grenade-event-observation",)"
        R"("crouching":true,"duckAmount":4.5,"sourceTime":10.125,"sourceTick":639,)"
        R"("sourceCommandNumber":12,"sourceSampleIndex":16}})");
    // The version is not set here, so the comparison relies on a default selection already having
    // the version written in the text.
    NadesDebugPointSelection expected;
    expected.reasons = {"ground-near-throw"};
    // The text has no referenceTimeSource, and the reader leaves an empty text for it. It is
    // cleared here so that the struct's own default does not matter.
    expected.referenceTimeSource.clear();
    NadesInteractionPoint& point = expected.point.emplace();
    point.feetPosition = {1.25, -2, 3};
    point.viewAngles = {-4, 170, 0.5};
    point.method = "ground-near-throw";
    point.sourceKind = "raw-sample";
    point.reference = true;
    point.crouching = false;
    // The upper edge of the allowed range 0..1 is accepted; the refusal table shows 1.01 being
    // refused.
    point.duckAmount = 1;
    point.sourceTime = 10.25;
    point.sourceTick = 640;
    // The largest value of an unsigned 32-bit integer. One more, 4294967296, is refused in the
    // refusal table.
    point.sourceCommandNumber = 4294967295U;
    point.sourceSampleIndex = 17;
    // A handle of 0 is a set value and must not be confused with a missing one.
    point.groundEntityHandle = 0;
    NadesNearThrowPose& probe = expected.nearPose.emplace();
    probe.nearPosition = {7, 8, 9};
    probe.viewAngles = {1, 2, 3};
    probe.sourceKind = "grenade-event-observation";
    probe.crouching = true;
    probe.duckAmount = 4.5;  // not range-checked on a probe
    probe.sourceTime = 10.125;
    probe.sourceTick = 639;
    probe.sourceCommandNumber = 12;
    probe.sourceSampleIndex = 16;

    NadesDataResponse response;
    std::string error;
    ASSERT_TRUE(ParseNadesDataResponse(text, response, error)) << error;
    EXPECT_EQ(CodecOnlyItem(response).interaction, expected);

    // Missing point members take the readers' defaults: no reference, empty texts.
    ASSERT_TRUE(ParseNadesDataResponse(CodecFullPoint(""), response, error)) << error;
    // This reference is taken after the second parse. The same response object is filled twice, so
    // one taken before would point into replaced data.
    const NadesInteractionPoint& bare = CodecOnlyItem(response).interaction->point.value();
    EXPECT_FALSE(bare.reference);
    EXPECT_TRUE(bare.sourceKind.empty() && bare.method.empty());
    // The optional members are tested for having a value, not for what they hold, so a crouching
    // value set to false would fail here too.
    EXPECT_FALSE(bare.crouching || bare.duckAmount || bare.sourceTick || bare.groundEntityHandle);
    // The first parse put a probe into this same response, so this also shows that nothing of it
    // survives the second parse.
    EXPECT_FALSE(CodecOnlyItem(response).interaction->nearPose.has_value());
}

// Integers are checked finite, whole and in range before they are converted: values at the
// edges and past them, as every kind of integer member.
TEST(NadesDataCodecTest, IntegerMembersAreRangeCheckedBeforeConversion) {
    // Numbers are compared as doubles, which are sparse at this size: the neighbours below 2^63
    // and 2^64 lie 1024 and 2048 lower. Converting a double beyond the target type's range is
    // undefined in C++, so the check must come before the conversion.
    constexpr std::string_view kTwoTo63 = "9223372036854775808";
    constexpr std::string_view kTwoTo64 = "18446744073709551616";
    constexpr std::string_view kBelowTwoTo63 = "9223372036854774784";   // the double below 2^63
    constexpr std::string_view kBelowTwoTo64 = "18446744073709549568";  // the double below 2^64
    // The summary's "created" stands for the counts, which are unsigned 64-bit and so accept 2^63
    // but not 2^64.
    const auto summary = [](std::string_view value) {
        return R"({"success":true,"data":{"summary":{"created":)" + std::string(value) + "}}}";
    };
    const auto pointMember = [](std::string_view key, std::string_view value) {
        return CodecFullPoint("\"" + std::string(key) + "\":" + std::string(value));
    };
    constexpr std::string_view kCountError =
        "Nades data JSON field 'created' must be a non-negative integer.";
    constexpr std::string_view kIntegerError = "Invalid optional Nades metadata integer.";
    // The limits differ by member. A count accepts 2^63, sourceTick refuses it, and
    // sourceSampleIndex refuses it as well although it is stored unsigned. A groundEntityHandle
    // goes up to 4294967295, and "-0" passes as zero. A count of -0.5 is refused and not cut to 0.
    const struct {
        std::string text;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {summary("1e30"), kCountError},
        {summary(kTwoTo64), kCountError},
        {summary("-0.5"), kCountError},
        {summary(kBelowTwoTo64), ""},
        {summary(kTwoTo63), ""},
        {pointMember("sourceTick", "1e30"), kIntegerError},
        {pointMember("sourceTick", kTwoTo64), kIntegerError},
        {pointMember("sourceTick", kTwoTo63), kIntegerError},
        {pointMember("sourceTick", "-1e30"), kIntegerError},
        {pointMember("sourceTick", kBelowTwoTo63), ""},
        {pointMember("sourceSampleIndex", "1e30"), kIntegerError},
        {pointMember("sourceSampleIndex", kTwoTo63), kIntegerError},
        {pointMember("sourceSampleIndex", kBelowTwoTo63), ""},
        {pointMember("sourceCommandNumber", "1e30"), kIntegerError},
        {pointMember("sourceCommandNumber", kTwoTo64), kIntegerError},
        {pointMember("groundEntityHandle", kTwoTo63), kIntegerError},
        {pointMember("groundEntityHandle", "4294967295"), ""},
        {pointMember("groundEntityHandle", "-0"), ""},
        {R"({"success":true,"round":1e30})", "Nades data response round is invalid."},
        {R"({"success":true,"round":)" + std::string(kTwoTo63) + "}",
         "Nades data response round is invalid."},
    };
    for (const auto& c : cases) {
        NadesDataResponse response;
        std::string error;
        EXPECT_EQ(ParseNadesDataResponse(c.text, response, error), c.error.empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }

    // The accepted edges convert exactly.
    NadesDataResponse response;
    std::string error;
    ASSERT_TRUE(ParseNadesDataResponse(summary(kBelowTwoTo64), response, error));
    // Acceptance alone would not reveal a wrong conversion, for instance one that goes through a
    // signed type, so the stored value is compared too.
    EXPECT_EQ(response.data.summary.created, 18446744073709549568ULL);
    ASSERT_TRUE(ParseNadesDataResponse(
        CodecFullPoint(
            R"("sourceTick":9223372036854774784,"sourceSampleIndex":9223372036854774784)"),
        response, error));
    // Take this reference only after the parse above, which reuses the response from the summary
    // check.
    const NadesInteractionPoint& point = CodecOnlyItem(response).interaction->point.value();
    EXPECT_EQ(point.sourceTick, std::optional<std::int64_t>(9223372036854774784LL));
    EXPECT_EQ(point.sourceSampleIndex, std::optional<std::uint64_t>(9223372036854774784ULL));
}

// Both limits are met at once, 128 reasons of 256 characters each, and then the count goes one
// over. The refusal table covers the length of 257.
TEST(NadesDataCodecTest, ReasonsAreBoundedInCountAndLength) {
    const std::string reason = CodecRepeated('k', 256);
    std::string reasons = "[";
    for (int i = 0; i < 128; ++i) {
        reasons.append(i == 0 ? "" : ",").append("\"").append(reason).append("\"");
    }
    reasons.push_back(']');
    NadesDataResponse response;
    std::string error;
    ASSERT_TRUE(ParseNadesDataResponse(
        CodecInteractionResponse(R"({"version":"v","reasons":)" + reasons + "}"), response, error))
        << error;
    // The reference points into the response, so it is used only before the next parse, which
    // writes to the same object.
    const std::vector<std::string>& read = CodecOnlyItem(response).interaction->reasons;
    ASSERT_EQ(read.size(), 128U);
    EXPECT_EQ(read.front(), reason);
    EXPECT_EQ(read.back(), reason);

    // Inserting just before the closing bracket turns the valid list of 128 into one of 129 and
    // leaves everything else as it was.
    reasons.insert(reasons.size() - 1, ",\"x\"");
    EXPECT_FALSE(ParseNadesDataResponse(
        CodecInteractionResponse(R"({"version":"v","reasons":)" + reasons + "}"), response, error));
    EXPECT_EQ(error, "Nades metadata reasons must be a bounded string array.");
}

// One bad lineup anywhere refuses the whole answer: nothing is skipped.
TEST(NadesDataCodecTest, ABadItemRefusesTheWholeAnswer) {
    const std::string good = R"({"id":"good","origin":{"x":1,"y":2,"z":3}})";
    // The fault sits in three places: the last item of a later cluster, a non-object between two
    // good clusters, and an interaction that depends on its item. Good lineups come before it each
    // time, so a reader that kept what it had read so far would wrongly report success.
    const struct {
        std::string text;
        std::string_view error;
    } cases[] = {
        {R"({"success":true,"data":{"clusters":[{"items":[)" + good + "," + good +
             R"(]},{"items":[)" + good + R"(,{"id":"bad","angle":5}]}]}})",
         "Nades data JSON field 'angle' must be an object."},
        {R"({"success":true,"data":{"clusters":[{"items":[)" + good + R"(]},3,{"items":[]}]}})",
         "Nades cluster must be a JSON object."},
        {R"({"success":true,"data":{"clusters":[{"items":[)" + good +
             R"(,{"interaction":{"version":"v","status":"resolved","reference":true}}]}]}})",
         "Resolved Nades interaction requires the canonical world origin only."},
    };
    for (const auto& c : cases) {
        NadesDataResponse response;
        std::string error;
        // Only the return value and the sentence are checked. What the response holds after a
        // refusal is left open here, so callers should not use it.
        EXPECT_FALSE(ParseNadesDataResponse(c.text, response, error));
        EXPECT_EQ(error, c.error);
    }
}

// The names match when they are equal apart from letter case, or when the answer's name equals the
// loaded name without its prefix. For the second way the loaded name is trimmed, then loses one to
// three letters and the underscore after them.
TEST(NadesDataCodecTest, MapNameMatch) {
    // For example " de_dust2\t" is trimmed to "de_dust2", shortened to "dust2" and matches. Only
    // the first prefix goes, so "abc_mirage_b" becomes "mirage_b". " de_mirage " does not match
    // "de_mirage": the direct comparison sees the blanks, and the shortened name is "mirage".
    const struct {
        std::string_view response;
        std::string_view loaded;
        bool matches;
    } cases[] = {
        {"mirage", "de_mirage", true},
        {"MIRAGE", "De_Mirage", true},
        {"de_mirage", "DE_MIRAGE", true},
        {"dust2", " de_dust2\t", true},
        {"office", "cs_office", true},
        {"x", "a_x", true},
        {"mirage_b", "abc_mirage_b", true},
        {"", "", true},
        {"de_dust2", "dust2", false},  // only the loaded name is shortened
        {"mirage", "de_dust2", false},
        {"mirage", "d3_mirage", false},    // the prefix is letters only
        {"mirage", "abcd_mirage", false},  // of one to three letters
        {"mirage", "_mirage", false},
        {" mirage", "de_mirage", false},  // the answer's name is not trimmed
        {"mirage", "de_mirage2", false},
        {"de_mirage", " de_mirage ", false},  // trimmed only to be shortened
    };
    for (const auto& c : cases) {
        // The quotes in the failure message make leading and trailing blanks visible, which is
        // what several cases differ in.
        EXPECT_EQ(MatchesNadesMapName(c.response, c.loaded), c.matches)
            << "'" << c.response << "' against '" << c.loaded << "'";
    }
}

}  // namespace
}  // namespace vorelix::nades
